/*
 * Takes and lets go of the locks that keep a project folder to one editor, and tells who holds
 * them. acquire opens the folder, reads its identity (device and inode) and those of the folders
 * around it, then locks files in the user's lock folder and, where this process may write, in the
 * project. Each lock lives as long as its descriptor, kept in members until release closes it;
 * refuse undoes an acquire that met another holder. isHeldByOther looks by taking the lock, while
 * holderOf and isLockedByAnotherProcess read the system's list of locks.
 */
#include "workspace/ProjectFolderLock.h"

#include "platform/PrivateFiles.h"
#include "workspace/FolderLockParts.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using FolderLockParts::Descriptor;

namespace {

const char projectLockName[] = "lock";

// Compares device and inode, not paths, so a folder deleted and made again under the same name
// differs. A descriptor of -1 or a path that names nothing gives false.
bool sameFolder(int fd, const QString &folder)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(folder).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Empty when the user has no entry, or one too long for the fixed buffer.
QString userName(uint uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    // pw_name points into the local buffer, so the text is copied out before returning.
    return QString::fromLocal8Bit(found->pw_name);
}

// Who holds a lock file, from the processes the system lists for it. This
// user's own lock files are opened by nobody else; one in a project may be
// another user's, which the system may not show: then it is theirs.
ProjectFolderLock::Holder holderOf(const QList<qint64> &processes, bool inUserFolder)
{
    using Kind = ProjectFolderLock::Holder::Kind;
    ProjectFolderLock::Holder holder;
    holder.kind = inUserFolder ? Kind::thisUser : Kind::otherUser;
    for (const qint64 pid : processes) {
        const std::optional<uint> uid = FolderLockParts::userOfProcess(pid);
        // A process that has ended, or whose user can't be read, says nothing about who holds the
        // lock; with none readable, the kind set above stands.
        if (!uid)
            continue;
        // One process of another user settles it: that user is named with that process alone,
        // whatever the list gave before.
        if (*uid != ::geteuid() && !inUserFolder)
            return {Kind::otherUser, userName(*uid), {pid}};
        holder.kind = Kind::thisUser;
        // This process counts for the kind but isn't listed. If it is the one holder, the result
        // is thisUser with no processes.
        if (pid != ::getpid())
            holder.processes << pid;
    }
    return holder;
}

// The project's app folder, opened without following a link.
Descriptor appFolderOf(int folder)
{
    // O_PATH asks for no read permission on .tamvel and is enough as a base for opening the lock
    // file in it. Where there is none, the descriptor isn't open.
    return Descriptor(::openat(folder, ".tamvel", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool mayWrite(const QString &folder)
{
    // AT_EACCESS asks for the effective user, the one geteuid compares elsewhere here; plain
    // access would ask for the real one.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

ProjectFolderLock::~ProjectFolderLock()
{
    release();
}

// The source is left with -1 and empty lists, so its destructor closes nothing that now belongs
// here.
ProjectFolderLock::ProjectFolderLock(ProjectFolderLock &&other) noexcept
    : m_folderFd(std::exchange(other.m_folderFd, -1))
    , m_userFolderFd(std::exchange(other.m_userFolderFd, -1))
    , m_ownUserLockFd(std::exchange(other.m_ownUserLockFd, -1))
    , m_ownUserLockName(std::exchange(other.m_ownUserLockName, {}))
    , m_locks(std::exchange(other.m_locks, {}))
    , m_identities(std::exchange(other.m_identities, {}))
    , m_folder(std::exchange(other.m_folder, {}))
    , m_holder(std::exchange(other.m_holder, std::nullopt))
{
}

ProjectFolderLock &ProjectFolderLock::operator=(ProjectFolderLock &&other) noexcept
{
    if (this != &other) {
        // The locks held here go first: overwriting the descriptors would leave them open, and the
        // folder locked, with nobody to close them. The check for self-assignment keeps this from
        // dropping the locks being moved.
        release();
        m_folderFd = std::exchange(other.m_folderFd, -1);
        m_userFolderFd = std::exchange(other.m_userFolderFd, -1);
        m_ownUserLockFd = std::exchange(other.m_ownUserLockFd, -1);
        m_ownUserLockName = std::exchange(other.m_ownUserLockName, {});
        m_locks = std::exchange(other.m_locks, {});
        m_identities = std::exchange(other.m_identities, {});
        m_folder = std::exchange(other.m_folder, {});
        m_holder = std::exchange(other.m_holder, std::nullopt);
    }
    return *this;
}

ProjectFolderLock::State ProjectFolderLock::acquire(const QString &folder)
{
    // An empty path stays empty, since QDir would take it for the current directory and lock that.
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    // Still held only while the name is the folder locked: one deleted and made again is another folder.
    if (m_folderFd >= 0 && clean == m_folder && sameFolder(m_folderFd, clean))
        return State::held;
    // Comes before m_folder is set, because release clears it. It leaves m_holder alone, so that
    // is reset apart.
    release();
    m_holder.reset();
    m_folder = clean;
    if (clean.isEmpty())
        return State::unavailable;
    // Keeping this descriptor open also keeps the folder's inode number from being given to
    // another folder, so the identity stays good while the lock is held.
    Descriptor self(::open(QFile::encodeName(clean).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> identity = FolderLockParts::identityOf(self.fd());
    if (!identity)
        return State::unavailable;
    std::vector<Descriptor> around = FolderLockParts::foldersAround(self.fd());
    // The folder's own identity is first and the ones around it follow; the loop from 1 below and
    // keepsOthersFrom rely on that order.
    QList<Identity> identities{*identity};
    for (const Descriptor &folderAround : around)
        identities << FolderLockParts::identityOf(folderAround.fd()).value_or(Identity{});

    // busy tells a lock that another holds, which refuses the folder, from a file that couldn't be
    // opened, which is passed over. seen identifies the lock file when its holders are looked up.
    bool busy = false;
    struct stat seen {};
    // This user's windows.
    const QString userFolder = FolderLockParts::userLockFolder();
    if (!userFolder.isEmpty())
        m_userFolderFd = ::open(QFile::encodeName(userFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_userFolderFd >= 0) {
        m_ownUserLockName = FolderLockParts::userLockName(*identity).toLatin1();
        Descriptor own = FolderLockParts::lockFile(m_userFolderFd, m_ownUserLockName.constData(), LOCK_EX, 0600, true,
                                                   &busy, &seen);
        if (busy)
            return refuse(::holderOf(FolderLockParts::lockHolders(seen, false), true));
        // Kept apart from m_locks because release removes this file, while the shared ones, which
        // other windows may be using, are just closed.
        m_ownUserLockFd = own.take();
        // With /a/b edited here, /a is locked shared: a window that wants /a asks for it
        // exclusively and is refused, while one that edits /a/c shares it and goes ahead.
        for (qsizetype i = 1; i < identities.size(); ++i) {
            const QByteArray name = FolderLockParts::userLockName(identities.at(i)).toLatin1();
            Descriptor shared = FolderLockParts::lockFile(m_userFolderFd, name.constData(), LOCK_SH, 0600, true, &busy, &seen);
            // Only an exclusive holder can stand in the way of a shared lock, so only those are
            // asked for.
            if (busy)
                return refuse(::holderOf(FolderLockParts::lockHolders(seen, true), true));
            if (shared.isOpen())
                m_locks.push_back(shared.take());
        }
    }

    // Other users who may write the folder; one this process can't write is
    // no business of its. Those around it first, so that a folder another
    // edits is left as it was found.
    if (mayWrite(clean)) {
        for (const Descriptor &folderAround : around) {
            const Descriptor app = appFolderOf(folderAround.fd());
            if (!app.isOpen())
                continue;
            // No file is made in a folder around this one: a missing lock file there is passed
            // over.
            Descriptor shared = FolderLockParts::lockFile(app.fd(), projectLockName, LOCK_SH, 0, false, &busy, &seen);
            if (busy)
                return refuse(::holderOf(FolderLockParts::lockHolders(seen, true), false));
            if (shared.isOpen())
                m_locks.push_back(shared.take());
        }
        // Where the group shares the project, its members must be able to open the lock file to
        // meet on it.
        const mode_t mode = PrivateFiles::projectSharing(clean) == PrivateFiles::Sharing::group ? 0660 : 0600;
        // The first try makes nothing, so a folder that another holds is refused before anything
        // in it changes. The app folder and the lock file are made below only when no lock file
        // could be opened.
        Descriptor lock = FolderLockParts::lockFile(appFolderOf(self.fd()).fd(), projectLockName, LOCK_EX, 0, false,
                                                    &busy, &seen);
        if (busy)
            return refuse(::holderOf(FolderLockParts::lockHolders(seen, false), false));
        if (!lock.isOpen() && PrivateFiles::makeProjectAppFolder(clean))
            lock = FolderLockParts::lockFile(appFolderOf(self.fd()).fd(), projectLockName, LOCK_EX, mode, true, &busy,
                                             &seen);
        // Asked again because another process can make and lock the file between the two tries.
        if (busy)
            return refuse(::holderOf(FolderLockParts::lockHolders(seen, false), false));
        // One that came with a copy is made as private as one made here, and so is its folder.
        if (lock.isOpen() && ::fstat(lock.fd(), &seen) == 0 && seen.st_uid == ::geteuid()) {
            PrivateFiles::makeProjectAppFolder(clean);
            // The mask drops the file type bits: a regular file's 0100644 becomes 0644, which
            // differs from 0600 and is changed.
            if ((seen.st_mode & 07777) != mode)
                ::fchmod(lock.fd(), mode);
        }
        if (lock.isOpen())
            m_locks.push_back(lock.take());
    }
    // Set last, as isHeld reads this descriptor: a return before the locks are settled leaves it
    // at -1.
    m_folderFd = self.take();
    m_identities = std::move(identities);
    return State::held;
}

// Drops the locks taken so far, then puts back the folder's name, which release clears, so that
// folder() and holder() tell what was refused and by whom. The holder is worked out before the
// call, while the lock file's details are at hand.
ProjectFolderLock::State ProjectFolderLock::refuse(Holder holder)
{
    const QString folder = m_folder;
    release();
    m_folder = folder;
    m_holder = std::move(holder);
    return State::heldByOther;
}

// The user's lock file is removed by name through m_userFolderFd, so that descriptor is closed
// after it. Descriptors go back to -1 and the lists are emptied, so a second call finds nothing to
// let go.
void ProjectFolderLock::release()
{
    // Closing lets each lock go; this user's own lock file goes with it.
    if (m_ownUserLockFd >= 0)
        FolderLockParts::removeLockFile(m_userFolderFd, m_ownUserLockName.constData(),
                                        Descriptor(std::exchange(m_ownUserLockFd, -1)));
    for (const int lock : m_locks)
        FileHandle(lock).close();
    m_locks.clear();
    for (int *fd : {&m_folderFd, &m_userFolderFd})
        FileHandle(std::exchange(*fd, -1)).close();
    m_ownUserLockName.clear();
    m_identities.clear();
    m_folder.clear();
}

bool ProjectFolderLock::holdsFolderAtItsPath() const
{
    return m_folderFd >= 0 && sameFolder(m_folderFd, m_folder);
}

// Gives the same order as acquire stores in m_identities, which is what keepsOthersFrom expects of
// its argument.
QList<ProjectFolderLock::Identity> ProjectFolderLock::identitiesOf(const QString &folder)
{
    const Descriptor self(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> identity = FolderLockParts::identityOf(self.fd());
    if (!identity)
        return {};
    QList<Identity> identities{*identity};
    for (const Descriptor &around : FolderLockParts::foldersAround(self.fd()))
        identities << FolderLockParts::identityOf(around.fd()).value_or(Identity{});
    return identities;
}

// With /a/b locked, the lock's list is b, a, /. Asked about /a, whose list is a, /, the second
// test finds a among the folders around b. Asked about /a/c, neither test matches: siblings don't
// keep each other out.
bool ProjectFolderLock::keepsOthersFrom(const QList<Identity> &folderAndAround) const
{
    if (m_folderFd < 0 || folderAndAround.isEmpty() || m_identities.isEmpty())
        return false;
    // Held on that folder or on one around it, or on one inside it: that
    // folder is among the ones around this lock's.
    return folderAndAround.contains(m_identities.constFirst()) || m_identities.mid(1).contains(folderAndAround.constFirst());
}

bool ProjectFolderLock::isHeldByOther(const QString &folder)
{
    // This is a full acquire, so in a writable folder it may make the app folder and its lock
    // file, which stay after the probe is gone.
    ProjectFolderLock probe; // a lock taken here to look goes with it
    return probe.acquire(folder) == State::heldByOther;
}

bool ProjectFolderLock::isLockedByAnotherProcess(const QString &folder)
{
    const Descriptor self(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> identity = FolderLockParts::identityOf(self.fd());
    if (!identity)
        return false;
    const QString userFolder = FolderLockParts::userLockFolder();
    // Held in a named variable, as is app, because the loop below uses their descriptors; a
    // temporary would be closed by then.
    const Descriptor users(userFolder.isEmpty() ? -1 : ::open(QFile::encodeName(userFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Descriptor app = appFolderOf(self.fd());
    const std::pair<int, QByteArray> lockFiles[] = {{users.fd(), FolderLockParts::userLockName(*identity).toLatin1()},
                                                    {app.fd(), QByteArray(projectLockName)}};
    for (const auto &[in, name] : lockFiles) {
        struct stat file {};
        // A link or anything else that isn't a regular file is no lock file, and a missing one
        // means no lock.
        if (in < 0 || ::fstatat(in, name.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
            continue;
        // Shared locks count too: an editor of a folder inside this one holds one here.
        const QList<qint64> holders = FolderLockParts::lockHolders(file, false);
        if (std::any_of(holders.cbegin(), holders.cend(), [](qint64 pid) { return pid != ::getpid(); }))
            return true;
    }
    return false;
}

std::optional<ProjectFolderLock::Holder> ProjectFolderLock::holderOf(const QString &folder)
{
    const Descriptor self(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> identity = FolderLockParts::identityOf(self.fd());
    if (!identity)
        return std::nullopt;
    const std::vector<Descriptor> around = FolderLockParts::foldersAround(self.fd());
    // Where acquire would meet another: any lock on the folder's own files,
    // an exclusive one on those around it.
    const auto held = [](int in, const QByteArray &name, bool exclusiveOnly, bool userFolder) -> std::optional<Holder> {
        struct stat file {};
        if (in < 0 || ::fstatat(in, name.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
            return std::nullopt;
        const QList<qint64> processes = FolderLockParts::lockHolders(file, exclusiveOnly);
        if (processes.isEmpty())
            return std::nullopt;
        // The :: picks the function at the top of this file; the member being defined hides it by
        // name.
        return ::holderOf(processes, userFolder);
    };
    const QString userFolder = FolderLockParts::userLockFolder();
    const Descriptor users(userFolder.isEmpty() ? -1 : ::open(QFile::encodeName(userFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (auto holder = held(users.fd(), FolderLockParts::userLockName(*identity).toLatin1(), false, true))
        return holder;
    for (const Descriptor &folderAround : around) {
        const std::optional<Identity> aroundIdentity = FolderLockParts::identityOf(folderAround.fd());
        if (aroundIdentity)
            if (auto holder = held(users.fd(), FolderLockParts::userLockName(*aroundIdentity).toLatin1(), true, true))
                return holder;
    }
    if (auto holder = held(appFolderOf(self.fd()).fd(), projectLockName, false, false))
        return holder;
    for (const Descriptor &folderAround : around)
        if (auto holder = held(appFolderOf(folderAround.fd()).fd(), projectLockName, true, false))
            return holder;
    return std::nullopt;
}
