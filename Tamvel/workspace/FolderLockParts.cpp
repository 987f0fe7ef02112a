#include "workspace/FolderLockParts.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace FolderLockParts {

std::optional<ProjectFolderLock::Identity> identityOf(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return std::nullopt;
    return ProjectFolderLock::Identity{quint64(info.st_dev), quint64(info.st_ino)};
}

namespace {

// The whole of a file the system makes as it is read (/proc).
QByteArray readSystemFile(const char *path)
{
    const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    if (!file.isOpen())
        return bytes;
    char buffer[16384];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

struct Mount
{
    quint64 id = 0;
    quint64 device = 0;
    QByteArray root;  // the folder of its file system that it shows
    QByteArray point; // where it shows it
};

// mountinfo writes a space, a tab, a line break and a backslash in a path as \ooo.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

QList<Mount> mounts()
{
    QList<Mount> found;
    for (const QByteArray &line : readSystemFile("/proc/self/mountinfo").split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> numbers = fields.at(2).split(':');
        bool id = false, major = false, minor = false;
        Mount mount;
        mount.id = fields.at(0).toULongLong(&id);
        mount.device = makedev(numbers.value(0).toUInt(&major), numbers.value(1).toUInt(&minor));
        mount.root = unescaped(fields.at(3));
        mount.point = unescaped(fields.at(4));
        if (id && major && minor && numbers.size() == 2)
            found << mount;
    }
    return found;
}

// The mount a folder is on, and whether the folder is that mount's own root.
std::optional<std::pair<quint64, bool>> mountOf(int folder)
{
    struct statx info {};
    if (::statx(folder, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &info) != 0
        || !(info.stx_mask & STATX_MNT_ID) || !(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return std::nullopt;
    return std::pair{quint64(info.stx_mnt_id), bool(info.stx_attributes & STATX_ATTR_MOUNT_ROOT)};
}

bool covers(const QByteArray &root, const QByteArray &path)
{
    return root == "/" || path == root || path.startsWith(root + '/');
}

// The folder around a bind mount's root in its own file system, where
// another mount of that file system shows it; ".." from the mount's root
// leads to the mount point's parent instead.
Descriptor parentInItsFileSystem(int folder)
{
    const std::optional<std::pair<quint64, bool>> mount = mountOf(folder);
    const std::optional<ProjectFolderLock::Identity> self = identityOf(folder);
    if (!mount || !mount->second || !self)
        return {};
    const QList<Mount> all = mounts();
    const auto own = std::find_if(all.begin(), all.end(), [&](const Mount &m) { return m.id == mount->first; });
    if (own == all.end() || own->root == "/" || own->root.endsWith("//deleted"))
        return {};
    const qsizetype cut = own->root.lastIndexOf('/');
    const QByteArray parent = cut <= 0 ? QByteArray("/") : own->root.left(cut);
    const QByteArray name = own->root.mid(cut + 1);
    QList<Mount> showing;
    for (const Mount &other : all)
        if (other.id != own->id && other.device == own->device && covers(other.root, parent))
            showing << other;
    // The mount showing the least around it first: the likeliest to be the folder's own.
    std::sort(showing.begin(), showing.end(), [](const Mount &a, const Mount &b) { return a.root.size() > b.root.size(); });
    for (const Mount &other : std::as_const(showing)) {
        const QByteArray inside = other.root == "/" ? parent : parent.mid(other.root.size());
        const QByteArray path = other.point == "/" ? (inside.isEmpty() ? QByteArray("/") : inside) : other.point + inside;
        Descriptor candidate(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat child {};
        // It is the folder around ours only while it holds ours under its name.
        if (candidate.isOpen() && ::fstatat(candidate.fd(), name.constData(), &child, AT_SYMLINK_NOFOLLOW) == 0
            && quint64(child.st_dev) == self->device && quint64(child.st_ino) == self->inode)
            return candidate;
    }
    return {};
}

} // namespace

std::vector<Descriptor> foldersAround(int folder)
{
    std::vector<Descriptor> around;
    const std::optional<ProjectFolderLock::Identity> self = identityOf(folder);
    if (!self)
        return around;
    QList<ProjectFolderLock::Identity> seen{*self};
    // The folders still to climb from: the open one, then each found.
    std::vector<int> climbing{folder};
    while (!climbing.empty()) {
        const int from = climbing.back();
        climbing.pop_back();
        Descriptor parents[] = {Descriptor(::openat(from, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                                parentInItsFileSystem(from)};
        for (Descriptor &parent : parents) {
            const std::optional<ProjectFolderLock::Identity> identity = identityOf(parent.fd());
            // The root is its own parent.
            if (!identity || seen.contains(*identity))
                continue;
            seen << *identity;
            climbing.push_back(parent.fd());
            around.push_back(std::move(parent));
        }
    }
    return around;
}

QString userLockFolder()
{
    // Read from the environment itself, so that every process of this user's
    // session, whatever it asks of Qt, meets in the same folder.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = qEnvironmentVariable("XDG_CACHE_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QStringLiteral("/.cache");
        QDir().mkpath(base);
    }
    const QString folder = QDir::cleanPath(base) + QStringLiteral("/com.kelvoran.Tamvel.folder-locks");
    PrivateFiles::makeFolder(folder);
    struct stat info {};
    // Only a folder of this user's that nobody else can open.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

QString userLockName(const ProjectFolderLock::Identity &folder)
{
    return QStringLiteral("%1-%2.lock").arg(folder.device, 0, 16).arg(folder.inode, 0, 16);
}

Descriptor lockFile(int folder, const char *name, int operation, mode_t mode, bool create, bool *busy,
                    struct stat *seen)
{
    *busy = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Descriptor file(::openat(folder, name, (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                 mode));
        struct stat held {};
        if (!file.isOpen() || ::fstat(file.fd(), &held) != 0 || !S_ISREG(held.st_mode))
            return {};
        if (seen)
            *seen = held;
        if (::flock(file.fd(), operation | LOCK_NB) != 0) {
            *busy = errno == EWOULDBLOCK;
            return {};
        }
        // One removed as its last holder let it go is no lock: the name's file is.
        struct stat named {};
        if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            return file;
    }
    return {};
}

void removeLockFile(int folder, const char *name, Descriptor file)
{
    struct stat held {}, named {};
    if (::fstat(file.fd(), &held) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlinkat(folder, name, 0);
}

QList<qint64> lockHolders(const struct stat &file, bool exclusiveOnly)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; "1: -> FLOCK …" waits for one.
    const QByteArray place = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':' + QByteArray::number(quint64(file.st_ino));
    QList<qint64> holders;
    for (const QByteArray &line : readSystemFile("/proc/locks").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != place)
            continue;
        if (exclusiveOnly && fields.at(3) != "WRITE")
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        if (ok && pid > 0 && !holders.contains(pid))
            holders << pid;
    }
    return holders;
}

std::optional<uint> userOfProcess(qint64 pid)
{
    struct stat info {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &info) != 0)
        return std::nullopt;
    return uint(info.st_uid);
}

} // namespace FolderLockParts
