/*
 * Decides whether text a model wrote for a project file may be written, and answers with a pass or
 * a sentence telling the user why it was refused. The private checks each return an optional
 * message; writeRefusal runs them in order and the first message wins, and guarded() turns the
 * outcome into the public result. Several checks weigh the new text against the current one, so
 * that a flaw the file already has is not blamed on the reply. Whether a new file doubles an
 * existing one is a separate question with its own entry points. Nothing is written here, and the
 * only things kept between calls are constant lists and one compiled pattern.
 */
#include "workspace/ModelOutputGuards.h"

#include "markup/PageText.h"
#include "markup/CssText.h"
#include "markup/HtmlAttributes.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectPaths.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace ModelOutputGuards {

namespace {

// The separator between words takes up to 20 spaces, line breaks, dots, dashes, commas, semicolons
// or colons, or nothing at all: "existing code", "existing... code" and "existingcode" all match.
// The upper bound keeps two words that merely occur in the same text from being joined into a
// phrase. The entries are pieces of a regular expression, so a special character in a new one has
// to be escaped.
const QStringList &placeholderAlternatives()
{
    static const QStringList list = [] {
        const QString s = QStringLiteral("[\\s.\\-,;:]{0,20}");
        return QStringList{
            QStringLiteral("existing") + s + QStringLiteral("code"),
            QStringLiteral("existing") + s + QStringLiteral("content"),
            QStringLiteral("existing") + s + QStringLiteral("html"),
            QStringLiteral("existing") + s + QStringLiteral("css"),
            QStringLiteral("existing") + s + QStringLiteral("javascript"),
            QStringLiteral("existing") + s + QStringLiteral("markup"),
            QStringLiteral("existing") + s + QStringLiteral("styles"),
            QStringLiteral("existing") + s + QStringLiteral("structure"),
            QStringLiteral("previous") + s + QStringLiteral("code"),
            QStringLiteral("previous") + s + QStringLiteral("content"),
            QStringLiteral("rest") + s + QStringLiteral("of") + s + QStringLiteral("the") + s
                + QStringLiteral("(code|file|page|html|css|javascript|markup|styles)"),
            QStringLiteral("remains?") + s + QStringLiteral("unchanged"),
            QStringLiteral("remains?") + s + QStringLiteral("the") + s + QStringLiteral("same"),
            QStringLiteral("stays?") + s + QStringLiteral("the") + s + QStringLiteral("same"),
            QStringLiteral("stays?") + s + QStringLiteral("unchanged"),
            QStringLiteral("unchanged") + s + QStringLiteral("(code|content|html|css|markup)"),
            QStringLiteral("no") + s + QStringLiteral("changes?") + s + QStringLiteral("(here|made|elsewhere)"),
            QStringLiteral("everything") + s + QStringLiteral("else") + s + QStringLiteral("(remains?|stays?)"),
            QStringLiteral("same") + s + QStringLiteral("as") + s + QStringLiteral("before"),
            QStringLiteral("truncated") + s + QStringLiteral("for") + s + QStringLiteral("brevity"),
            QStringLiteral("omitted") + s + QStringLiteral("for") + s + QStringLiteral("brevity"),
            QStringLiteral("shortened") + s + QStringLiteral("for") + s + QStringLiteral("brevity"),
        };
    }();
    return list;
}

// Built once per process; thread-safe by the rules of function-local statics.
const QRegularExpression *placeholderPattern()
{
    // Holds nothing when the joined expression does not compile. The function then returns null
    // and writeRefusal skips the placeholder check, so one malformed alternative turns off the
    // search for all of them while other writes go on.
    static const std::optional<QRegularExpression> pattern = []() -> std::optional<QRegularExpression> {
        QStringList wrapped;
        for (const QString &alternative : placeholderAlternatives())
            wrapped << QStringLiteral("(?:") + alternative + QStringLiteral(")");
        QRegularExpression re(wrapped.join(u'|'), QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            return std::nullopt;
        // The pattern is run over whole files, the new text and often the current one too, so the
        // cost of preparing it is paid here once.
        re.optimize();
        return re;
    }();
    return pattern ? &*pattern : nullptr;
}

// Looked for anywhere in the lower-cased request, also inside longer words ("redo" is found in
// "redone"), so an entry must be in lower case or it never matches. A hit lifts only the
// unrelated-rewrite check; the other checks still apply.
const QStringList rewriteRequestPhrases = {
    QStringLiteral("rewrite"),      QStringLiteral("redesign"),          QStringLiteral("rebuild"),
    QStringLiteral("start over"),   QStringLiteral("from scratch"),      QStringLiteral("start fresh"),
    QStringLiteral("start again"),  QStringLiteral("overhaul"),          QStringLiteral("recreate"),
    QStringLiteral("completely new"), QStringLiteral("brand new"),       QStringLiteral("replace the whole"),
    QStringLiteral("replace the entire"), QStringLiteral("redo"),        QStringLiteral("scrap"),
};

// A placeholder phrase by its words alone: a comment wrapped or re-cased
// again is the same phrase.
QString phraseKey(const QString &match)
{
    // Spaces, punctuation and digits fall away and case is levelled: "Existing ... code" and
    // "existing code" both become "existingcode", so the two count as one phrase in
    // addedPlaceholder.
    QString key;
    for (const QChar c : match) {
        if (c.isLetter())
            key.append(c.toLower());
    }
    return key;
}

// The first placeholder the reply added: a phrase the current text already
// holds as often (a library's own "remains unchanged" comment) is the file's,
// not the model's. A new file has none of its own.
std::optional<QString> addedPlaceholder(const QRegularExpression &pattern, const QString &newText,
                                        const std::optional<QString> &currentText)
{
    // The new text is searched first, so that the current file is scanned only when there is a
    // match to explain.
    QRegularExpressionMatchIterator matches = pattern.globalMatch(newText);
    if (!matches.hasNext())
        return std::nullopt;
    QHash<QString, qsizetype> held;
    if (currentText) {
        for (QRegularExpressionMatchIterator it = pattern.globalMatch(*currentText); it.hasNext();)
            ++held[phraseKey(it.next().captured(0))];
    }
    QHash<QString, qsizetype> seen;
    while (matches.hasNext()) {
        const QString match = matches.next().captured(0);
        const QString key = phraseKey(match);
        // With "remains unchanged" once in the current file, the first one in the reply gives 1 >
        // 1 and passes, and a second gives 2 > 1 and is returned. For a new file held is empty,
        // its value is 0, and the first match is returned at once. The text is returned as the
        // reply wrote it, since the message quotes it.
        if (++seen[key] > held.value(key))
            return match;
    }
    return std::nullopt;
}

// Expects a path already in lower case. These are the files handed to the JavaScript parser; .jsx,
// .ts and .tsx are left out on purpose of the test in syntaxMessage, where they only have their
// braces counted.
bool isScriptPath(const QString &lowerPath)
{
    return lowerPath.endsWith(QLatin1String(".js")) || lowerPath.endsWith(QLatin1String(".mjs"))
        || lowerPath.endsWith(QLatin1String(".cjs"));
}

bool isHtmlPath(const QString &lowerPath)
{
    return lowerPath.endsWith(QLatin1String(".html")) || lowerPath.endsWith(QLatin1String(".htm"));
}

// Looks at the page in two steps: by itself, where a text that starts a document must also hold
// both end tags, and then against the current file. A fragment, such as a shared header without a
// document start, passes the first step and is judged only by what the file had before.
std::optional<QString> htmlStructureMessage(const QString &path, const QString &newText,
                                            const std::optional<QString> &currentText)
{
    const bool newHasBody = PageText::holdsEndTag(newText, u"body");
    const bool newHasHtml = PageText::holdsEndTag(newText, u"html");
    if ((!newHasBody || !newHasHtml) && PageText::holdsDocumentStart(newText))
        return path + QStringLiteral(" came back without complete closing HTML structure, so Tamvel rejected it as truncated.");
    if (currentText) {
        // Catches what the test above lets through: a reply that holds no document start and no
        // </body>, written over a full page that has one. A current file without the end tag loses
        // nothing and is not refused here.
        const bool lostBody = !newHasBody && PageText::holdsEndTag(*currentText, u"body");
        const bool lostHtml = !newHasHtml && PageText::holdsEndTag(*currentText, u"html");
        if (lostBody || lostHtml)
            return path + QStringLiteral(" came back without the closing HTML structure that exists in the current file, so Tamvel rejected it as truncated and kept the original file untouched.");
        // What the current file opens must stay open, as what it closes must
        // stay closed. Only whether there is one counts: a page's first tags
        // say so, and the rest of a large page is not read for it.
        const PageText::DocumentOpenings current = PageText::documentOpenings(*currentText);
        const PageText::DocumentOpenings kept = PageText::documentOpenings(newText, current);
        using Opening = bool PageText::DocumentOpenings::*;
        static const std::pair<const char *, Opening> openings[] = {
            {"doctype", &PageText::DocumentOpenings::doctype},
            {"<html> start tag", &PageText::DocumentOpenings::html},
            {"<head> start tag", &PageText::DocumentOpenings::head},
            {"<body> start tag", &PageText::DocumentOpenings::body},
        };
        // Only a loss is refused; a reply may add an opening the current file lacks. When several
        // are missing, the message names the first in the order of the table.
        for (const auto &[name, opening] : openings) {
            if (current.*opening && !(kept.*opening))
                return path
                    + QStringLiteral(" came back without the %1 that opens the current file, so Tamvel rejected it as "
                                     "damaged and kept the original file untouched.")
                          .arg(QLatin1String(name));
        }
    }
    return std::nullopt;
}

// Markup in a stylesheet, or page markup on a line of its own in a script:
// a page (or part of one) was written into the wrong file.
bool hasHtmlMarkup(const QString &text, bool stylesheet)
{
    // The two kinds are judged differently because tags have no place in a stylesheet's rules,
    // while a script may well hold markup in its strings. Hence the long list of names for a
    // stylesheet, and for a script only a tag that begins a line.
    if (stylesheet) {
        static const QList<QLatin1StringView> names = [] {
            QList<QLatin1StringView> list;
            for (const char *name : {"html", "head", "body", "meta", "link", "title", "script", "style", "div", "section",
                                     "header", "footer", "nav", "main", "span", "p", "a", "h1", "h2", "h3", "h4", "h5",
                                     "h6", "ul", "ol", "li", "img", "button", "form"})
                list.append(QLatin1StringView(name));
            return list;
        }();
        return CssText::hasElementTag(CssText::withoutComments(text), names);
    }
    // Names of a page's frame only: div, span and the like are missing because scripts commonly
    // build such elements from multi-line template strings, where a line can begin with the tag.
    static const QList<QLatin1StringView> pageNames{
        QLatin1StringView("html"), QLatin1StringView("head"),  QLatin1StringView("body"),   QLatin1StringView("meta"),
        QLatin1StringView("link"), QLatin1StringView("title"), QLatin1StringView("script"), QLatin1StringView("style")};
    return HtmlAttributes::hasLineStartingWithTag(text, pageNames);
}

// Applies to .css and the plain script extensions. A .jsx or .tsx file passes unexamined, as
// markup is an ordinary part of it.
std::optional<QString> markupInAssetMessage(const QString &path, const QString &lowerPath, const QString &newText,
                                            const std::optional<QString> &currentText)
{
    const bool stylesheet = lowerPath.endsWith(QLatin1String(".css"));
    if (!stylesheet && !isScriptPath(lowerPath))
        return std::nullopt;
    // Markup the current file already holds excuses the reply, however much more it adds: only the
    // change from none to some is refused.
    if (!hasHtmlMarkup(newText, stylesheet) || (currentText && hasHtmlMarkup(*currentText, stylesheet)))
        return std::nullopt;
    return path + QStringLiteral(" came back with HTML markup in it, which does not belong in a ")
        + (stylesheet ? QStringLiteral("stylesheet") : QStringLiteral("script"))
        + QStringLiteral(", so Tamvel rejected it and kept the original file untouched.");
}

// Checks in two strengths: a real parse for plain scripts, and a count of braces for stylesheets
// and the script dialects a JavaScript parser would reject. Other extensions get no syntax check.
std::optional<QString> syntaxMessage(const QString &path, const QString &lowerPath, const QString &newText,
                                     const std::optional<QString> &currentText)
{
    if (isScriptPath(lowerPath)) {
        const auto parsed = javaScriptSyntaxError(newText, scriptGoalForPath(lowerPath));
        // A true result means the text parsed. The current text plays no part here, unlike in the
        // brace count below: a script that does not parse is refused even if the file it replaces
        // does not parse either.
        if (parsed)
            return std::nullopt;
        const JavaScriptSyntaxError &error = parsed.error();
        QString message = path + QStringLiteral(" came back with invalid JavaScript (") + error.description
            + QStringLiteral("), so Tamvel rejected it as incomplete and kept the original file untouched.");
        if (error.holdsJsx)
            message += QStringLiteral(" It holds JSX, markup written inside the script, which a browser can't run without a build step.");
        return message;
    }
    const bool css = lowerPath.endsWith(QLatin1String(".css"));
    if (css || lowerPath.endsWith(QLatin1String(".jsx")) || lowerPath.endsWith(QLatin1String(".ts"))
        || lowerPath.endsWith(QLatin1String(".tsx"))) {
        // CSS has no // comments. Read as one, the // in "a{background:url(//host/a.png)}" would
        // hide the closing brace and make a sound stylesheet look unbalanced.
        const bool lineComments = !css;
        // A file that is already unbalanced is not held to a stricter standard than itself.
        if (currentText && !bracesAreBalanced(*currentText, lineComments))
            return std::nullopt;
        if (!bracesAreBalanced(newText, lineComments))
            return path + QStringLiteral(" came back with unbalanced braces, so Tamvel rejected it as incomplete and kept the original file untouched.");
    }
    return std::nullopt;
}

} // namespace

static std::optional<QString> unrelatedRewriteMessage(const QString &path, const QString &newText,
                                                      const std::optional<QString> &currentText,
                                                      const QString &requestText);

// The order decides which reason the user reads: a reply that is short because it says "rest of
// the code" is reported as a placeholder, not as a loss of length. The tests of the path come
// before those of the content. requestText is used by unrelatedRewriteMessage alone.
static std::optional<QString> writeRefusal(const QString &path, const QString &newText,
                                           const std::optional<QString> &currentText, const QString &requestText)
{
    if (!sanitizeProjectPath(path))
        return path + QStringLiteral(" is not a safe relative project path, so Tamvel rejected it instead of writing outside the selected project.");
    // A direction override or an invisible character makes a name read as
    // another ("invoice\u202Elmth.js" shows as "invoicesj.html").
    if (PlainNames::misleads(path))
        return PlainNames::plain(path)
            + QStringLiteral(" holds control, direction-changing or invisible characters (shown as [U+…]), which would make the file's name read as another, so Tamvel rejected it.");
    // A page or script holding one is read back as bytes that are not text.
    if (newText.contains(QChar(u'\0')))
        return path + QStringLiteral(" came back with a NUL character (U+0000) in it, which no page, stylesheet or script holds, so Tamvel rejected it.");

    if (const QRegularExpression *pattern = placeholderPattern()) {
        if (const auto placeholder = addedPlaceholder(*pattern, newText, currentText))
            return path + QStringLiteral(" came back with a placeholder (\"") + *placeholder
                + QStringLiteral("\u2026\") instead of the file's real, full contents, so Tamvel kept your existing ") + path
                + QStringLiteral(" untouched instead of overwriting it with that placeholder. Try the request again, possibly with a smaller or more capable model.");
    }

    // The trimmed copy serves only the tests for emptiness and length; the other checks see the
    // text with its outer whitespace.
    const QString trimmedNew = TextUtil::trimmedWhitespaceAndNewlines(newText);
    if (trimmedNew.isEmpty())
        return path + QStringLiteral(" came back empty, so Tamvel rejected it.");

    // A fence the file already holds (a README's code block, a doc comment's
    // example) is no sign of a wrapped reply; one more than it holds is.
    const QString fence = QStringLiteral("```");
    // A README with two fences may come back with two, but not with four. A new file is allowed
    // none.
    if (newText.count(fence) > (currentText ? currentText->count(fence) : 0))
        return path + QStringLiteral(" contained Markdown code fences instead of clean file content, so Tamvel rejected it.");

    // Lower-cased for the extension tests, so "Index.HTML" is checked as a page; messages keep the
    // path as it was given.
    const QString lowerPath = path.toLower();
    if (isHtmlPath(lowerPath)) {
        if (auto message = htmlStructureMessage(path, newText, currentText))
            return message;
    }
    if (auto message = markupInAssetMessage(path, lowerPath, newText, currentText))
        return message;
    if (auto message = syntaxMessage(path, lowerPath, newText, currentText))
        return message;

    // What follows measures the reply against the text it replaces, so a new file is finished
    // here.
    if (!currentText)
        return std::nullopt;

    if (auto message = unrelatedRewriteMessage(path, newText, currentText, requestText))
        return message;

    // Both sides are trimmed and counted in characters as a reader sees them, so blank space at
    // the ends or an emoji made of several code units does not tip the comparison.
    const qsizetype oldCount = TextUtil::graphemeCount(TextUtil::trimmedWhitespaceAndNewlines(*currentText));
    const qsizetype newCount = TextUtil::graphemeCount(trimmedNew);
    // The division drops the remainder: for 301 characters the limit is 100, so a reply of 99 is
    // refused and one of 100 passes. Files of 300 characters or fewer are exempt, since a small
    // edit can shorten them by a large share.
    if (oldCount >= 301 && newCount < oldCount / 3)
        return path + QStringLiteral(" came back dramatically shorter than what was already there (") + QString::number(newCount)
            + QStringLiteral(" characters vs ") + QString::number(oldCount)
            + QStringLiteral(" before), which usually means content was accidentally dropped rather than intentionally removed, so Tamvel kept your existing ")
            + path + QStringLiteral(" untouched instead of overwriting it. If you did want that much removed, ask again more explicitly and Tamvel will apply it.");
    return std::nullopt;
}

namespace {

QString duplicateSentence(const QString &path, const QString &existing)
{
    return QStringLiteral("Tamvel's model tried to write ") + path
        + QStringLiteral(", a new file with the same name as ") + existing
        + QStringLiteral(" which already exists in the project. To avoid splitting your site into disconnected copies, Tamvel did not create ")
        + path + QStringLiteral(" and left ") + existing
        + QStringLiteral(" untouched. Ask again and mention the exact file (\"") + existing
        + QStringLiteral("\") if you want that one edited.");
}

} // namespace

// Steps aside in two cases: an unusable path, which writeRefusal reports, and a path that leads to
// an existing file, which makes the write an edit and not a new file.
static std::optional<QString> duplicateRefusal(const QString &path, const QList<TarnProjectFile> &projectFiles)
{
    const std::optional<QString> normalised = sanitizeProjectPath(path);
    if (!normalised || findProjectFileForWrite(*normalised, projectFiles))
        return std::nullopt;
    const QString lowered = normalised->toLower();
    for (const TarnProjectFile &file : projectFiles) {
        const QString filePath = file.path.toLower();
        // With "site/index.html" in the project, a new "index.html" is refused because the
        // existing path ends with "/index.html". The slash keeps "myindex.html" from matching. It
        // works one way only: a new "site/index.html" beside an existing "index.html" passes.
        if (filePath == lowered || filePath.endsWith(u'/' + lowered))
            return duplicateSentence(path, file.path);
    }
    return std::nullopt;
}

// The same decision as the overload above, with both lookups answered by the snapshot instead of a
// walk over a list. If several files are in the way, the message names the first.
static std::optional<QString> duplicateRefusal(const QString &path, const ProjectFileSnapshot &snapshot)
{
    const std::optional<QString> normalised = sanitizeProjectPath(path);
    if (!normalised || snapshot.fileForWrite(*normalised))
        return std::nullopt;
    const QList<const TarnProjectFile *> taken = snapshot.filesTakenFor(*normalised);
    if (taken.isEmpty())
        return std::nullopt;
    return duplicateSentence(path, taken.front()->path);
}

// Walks the text once, counting curly braces outside comments and quotes; round and square
// brackets are not looked at. It is no parser: a quote runs to the next unescaped mark of its
// kind, across line breaks too, and braces inside it do not count.
bool bracesAreBalanced(const QString &text, bool hasLineComments)
{
    enum class Mode { code, lineComment, blockComment, quoted };
    Mode mode = Mode::code;
    QChar quote;
    qsizetype depth = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (mode) {
        case Mode::code:
            if (c == u'/' && i + 1 < n && text.at(i + 1) == u'/' && hasLineComments) {
                mode = Mode::lineComment;
                ++i;
            } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
                mode = Mode::blockComment;
                ++i;
            } else if (c == u'"' || c == u'\'' || c == u'`') {
                mode = Mode::quoted;
                quote = c;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                // A closing brace with nothing open fails at once, because the final count alone
                // would accept "}{", which goes to -1 and back to 0.
                if (--depth < 0)
                    return false;
            }
            break;
        case Mode::lineComment:
            if (c == u'\n')
                mode = Mode::code;
            break;
        case Mode::blockComment:
            if (c == u'*' && i + 1 < n && text.at(i + 1) == u'/') {
                mode = Mode::code;
                ++i;
            }
            break;
        case Mode::quoted:
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string. A backslash as the very last character ends the loop still in quoted mode,
            // which counts as unbalanced.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                mode = Mode::code;
            break;
        }
    }
    // A text cut off inside a string or block comment fails even at depth 0. Ending in a line
    // comment is fine, since the last line needs no line break.
    return depth == 0 && mode != Mode::quoted && mode != Mode::blockComment;
}

// Gives the lines worth comparing, in order and with repeats. Indentation is trimmed so that a
// re-indented line still counts as the same, and lines of three characters or fewer, such as "}"
// or "});", are dropped because they occur in unrelated files alike.
QStringList significantLines(const QString &text)
{
    QStringList lines;
    for (QStringView piece : QStringView(text).split(u'\n')) {
        qsizetype start = 0, end = piece.size();
        while (start < end && (piece.at(start) == u' ' || piece.at(start) == u'\t'))
            ++start;
        while (end > start && (piece.at(end - 1) == u' ' || piece.at(end - 1) == u'\t'))
            --end;
        const QStringView line = piece.mid(start, end - start);
        if (TextUtil::graphemeCount(line) > 3)
            lines << line.toString();
    }
    return lines;
}

bool requestAsksForRewrite(const QString &requestText)
{
    const QString lower = requestText.toLower();
    return std::any_of(rewriteRequestPhrases.begin(), rewriteRequestPhrases.end(),
                       [&](const QString &phrase) { return lower.contains(phrase); });
}

// Measures how many of the current file's significant lines are found again in the reply, wherever
// they now stand. Moved lines therefore survive, and added ones do not lower the share, as it is
// taken from the old lines only.
static std::optional<QString> unrelatedRewriteMessage(const QString &path, const QString &newText,
                                                      const std::optional<QString> &currentText,
                                                      const QString &requestText)
{
    if (!currentText || requestAsksForRewrite(requestText))
        return std::nullopt;
    const QStringList oldLines = significantLines(*currentText);
    // Below 12 lines a few ordinary edits would swing the share too far to mean anything. This
    // also keeps the division below from having a zero divisor.
    if (oldLines.size() < 12)
        return std::nullopt;
    const QStringList newLineList = significantLines(newText);
    // A set, so a line repeated in the old file counts as surviving each time even if the reply
    // holds it once.
    const QSet<QString> newLines(newLineList.begin(), newLineList.end());
    qsizetype survivors = 0;
    for (const QString &line : oldLines)
        survivors += newLines.contains(line) ? 1 : 0;
    const double share = double(survivors) / double(oldLines.size());
    // Of 12 old lines, 4 survivors give 0.33 and pass, while 3 give 0.25 and are refused with
    // "25%".
    if (share >= 0.3)
        return std::nullopt;
    // Rounded for the message only; a share of 0.299 is refused yet shown as 30%.
    const long percent = std::lround(share * 100.0);
    return path + QStringLiteral(" came back sharing almost nothing with the current file (only ") + QString::number(percent)
        + QStringLiteral("% of its existing lines survived), which means the model produced an unrelated rewrite instead of the requested change, so Tamvel kept your existing ")
        + path + QStringLiteral(" untouched. If you actually want this file rebuilt from scratch, say so explicitly (for example \"redesign this page\" or \"start over\") and Tamvel will allow it.");
}

namespace {

// No message becomes a default Guarded, which means the write may go ahead; a message becomes the
// error the caller can show as it is.
Guarded guarded(std::optional<QString> refusal)
{
    if (refusal)
        return Unexpected(std::move(*refusal));
    return {};
}

} // namespace

// Judges the path and the content, but not whether a new file doubles one elsewhere in the
// project. For a new file guardDuplicateNewFile has to be asked as well, and it in turn passes an
// unusable path, so neither replaces the other.
Guarded guardAIFileWrite(const QString &path, const QString &newText, const std::optional<QString> &currentText,
                         const QString &requestText)
{
    return guarded(writeRefusal(path, newText, currentText, requestText));
}

Guarded guardDuplicateNewFile(const QString &path, const QList<TarnProjectFile> &projectFiles)
{
    return guarded(duplicateRefusal(path, projectFiles));
}

Guarded guardDuplicateNewFile(const QString &path, const ProjectFileSnapshot &snapshot)
{
    return guarded(duplicateRefusal(path, snapshot));
}

} // namespace ModelOutputGuards
