#include "workspace/PageStylesheets.h"

#include "markup/CssText.h"
#include "markup/HtmlTokens.h"
#include "markup/PageText.h"
#include "markup/SourceElements.h"
#include "workspace/ProjectPaths.h"

namespace PageStylesheets {
namespace {

bool isStylesheet(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::css && file.path.toLower().endsWith(QStringLiteral(".css"));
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
        const auto hasPath = [&](const TarnProjectFile &file) {
            return file.path.compare(path, Qt::CaseInsensitive) == 0;
        };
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

} // namespace

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.first(slash);
    return folder == u"." ? QString() : folder;
}

QString pageFolder(const TarnProjectFile &page) { return folderOf(page.path); }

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
    return linkedStylesheets(pageText, page, files, ownStylesheets(files, contents));
}

QList<const TarnProjectFile *> loadedOwnStylesheets(const QUuid &pageID, const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents)
{
    for (const TarnProjectFile &page : files)
        if (page.id == pageID)
            return linkedOwnStylesheets(page, currentTextOf(page, contents), files, contents);
    return {};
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

namespace {

// The project paths that the attribute of each such start tag names.
QStringList referencedPaths(const QString &pageText, const TarnProjectFile &page, QStringView element,
                            QLatin1StringView attribute, bool stylesheetsOnly)
{
    QStringList paths;
    const QString folder = pageFolder(page);
    // The links as the parser reads them: values quoted or not, references decoded.
    for (const SourceElements::Token &token : SourceElements::startTags(pageText)) {
        if (token.name != element)
            continue;
        const QHash<QString, QString> attributes =
            SourceElements::attributes(QStringView(pageText).mid(token.start, token.end - token.start));
        if (stylesheetsOnly) {
            QString relation = HtmlTokens::valueAsRead(attributes.value(QStringLiteral("rel"))).toLower();
            for (const QChar blank : {u'\t', u'\n', u'\f', u'\r'})
                relation.replace(blank, u' ');
            if (!relation.split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("stylesheet")))
                continue;
        }
        if (!attributes.contains(attribute))
            continue;
        const QString value = PageText::addressAsRead(attributes.value(attribute));
        const QString lowered = value.toLower();
        // Addresses elsewhere, and those that name no file of the site.
        if (value.isEmpty() || value.startsWith(u'#') || lowered.startsWith(QStringLiteral("http"))
            || lowered.startsWith(QStringLiteral("//")) || lowered.startsWith(QStringLiteral("data:"))
            || lowered.startsWith(QStringLiteral("mailto:")) || lowered.startsWith(QStringLiteral("tel:"))
            || lowered.startsWith(QStringLiteral("javascript:")))
            continue;
        paths.append(resolveRelativePath(value, folder));
    }
    return paths;
}

} // namespace

QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"link", QLatin1StringView("href"), true);
}

QStringList loadedScriptPaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"script", QLatin1StringView("src"), false);
}

QStringList linkedPagePaths(const QString &pageText, const TarnProjectFile &page)
{
    return referencedPaths(pageText, page, u"a", QLatin1StringView("href"), false);
}

} // namespace PageStylesheets
