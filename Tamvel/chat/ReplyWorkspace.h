#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// What the reply readers need of the project workspace: the file lookup, a
// snapshot of the project with one reply's writes laid over it, the write
// guards and the review of written pages.
namespace ReplyWorkspace {

using FileContents = QHash<QUuid, QString>;

std::optional<TarnProjectFile> matchProjectFile(const QString &path, const QList<TarnProjectFile> &files);

// The live text of a file: its contents entry, else the text read from disk.
QString currentTextOf(const TarnProjectFile &file, const FileContents &contents);

// The project as it will be after the writes recorded so far.
using Snapshot = ProjectFileSnapshot;
using SnapshotPtr = std::shared_ptr<ProjectFileSnapshot>;

std::optional<QString> guardAIFileWrite(const QString &path, const QString &newContent,
                                        const std::optional<QString> &currentText, const QString &requestText);
std::optional<QString> guardDuplicateNewFile(const QString &path, const QList<TarnProjectFile> &files);
QStringList reviewWrittenSite(const AIFileOperations &operations, const QList<TarnProjectFile> &files,
                              const QSet<QString> &knownProjectAssetPaths);

} // namespace ReplyWorkspace
