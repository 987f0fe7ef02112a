#include "workspace/ProjectFolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The folder, open for its lock only; -1 when it can't be opened. Not
// handed to child processes, which would keep the lock past this one.
int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ProjectFolderLock::State lockFolder(int fd, int operation)
{
    if (::flock(fd, operation | LOCK_NB) == 0)
        return ProjectFolderLock::State::held;
    return errno == EWOULDBLOCK ? ProjectFolderLock::State::heldByOther : ProjectFolderLock::State::unavailable;
}

ProjectFolderLock::Identity identityOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

std::optional<ProjectFolderLock::Identity> identityOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

bool sameFolder(int fd, const QString &folder)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(folder).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Shares the lock of every folder around the open one, found by ".." from
// the folder itself, whatever path named it. False when another editor
// holds one of them; the locks taken so far are in `around` either way.
bool lockFoldersAround(int fd, std::vector<int> &around)
{
    int step = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat here {};
    if (::fstat(fd, &here) != 0) {
        if (step >= 0)
            ::close(step);
        return true;
    }
    while (step >= 0) {
        struct stat up {};
        if (::fstat(step, &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino))
            break; // the root is its own parent
        here = up;
        const int folder = ::openat(step, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            const ProjectFolderLock::State state = lockFolder(folder, LOCK_SH);
            if (state == ProjectFolderLock::State::heldByOther) {
                ::close(folder);
                ::close(step);
                return false;
            }
            if (state == ProjectFolderLock::State::held)
                around.push_back(folder);
            else
                ::close(folder);
        }
        const int next = ::openat(step, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(step);
        step = next;
    }
    if (step >= 0)
        ::close(step);
    return true;
}

} // namespace

ProjectFolderLock::~ProjectFolderLock()
{
    release();
}

ProjectFolderLock::ProjectFolderLock(ProjectFolderLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_around(std::exchange(other.m_around, {}))
    , m_folder(std::exchange(other.m_folder, {}))
{
}

ProjectFolderLock &ProjectFolderLock::operator=(ProjectFolderLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_around = std::exchange(other.m_around, {});
        m_folder = std::exchange(other.m_folder, {});
    }
    return *this;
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
    State state = lockFolder(fd, LOCK_EX);
    if (state == State::held && !lockFoldersAround(fd, m_around))
        state = State::heldByOther;
    if (state == State::held) {
        m_fd = fd;
        return state;
    }
    ::close(fd);
    for (const int around : m_around)
        ::close(around);
    m_around.clear();
    return state;
}

void ProjectFolderLock::release()
{
    // Closing lets each lock go.
    if (m_fd >= 0)
        ::close(m_fd);
    for (const int around : m_around)
        ::close(around);
    m_around.clear();
    m_fd = -1;
    m_folder.clear();
}

bool ProjectFolderLock::holdsFolderAtItsPath() const
{
    return m_fd >= 0 && sameFolder(m_fd, m_folder);
}

QList<ProjectFolderLock::Identity> ProjectFolderLock::identitiesOf(const QString &folder)
{
    QList<Identity> identities;
    int step = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (step >= 0) {
        const std::optional<Identity> here = identityOf(step);
        if (!here || identities.contains(*here))
            break; // the root is its own parent
        identities << *here;
        const int next = ::openat(step, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(step);
        step = next;
    }
    if (step >= 0)
        ::close(step);
    return identities;
}

bool ProjectFolderLock::keepsOthersFrom(const QList<Identity> &folderAndAround) const
{
    if (m_fd < 0 || folderAndAround.isEmpty())
        return false;
    // Held on that folder or on one around it.
    if (const std::optional<Identity> held = identityOf(m_fd); held && folderAndAround.contains(*held))
        return true;
    // Held on a folder inside it: that folder is among the ones around this lock's.
    return std::any_of(m_around.begin(), m_around.end(), [&](int around) {
        return identityOf(around) == std::optional(folderAndAround.constFirst());
    });
}

bool ProjectFolderLock::isHeldByOther(const QString &folder)
{
    ProjectFolderLock probe; // a lock taken here to look goes with it
    return probe.acquire(folder) == State::heldByOther;
}
