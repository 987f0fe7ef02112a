#pragma once

#include <QString>

#include <optional>

// One Tamvel edits a project folder at a time. The lock is the system's own
// lock on the open folder: it leaves nothing in the project (so a copy, a
// push or a clone carries no lock along), and the system lets it go when the
// process ends in any way, a crash or a kill included.
class ProjectFolderLock
{
public:
    enum class State {
        held,        // this project edits the folder
        heldByOther, // another open project, in this process or another, edits it
        unavailable, // the folder can't be locked (gone, or a file system without locks): nobody can hold it
    };

    ProjectFolderLock() = default;
    ~ProjectFolderLock();
    ProjectFolderLock(const ProjectFolderLock &) = delete;
    ProjectFolderLock &operator=(const ProjectFolderLock &) = delete;

    // Takes the folder's lock, releasing the one held before; "" only releases.
    State acquire(const QString &folder);
    void release();
    const QString &folder() const { return m_folder; }
    bool isHeld() const { return m_fd >= 0; }

    // Whether another open project holds the folder's lock; nothing is taken.
    static bool isHeldByOther(const QString &folder);

    // A folder as its file system knows it, whatever path leads there.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity &) const = default;
    };
    // None when the folder can't be read.
    static std::optional<Identity> identityOf(const QString &folder);
    // Whether the lock held here is on that folder.
    bool holds(const Identity &folder) const;

private:
    int m_fd = -1;
    QString m_folder;
};
