#pragma once

#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectChangeHistory.h"
#include "workspace/ProjectSaving.h"

#include <QSet>
#include <QStringList>

#include <functional>

// What a write reads of the open project.
struct ProjectFilesInput
{
    QString projectRoot; // "" for an untitled project
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    // What the project last read or wrote of each file; with it, writes check the disk first.
    std::optional<KnownDiskFiles> known;
    const ProjectPathSafety::WriteFaults *faults = nullptr; // a stand-in for the disk, or none
    QSet<QString> replaceProtected; // protected files the person agreed to replace
};

// What a write gives back for the open project to install.
struct ProjectWriteOutcome
{
    bool wrote = false; // files and contents below replace the project's
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    QSet<QUuid> writtenFileIDs; // written or removed: they leave the dirty set
    QList<QUuid> entryCandidates; // for choosing the file to select
    ChangeSetErrors errors;       // empty on success
    bool cancelled = false;       // the user kept their newer text
};

// The files an undo, redo or revert would write over: typed here since the
// set was written, or changed on disk by another program.
struct OverwriteQuestion
{
    QStringList typedPaths;
    QStringList changedOnDiskPaths;
    QList<ProtectedFile> protectedFiles; // made read-only, or with a second name

    bool operator==(const OverwriteQuestion &) const = default;
};

// Asked when a step would write over any of them; true means overwrite them.
using ConfirmOverwrite = std::function<bool(const OverwriteQuestion &question)>;
// The project as it is now. A question waits in an event loop, where a reply
// or another program may change more of a step's files: the step reads the
// project again after each answer.
using ReadProject = std::function<ProjectFilesInput()>;

// Writes each record's newContent (forward) or previousContent (backward);
// a record whose target text is none removes its file.
ProjectWriteOutcome applyChangeSetRecords(const AppliedChangeSet &set, bool forward, const ProjectFilesInput &project);

enum class HistoryStep { undo, redo };

// Undo or redo: the history moves only when the write succeeded.
ProjectWriteOutcome applyHistoryStep(ProjectChangeHistory &history, HistoryStep step, const ReadProject &project,
                                     const ConfirmOverwrite &confirmOverwrite = {});

// Puts the files of one chat reply back; the revert is itself one undo step.
ProjectWriteOutcome revertChatMessageChanges(ProjectChangeHistory &history, const QUuid &messageID,
                                             const ReadProject &project,
                                             const ConfirmOverwrite &confirmOverwrite = {});
