#include "workspace/ProjectFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder, open for its lock only; -1 when it can't be opened. Not
// handed to child processes, which would keep the lock past this one.
int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Takes the lock on an open folder: held, held by another, or unavailable.
ProjectFolderLock::State lockFolder(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return ProjectFolderLock::State::held;
    return errno == EWOULDBLOCK ? ProjectFolderLock::State::heldByOther : ProjectFolderLock::State::unavailable;
}

bool sameFolder(int fd, const QString &folder)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(folder).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

ProjectFolderLock::~ProjectFolderLock()
{
    release();
}

ProjectFolderLock::State ProjectFolderLock::acquire(const QString &folder)
{
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    // Still held only while the name is the folder locked: one deleted and made again is another folder.
    if (m_fd >= 0 && clean == m_folder && sameFolder(m_fd, clean))
        return State::held;
    release();
    m_folder = clean;
    if (clean.isEmpty())
        return State::unavailable;
    const int fd = openFolder(clean);
    if (fd < 0)
        return State::unavailable;
    const State state = lockFolder(fd);
    if (state == State::held)
        m_fd = fd;
    else
        ::close(fd);
    return state;
}

void ProjectFolderLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets the lock go
    m_fd = -1;
    m_folder.clear();
}

std::optional<ProjectFolderLock::Identity> ProjectFolderLock::identityOf(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    return Identity{quint64(info.st_dev), quint64(info.st_ino)};
}

bool ProjectFolderLock::holds(const Identity &folder) const
{
    struct stat held {};
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && Identity{quint64(held.st_dev), quint64(held.st_ino)} == folder;
}

bool ProjectFolderLock::isHeldByOther(const QString &folder)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return false;
    const State state = lockFolder(fd);
    ::close(fd); // a lock taken here to look goes with it
    return state == State::heldByOther;
}
