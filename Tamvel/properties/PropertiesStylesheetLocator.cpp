#include "properties/PropertiesStylesheetLocator.h"

#include "markup/SourceElements.h"
#include "markup/HtmlReferences.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectPaths.h"

#include <algorithm>

namespace PropertiesStylesheetLocator {
namespace {

using CommentRanges = QList<std::pair<qsizetype, qsizetype>>;

bool insideComment(const CommentRanges &comments, qsizetype position)
{
    auto it = std::upper_bound(comments.cbegin(), comments.cend(), position,
                               [](qsizetype value, const auto &range) { return value < range.first; });
    return it != comments.cbegin() && position < std::prev(it)->second;
}

// The first (or last) occurrence of needle that does not start inside an HTML comment.
qsizetype indexOutsideComments(const QString &text, const QString &needle, const CommentRanges &comments, bool last)
{
    qsizetype found = -1;
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        if (insideComment(comments, at))
            continue;
        found = at;
        if (!last)
            break;
    }
    return found;
}

bool isStylesheet(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::css && file.path.toLower().endsWith(QStringLiteral(".css"));
}

// The project's own stylesheets, in project order.
QList<const TarnProjectFile *> cssFiles(const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    QList<const TarnProjectFile *> result;
    for (const TarnProjectFile &file : files)
        if (isStylesheet(file) && !isThirdPartyStylesheet(file.path, currentTextOf(file, contents)))
            result.append(&file);
    return result;
}

// A built stylesheet packs its rules into few lines.
bool isPacked(const QString &text)
{
    constexpr int rulesOnALine = 20;
    int closed = 0;
    for (const QChar c : text) {
        if (c == u'\n')
            closed = 0;
        else if (c == u'}' && ++closed > rulesOnALine)
            return true;
    }
    return false;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.first(slash);
    return folder == u"." ? QString() : folder;
}

// The stylesheets among `css` that the page's links name, in link order: a
// link names the file at its path, or, when no project file has that path,
// one of that name (a link written from the site's root, say).
QList<const TarnProjectFile *> linkedStylesheets(const QString &pageText, const TarnProjectFile &page,
                                                 const QList<TarnProjectFile> &files,
                                                 const QList<const TarnProjectFile *> &css)
{
    QList<const TarnProjectFile *> linked;
    for (const QString &path : linkedStylesheetPaths(pageText, page)) {
        const auto hasPath = [&](const TarnProjectFile &file) { return file.path.compare(path, Qt::CaseInsensitive) == 0; };
        const bool exists = std::any_of(files.cbegin(), files.cend(), hasPath);
        const QString name = path.section(u'/', -1);
        const auto named = std::find_if(css.cbegin(), css.cend(), [&](const TarnProjectFile *file) {
            return exists ? hasPath(*file) : file->name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (named != css.cend() && !linked.contains(*named))
            linked.append(*named);
    }
    return linked;
}

const TarnProjectFile *preferredStylesheet(const QList<const TarnProjectFile *> &css, const TarnProjectFile &page)
{
    if (css.isEmpty())
        return nullptr;
    const QString folder = pageFolder(page);
    for (bool sameFolder : {true, false}) {
        for (const QString &name : preferredStylesheetNames()) {
            for (const TarnProjectFile *file : css) {
                if (file->name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                if (!sameFolder || folderOf(file->path) == folder)
                    return file;
            }
        }
    }
    return css.first();
}

// A file name beside the page that no project file has yet.
QString freeStylesheetName(const QString &folder, const QList<TarnProjectFile> &files)
{
    // Not a name the change sets would take for a file already there: the
    // same path in another case, or one that ends where it does
    // ("styles.css" would be written into "css/styles.css").
    const auto isFree = [&](const QString &name) {
        return !findProjectFile(folder.isEmpty() ? name : folder + u'/' + name, files);
    };
    for (const QString &name : preferredStylesheetNames())
        if (isFree(name))
            return name;
    for (int n = 2;; ++n)
        if (const QString name = QStringLiteral("styles-%1.css").arg(n); isFree(name))
            return name;
}

Target existingTarget(const TarnProjectFile &file, const ProjectFileContents &contents)
{
    return Target{file.path, currentTextOf(file, contents), file.id, std::nullopt, false};
}

} // namespace

const QStringList &preferredStylesheetNames()
{
    static const QStringList names{QStringLiteral("styles.css"), QStringLiteral("style.css"),
                                   QStringLiteral("main.css"),   QStringLiteral("app.css"),
                                   QStringLiteral("index.css"),  QStringLiteral("global.css")};
    return names;
}

QString pageFolder(const TarnProjectFile &page)
{
    return folderOf(page.path);
}

bool isThirdPartyStylesheet(const QString &path, const QString &text)
{
    static const QStringList packageFolders{QStringLiteral("vendor"),       QStringLiteral("vendors"),
                                            QStringLiteral("node_modules"), QStringLiteral("bower_components"),
                                            QStringLiteral("third-party"),  QStringLiteral("third_party")};
    const QStringList pieces = path.toLower().split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (packageFolders.contains(pieces[i]))
            return true;
    if (!pieces.isEmpty() && pieces.last().endsWith(QLatin1String(".min.css")))
        return true;
    // A compiled framework's banner may follow a byte order mark and its
    // @charset rule.
    QStringView start = QStringView(text);
    if (start.startsWith(QChar(0xfeff)))
        start = start.mid(1);
    start = start.trimmed();
    if (start.startsWith(u"@charset", Qt::CaseInsensitive)) {
        const qsizetype end = start.indexOf(u';');
        start = end < 0 ? QStringView() : start.mid(end + 1).trimmed();
    }
    return start.startsWith(u"/*!") || isPacked(text);
}

Target locateStylesheet(const TarnProjectFile &page, const QString &pageText, const QList<TarnProjectFile> &files,
                        const ProjectFileContents &contents)
{
    const auto css = cssFiles(files, contents);
    // The last one linked: its rules come last in the cascade.
    if (const auto linked = linkedStylesheets(pageText, page, files, css); !linked.isEmpty())
        return existingTarget(*linked.last(), contents);
    if (const TarnProjectFile *preferred = preferredStylesheet(css, page)) {
        Target target = existingTarget(*preferred, contents);
        target.linkOperation = stylesheetLinkOperation(relativeHref(page, preferred->path), pageText, page.path);
        return target;
    }
    const QString folder = pageFolder(page);
    const QString name = freeStylesheetName(folder, files);
    const QString path = folder.isEmpty() ? name : folder + u'/' + name;
    return Target{path, QString(), std::nullopt, stylesheetLinkOperation(name, pageText, page.path), true};
}

QList<const TarnProjectFile *> linkedOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents)
{
    return linkedStylesheets(pageText, page, files, cssFiles(files, contents));
}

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

QString relativeHref(const TarnProjectFile &page, const QString &targetPath)
{
    const QStringList pagePieces = pageFolder(page).split(u'/', Qt::SkipEmptyParts);
    QStringList target = targetPath.split(u'/', Qt::SkipEmptyParts);
    if (target.isEmpty())
        return targetPath;
    const QString fileName = target.takeLast();
    qsizetype common = 0;
    while (common < pagePieces.size() && common < target.size() && pagePieces.at(common) == target.at(common))
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < pagePieces.size(); ++i)
        parts.append(QStringLiteral(".."));
    parts.append(target.mid(common));
    parts.append(fileName);
    return parts.join(u'/');
}

QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page)
{
    QStringList paths;
    const QString folder = pageFolder(page);
    const CommentRanges comments = SourceElements::commentRanges(pageText);
    for (const SourceElements::Token &token : SourceElements::startTags(pageText)) {
        if (token.name != u"link")
            continue;
        const QStringView tag = QStringView(pageText).mid(token.start, token.end - token.start);
        if (!tag.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive))
            continue;
        const auto href = HtmlReferences::firstAttribute(tag, QLatin1StringView("href"));
        if (!href)
            continue;
        const QString value = href->value(tag).toString();
        const QString lowered = value.toLower();
        if (lowered.startsWith(QStringLiteral("http")) || lowered.startsWith(QStringLiteral("//")))
            continue;
        paths.append(resolveRelativePath(value, folder));
    }
    return paths;
}

std::optional<AIFileOperation> stylesheetLinkOperation(const QString &href, const QString &pageText,
                                                       const QString &pagePath)
{
    const QString link = QStringLiteral("<link rel=\"stylesheet\" href=\"") + href + QStringLiteral("\">");
    const CommentRanges comments = SourceElements::commentRanges(pageText);
    for (qsizetype at = pageText.indexOf(link); at >= 0; at = pageText.indexOf(link, at + 1))
        if (!insideComment(comments, at))
            return std::nullopt;
    // A "</head>" or "<body" inside a comment is no place for the link.
    QString text = pageText;
    if (const qsizetype head = indexOutsideComments(text, QStringLiteral("</head>"), comments, true); head >= 0) {
        text.replace(head, 7, QStringLiteral("  ") + link + QStringLiteral("\n</head>"));
    } else if (const qsizetype body = indexOutsideComments(text, QStringLiteral("<body"), comments, false); body >= 0) {
        text.insert(body, QStringLiteral("<head>\n  ") + link + QStringLiteral("\n</head>\n"));
    } else {
        text.prepend(link + u'\n');
    }
    if (text == pageText)
        return std::nullopt;
    return AIFileOperation{pagePath, text, pageText};
}

} // namespace PropertiesStylesheetLocator
