#pragma once

#include "workspace/ChangeSetWriting.h"

// The one road by which generated file changes reach the open project: checks
// every operation against the project as it is in memory, refuses the whole
// list when any operation is refused, adds the site-wide fixes, commits
// all-or-nothing and files one record per written file into the open change
// set. The caller installs `outcome` when it wrote.
struct AIFileApplyResult
{
    QStringList notes; // empty: everything was applied
    ProjectWriteOutcome outcome;
};

AIFileApplyResult applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                        const QString &requestText, const ProjectFilesInput &project,
                                        ProjectChangeHistory &history);

// The note for an operation written against an older text of its file.
QString staleOperationNote(const QString &resolvedPath);
