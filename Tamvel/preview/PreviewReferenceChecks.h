#pragma once

#include "preview/PreviewFileLoading.h"
#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Marks image sources and page links that do not resolve, and adds the badge script.
namespace CanvasPreviewBuilder {

struct ReferenceBadge
{
    QString id; // value of the marked element's data-tamvel-mid
    PreviewReferenceIssueKind kind = PreviewReferenceIssueKind::imageMissing;
    QString original;
    std::optional<QString> actual;

    bool operator==(const ReferenceBadge &) const = default;
};

using FileNameIndex = QHash<QString, QString>; // lower-cased name → absolute path
// A file missing from `enumerated` is read from disk when it shares its name with another.
FileNameIndex buildFileNameIndex(const ProjectFolder &project, const QList<TarnProjectFile> &files,
                                 const EnumeratedFiles &enumerated = {});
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

} // namespace CanvasPreviewBuilder
