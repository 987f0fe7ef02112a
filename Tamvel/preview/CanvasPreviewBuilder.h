#pragma once

#include "preview/PreviewDocument.h"
#include "preview/PreviewFileLoading.h"
#include "preview/PreviewInlining.h"
#include "workspace/TarnProjectFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class PreviewAssetCache;

// Turns the open project into one self-contained HTML document: stylesheets,
// scripts, images and fonts carried inside it, broken references marked with
// badges, other entry files shown through a small generated page. Pure
// functions of their arguments and of what lies on disk; safe on any thread.
namespace CanvasPreviewBuilder {

struct Result
{
    PreviewDocument html; // UTF-8: carried as bytes to the page, never widened or joined
    std::optional<QString> warning;
    std::optional<QString> baseDirectoryPath; // project-relative folder, "" for the top level
    std::optional<QUuid> entryFileID;
    std::optional<QString> entryPagePath;
    // Project files the page doesn't load that the document carries anyway.
    QStringList addedFiles;
    // Where the document carries the preview's marks: the stamp of the page
    // text they number (each load fills them, PreviewLoadMarks).
    std::optional<QString> marksStamp;

    bool operator==(const Result &) const = default;
};

// Whether the document carries the editor's marks: the badges over broken
// links and images, and on each element of the page its place among the
// elements of the page's text (SourceElements::marked), which the tools that
// pick elements report. What is exported for the person shows the site only.
enum class PreviewMarks { editor, none };

// With an asset cache, files unchanged since the cache's last document are
// shared with it instead of being read and encoded again. A page among
// nonUtf8Paths (the project's texts that aren't UTF-8, which have no text
// here) is read from the disk as a browser reads it.
Result buildPreviewDocument(const QString &projectRoot, const QList<TarnProjectFile> &files,
                            const std::optional<TarnProjectFile> &selectedFile,
                            const QHash<QUuid, QString> &fileContents, const std::optional<QString> &pagePath,
                            PreviewAssetCache *assetCache = nullptr, PreviewMarks marks = PreviewMarks::editor,
                            const QSet<QString> &nonUtf8Paths = {});

QList<PreviewFile> makePreviewFiles(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &fileContents);
std::optional<PreviewFile> findEntryPage(const QList<PreviewFile> &files);
QString previewPageFolder(const QString &path);
// Absolute path of a project-relative folder ("" gives the root).
QString pageDirectoryPath(const QString &projectRoot, const QString &folder);
QString inlineAssetReferences(QString html, const ProjectFolder &project, const QString &folder);

} // namespace CanvasPreviewBuilder
