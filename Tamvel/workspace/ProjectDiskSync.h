#pragma once

#include "workspace/ProjectFolderWatcher.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ProjectWorkspace;
struct ChangedPathsScan;
struct KnownDiskFile;
struct OpenDirectoryResult;
struct TarnProjectFile;

// Other programs' changes to the open folder, taken into the project it
// belongs to: the files a burst of changes named are read again alone, the
// whole folder when a burst says more than names can (a folder, the root, a
// lost event). A file with unsaved text keeps it; the save then asks.
class ProjectDiskSync
{
public:
    explicit ProjectDiskSync(ProjectWorkspace &workspace);

    // Follows the folder at root ("" for none).
    void watch(const QString &root);
    // A pass over the whole folder; only files whose stamp moved are read again.
    QCoro::Task<> syncWithDisk();
    // Another folder stands at the project's path: taken up as opened anew,
    // after what a crash left there is put right.
    void followReplacedFolder();

private:
    // A burst of changes on disk: nothing when the project wrote them all
    // itself, else the paths it named are read again.
    void followDiskChanges(const ProjectFolderChanges &changes);
    // Takes the changes into the pending work and runs passes until none is
    // left; a call while a pass runs ends with it.
    QCoro::Task<> followDisk(ProjectFolderChanges changes);
    void noteDiskChanges(const ProjectFolderChanges &changes);
    void applyDiskSync(const OpenDirectoryResult &scan);
    // What stands now at the paths a burst named, taken in: the rest of the list is left as it is.
    void applyDiskPaths(const ChangedPathsScan &scan);
    // The disk's text and stamp of a listed file, unless it has unsaved text
    // here or the disk holds what is known; true when its text changed here.
    bool takeDiskText(const TarnProjectFile &file, bool dirty, const KnownDiskFile &disk, bool unreadable);

    ProjectWorkspace &m_workspace;
    ProjectFolderWatcher m_watcher;
    bool m_isSyncingWithDisk = false;
    ProjectFolderChanges m_pendingDiskChanges; // what the passes have yet to look at
    bool m_tidyBeforeSync = false; // the next sync pass first puts right what a crash left
};
