#include "properties/PropertiesStylesheetLocator.h"

#include "markup/PageText.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"
#include "workspace/PageStylesheets.h"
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

const TarnProjectFile *preferredStylesheet(const QList<const TarnProjectFile *> &css, const TarnProjectFile &page)
{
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

Target locateStylesheet(const TarnProjectFile &page, const QString &pageText, const QList<TarnProjectFile> &files,
                        const ProjectFileContents &contents)
{
    const auto css = PageStylesheets::ownStylesheets(files, contents);
    // The last one linked: its rules come last in the cascade.
    if (const auto linked = PageStylesheets::linkedOwnStylesheets(page, pageText, files, contents); !linked.isEmpty())
        return existingTarget(*linked.last(), contents);
    if (const TarnProjectFile *preferred = preferredStylesheet(css, page)) {
        Target target = existingTarget(*preferred, contents);
        target.linkOperation = stylesheetLinkOperation(relativeHref(page, preferred->path), pageText, page.path);
        return target;
    }
    const QString folder = PageStylesheets::pageFolder(page);
    const QString name = freeStylesheetName(folder, files);
    const QString path = folder.isEmpty() ? name : folder + u'/' + name;
    return Target{path, QString(), std::nullopt, stylesheetLinkOperation(name, pageText, page.path), true};
}

QString relativeHref(const TarnProjectFile &page, const QString &targetPath)
{
    const QStringList pagePieces = PageStylesheets::pageFolder(page).split(u'/', Qt::SkipEmptyParts);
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
    if (const qsizetype head = PageText::indexOutsideComments(text, u"</head>", comments, true); head >= 0) {
        text.replace(head, 7, QStringLiteral("  ") + link + QStringLiteral("\n</head>"));
    } else if (const qsizetype body = PageText::indexOutsideComments(text, u"<body", comments, false); body >= 0) {
        text.insert(body, QStringLiteral("<head>\n  ") + link + QStringLiteral("\n</head>\n"));
    } else {
        text.prepend(link + u'\n');
    }
    if (text == pageText)
        return std::nullopt;
    return AIFileOperation{pagePath, text, pageText};
}

} // namespace PropertiesStylesheetLocator
