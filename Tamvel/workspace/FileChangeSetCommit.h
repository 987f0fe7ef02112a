#pragma once

#include "platform/HttpCancelToken.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/AIFileOperation.h"
#include "workspace/ChangeSetRecovery.h"
#include "workspace/ProjectDiskState.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QThread;

// Why a change set, or one operation of it, was not written.
struct ChangeSetError
{
    enum class Kind {
        unsafePath,   // the path is not a safe place inside the project
        staleFile,    // the file's text is no longer the one the writer read
        guardRefused, // a write guard refused the text
        backupFailed, // nothing was changed: the old files could not be kept aside
        writeFailed,  // every file was rolled back
        removeFailed, // one file could not be removed
        notText,      // the file on disk is not UTF-8 text: a text would destroy its bytes
        readOnlyProject, // another Tamvel window edits the folder
        projectClosed, // the set's project is no longer the open one: nothing was written
        protectedFile, // read-only, or with a second name: replaced only once the person agrees
        projectFolderMissing, // the project folder is gone from its path: nothing was written
        stopped,       // the person stopped it before any file was replaced
        busy,          // another change set's files are being written: nothing was written
    };
    Kind kind;
    QString message; // the sentence for the user

    bool operator==(const ChangeSetError &) const = default;
};
using ChangeSetErrors = QList<ChangeSetError>;

QStringList messagesOf(const ChangeSetErrors &errors);

struct FileCommitResult
{
    QList<TarnProjectFile> files; // sorted by path
    ProjectFileContents contents;
    QList<QUuid> changedFileIDs; // order of first write
    ChangeSetErrors errors;      // empty exactly when the commit succeeded
    // What putting right an interrupted set first did to the folder's files,
    // for the person to be told; empty when it did nothing.
    ChangeSetRecovery recovery;

    bool operator==(const FileCommitResult &) const = default;
};

struct FileRemovalResult
{
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    QList<QUuid> removedFileIDs;
    ChangeSetErrors errors;

    bool operator==(const FileRemovalResult &) const = default;
};

// Told of each step of a commit on disk as it is reached, in the thread of
// the commit (the crash tests stop or break a commit there).
class FileChangeSetSteps
{
public:
    enum class Step {
        backup,   // the old file of target index is kept aside
        stage,    // the new text of target index is written
        journal,  // the journal is on disk (index -1)
        replace,  // target index holds its new text
        replaced, // every target does (index -1)
        done,     // the record says so (index -1)
        cleaned,  // the set is complete (index -1)
    };
    virtual ~FileChangeSetSteps() = default;
    virtual void reached(Step step, int index) = 0;
};

// Writes a whole list of operations to the project, or none of them. An empty
// projectRoot is an untitled project: only the returned values change.
//
// The one place that decides staleness: an operation that carries the text
// its writer read is refused when the file's text (or the text an earlier
// operation of the set leaves) is not that text up to Unicode normalisation,
// and when the file it read no longer exists.
//
// With `known` (what the project last read or wrote of each file), the disk
// is read first: a target another program changed, removed or created since
// is stale too, and one whose bytes are not UTF-8 text is never replaced.
//
// On disk a commit stages every new text and a link to every old file beside
// its target under names of its own, records them in the project
// (.tamvel/commits, signed with this user's key), looks at every target
// again, then renames each staged file over its target. Every file is
// therefore always wholly old or wholly new; a commit that a crash
// interrupted is put right by recoverInterruptedFileChangeSets wherever the
// folder went (run by the folder's editor before reading the folder, and
// before every commit). A target another program changed while the set was
// being written is stale, and nothing is replaced. In one process commits
// and recoveries run one at a time. faults, when given, stands in for the
// disk at each step. A target the person made read-only, or one with a
// second name (a hard link), refuses the set unless its path is in
// replaceProtected (the person agreed). A cancelled `stop` ends the commit
// with nothing written while no target has been replaced yet.
FileCommitResult commitFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles,
                                     const ProjectFileContents &fileContents, const KnownDiskFiles *known = nullptr,
                                     FileChangeSetSteps *steps = nullptr,
                                     const ProjectPathSafety::WriteFaults *faults = nullptr,
                                     const QSet<QString> &replaceProtected = {}, const CancelToken *stop = nullptr);

// Runs change sets' disk work on a thread of its own, one at a time, while
// the window's thread goes on: a change of many files on a slow disk leaves
// the window answering. Work under way when it goes is done to its end first.
class FileChangeSetThread
{
public:
    FileChangeSetThread() = default;
    FileChangeSetThread(const FileChangeSetThread &) = delete;
    FileChangeSetThread &operator=(const FileChangeSetThread &) = delete;
    ~FileChangeSetThread();

    // Ends once work has run there. Elsewhere than on the application's own
    // thread, work runs at once on the caller's.
    QCoro::Task<void> run(std::function<void()> work);
    bool isRunning() const { return m_thread != nullptr; }

private:
    std::unique_ptr<QThread> m_thread;
};

// commitFileChangeSet with the disk's work on `thread`; an untitled project's
// (only values change) is done at once.
QCoro::Task<FileCommitResult> commitFileChangeSetOnWorker(FileChangeSetThread &thread, AIFileOperations operations,
                                                          QString projectRoot, QList<TarnProjectFile> projectFiles,
                                                          ProjectFileContents fileContents,
                                                          std::optional<KnownDiskFiles> known,
                                                          const ProjectPathSafety::WriteFaults *faults,
                                                          QSet<QString> replaceProtected);

// Deletes files (undo or revert of a set that created them). No rollback.
FileRemovalResult removeProjectFiles(const QStringList &paths, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles,
                                     const ProjectFileContents &fileContents);

// Puts right every change set of this user's Tamvel that a crash
// interrupted in the folder, from the records the folder holds: the set goes
// back whole (a file goes back to what it held before the set only while it
// holds exactly what the set put there, a file the set made goes only while
// it holds the set's text), or, when a file it replaced has lost its old
// bytes, is kept whole; anything else is left as it is, and no old text the
// person may want is removed. A record this user's Tamvel didn't sign is
// never acted on. Also tells of sets that folders around this one were
// writing into it, which are left to those folders. Only the folder's editor
// (the holder of its ProjectFolderLock) may call it: a commit under way
// elsewhere looks the same.
// With the folders inside the project that hold records of their own
// (projects inside this one, a scan's innerAppFolders, relative to the
// project), whose sets are put right with the project's, the newest first;
// a folder inside that another Tamvel edits (it is mounted elsewhere too)
// is passed over. A record stays while the folder refuses a step of it, and
// one of this user's that the key can't confirm is left for the person
// (settleUnconfirmedFileChangeSets).
ChangeSetRecovery recoverInterruptedFileChangeSets(const QString &projectRoot, const QStringList &innerFolders = {});
// Puts back or keeps, as the person chose, the sets that recovery left
// unsettled. Only the project's editor may call it.
ChangeSetRecovery settleUnconfirmedFileChangeSets(const QString &projectRoot, const QStringList &innerFolders,
                                                  UnconfirmedChoice choice);
// Of the hidden files of sets a scan found (changeSetFiles), those still
// there that no record names: their record is gone with its .tamvel.
QStringList unrecordedChangeSetFiles(const QString &projectRoot, const QStringList &innerFolders,
                                     const QStringList &found);

// Removes the temporary files that writes killed midway left at these
// project paths (a scan's leftoverTemporaries) and in .tamvel; a file a live
// write still holds stays, and so does every other: a change set's files are
// its record's to settle. Only the folder's editor calls it. How many went.
int removeLeftoverTemporaries(const QString &projectRoot, const QStringList &relativePaths);

// The refusals commitFileChangeSet would give the list (unsafe paths, stale
// files), without writing anything.
ChangeSetErrors checkFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                   const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                                   const KnownDiskFiles *known = nullptr);
