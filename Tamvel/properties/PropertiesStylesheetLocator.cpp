/*
 * Chooses the stylesheet that takes a page's rules and, where the page does not yet apply it on
 * screen, the link that has to be added. The choice falls from a stylesheet already shown, to a
 * project one the page does not link, to a new name beside the page. Nothing is written here:
 * callers get a target, with the page change as a file operation. Link positions are offsets into
 * the exact page text passed in, so they hold for that text alone.
 */
#include "properties/PropertiesStylesheetLocator.h"

#include "markup/PageText.h"
#include "workspace/PageStylesheets.h"
#include "workspace/ProjectPaths.h"

#include <algorithm>

namespace PropertiesStylesheetLocator {
namespace {

// The list is taken by value because filtering shortens it. The folder outranks the name: with
// "global.css" beside the page and "styles.css" in another folder, the first pass already returns
// "global.css". The second pass accepts the same names in any folder, and after that the first
// remaining file is taken, whatever its name. Null means that no candidate is left.
const TarnProjectFile *preferredStylesheet(QList<const TarnProjectFile *> css, const TarnProjectFile &page,
                                           const QList<const TarnProjectFile *> &otherMedia)
{
    // One the page links for print or as an alternate holds that medium's
    // rules: a second link to it would show them on screen.
    css.removeIf([&](const TarnProjectFile *file) { return otherMedia.contains(file); });
    if (css.isEmpty())
        return nullptr;
    const QString folder = PageStylesheets::pageFolder(page);
    for (bool sameFolder : {true, false}) {
        for (const QString &name : preferredStylesheetNames()) {
            for (const TarnProjectFile *file : css) {
                if (file->name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                if (!sameFolder || PageStylesheets::folderOf(file->path) == folder)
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
    // Numbering starts at 2, so the first fallback is "styles-2.css"; it is reached only when all
    // the preferred names are taken.
    for (int n = 2;; ++n)
        if (const QString name = QStringLiteral("styles-%1.css").arg(n); isFree(name))
            return name;
}

Target existingTarget(const TarnProjectFile &file, const ProjectFileContents &contents)
{
    return Target{file.path, currentTextOf(file, contents), file.id, std::nullopt, std::nullopt, false};
}

} // namespace

const QStringList &preferredStylesheetNames()
{
    // The order is the ranking, both for picking an existing file and for naming a new one.
    static const QStringList names{QStringLiteral("styles.css"), QStringLiteral("style.css"),
                                   QStringLiteral("main.css"),   QStringLiteral("app.css"),
                                   QStringLiteral("index.css"),  QStringLiteral("global.css")};
    return names;
}

Target locateStylesheet(const TarnProjectFile &page, const QString &pageText, const QList<TarnProjectFile> &files,
                        const ProjectFileContents &contents)
{
    const auto css = PageStylesheets::ownStylesheets(files, contents);
    // The last one the screen applies: its rules come last in the cascade
    // the preview shows. One linked for print only would hold rules that
    // vanish on screen.
    if (const auto shown = PageStylesheets::screenOwnStylesheets(page, pageText, files, contents); !shown.isEmpty())
        return existingTarget(*shown.last(), contents);
    // Adds the link and the matching page change together. Both stay unset when the page already
    // applies the stylesheet on screen, so a target without a link is a normal result.
    const auto linked = [&](Target target, const QString &href) {
        target.link = stylesheetLink(href, pageText, page.path);
        if (target.link)
            target.linkOperation = AIFileOperation{page.path, QString(pageText).insert(target.link->at, target.link->text),
                                                   pageText};
        return target;
    };
    if (const TarnProjectFile *preferred =
            preferredStylesheet(css, page, PageStylesheets::linkedOwnStylesheets(page, pageText, files, contents)))
        return linked(existingTarget(*preferred, contents), relativeHref(page, preferred->path));
    const QString folder = PageStylesheets::pageFolder(page);
    const QString name = freeStylesheetName(folder, files);
    // A page at the project's root has an empty folder, and joining with a slash there would give
    // a path starting with "/".
    const QString path = folder.isEmpty() ? name : folder + u'/' + name;
    // The new file has no id and empty content, and its bare name serves as the href because it
    // sits in the page's own folder.
    return linked(Target{path, QString(), std::nullopt, std::nullopt, std::nullopt, true}, name);
}

QString relativeHref(const TarnProjectFile &page, const QString &targetPath)
{
    const QStringList pagePieces = PageStylesheets::pageFolder(page).split(u'/', Qt::SkipEmptyParts);
    QStringList target = targetPath.split(u'/', Qt::SkipEmptyParts);
    if (target.isEmpty())
        return targetPath;
    // The file name comes off first, so that only folders are compared below.
    const QString fileName = target.takeLast();
    qsizetype common = 0;
    // For a page in "blog/posts" and the target "blog/css/styles.css", one folder is shared. One
    // page folder remains, giving one "..", and the result is "../css/styles.css". The comparison
    // is case-sensitive.
    while (common < pagePieces.size() && common < target.size() && pagePieces.at(common) == target.at(common))
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < pagePieces.size(); ++i)
        parts.append(QStringLiteral(".."));
    parts.append(target.mid(common));
    parts.append(fileName);
    return parts.join(u'/');
}

std::optional<LinkInsertion> stylesheetLink(const QString &href, const QString &pageText, const QString &pagePath)
{
    // The helpers take a project file, but only the path is known here, so a temporary one is
    // built with a null id and empty content.
    const TarnProjectFile page{QUuid(), pagePath.section(u'/', -1), pagePath, TarnProjectLanguage::html, QString()};
    const QString target = PageStylesheets::resolveRelativePath(href, PageStylesheets::pageFolder(page));
    // Case is ignored, so a page that links "css/Styles.css" gets no second link for
    // "css/styles.css".
    if (PageStylesheets::screenStylesheetPaths(pageText, page).contains(target, Qt::CaseInsensitive))
        return std::nullopt;
    const QString link = QStringLiteral("<link rel=\"stylesheet\" href=\"") + href + QStringLiteral("\">");
    const PageText::Insertion insertion = PageText::headInsertion(pageText, link);
    return LinkInsertion{insertion.at, insertion.text};
}

std::optional<AIFileOperation> stylesheetLinkOperation(const QString &href, const QString &pageText,
                                                       const QString &pagePath)
{
    const std::optional<LinkInsertion> link = stylesheetLink(href, pageText, pagePath);
    if (!link)
        return std::nullopt;
    // The insertion works on a copy, since the operation carries the new text and, last, the page
    // text it was made from.
    return AIFileOperation{pagePath, QString(pageText).insert(link->at, link->text), pageText};
}

} // namespace PropertiesStylesheetLocator
