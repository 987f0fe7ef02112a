#pragma once

#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Turns the open project into one self-contained HTML document: stylesheets,
// scripts, images and fonts carried inside it, broken references marked with
// badges, other entry files shown through a small generated page. Pure
// functions of their arguments and of what lies on disk; safe on any thread.
namespace CanvasPreviewBuilder {

struct PreviewFile
{
    TarnProjectFile file;
    QString content; // live text, else the file's sampleCode

    bool operator==(const PreviewFile &) const = default;
};

struct EnumeratedFile
{
    QString path; // absolute file-system path as the walk found it
    qint64 size = 0;

    bool operator==(const EnumeratedFile &) const = default;
};

struct ReferenceBadge
{
    QString id; // value of the marked element's data-tamvel-mid
    PreviewReferenceIssueKind kind = PreviewReferenceIssueKind::imageMissing;
    QString original;
    std::optional<QString> actual;

    bool operator==(const ReferenceBadge &) const = default;
};

struct Result
{
    QByteArray html; // UTF-8: carried as bytes to the page, never widened
    std::optional<QString> warning;
    std::optional<QString> baseDirectoryPath; // project-relative folder, "" for the top level
    std::optional<QUuid> entryFileID;
    std::optional<QString> entryPagePath;

    bool operator==(const Result &) const = default;
};

using EnumeratedFiles = QHash<QString, EnumeratedFile>; // key: project-relative path
using UrlByPath = QHash<QString, QString>;              // project-relative path → absolute path

struct InlineStore;

// The project folder as every pass sees it. An empty root stands for an
// untitled project: nothing is resolved against the disk then.
struct ProjectFolder
{
    QString root;          // absolute, cleaned, without trailing "/"
    QString canonicalRoot; // symbolic links resolved
    UrlByPath urlByPath;
    // Set during a build: files are encoded once and stand in the document as
    // short placeholders until expandInlinedFiles, so the passes never scan
    // the encoded bytes.
    std::shared_ptr<InlineStore> inlineStore;

    static ProjectFolder make(const QString &rootPath, const EnumeratedFiles &enumerated = {});
    bool isSet() const { return !root.isEmpty(); }
    // Lies strictly inside the folder once links are resolved ("site-old" is not inside "site").
    bool containsResolved(const QString &absolutePath) const;
    // The project-relative path of a cleaned absolute path inside root, else none.
    std::optional<QString> relativePath(const QString &cleanedAbsolutePath) const;
    // The stored path for a file inside the folder, else the path itself.
    QString storedPath(const QString &cleanedAbsolutePath) const;
};

// Files larger than this are served to the page by the preview scheme
// instead of being carried inside the document.
inline constexpr qint64 inlineSizeLimit = 8LL * 1024 * 1024;

// --- The builder -------------------------------------------------------

Result buildPreviewDocument(const QString &projectRoot, const QList<TarnProjectFile> &files,
                            const std::optional<TarnProjectFile> &selectedFile,
                            const QHash<QUuid, QString> &fileContents, const std::optional<QString> &pagePath);

QList<PreviewFile> makePreviewFiles(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &fileContents);
std::optional<PreviewFile> findEntryPage(const QList<PreviewFile> &files);
QString previewPageFolder(const QString &path);
// Absolute path of a project-relative folder ("" gives the root).
QString pageDirectoryPath(const QString &projectRoot, const QString &folder);
QString inlineAssetReferences(QString html, const ProjectFolder &project, const QString &folder);

// --- Enumeration and loading --------------------------------------------

EnumeratedFiles enumeratePreviewFiles(const QString &projectRoot);
std::optional<QByteArray> readFileData(const QString &path);
QString mimeTypeForPreviewFile(const QString &path);
std::optional<QString> dataURIForFile(const QString &path);
// A data: URI for a file up to inlineSizeLimit, the preview scheme's address
// of it beyond that; none when it cannot be read.
std::optional<QString> referenceURIForFile(const ProjectFolder &project, const QString &path);

std::shared_ptr<InlineStore> makeInlineStore();
// The document as UTF-8 with the placeholders of project.inlineStore replaced
// by the data: URIs they stand for.
QByteArray expandInlinedFiles(const QString &html, const ProjectFolder &project);

// Diagnostic lines ("Tamvel preview: …") are debug-level lines of the
// preview log channel; tests may collect them instead.
void previewConsoleLine(const QString &line);
void setPreviewConsoleSinkForTesting(std::function<void(const QString &)> sink);

// --- Wrapper documents ---------------------------------------------------

QString wrapInFullDocument(const QString &text);
std::pair<QString, std::optional<QString>> prepareReactSource(const QString &source);
QString buildReactPreviewDocument(const QString &source);
QString buildMessageDocument(const QString &title, const QString &message);
QString buildCSSPreviewDocument(const QString &stylesheet);
QString buildJavaScriptPreviewDocument(const QString &script);

// --- Inlining -------------------------------------------------------------

QString inlineStylesheetsAndScripts(const PreviewFile &page, const QList<PreviewFile> &files,
                                    const ProjectFolder &project);
QSet<QString> collectReferencedAssetNames(const QString &html);
QString insertBlockBeforeMarker(const QString &block, QString html, const QString &marker,
                                const std::optional<QString> &secondMarker = std::nullopt);
QString rewriteStylesheetURLs(QString css, const QString &cssPath, const ProjectFolder &project);
QStringList candidateFilePaths(const QString &reference, const QString &projectRoot, const QString &pageFolderPath);
std::optional<QString> resolveReferenceDataURI(const QString &reference, const ProjectFolder &project,
                                               const QString &pageFolderPath);
QString inlineLinkElements(QString html, const ProjectFolder &project, const QString &pageFolderPath);
QString inlineCSSURLReferences(QString html, const ProjectFolder &project, const QString &pageFolderPath);

// --- Reference checks and badges -----------------------------------------

using FileNameIndex = QHash<QString, QString>; // lower-cased name → absolute path
FileNameIndex buildFileNameIndex(const ProjectFolder &project, const QList<TarnProjectFile> &files,
                                 const EnumeratedFiles &enumerated);
std::pair<QString, QList<ReferenceBadge>> markImageReferences(QString html, const FileNameIndex &index,
                                                              const ProjectFolder &project);
std::pair<QString, QList<ReferenceBadge>> markLinkReferences(QString html, const ProjectFolder &project,
                                                             const QString &pageFolderPath,
                                                             const QList<TarnProjectFile> &files);
std::optional<QString> resolveProjectRelativePath(const QString &linkPath, const QString &projectRoot,
                                                  const QString &pageFolderPath);
std::optional<TarnProjectFile> findLinkedPage(const QString &relativePath, const QList<TarnProjectFile> &files);
QString referenceBadgeJSON(const ReferenceBadge &badge);
QString buildReferenceBadgeScript(QString html, const QList<ReferenceBadge> &badges);

// --- Remote images ---------------------------------------------------------

QString rewriteRemoteImageSources(QString html);
void prefetchRemoteImages(const QStringList &addresses);
void storeRemoteImage(const QString &address, const std::optional<QString> &dataURI);
// The cache entry of an address: none when never fetched; an entry holding
// none when the fetch failed.
std::optional<std::optional<QString>> remoteImageCacheEntry(const QString &address);
bool isRemoteImageInFlight(const QString &address);
void resetRemoteImageCacheForTesting();

// Shared helpers of the passes.
// Replaces the captured ranges (start, length) by texts, last first.
QString replaceRanges(const QString &text, QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits);
QString previewLastPathComponent(const QString &path);

} // namespace CanvasPreviewBuilder
