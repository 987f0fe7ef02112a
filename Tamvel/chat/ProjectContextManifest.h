#pragma once

#include "platform/WaysOut.h"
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
// The entries of private files, after the others': their paths with a note, never their text.
QString privateFileEntries(const QStringList &privatePaths);
// A private file in the manifest's list of paths.
QString privatePathLine(const QString &path);

// The project as a request to a model carries it: a private file (WaysOut's
// model way, by its name or by what it holds) is no file of the request, its
// text goes nowhere, and `privateFiles` names it, so that the prompt can say
// it is there and private and the chat can say it stayed.
struct ModelProject
{
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    WaysOut::KeptOutList privateFiles;
};
// With the project's folder, a file that is also a file outside it (a hard
// link the project doesn't hold all names of) is kept out too, as every way
// out keeps it.
ModelProject withoutPrivateFiles(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                 const std::optional<QString> &projectFolder = std::nullopt);

// Lowercased file names of the project's media, font and PDF files.
QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot);
// The entry cap of the folder walk; tests lower it.
inline constexpr int kAssetScanEntryLimit = 5000;
QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot, int entryLimit);

} // namespace ProjectContextManifest

// The process-wide asset name set that each request refreshes; main thread only.
QSet<QString> &knownProjectAssetPaths();
