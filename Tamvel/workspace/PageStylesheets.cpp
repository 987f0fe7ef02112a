/*
 * Works out which stylesheets, scripts and pages a page's markup names, and which stylesheets
 * count as the project's own. referencedPaths walks the page's tokens, filters the start tags and
 * turns each address into a project path through resolveRelativePath; linkedStylesheets then
 * matches such paths against the list from ownStylesheets. The pointers handed back point into the
 * files list the caller passed, so that list must outlive them and stay unmodified. No result is
 * kept between calls: each one reads the page's text anew.
 */
#include "workspace/PageStylesheets.h"

#include "markup/CssText.h"
#include "markup/HtmlTokens.h"
#include "markup/PageText.h"
#include "markup/SourceElements.h"
#include "workspace/ProjectPaths.h"

#include <algorithm>

namespace PageStylesheets {
namespace {

// Both tests must hold: Site.CSS passes, since letter case is ignored, while a file of the css
// language with another ending does not.
bool isStylesheet(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::css && file.path.toLower().endsWith(QStringLiteral(".css"));
}

// The stylesheets among `css` that the links' paths name, in link order: a
// link names the file at its path, or, when no project file has that path,
// one of that name (a link written from the site's root, say).
QList<const TarnProjectFile *> linkedStylesheets(const QStringList &paths, const QList<TarnProjectFile> &files,
                                                 const QList<const TarnProjectFile *> &css)
{
    QList<const TarnProjectFile *> linked;
    for (const QString &path : paths) {
        const auto hasPath = [&](const TarnProjectFile &file) {
            return file.path.compare(path, Qt::CaseInsensitive) == 0;
        };
        // Looked up among all the files, not just css. When a link names a third party's sheet
        // that exists, say vendor/main.css, the fallback by name must stay off, or the link would
        // wrongly yield the project's own css/main.css.
        const bool exists = std::any_of(files.cbegin(), files.cend(), hasPath);
        const QString name = path.section(u'/', -1);
        const auto named = std::find_if(css.cbegin(), css.cend(), [&](const TarnProjectFile *file) {
            return exists ? hasPath(*file) : file->name.compare(name, Qt::CaseInsensitive) == 0;
        });
        // Two links can reach one file, by its path or by its name; it is listed once, at the
        // place of the first.
        if (named != css.cend() && !linked.contains(*named))
            linked.append(*named);
    }
    return linked;
}

} // namespace

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.first(slash);
    // "./index.html" leaves "." here, which must equal the "" that "index.html" gives, as both
    // stand at the root.
    return folder == u"." ? QString() : folder;
}

QString pageFolder(const TarnProjectFile &page) { return folderOf(page.path); }

bool isThirdPartyStylesheet(const QString &path, const QString &text)
{
    static const QStringList packageFolders{QStringLiteral("vendor"),       QStringLiteral("vendors"),
                                            QStringLiteral("node_modules"), QStringLiteral("bower_components"),
                                            QStringLiteral("third-party"),  QStringLiteral("third_party")};
    const QStringList pieces = path.toLower().split(u'/', Qt::SkipEmptyParts);
    // The last piece is the file's own name, so only folders are compared: vendor/a.css matches, a
    // file that is itself called vendor does not.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (packageFolders.contains(pieces[i]))
            return true;
    if (!pieces.isEmpty() && pieces.last().endsWith(QLatin1String(".min.css")))
        return true;
    // A compiled framework's banner may follow a byte order mark and its
    // @charset rule.
    QStringView start = QStringView(text);
    // trimmed() does not count the mark as white space, so left in place it would hide both the
    // @charset rule and the banner from the tests below.
    if (start.startsWith(QChar(0xfeff)))
        start = start.mid(1);
    start = start.trimmed();
    if (start.startsWith(u"@charset", Qt::CaseInsensitive)) {
        const qsizetype end = start.indexOf(u';');
        // A rule without its semicolon leaves nothing to search for a banner; isPacked then
        // decides alone, on the whole text.
        start = end < 0 ? QStringView() : start.mid(end + 1).trimmed();
    }
    return start.startsWith(u"/*!") || CssText::isPacked(text);
}

QList<const TarnProjectFile *> ownStylesheets(const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    QList<const TarnProjectFile *> result;
    for (const TarnProjectFile &file : files)
        if (isStylesheet(file) && !isThirdPartyStylesheet(file.path, currentTextOf(file, contents)))
            result.append(&file);
    return result;
}

QList<const TarnProjectFile *> linkedOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents)
{
    return linkedStylesheets(linkedStylesheetPaths(pageText, page), files, ownStylesheets(files, contents));
}

QList<const TarnProjectFile *> screenOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents)
{
    return linkedStylesheets(screenStylesheetPaths(pageText, page), files, ownStylesheets(files, contents));
}

QList<const TarnProjectFile *> loadedOwnStylesheets(const QUuid &pageID, const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents)
{
    for (const TarnProjectFile &page : files)
        if (page.id == pageID)
            return linkedOwnStylesheets(page, currentTextOf(page, contents), files, contents);
    return {};
}

// For "../css/site.css?v=2" and the folder pages/blog, the query goes first, the pieces start as
// pages and blog, ".." removes blog, and the result is pages/css/site.css. A ".." with no piece
// left is dropped. A reference that is only a query or fragment yields the base folder itself.
QString resolveRelativePath(const QString &reference, const QString &baseFolder)
{
    QString path = reference;
    if (const qsizetype query = path.indexOf(u'?'); query >= 0)
        path.truncate(query);
    if (const qsizetype fragment = path.indexOf(u'#'); fragment >= 0)
        path.truncate(fragment);
    // A root-relative reference is walked from the project root by the same
    // rule, so "/../x" cannot name a file outside the project.
    QStringList pieces;
    if (!path.startsWith(u'/'))
        pieces = baseFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".")
            continue;
        if (piece == u"..") {
            if (!pieces.isEmpty())
                pieces.removeLast();
            continue;
        }
        pieces.append(piece);
    }
    return pieces.join(u'/');
}

namespace {

enum class Links { all, stylesheets, screenStylesheets };

// rel holds a set of words in any letter case, parted by any HTML white space, so "Preload", a
// line break and "Stylesheet" give preload and stylesheet. Callers compare whole words, never
// parts of one.
QStringList relationTokens(const QHash<QString, QString> &attributes)
{
    QString relation = HtmlTokens::valueAsRead(attributes.value(QStringLiteral("rel"))).toLower();
    for (const QChar blank : {u'\t', u'\n', u'\f', u'\r'})
        relation.replace(blank, u' ');
    return relation.split(u' ', Qt::SkipEmptyParts);
}

// The project paths that the attribute of each such start tag names; with
// outsideTemplates, none of a template's content, which loads nothing.
QStringList referencedPaths(const QString &pageText, const TarnProjectFile &page, QStringView element,
                            QLatin1StringView attribute, Links links, bool outsideTemplates)
{
    QStringList paths;
    const QString folder = pageFolder(page);
    qsizetype templates = 0;
    // The links as the parser reads them: values quoted or not, references decoded.
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(pageText)) {
        const bool html = token.space == HtmlTokens::Namespace::html;
        if (token.kind == HtmlTokens::Token::Kind::endTag && token.name == u"template") {
            // A stray end tag must not take the depth below zero, or the next real template would
            // only bring it back to zero and its content would count as loaded.
            templates = std::max<qsizetype>(0, templates - 1);
            continue;
        }
        if (token.kind != HtmlTokens::Token::Kind::startTag)
            continue;
        if (html && token.name == u"template" && !token.selfClosing) {
            ++templates;
            continue;
        }
        if (token.name != element || (outsideTemplates && templates > 0))
            continue;
        const QHash<QString, QString> attributes =
            SourceElements::attributes(QStringView(pageText).mid(token.start, token.end - token.start));
        if (links != Links::all && !relationTokens(attributes).contains(QStringLiteral("stylesheet")))
            continue;
        // linkAppliesOnScreen does not ask for the stylesheet relation itself, so the check above
        // has to come first.
        if (links == Links::screenStylesheets && !linkAppliesOnScreen(attributes))
            continue;
        if (!attributes.contains(attribute))
            continue;
        // The address is read before it is tested, so the checks below judge the same text that is
        // resolved at the end.
        const QString value = PageText::addressAsRead(attributes.value(attribute));
        const QString lowered = value.toLower();
        // Addresses elsewhere, and those that name no file of the site.
        if (value.isEmpty() || value.startsWith(u'#') || lowered.startsWith(QStringLiteral("http"))
            || lowered.startsWith(QStringLiteral("//")) || lowered.startsWith(QStringLiteral("data:"))
            || lowered.startsWith(QStringLiteral("mailto:")) || lowered.startsWith(QStringLiteral("tel:"))
            || lowered.startsWith(QStringLiteral("javascript:")))
            continue;
        // Repeated references stay in the list, in source order; linkedStylesheets is what reduces
        // them to one entry per file.
        paths.append(resolveRelativePath(value, folder));
    }
    return paths;
}

} // namespace

QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"link", QLatin1StringView("href"), Links::stylesheets, true);
}

QStringList screenStylesheetPaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"link", QLatin1StringView("href"), Links::screenStylesheets, true);
}

QStringList loadedScriptPaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"script", QLatin1StringView("src"), Links::all, true);
}

QStringList linkedPagePaths(const QString &pageText, const TarnProjectFile &page)
{
    // A template's anchors are the page's once a script shows them.
    return referencedPaths(pageText, page, u"a", QLatin1StringView("href"), Links::all, false);
}

bool linkAppliesOnScreen(const QHash<QString, QString> &attributes)
{
    // An alternate stylesheet applies only once someone chooses it. disabled is a boolean
    // attribute, so its presence counts, whatever its value.
    if (relationTokens(attributes).contains(QStringLiteral("alternate")) || attributes.contains(QStringLiteral("disabled")))
        return false;
    if (const auto type = attributes.constFind(QStringLiteral("type")); type != attributes.cend()) {
        const QString written = HtmlTokens::valueAsRead(*type).trimmed().toLower();
        // An empty type counts as none. "text/css; charset=utf-8" passes by its prefix, while
        // "text/less" names another language and rules the link out.
        if (!written.isEmpty() && written != u"text/css" && !written.startsWith(QStringLiteral("text/css;")))
            return false;
    }
    if (const auto media = attributes.constFind(QStringLiteral("media")); media != attributes.cend())
        return mediaIncludesScreen(HtmlTokens::valueAsRead(*media));
    return true;
}

// One matching query is enough, as the commas mean "or": "print, screen" fails on its first query
// and succeeds on its second. Conditions are noticed but not evaluated.
bool mediaIncludesScreen(QStringView media)
{
    const QString list = media.toString().toLower().simplified();
    if (list.isEmpty())
        return true;
    for (const QString &query : list.split(u',')) {
        // "(min-width: 40em)" and "screen and(…)" alike: a type, then what conditions it.
        QString text = query.trimmed();
        text.replace(u'(', QStringLiteral(" ("));
        QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        bool negated = false;
        if (!words.isEmpty() && (words.first() == u"only" || words.first() == u"not")) {
            negated = words.first() == u"not";
            words.removeFirst();
        }
        // An empty query is one that matches nothing.
        if (words.isEmpty())
            continue;
        const bool typed = !words.first().startsWith(u'(');
        const QString type = typed ? words.first() : QStringLiteral("all");
        // In "screen and (min-width: 40em)" the words after the type are the condition.
        // "(min-width: 40em)" has no type, so its first word already belongs to one, hence the
        // threshold of 0.
        const bool conditioned = words.size() > (typed ? 1 : 0);
        const bool screen = type == u"all" || type == u"screen";
        // "not print" holds on a screen because the type is another. "not screen" never does, but
        // "not screen and (min-width: 40em)" does whenever the width falls short, so a negated
        // query with a condition counts as a possible match.
        if (negated ? (!screen || conditioned) : screen)
            return true;
    }
    return false;
}

} // namespace PageStylesheets
