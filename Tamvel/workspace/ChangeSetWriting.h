#pragma once

#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectChangeHistory.h"
#include "workspace/ProjectSaving.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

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
    ChangeSetRecovery recovery;   // what putting right an interrupted set first did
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
// The question is the person's to answer: the step goes on once it has.
using ConfirmOverwrite = std::function<QCoro::Task<bool>(const OverwriteQuestion &question)>;
// The project as it is now (none once its owner is gone). While a question
// waits for its answer a reply or another program may change more of a
// step's files: the step reads the project again after each answer.
using ReadProject = std::function<std::optional<ProjectFilesInput>()>;

// Writes each record's newContent (forward) or previousContent (backward),
// the disk's work on `thread`; a record whose target text is none removes its file.
QCoro::Task<ProjectWriteOutcome> applyChangeSetRecords(AppliedChangeSet set, bool forward, ProjectFilesInput project,
                                                       FileChangeSetThread &thread);

enum class HistoryStep { undo, redo };

// What the person already agreed to write over in one step, so that asking
// again asks only about what changed since.
struct OverwriteAnswers
{
    QHash<QString, std::optional<QString>> typed; // the text each was asked about with
    QHash<QString, DiskCheck> onDisk;             // what the disk held when each was asked about
    QList<ProtectedFile> guarded;
};

// Asks about what writing the set (forward: its new texts, else its old ones)
// would write over, again after each answer with the project read anew,
// until nothing new is left to ask. The project to write the set into, with
// what the person agreed to write over (kept in answers); none when they
// said no or another project opened meanwhile. Without confirmOverwrite it
// writes over all.
QCoro::Task<std::optional<ProjectFilesInput>> confirmChangeSetStep(AppliedChangeSet set, bool forward,
                                                                   ReadProject readProject,
                                                                   ConfirmOverwrite confirmOverwrite,
                                                                   OverwriteAnswers *answers);

// Undo or redo of the history's next set into the project as agreed: the
// history moves only when the write succeeded.
QCoro::Task<ProjectWriteOutcome> applyHistoryStep(ProjectChangeHistory &history, HistoryStep step,
                                                  ProjectFilesInput project, FileChangeSetThread &thread);

// Puts the files of one chat reply back into the project as agreed; the
// revert is itself one undo step.
QCoro::Task<ProjectWriteOutcome> revertChatMessageChanges(ProjectChangeHistory &history, QUuid messageID,
                                                          ProjectFilesInput project, FileChangeSetThread &thread);
