#pragma once

#include "platform/HttpCancelToken.h"
#include "workspace/ChangeSetWriting.h"
#include "workspace/SharedChromeSync.h"

// Whether the model-output guards look at the operations: not when their
// writer already ran them on every file it produced, nor when no model wrote them.
enum class WriteGuards { run, skip };
// Whether the site-wide upkeep (copyright years, the shared header and footer)
// joins the edit, and the year it moves copyright years up to (the reference
// date's): it answers model replies, never the properties panel nor an edit
// kept to one element.
struct SiteUpkeep
{
    bool run = false;
    int referenceYear = 0;

    static SiteUpkeep skip() { return {}; }
    static SiteUpkeep upTo(int referenceYear) { return {true, referenceYear}; }
};

// One file a change set wrote, and why: its writer's edit (of a new file or
// an existing one), or the shared header or footer kept in step, or both.
struct WrittenFile
{
    QString path;
    bool byWriter = true;
    SharedChromeSync::KeptParts kept;

    bool operator==(const WrittenFile &) const = default;
};
using WrittenFiles = QList<WrittenFile>;

// Every file, its name shown plainly, under why it was written: "Updated:"
// for the writer's own, then one heading for each part the upkeep kept in
// step (a writer's file the upkeep also reached is under both).
QString describeWrittenFiles(const WrittenFiles &files);

// What an edit would write, judged against the project as it is in memory:
// every operation checked (written against the text its file still has, and
// the write guards when asked), paths resolved as
// writes resolve, then the site-wide fixes added when asked. Pure: it may run
// on any thread; a cancelled token ends it early with nothing to commit.
struct PreparedEdit
{
    ChangeSetErrors notes; // the guards' refusals: nothing may be written
    AIFileOperations accepted; // the operations that passed, with their resolved paths
    AIFileOperations toCommit; // accepted plus the upkeep's, once nothing was refused
    QHash<QString, SharedChromeSync::KeptParts> kept; // by path, what the upkeep wrote on each page
    bool cancelled = false;
};

PreparedEdit prepareAIFileOperations(const AIFileOperations &operations, const QString &requestText,
                                     const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                     WriteGuards guards, SiteUpkeep upkeep, const CancelToken *cancel = nullptr);

// How an edit's files reach a project, its disk's work on the caller's
// thread (WorkspaceChangeSets does the same with that work off the window's):
// runs the write guards when asked, refuses the whole list when
// any operation is refused, adds the site-wide fixes when asked (a year the
// request names is left as it stands), commits all-or-nothing
// (the commit checks the disk and path safety, and staleness again) and files one record per
// written file into the open change set. The caller installs `outcome` when
// it wrote.
struct AIFileApplyResult
{
    ChangeSetErrors notes; // empty: everything was applied
    ProjectWriteOutcome outcome;
    WrittenFiles written; // in the order of the commit's first write of each
    QStringList attemptedPaths; // every path the commit was given
};

AIFileApplyResult applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                        const QString &requestText, const ProjectFilesInput &project,
                                        ProjectChangeHistory &history, WriteGuards guards, SiteUpkeep upkeep);

// The second half of it, for an edit prepared elsewhere (on a worker) against
// the project as it was then: `project` is the project as it is now, which
// the commit checks each file against. On the caller's thread.
AIFileApplyResult commitPreparedEdit(const PreparedEdit &prepared, const QUuid &changeSetID,
                                     const ProjectFilesInput &project, ProjectChangeHistory &history);

// What the commit of a prepared edit did, as the project takes it: the
// records filed into the open change set, the outcome to install, and which
// files were written and why. `project` is what the commit was given.
AIFileApplyResult recordCommittedEdit(const PreparedEdit &prepared, const FileCommitResult &commit,
                                      const QUuid &changeSetID, const ProjectFilesInput &project,
                                      ProjectChangeHistory &history);
// The same in two steps: what needs no history (any thread; it looks the
// written files up in both lists), then the filing of its records.
struct CommittedEdit
{
    AIFileApplyResult result;
    QList<FileChangeRecord> records;
};
CommittedEdit describeCommittedEdit(const PreparedEdit &prepared, const FileCommitResult &commit,
                                    const ProjectFilesInput &project);
AIFileApplyResult fileCommittedEdit(CommittedEdit edit, const QUuid &changeSetID, ProjectChangeHistory &history);
