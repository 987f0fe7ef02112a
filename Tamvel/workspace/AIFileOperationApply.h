#pragma once

#include "workspace/ChangeSetWriting.h"

// Whether the model-output guards still have to look at the operations, or
// their writer already ran them on every file it produced.
enum class WriteGuards { run, alreadyRun };

// The one road by which generated file changes reach the open project: runs
// the write guards (unless the writer ran them), refuses the whole list when
// any operation is refused, adds the site-wide fixes, commits all-or-nothing
// (the commit decides staleness and path safety) and files one record per
// written file into the open change set. The caller installs `outcome` when
// it wrote.
struct AIFileApplyResult
{
    ChangeSetErrors notes; // empty: everything was applied
    ProjectWriteOutcome outcome;
};

AIFileApplyResult applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                        const QString &requestText, const ProjectFilesInput &project,
                                        ProjectChangeHistory &history, WriteGuards guards = WriteGuards::run);
