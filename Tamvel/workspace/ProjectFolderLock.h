#pragma once

#include <QList>
#include <QString>

#include <vector>

// One Tamvel edits a project folder at a time, and none edits a folder inside
// or around one that another edits. The lock is the system's own lock on the
// open folder itself (exclusive) and on each folder around it up to the root
// (shared): two editors meet on the folder itself or on the outer of the two,
// so neither side has to look through a tree. It leaves nothing in the
// project (so a copy, a push or a clone carries no lock along), and the
// system lets it go when the process ends in any way, a crash or a kill
// included. A folder around it that can't be opened or locked is passed
// over: nobody can signal there.
class ProjectFolderLock
{
public:
    enum class State {
        held,        // this project edits the folder
        heldByOther, // another open project, in this process or another, edits it, or a folder inside or around it
        unavailable, // the folder can't be locked (gone, or a file system without locks): nobody can hold it
    };

    ProjectFolderLock() = default;
    ~ProjectFolderLock();
    ProjectFolderLock(const ProjectFolderLock &) = delete;
    ProjectFolderLock &operator=(const ProjectFolderLock &) = delete;
    ProjectFolderLock(ProjectFolderLock &&other) noexcept;
    ProjectFolderLock &operator=(ProjectFolderLock &&other) noexcept;

    // Takes the folder's lock, releasing the one held before; "" only releases.
    State acquire(const QString &folder);
    void release();
    const QString &folder() const { return m_folder; }
    bool isHeld() const { return m_fd >= 0; }
    // Held, and for the folder that stands at its path now: one removed and
    // made again (or put back from a copy) is another folder.
    bool holdsFolderAtItsPath() const;

    // Whether another open project holds the folder's lock (or one inside or
    // around it); the lock is taken for a moment to look.
    static bool isHeldByOther(const QString &folder);

    // A folder as its file system knows it, whatever path leads there.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity &) const = default;
    };
    // The folder's identity, then those of the folders around it up to the
    // root, found as the lock finds them; empty when it can't be read.
    static QList<Identity> identitiesOf(const QString &folder);
    // Whether this lock is the one that keeps others from the first of
    // those folders: held on it, or on a folder inside or around it.
    bool keepsOthersFrom(const QList<Identity> &folderAndAround) const;

private:
    int m_fd = -1;
    std::vector<int> m_around; // the folders around it, each with its shared lock
    QString m_folder;
};
