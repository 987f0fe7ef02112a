#pragma once

#include "workspace/ChangeSetWriting.h"

// Whether the model-output guards look at the operations: not when their
// writer already ran them on every file it produced, nor when no model wrote them.
enum class WriteGuards { run, skip };
// Whether the site-wide upkeep (copyright years, the shared header and footer)
// joins the edit: it answers model replies, never the properties panel nor an
// edit kept to one element.
enum class SiteUpkeep { run, skip };

// How an edit's files reach the open project (WorkspaceChangeSets calls it):
// runs the write guards when asked, refuses the whole list when
// any operation is refused, adds the site-wide fixes when asked (a year the
// request names is left as it stands), commits all-or-nothing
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
                                        ProjectChangeHistory &history, WriteGuards guards = WriteGuards::run,
                                        SiteUpkeep upkeep = SiteUpkeep::run);
