#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The project's files as the system prompt carries them: ranked by how likely
// the request is about them and cut to a character budget.
namespace ProjectContextManifest {

int contextFileRank(const TarnProjectFile &file, const std::optional<QString> &currentPageFilePath,
                    const QString &lowercasedPrompt);
QList<TarnProjectFile> sortFilesForContext(const QList<TarnProjectFile> &files,
                                           const std::optional<QString> &currentPageFilePath,
                                           const QString &lowercasedPrompt);
QString buildProjectContextManifest(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                    const std::optional<QString> &currentPageFilePath, const QString &prompt,
                                    int contextBudget);

// Lowercased file names of the project's media, font and PDF files.
QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot);
// The entry cap of the folder walk; tests lower it.
inline constexpr int kAssetScanEntryLimit = 5000;
QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot, int entryLimit);

} // namespace ProjectContextManifest

// The process-wide asset name set that each request refreshes; main thread only.
QSet<QString> &knownProjectAssetPaths();
