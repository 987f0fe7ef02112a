#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// One Tamvel edits a project folder at a time, and none edits a folder inside
// or around one that another edits. The locks are the system's, so they go
// when the process ends in any way, a crash or a kill included:
// - This user's windows meet on a lock file per folder, named by the
//   folder's identity, in a folder only this user can open (the session's
//   runtime folder, else the cache folder): exclusive for the folder edited,
//   shared for each folder around it, so two editors meet on the folder
//   itself or on the outer of the two. The folders around are those ".."
//   leads to and, for a bind mount of a folder inside another, those around
//   it in its own file system, as another mount of that shows them.
// - Another user who may write the folder meets this one on `.tamvel/lock`
//   in it: exclusive for the folder edited, shared on that of each folder
//   around it that has one (a project is or was edited there). Only those
//   who may write the project can open it (.tamvel is this user's alone, or
//   the group's where the group shares the project), and a process that
//   can't write the folder takes none: a user who can only read a folder
//   keeps nobody from editing it.
// That file is all the lock leaves in the project; a copy, a push or a clone
// of it is no lock. A folder around it that can't be opened or locked is
// passed over: nobody can signal there.
class ProjectFolderLock
{
public:
    enum class State {
        held,        // this project edits the folder
        heldByOther, // another open project, in this process or another, edits it, or a folder inside or around it
        unavailable, // the folder can't be opened: nobody can hold it
    };

    // Who keeps a folder from being edited here.
    struct Holder
    {
        enum class Kind {
            thisUser,  // another window of this user's, in this Tamvel or another
            otherUser, // a Tamvel another user of this computer runs
        };
        Kind kind = Kind::thisUser;
        QString userName; // the other user's, where the system shows it
        // The processes holding it that the system shows, this one left out.
        QList<qint64> processes;
        bool operator==(const Holder &) const = default;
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
    bool isHeld() const { return m_folderFd >= 0; }
    // Who kept the folder from this lock at its last acquire; none when nobody did.
    const std::optional<Holder> &holder() const { return m_holder; }
    // Held, and for the folder that stands at its path now: one removed and
    // made again (or put back from a copy) is another folder.
    bool holdsFolderAtItsPath() const;

    // Whether another open project holds the folder's lock (or one inside or
    // around it); the lock is taken for a moment to look.
    static bool isHeldByOther(const QString &folder);
    // Who keeps the folder from being edited now, as the system lists its
    // locks: nothing is taken to look. None when nobody does.
    static std::optional<Holder> holderOf(const QString &folder);
    // Whether another process holds a lock on the folder itself (edits it,
    // or a folder inside it), whatever path it took there: one the folder is
    // mounted at elsewhere too. Nothing is taken to look.
    static bool isLockedByAnotherProcess(const QString &folder);

    // A folder as its file system knows it, whatever path leads there.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity &) const = default;
    };
    // The folder's identity, then those of the folders around it, found as
    // the lock finds them; empty when it can't be read.
    static QList<Identity> identitiesOf(const QString &folder);
    // Whether this lock is the one that keeps others from the first of
    // those folders: held on it, or on a folder inside or around it.
    bool keepsOthersFrom(const QList<Identity> &folderAndAround) const;

private:
    State refuse(Holder holder);

    int m_folderFd = -1;       // the folder edited (O_PATH)
    int m_userFolderFd = -1;   // this user's lock folder
    int m_ownUserLockFd = -1;  // this user's exclusive lock file of the folder
    QByteArray m_ownUserLockName;
    std::vector<int> m_locks;  // every other lock file held
    QList<Identity> m_identities; // the folder's, then those around it
    QString m_folder;
    std::optional<Holder> m_holder;
};
