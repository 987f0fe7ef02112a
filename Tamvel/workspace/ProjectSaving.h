#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <optional>

// Writing the project's texts back to disk and copying a project folder.

// "Untitled Tamvel Project": the default name of a new project folder.
QString untitledProjectFolderName();

// A typed name made usable as one folder name: trimmed, "/" and ":" become "-".
QString cleanProjectFolderName(const QString &name);

// Writes text as UTF-8 through a temporary file renamed into place, creating
// missing parent folders. On failure *error holds the reason.
bool writeTextFileAtomically(const QString &filePath, const QString &text, QString *error = nullptr);

// Rewrites every text file that has a text, in list order, atomically. Files
// in unreadablePaths (not UTF-8 on disk) are never written; one the user gave
// a text counts as a failure so the text is not dropped. Each failure prints
// "Tamvel save failed for <path>: <reason>". False when there is no folder or
// a write failed; true also when there was nothing to write.
bool saveAllProjectFiles(const QString &rootPath, const QList<TarnProjectFile> &files,
                         const QHash<QUuid, QString> &texts, const QSet<QString> &unreadablePaths = {});

// Why a Save As destination is refused, or none when it may be used: the open
// folder itself, a folder inside it, or a folder that contains it.
std::optional<QString> saveAsDestinationProblem(const QString &openFolder, const QString &destination);

// Progress of a folder copy: bytes done and total, read from any thread.
struct CopyProgress
{
    std::atomic<qint64> bytesDone{0};
    std::atomic<qint64> bytesTotal{0};
};

// Copies a folder with everything in it (symbolic links as links) to a
// destination that must not exist yet. Runs on any thread.
bool copyProjectFolder(const QString &source, const QString &destination, CopyProgress *progress, QString *error);

// Copies source over destination so that an existing destination is only
// removed once the copy is complete.
bool replaceWithCopyOfFolder(const QString &source, const QString &destination, CopyProgress *progress,
                             QString *error);

// Prints one console line (the failures of saving and of new files).
void printConsoleLine(const QString &line);
