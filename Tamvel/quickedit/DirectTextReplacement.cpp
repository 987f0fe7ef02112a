/*
 * Carries out simple text changes straight from the wording of a chat request, by finding an edit
 * keyword and the quoted texts in it. Two quoted texts mean old and new: the picked element's page
 * is tried first, then the whole project. One quoted text is the new text of the picked element.
 * Every path reads the current contents, builds the changed text in memory and passes it through
 * guardAIFileWrite before returning it as file operations; nothing is written here. An empty
 * optional at any stage means this route has no answer for the request.
 */
#include "quickedit/DirectTextReplacement.h"

#include "markup/ElementMarkup.h"
#include "markup/HtmlTokenizer.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ElementLocator.h"
#include "workspace/ModelOutputGuards.h"

#include <functional>

namespace DirectTextReplacement {

namespace {

using QuickEditSupport::quoted;

// Counted in graphemes, not UTF-16 units. It bounds both the quoted texts of a request and the
// picked element's reported text when that serves as the old text.
constexpr qsizetype kMaxQuotedLength = 200;

// Compared with the lower-cased request as plain substrings, so entries have to be lower case to
// match at all.
const QStringList &editKeywords()
{
    static const QStringList keywords{
        QStringLiteral("change"),      QStringLiteral("replace"),     QStringLiteral("rename"),
        QStringLiteral("swap"),        QStringLiteral("update"),      QStringLiteral("edit"),
        QStringLiteral("instead"),     QStringLiteral("to say"),      QStringLiteral("should say"),
        QStringLiteral("should read"), QStringLiteral("make it say"), QStringLiteral("with")};
    return keywords;
}

// Straight quotes close with themselves and left curly quotes with their right-hand partner. Any
// other character, a right curly quote included, opens nothing.
std::optional<QChar> closingFor(QChar c)
{
    switch (c.unicode()) {
    case 0x0027: return QChar(0x0027);
    case 0x0022: return QChar(0x0022);
    case 0x2018: return QChar(0x2019);
    case 0x201C: return QChar(0x201D);
    default: return std::nullopt;
    }
}

// isElementEdit is set only by editElementPage; a project-wide replacement leaves it false.
ChatSendResult resultOf(QString text, AIFileOperations operations, bool isElementEdit = false)
{
    return ChatSendResult{std::move(text), std::move(operations), std::nullopt, {}, std::nullopt, isElementEdit};
}

// Whether markup holds text a person sees (an inner link's words, say).
bool hasVisibleText(const QString &markup)
{
    // Tokenizing keeps tag names and attributes from counting as words, and trimming drops the
    // whitespace between tags.
    const QList<HtmlTokenizer::Token> tokens = HtmlTokenizer::tokenize(markup);
    return std::any_of(tokens.cbegin(), tokens.cend(), [](const HtmlTokenizer::Token &token) {
        return token.kind == HtmlTokenizer::Token::Kind::text && !token.raw.trimmed().isEmpty();
    });
}

// The element's page changed by `edit` (the next text and what the reply
// says, or none), guarded: an edit of one element's page.
using PageEdit = std::function<std::optional<std::pair<QString, QString>>(const TarnProjectFile &, const QString &)>;
std::optional<ChatSendResult> editElementPage(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                              const ProjectFileContents &contents, const QString &request,
                                              const PageEdit &edit)
{
    const TarnProjectFile *file = QuickEditSupport::fileWithID(files, inspection.fileID);
    if (!file)
        return std::nullopt;
    const QString current = currentTextOf(*file, contents);
    const auto edited = edit(*file, current);
    // An edit that leaves the text as it was is declined like a failed one, so the caller can try
    // its next way instead of reporting a change that did nothing.
    if (!edited || edited->first == current || !guardAIFileWrite(file->path, edited->first, current, request))
        return std::nullopt;
    // The text the edit was based on travels with the operation as its expected original content.
    return resultOf(edited->second, {{file->path, edited->first, current}}, true);
}

// The element's whole text set to newText, escaped as markup, when the
// element holds text of its own and no inner element with words of its own:
// then the text the page shows is the one the request means, however the
// source writes it (with "&amp;", say).
std::optional<ChatSendResult> replaceElementText(const QString &newText, const QString &request,
                                                 const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                                 const ProjectFileContents &contents)
{
    return editElementPage(
        inspection, files, contents, request,
        [&](const TarnProjectFile &file, const QString &current) -> std::optional<std::pair<QString, QString>> {
            // The element is located again in the current text, because the offsets below are only
            // valid for the exact string they were computed on. An element without a known content
            // end, or with nothing between its tags, is declined.
            const auto place = ElementLocator::placeNow(inspection, current);
            if (!place || !place->contentEnd || *place->contentEnd == place->startTagEnd)
                return std::nullopt;
            const QString inner = current.mid(place->startTagEnd, *place->contentEnd - place->startTagEnd);
            const QList<ElementMarkup::Node> nodes = ElementMarkup::parseNodes(inner);
            // "Save <b>now</b>" is declined because the inner element has words of its own, and it
            // would be unclear which part the new text replaces. An inner element without visible
            // text doesn't prevent the change.
            if (ElementMarkup::directText(inner).isEmpty()
                || std::any_of(nodes.cbegin(), nodes.cend(), [](const ElementMarkup::Node &node) {
                       return node.kind == ElementMarkup::Node::Kind::element && hasVisibleText(node.text);
                   }))
                return std::nullopt;
            QString next = current;
            // Only the span between the tags is replaced, so the element's own start and end tags
            // stay as written.
            next.replace(place->startTagEnd, inner.size(), ElementMarkup::replacingDirectText(newText, inner));
            return std::pair{next,
                             QStringLiteral("Changed the text of the selected <") + inspection.reported.tag
                                 + QStringLiteral("> in ") + file.path + QStringLiteral(" to ") + quoted(newText)
                                 + QStringLiteral(".")};
        });
}

// Builds one operation for each file with a match. The result is all or nothing: one refused file
// drops the whole replacement.
std::optional<ChatSendResult> replaceProjectWide(const QString &oldText, const QString &newText, const QString &request,
                                                 const QList<TarnProjectFile> &files,
                                                 const ProjectFileContents &contents)
{
    AIFileOperations operations;
    qint64 total = 0;
    for (const TarnProjectFile &file : files) {
        const QString current = currentTextOf(file, contents);
        // Cheap rejection before the comment-aware search.
        if (!current.contains(oldText))
            continue;
        const QList<qsizetype> positions = TextUtil::occurrencePositions(current, oldText, SourceElements::commentRanges(current));
        if (positions.isEmpty())
            continue;
        total += positions.size();
        QString next;
        // The sizes are signed, so a shorter new text lowers the estimate: 100 characters with two
        // matches, 5 long before and 8 after, reserve 106.
        next.reserve(current.size() + positions.size() * (newText.size() - oldText.size()));
        qsizetype from = 0;
        // The result is pieced together from the untouched original, so positions stay valid and
        // inserted text is never searched again. This relies on ascending positions that don't
        // overlap. For "a cat, a cat" with "cat" at 2 and 9, it copies "a ", adds the new text,
        // continues from 5 with ", a ", adds it again and ends at 12.
        for (const qsizetype at : positions) {
            next += QStringView(current).mid(from, at - from);
            next += newText;
            from = at + oldText.size();
        }
        next += QStringView(current).mid(from);
        operations.append({file.path, next, current});
    }
    if (operations.isEmpty())
        return std::nullopt;
    // Checked only once every file is prepared, so no partial list can be returned.
    for (const AIFileOperation &operation : std::as_const(operations)) {
        if (!guardAIFileWrite(operation.path, operation.content, operation.expectedOriginalContent, request))
            return std::nullopt;
    }
    // The total counts matches, not files: two files with three matches each are reported as 6
    // places.
    QString text = QStringLiteral("Replaced ") + quoted(oldText) + QStringLiteral(" with ") + quoted(newText)
                   + QStringLiteral(" in ")
                   + (total == 1 ? QStringLiteral("1 place") : QStringLiteral("%1 places").arg(total)) + u':';
    for (const AIFileOperation &operation : std::as_const(operations))
        text += QStringLiteral("\n• ") + operation.path;
    return resultOf(text, operations);
}

} // namespace

QStringList extractQuotedTexts(const QString &request)
{
    QStringList texts;
    qsizetype i = 0;
    while (i < request.size()) {
        const std::optional<QChar> closing = closingFor(request.at(i));
        if (!closing) {
            ++i;
            continue;
        }
        // An opening mark without a partner is stepped over alone, so quotes after it are still
        // found. In 'change "Home" to "Start"' the first mark is at 7 and its partner at 12, which
        // yields "Home" and resumes at 13.
        const qsizetype end = request.indexOf(*closing, i + 1);
        if (end < 0) {
            ++i;
            continue;
        }
        const QString candidate = request.mid(i + 1, end - i - 1);
        // Empty and overlong texts are left out, yet scanning still resumes behind their closing
        // mark, so their contents aren't searched for further quotes.
        if (!candidate.isEmpty() && TextUtil::graphemeCount(candidate) <= kMaxQuotedLength)
            texts.append(candidate);
        i = end + 1;
    }
    return texts;
}

// Changes exactly one occurrence and returns the whole new file text, or nothing when the old text
// isn't found outside the ranges the search skips.
std::optional<QString> replaceNearestOccurrence(const QString &oldText, const QString &newText, const QString &fileText,
                                                const PickedElement &inspection)
{
    QList<qsizetype> positions = TextUtil::occurrencePositions(fileText, oldText, SourceElements::commentRanges(fileText));
    // The element's own occurrences first: one outside belongs to another
    // element, however near.
    const std::optional<ElementPlace> place = ElementLocator::placeNow(inspection, fileText);
    if (place && place->end) {
        QList<qsizetype> inside = positions;
        // An occurrence has to fit entirely within the element. For an element from 100 to 140 and
        // an old text of 6, a match at 134 counts and one at 135 doesn't.
        inside.removeIf([&](qsizetype at) { return at < place->start || at + oldText.size() > *place->end; });
        // With none inside, the full list stays and the nearest one outside is taken.
        if (!inside.isEmpty())
            positions = inside;
    }
    if (positions.isEmpty())
        return std::nullopt;
    // Without a place for the element there is nothing to measure from, so the first occurrence in
    // the file is used.
    qsizetype chosen = positions.first();
    if (positions.size() > 1) {
        if (place) {
            // Distance runs from the element's start: with the start at 100 and matches at 60 and
            // 130, the one at 130 wins by 30 to 40. Among matches inside the element this always
            // picks the first.
            const qsizetype anchor = place->start;
            qsizetype best = -1;
            for (const qsizetype at : positions) {
                const qsizetype distance = std::abs(at - anchor);
                // Strictly closer only: on a tie the earlier one stays.
                if (best < 0 || distance < best) {
                    best = distance;
                    chosen = at;
                }
            }
        }
    }
    QString result = fileText;
    result.replace(chosen, oldText.size(), newText);
    return result;
}

std::optional<ChatSendResult> replaceAtSelectedElement(const QString &oldText, const QString &newText,
                                                       const QString &request, const PickedElement &inspection,
                                                       const QList<TarnProjectFile> &files,
                                                       const ProjectFileContents &contents)
{
    return editElementPage(inspection, files, contents, request,
                           [&](const TarnProjectFile &file,
                               const QString &current) -> std::optional<std::pair<QString, QString>> {
        const std::optional<QString> next = replaceNearestOccurrence(oldText, newText, current, inspection);
        if (!next)
            return std::nullopt;
        return std::pair{*next, QStringLiteral("Replaced ") + quoted(oldText) + QStringLiteral(" with ") + quoted(newText)
                                    + QStringLiteral(" at the selected element in ") + file.path
                                    + QStringLiteral(". Other occurrences elsewhere were left untouched.")};
    });
}

std::optional<ChatSendResult> applyDirectTextReplacement(const QString &request, const QList<TarnProjectFile> &files,
                                                         const ProjectFileContents &contents,
                                                         const std::optional<PickedElement> &inspection)
{
    // Only this copy is lower-cased; quoted texts are taken from the request itself, so their
    // capitals survive.
    const QString lower = request.toLower();
    const QStringList &keywords = editKeywords();
    if (std::none_of(keywords.cbegin(), keywords.cend(), [&](const QString &word) { return lower.contains(word); }))
        return std::nullopt;
    const QStringList quotedTexts = extractQuotedTexts(request);
    if (quotedTexts.size() == 2) {
        const QString &oldText = quotedTexts.at(0);
        const QString &newText = quotedTexts.at(1);
        // Old texts under three graphemes are declined, even with an element picked, since such
        // short strings tend to occur inside unrelated words and markup.
        if (TextUtil::graphemeCount(oldText) < 3 || newText.isEmpty() || oldText == newText)
            return std::nullopt;
        if (inspection) {
            // No result here, whether the text wasn't found or the write was refused, leads on to
            // the project-wide replacement.
            if (auto result = replaceAtSelectedElement(oldText, newText, request, *inspection, files, contents))
                return result;
        }
        return replaceProjectWide(oldText, newText, request, files, contents);
    }
    if (quotedTexts.size() == 1) {
        // A single quoted text says only what to write; the picked element has to say where.
        if (!inspection)
            return std::nullopt;
        const QString &newText = quotedTexts.at(0);
        if (auto result = replaceElementText(newText, request, *inspection, files, contents))
            return result;
        // When the element's text can't be set as a whole, the text reported at picking time
        // serves as the old text and is searched for in the source. No minimum length applies
        // here, as the search starts from the picked element.
        const QString oldText = TextUtil::trimmedWhitespaceAndNewlines(inspection->reported.text);
        if (oldText.isEmpty() || TextUtil::graphemeCount(oldText) > kMaxQuotedLength || oldText == newText)
            return std::nullopt;
        return replaceAtSelectedElement(oldText, newText, request, *inspection, files, contents);
    }
    // No quoted text, or three and more, leaves open which is old and which is new.
    return std::nullopt;
}

} // namespace DirectTextReplacement
