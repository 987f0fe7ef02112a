#pragma once

#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectChangeHistory.h"

#include <QSet>
#include <QStringList>

#include <functional>

// What a write reads of the open project.
struct ProjectFilesInput
{
    QString projectRoot; // "" for an untitled project
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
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

// Asked with the paths of files whose text changed since the change set was
// written; true means overwrite them.
using ConfirmOverwrite = std::function<bool(const QStringList &paths)>;

// Writes each record's newContent (forward) or previousContent (backward);
// a record whose target text is none removes its file.
ProjectWriteOutcome applyChangeSetRecords(const AppliedChangeSet &set, bool forward, const ProjectFilesInput &project);

// Paths of the set's files whose text is no longer what the set left (for
// undo or revert) or found (for redo): someone typed there since.
QStringList filesChangedSince(const AppliedChangeSet &set, bool forward, const ProjectFilesInput &project);

enum class HistoryStep { undo, redo };

// Undo or redo: the history moves only when the write succeeded.
ProjectWriteOutcome applyHistoryStep(ProjectChangeHistory &history, HistoryStep step, const ProjectFilesInput &project,
                                     const ConfirmOverwrite &confirmOverwrite = {});

// Puts the files of one chat reply back; the revert is itself one undo step.
ProjectWriteOutcome revertChatMessageChanges(ProjectChangeHistory &history, const QUuid &messageID,
                                             const ProjectFilesInput &project,
                                             const ConfirmOverwrite &confirmOverwrite = {});
