/*
 * Chooses what to show and runs it through a fixed chain of passes over one HTML string.
 * buildPreviewDocument() takes the requested page, else the entry page it finds, else the selected
 * file wrapped according to its language. A page passes through element marks, stylesheets and
 * scripts, asset references, web images and reference badges, and expandInlinedFiles() makes the
 * final document last. One ProjectFolder, with the inline store set on it, goes through the whole
 * build, so the passes must all be given the same one.
 */
#include "preview/CanvasPreviewBuilder.h"

#include "preview/PreviewReferenceChecks.h"
#include "preview/PreviewWrapperDocuments.h"
#include "preview/RemoteImageCache.h"
#include "platform/ProjectPathSafety.h"

#include "markup/HtmlReferences.h"
#include "markup/PageEncoding.h"
#include "markup/SourceElements.h"
#include "preview/PreviewLoadMarks.h"

#include <QDir>

#include <algorithm>

namespace CanvasPreviewBuilder {

namespace {

// The program's one, which every build fills and reads (the live preview's
// and the PDF export's alike).
RemoteImageCache &webImages()
{
    // C++ initialises a local static once even when several threads arrive together, which matters
    // as builds may run on any thread.
    static RemoteImageCache cache;
    return cache;
}

struct Checked
{
    QString html;
    QList<ReferenceBadge> badges;
};

// Steps 5 to 7 of the assembly: badges for what still does not resolve. The
// image pass also points a mismatched source at the file found, which the
// site shows either way.
QString markReferences(QString html, const ProjectFolder &project, const QString &folder,
                       const QList<TarnProjectFile> &files, const FileNameIndex &index, PreviewMarks marks)
{
    auto [marked, badges] = markImageReferences(std::move(html), index, project);
    // Leaves with the corrected image sources only: the image badges are dropped and links aren't
    // checked.
    if (marks == PreviewMarks::none)
        return marked;
    // Links are checked against the project folder, so without one only image badges can appear.
    if (project.isSet()) {
        auto [linked, linkBadges] = markLinkReferences(std::move(marked), project,
                                                       pageDirectoryPath(project.root, folder), files);
        marked = std::move(linked);
        badges.append(linkBadges);
    }
    if (!badges.isEmpty())
        marked = buildReferenceBadgeScript(std::move(marked), badges);
    return marked;
}

// A page whose bytes aren't UTF-8, as a browser reads it from the disk.
std::optional<QString> pageTextAsBrowser(const ProjectFolder &project, const QString &path)
{
    // Refused before the disk is read. Each nullopt here makes the caller keep the text it already
    // has.
    if (!project.isSet() || ProjectPathSafety::isInPrivateFolder(path))
        return std::nullopt;
    const auto file = ProjectPathSafety::confinedExistingFile(project.root, project.canonicalRoot, path);
    const auto bytes = file ? readFileData(*file) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    return PageEncoding::decodedAsBrowser(*bytes);
}

} // namespace

QList<PreviewFile> makePreviewFiles(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &fileContents)
{
    QList<PreviewFile> result;
    result.reserve(files.size());
    for (const TarnProjectFile &file : files)
        result.append({file, fileText(file, fileContents)});
    return result;
}

// Ranks the HTML files in one pass, ignoring case: a file whose name is index.html ends the search
// at once, then comes the first path ending in /index.html, then the first HTML file in list
// order. Without an HTML file the result is empty.
std::optional<PreviewFile> findEntryPage(const QList<PreviewFile> &files)
{
    const PreviewFile *firstHTML = nullptr;
    const PreviewFile *nestedIndex = nullptr;
    for (const PreviewFile &file : files) {
        if (file.file.language != TarnProjectLanguage::html)
            continue;
        if (file.file.name.toLower() == QLatin1String("index.html"))
            return file;
        if (!nestedIndex && file.file.path.toLower().endsWith(QLatin1String("/index.html")))
            nestedIndex = &file;
        if (!firstHTML)
            firstHTML = &file;
    }
    if (nestedIndex)
        return *nestedIndex;
    if (firstHTML)
        return *firstHTML;
    return std::nullopt;
}

// The folder part of a path, empty for the top level: "docs/a.html" gives "docs", while "a.html",
// "/a.html" and "./a.html" all give "".
QString previewPageFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return {};
    const QString folder = path.left(slash);
    return folder == QLatin1String(".") ? QString() : folder;
}

// Empty pieces are skipped and cleanPath() folds the dots: root "/site" with folder "a//b/../c"
// gives "/site/a/c".
QString pageDirectoryPath(const QString &projectRoot, const QString &folder)
{
    if (folder.isEmpty())
        return projectRoot;
    QString path = projectRoot;
    for (const QString &piece : folder.split(u'/', Qt::SkipEmptyParts))
        path += u'/' + piece;
    return QDir::cleanPath(path);
}

QString inlineAssetReferences(QString html, const ProjectFolder &project, const QString &folder)
{
    if (!project.isSet())
        return html;
    const QString pageFolder = pageDirectoryPath(project.root, folder);
    // A module script is loaded from its address, as a web server would
    // serve it, never carried as a data: copy against which no import resolves.
    const QList<std::pair<qsizetype, qsizetype>> modules = moduleScriptTags(html);
    const auto inModuleScript = [&](qsizetype at) {
        // Strictly between the tag's two bounds, so only a value written inside a module script's
        // tag matches.
        return std::any_of(modules.begin(), modules.end(),
                           [at](const auto &tag) { return at > tag.first && at < tag.second; });
    };
    // Collected first and applied together: the scanned positions belong to the unchanged text,
    // and replacing one value at once would shift those after it.
    QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits;
    for (const HtmlReferences::Reference &source : HtmlReferences::scan(html, {QLatin1StringView("src")})) {
        if (inModuleScript(source.valueStart)) {
            // Without an address the source stays as written; either way it never reaches the data
            // URI step below.
            if (const auto address = moduleScriptAddress(source.value(html), folder))
                edits.append({{source.valueStart, source.valueLength}, *address});
            continue;
        }
        // A source that doesn't resolve is left alone, so that markReferences() can still find it
        // later.
        if (const auto uri = resolveReferenceDataURI(source.value(html).toString(), project, pageFolder))
            edits.append({{source.valueStart, source.valueLength}, *uri});
    }
    html = replaceRanges(std::move(html), std::move(edits));
    // From here on the text has changed, so the module ranges and scanned positions above no
    // longer hold.
    html = inlineLinkElements(std::move(html), project, pageFolder);
    return inlineCSSURLReferences(std::move(html), project, pageFolder);
}

Result buildPreviewDocument(const QString &projectRoot, const QList<TarnProjectFile> &files,
                            const std::optional<TarnProjectFile> &selectedFile,
                            const QHash<QUuid, QString> &fileContents, const std::optional<QString> &pagePath,
                            PreviewAssetCache *assetCache, PreviewMarks marks, const QSet<QString> &nonUtf8Paths)
{
    const QList<PreviewFile> previewFiles = makePreviewFiles(files, fileContents);
    // No walk of the folder: every path the passes meet is looked up on its
    // own, which for a large project is a small part of its files.
    ProjectFolder project = ProjectFolder::make(projectRoot);
    // Set before the first pass that inlines, because expandInlinedFiles() is handed this same
    // project at the end.
    project.inlineStore = makeInlineStore(assetCache);
    const FileNameIndex index = buildFileNameIndex(project, files);

    std::optional<PreviewFile> page;
    if (pagePath) {
        for (const PreviewFile &file : previewFiles) {
            if (file.file.language == TarnProjectLanguage::html && file.file.path == *pagePath) {
                page = file;
                break;
            }
        }
    }
    // A pagePath that matches no HTML file of the list is no error: the entry page takes its
    // place.
    if (!page)
        page = findEntryPage(previewFiles);

    if (page) {
        const QString folder = previewPageFolder(page->file.path);
        PreviewFile shown = *page;
        // Must come before the stamp and the marks, which have to describe the text really shown.
        // If the file can't be read, the listed text stays.
        if (nonUtf8Paths.contains(shown.file.path))
            shown.content = pageTextAsBrowser(project, shown.file.path).value_or(shown.content);
        std::optional<QString> marksStamp;
        if (marks == PreviewMarks::editor) {
            // Taken before marked() changes the content, since the stamp stands for the page's
            // text without marks.
            marksStamp = SourceElements::stamp(shown.content);
            // Marked before anything is inlined, so the places count the elements of the page's
            // own text and not what later passes bring in.
            shown.content = SourceElements::marked(shown.content, PreviewLoadMarks::placeholder());
        }
        InlinedPage inlined = inlineStylesheetsAndScripts(shown, previewFiles, project);
        QString html = inlineAssetReferences(std::move(inlined.html), project, folder);
        html = webImages().rewriteRemoteImageSources(std::move(html));
        html = markReferences(std::move(html), project, folder, files, index, marks);
        // The values follow the order of Result's fields, here and in the returns below, so a
        // field added in the middle would shift them.
        return {expandInlinedFiles(html, project), std::nullopt, folder, page->file.id, page->file.path,
                std::move(inlined.addedPaths), marksStamp};
    }

    // No page and no selection: the message document has no folder, file or page to report.
    if (!selectedFile) {
        return {PreviewDocument(
                    buildMessageDocument(QStringLiteral("Preview is waiting for renderable code"),
                                         QStringLiteral("Open or generate an HTML entry point to render the live canvas."))
                        .toUtf8()),
                QStringLiteral("No file selected."), std::nullopt, std::nullopt, std::nullopt};
    }

    const QString text = fileText(*selectedFile, fileContents);
    const QString folder = previewPageFolder(selectedFile->path);
    // The same closing passes as for a page, but without inlineStylesheetsAndScripts(). Web images
    // are rewritten for HTML only, not for the generated CSS and JavaScript documents.
    const auto checked = [&](QString html, bool remoteImages) {
        html = inlineAssetReferences(std::move(html), project, folder);
        if (remoteImages)
            html = webImages().rewriteRemoteImageSources(std::move(html));
        return expandInlinedFiles(markReferences(std::move(html), project, folder, files, index, marks), project);
    };

    switch (selectedFile->language) {
    // findEntryPage() accepts any HTML file, so this case is reached only when the selected file
    // is HTML but the list of files holds none.
    case TarnProjectLanguage::html:
        // Marked before wrapping, so elements the wrapper adds aren't counted; the stamp is
        // likewise that of the unwrapped text.
        if (marks == PreviewMarks::editor)
            return {checked(wrapInFullDocument(SourceElements::marked(text, PreviewLoadMarks::placeholder())), true),
                    std::nullopt, folder, selectedFile->id, selectedFile->path, {}, SourceElements::stamp(text)};
        return {checked(wrapInFullDocument(text), true), std::nullopt, folder, selectedFile->id, selectedFile->path};
    // The selected file is reported by its ID, but entryPagePath stays empty because the document
    // shown is generated and is no page of the project. The same holds for the cases below.
    case TarnProjectLanguage::css:
        return {checked(buildCSSPreviewDocument(text), false),
                QStringLiteral("Rendering selected CSS in a temporary preview document."), folder, selectedFile->id,
                std::nullopt};
    case TarnProjectLanguage::javascript:
        return {checked(buildJavaScriptPreviewDocument(text), false),
                QStringLiteral("Rendering selected JavaScript in a temporary preview document."), folder,
                selectedFile->id, std::nullopt};
    // These skip checked(), so their references are neither inlined nor given badges.
    case TarnProjectLanguage::react:
    case TarnProjectLanguage::typescript:
        return {PreviewDocument(buildReactPreviewDocument(text).toUtf8()), std::nullopt, folder, selectedFile->id, std::nullopt};
    default:
        return {PreviewDocument(
                    buildMessageDocument(QStringLiteral("This file type cannot render directly"),
                                         QStringLiteral("Select or create an HTML entry point to render the website preview."))
                        .toUtf8()),
                QStringLiteral("Selected file type is not directly previewable."), folder, selectedFile->id,
                std::nullopt};
    }
}

} // namespace CanvasPreviewBuilder
