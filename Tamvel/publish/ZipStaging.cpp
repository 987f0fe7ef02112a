#include "publish/ZipStaging.h"

#include "platform/FileHandle.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray stagingPrefix = "tamvel-zip-staging-";

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString couldNotStage(const QByteArray &name, int error)
{
    return QStringLiteral("Couldn't prepare \"%1\" for the archive: %2.").arg(QFile::decodeName(name), systemText(error));
}

// Removes the folder `name` in `parent` and everything in it, by descriptor:
// nothing is followed, whatever took a name meanwhile.
void removeTree(int parent, const QByteArray &name)
{
    if (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT)
        return;
    // Entered and emptied even when it was given the permissions of a read-only
    // folder; where that can't be changed, the open below says so.
    [[maybe_unused]] const int madeEnterable = ::fchmodat(parent, name.constData(), 0700, 0);
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR *directory = ::fdopendir(fd)) {
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names << child;
        }
        for (const QByteArray &child : std::as_const(names))
            removeTree(fd, child);
        ::closedir(directory);
    } else {
        FileHandle(fd).close();
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// A staging whose process is gone.
bool isLeftOver(const QByteArray &name)
{
    if (!name.startsWith(stagingPrefix))
        return false;
    bool isNumber = false;
    const pid_t pid = pid_t(name.mid(stagingPrefix.size()).split('-').value(0).toLong(&isNumber));
    return isNumber && pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void removeLeftOvers(int folder)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *directory = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!directory) {
        if (listed >= 0)
            FileHandle(listed).close();
        return;
    }
    QList<QByteArray> stale;
    while (const dirent *entry = ::readdir(directory)) {
        if (isLeftOver(entry->d_name))
            stale << QByteArray(entry->d_name);
    }
    ::closedir(directory);
    for (const QByteArray &name : std::as_const(stale))
        removeTree(folder, name);
}

bool copyInto(int out, const FileHandle &file)
{
    // In the kernel where it can; by reads and writes where it can't.
    for (loff_t offset = 0;;) {
        const ssize_t copied
            = retryInterrupted([&] { return ::copy_file_range(file.fd(), &offset, out, nullptr, 1 << 30, 0); });
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        QByteArray piece(262144, Qt::Uninitialized);
        for (;;) {
            const qint64 length = file.readAt(piece.data(), piece.size(), offset);
            if (length < 0)
                return false;
            if (length == 0)
                return true;
            if (!writeWhole(out, piece.constData(), length))
                return false;
            offset += length;
        }
    }
}

void setTimes(int fd, const OutgoingFiles::Entry &entry)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = entry.modifiedSeconds;
    times[0].tv_nsec = times[1].tv_nsec = entry.modifiedNanoseconds;
    ::futimens(fd, times);
}

} // namespace

ZipStaging::Folder::~Folder()
{
    FileHandle(m_fd).close();
}

std::shared_ptr<const ZipStaging::Folder> ZipStaging::Folder::folder(const QByteArray &name, QString *error) const
{
    // One made before is entered again: nothing but this staging writes in it.
    if (::mkdirat(m_fd, name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = couldNotStage(name, errno);
        return nullptr;
    }
    const int fd = ::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = couldNotStage(name, errno);
        return nullptr;
    }
    return std::shared_ptr<const Folder>(new Folder(fd));
}

bool ZipStaging::Folder::addFile(const QByteArray &name, const FileHandle &file, QString *error) const
{
    // The very file the walk opened, under a name of the staging's.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(file.fd());
    if (::linkat(AT_FDCWD, opened.constData(), m_fd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Another file system, or a file the system won't let this user link: a copy of its bytes.
    const FileHandle staged(
        ::openat(m_fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const int out = staged.fd();
    if (out < 0) {
        *error = couldNotStage(name, errno);
        return false;
    }
    const bool copied = copyInto(out, file);
    const int copyError = errno;
    struct stat status;
    if (::fstat(file.fd(), &status) == 0) {
        OutgoingFiles::Entry times;
        times.modifiedSeconds = status.st_mtim.tv_sec;
        times.modifiedNanoseconds = status.st_mtim.tv_nsec;
        ::fchmod(out, status.st_mode & 0777);
        setTimes(out, times);
    }
    if (!copied)
        *error = couldNotStage(name, copyError);
    return copied;
}

bool ZipStaging::Folder::addLink(const QByteArray &name, const QByteArray &text, QString *error) const
{
    if (::symlinkat(text.constData(), m_fd, name.constData()) == 0)
        return true;
    *error = couldNotStage(name, errno);
    return false;
}

void ZipStaging::finishFolder(const QByteArray &relativePath, const OutgoingFiles::Entry &entry) const
{
    // Only this staging made the folders on the way: none of them is a link.
    const int fd = ::openat(m_root->m_fd, relativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fchmod(fd, (entry.mode & 0777) | 0700);
    setTimes(fd, entry);
    FileHandle(fd).close();
}

void ZipStaging::addFiles(QList<File> &files)
{
    // Links made at once in one folder only wait for each other on the
    // folder's lock, so each staged folder's files go in on one thread, one
    // after the other, and the folders on many. Its callers run on the shared
    // pool, where other exports may wait on a folder's lock: a map there waits
    // for threads no one frees (two exports of one folder on a two-core
    // machine never ended), so the threads are a pool's of its own.
    QHash<const Folder *, QList<File *>> byFolder;
    for (File &file : files)
        byFolder[file.staged.get()].append(&file);
    QList<QList<File *>> groups = byFolder.values();
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    QtConcurrent::blockingMap(&pool, groups, [](const QList<File *> &group) {
        for (File *file : group) {
            const FileHandle opened = file->source->file(file->name, &file->openError);
            if (!opened.isOpen())
                file->outcome = File::Outcome::notAFile;
            else if (const std::optional<WaysOut::Why> why = WaysOut::byContent(opened)) {
                file->outcome = File::Outcome::privateKey;
                file->why = *why;
            }
            else
                file->outcome = file->staged->addFile(file->name, opened, &file->error) ? File::Outcome::staged
                                                                                        : File::Outcome::failed;
        }
    });
}

ZipStaging::~ZipStaging()
{
    // The folders at its top go at once, on threads of a pool of its own, each as
    // removeTree removes it: the removals of one folder wait for each other.
    QList<QByteArray> children;
    const int listed = ::openat(m_root->m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR *directory = listed < 0 ? nullptr : ::fdopendir(listed)) {
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                children << child;
        }
        ::closedir(directory);
    } else if (listed >= 0) {
        FileHandle(listed).close();
    }
    const int root = m_root->m_fd;
    QThreadPool pool; // not the shared one, for the reason addFiles says
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    QtConcurrent::blockingMap(&pool, children, [root](const QByteArray &child) { removeTree(root, child); });
    m_root.reset();
    removeTree(m_parent, m_name);
    FileHandle(m_parent).close();
}

std::unique_ptr<ZipStaging> ZipStaging::create(const OutgoingFiles::Project &project, QString *error)
{
    const QByteArray name = stagingPrefix + QByteArray::number(::getpid()) + '-'
        + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const auto madeIn = [&name](int parent) -> std::unique_ptr<ZipStaging> {
        removeLeftOvers(parent);
        if (::mkdirat(parent, name.constData(), 0700) != 0) {
            FileHandle(parent).close();
            return nullptr;
        }
        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
            FileHandle(parent).close();
            return nullptr;
        }
        return std::unique_ptr<ZipStaging>(new ZipStaging(parent, name, std::shared_ptr<const Folder>(new Folder(fd))));
    };

    // The application's own folder of the project: on the project's file system, and never published.
    const int root = project.root().descriptor();
    if (::mkdirat(root, ".tamvel", 0777) == 0 || errno == EEXIST) {
        const int own = ::openat(root, ".tamvel", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (own >= 0) {
            if (std::unique_ptr<ZipStaging> staging = madeIn(own))
                return staging;
        }
    }
    const int temporary = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary >= 0) {
        if (std::unique_ptr<ZipStaging> staging = madeIn(temporary))
            return staging;
    }
    *error = QStringLiteral("Couldn't make a private folder to prepare the archive in: %1.").arg(systemText(errno));
    return nullptr;
}

QString ZipStaging::workingDirectory() const
{
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_root->m_fd);
}
