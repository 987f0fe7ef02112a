#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <functional>

using ProjectFileContents = QHash<QUuid, QString>;

struct FileCommitResult
{
    QList<TarnProjectFile> files; // sorted by path
    ProjectFileContents contents;
    QList<QUuid> changedFileIDs; // order of first write
    QStringList errors;          // empty exactly when the commit succeeded

    bool operator==(const FileCommitResult &) const = default;
};

struct FileRemovalResult
{
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    QList<QUuid> removedFileIDs;
    QStringList errors;

    bool operator==(const FileRemovalResult &) const = default;
};

// Writes a whole list of operations to the project, or none of them. An empty
// projectRoot is an untitled project: only the returned values change.
//
// On disk a commit stages every new text and a link to every old file under
// .tamvel/commits/<id>/, records them in a journal, then renames each staged
// file over its target. Every file is therefore always wholly old or wholly
// new; a commit that a crash interrupted is rolled back by
// recoverInterruptedFileChangeSets (run before reading the folder and before
// every commit).
FileCommitResult commitFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles,
                                     const ProjectFileContents &fileContents);

// Deletes files (undo or revert of a set that created them). No rollback.
FileRemovalResult removeProjectFiles(const QStringList &paths, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles,
                                     const ProjectFileContents &fileContents);

// Puts back every file of a commit that did not finish; returns how many
// interrupted commits were found.
int recoverInterruptedFileChangeSets(const QString &projectRoot);

namespace FileChangeSetCommitTesting {
// Called at each step of a commit on disk ("backup", "stage", "journal",
// "replace", "replaced", "cleaned") with the index of the file concerned.
void setStepHook(std::function<void(const QString &step, int index)> hook);
} // namespace FileChangeSetCommitTesting
