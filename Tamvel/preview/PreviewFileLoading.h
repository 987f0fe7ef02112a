#pragma once

#include "preview/PreviewDocument.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class PreviewAssetCache;

// The project folder as the preview build sees it: its files, their bytes
// and the data: URIs that carry them inside the document.
namespace CanvasPreviewBuilder {

struct EnumeratedFile
{
    QString path; // absolute file-system path as the walk found it
    qint64 size = 0;

    bool operator==(const EnumeratedFile &) const = default;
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
    // Set during a build: files stand in the document as short placeholders
    // until expandInlinedFiles, so the passes never scan the encoded bytes.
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

const QSet<QString> &previewSkippedFolderNames();
EnumeratedFiles enumeratePreviewFiles(const QString &projectRoot);
std::optional<QByteArray> readFileData(const QString &path);
QString mimeTypeForPreviewFile(const QString &path);
std::optional<QString> dataURIForFile(const QString &path);
// A data: URI for a file up to inlineSizeLimit, the preview scheme's address
// of it beyond that; none when it cannot be read or is a private file
// (SecretFiles: by its name, where its links lead, or what it holds).
std::optional<QString> referenceURIForFile(const ProjectFolder &project, const QString &path);

// With a cache, files unchanged since its last document are copied out of it.
std::shared_ptr<InlineStore> makeInlineStore(PreviewAssetCache *cache = nullptr);
// The document as UTF-8 with the placeholders of project.inlineStore replaced
// by the data: URIs they stand for: pieces of the text, of the files read and
// encoded now, and of the files the cache still holds encoded.
PreviewDocument expandInlinedFiles(const QString &html, const ProjectFolder &project);

// Diagnostic lines ("Tamvel preview: …"): debug-level lines of the preview
// log channel.
void previewConsoleLine(const QString &line);

// Shared helpers of the passes.
// Replaces the captured ranges (start, length) by texts. A text handed over
// (moved in) is edited in place where no edit shortens its range.
QString replaceRanges(QString text, QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits);
QString previewLastPathComponent(const QString &path);

} // namespace CanvasPreviewBuilder
