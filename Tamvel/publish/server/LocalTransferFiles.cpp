#include "publish/server/LocalTransferFiles.h"

#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString quotedName(const QString &text) { return u'"' + text + u'"'; }

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The name every open of a project knows for a write under way: what a
// killed pull leaves is tidied by the next open, and never goes out with the site.
QByteArray temporaryPullName() { return QFile::encodeName(ProjectPathSafety::newTemporaryName()); }

} // namespace

FileHandle openUploadSource(const QString &path)
{
    // Non-blocking, so that a pipe put in the file's place can't hold the transfer.
    FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file.isOpen() || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

QString describeWriteFailure(int error, const QString &shown)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("The disk is full: %1 couldn't be saved.").arg(quotedName(shown));
    case EDQUOT: return QStringLiteral("Your disk quota is used up: %1 couldn't be saved.").arg(quotedName(shown));
    default: return QStringLiteral("Couldn't save %1: %2.").arg(quotedName(shown), systemErrorText(error));
    }
}

Result<std::unique_ptr<PullFolder>, QString> PullFolder::open(const QString &path)
{
    // The chosen folder is the person's own choice; only what lies below it is checked.
    if (!QDir().mkpath(path)) {
        return Unexpected(QStringLiteral("Couldn't create the folder %1.").arg(quotedName(path)));
    }
    FileHandle handle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.isOpen()) {
        return Unexpected(QStringLiteral("Couldn't open the folder %1: %2.").arg(quotedName(path), systemErrorText(errno)));
    }
    const bool holdsFiles = !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return std::unique_ptr<PullFolder>(new PullFolder(std::move(handle), holdsFiles));
}

PullFolder::Occupant PullFolder::occupant(const QString &name) const
{
    struct stat status;
    if (::fstatat(m_handle.fd(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Occupant::nothing;
    if (S_ISLNK(status.st_mode))
        return Occupant::link;
    if (S_ISDIR(status.st_mode))
        return Occupant::folder;
    return S_ISREG(status.st_mode) ? Occupant::file : Occupant::other;
}

Result<std::unique_ptr<PullFolder>, QString> PullFolder::child(const QString &name, const QString &shown) const
{
    const QByteArray encoded = QFile::encodeName(name);
    const bool made = ::mkdirat(m_handle.fd(), encoded.constData(), 0777) == 0;
    if (!made && errno != EEXIST) {
        return Unexpected(describeWriteFailure(errno, shown));
    }
    FileHandle handle(::openat(m_handle.fd(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.isOpen()) {
        return Unexpected(errno == ENOTDIR || errno == ELOOP
            ? QStringLiteral("Couldn't create the folder %1: something else has that name.").arg(quotedName(shown))
            : describeWriteFailure(errno, shown));
    }
    return std::unique_ptr<PullFolder>(new PullFolder(std::move(handle), m_mayReplace && !made));
}

Result<std::unique_ptr<PullFile>, QString> PullFolder::createFile(const QString &name, const QString &shown) const
{
    FileHandle folder(::fcntl(m_handle.fd(), F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen()) {
        return Unexpected(describeWriteFailure(errno, shown));
    }
    QByteArray temporaryName;
    FileHandle file;
    for (int attempt = 0; attempt < 3 && !file.isOpen(); ++attempt) {
        temporaryName = temporaryPullName();
        file.reset(::openat(m_handle.fd(), temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.isOpen()) {
            return Unexpected(describeWriteFailure(errno, shown));
        }
        // Locked while it is written, as every write under way is, so a tidy
        // leaves it; one that took the name first has removed it: another name.
        struct stat made {};
        if (::flock(file.fd(), LOCK_EX) == 0 && ::fstat(file.fd(), &made) == 0 && made.st_nlink == 0)
            file.reset();
    }
    if (!file.isOpen()) {
        return Unexpected(describeWriteFailure(ENOENT, shown));
    }
    // What holds the name now is what the person agreed to have replaced; anything else there later stays.
    std::optional<struct stat> seen;
    struct stat status {};
    if (m_mayReplace && ::fstatat(m_handle.fd(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        seen = status;
    return std::unique_ptr<PullFile>(
        new PullFile(std::move(folder), std::move(file), QFile::encodeName(name), temporaryName, shown, seen));
}

Result<std::unique_ptr<PullLink>, QString> PullFolder::createLink(const QString &name, const QByteArray &target,
                                                                 const QString &shown) const
{
    FileHandle folder(::fcntl(m_handle.fd(), F_DUPFD_CLOEXEC, 0));
    const QByteArray temporaryName = temporaryPullName();
    if (!folder.isOpen() || ::symlinkat(target.constData(), m_handle.fd(), temporaryName.constData()) != 0) {
        return Unexpected(describeWriteFailure(errno, shown));
    }
    return std::unique_ptr<PullLink>(new PullLink(std::move(folder), QFile::encodeName(name), temporaryName, shown));
}

Result<void, DownloadError> PullFolder::remove(const QString &name, const QString &shown) const
{
    if (::unlinkat(m_handle.fd(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        return Unexpected(DownloadError{describeWriteFailure(errno, shown)});
    return {};
}

PullFile::PullFile(FileHandle folder, FileHandle file, QByteArray name, QByteArray temporaryName, QString shown,
                   std::optional<struct stat> seen)
    : m_folder(std::move(folder))
    , m_file(std::move(file))
    , m_name(std::move(name))
    , m_temporaryName(std::move(temporaryName))
    , m_shown(std::move(shown))
    , m_seen(seen)
{
}

namespace {

bool sameAsSeen(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

DownloadError changedHere(const QString &shown)
{
    return {QStringLiteral("%1 was made or changed in the folder while Tamvel pulled, so it stays as it is").arg(quotedName(shown)),
            true};
}

} // namespace

PullFile::~PullFile()
{
    if (!m_committed)
        ::unlinkat(m_folder.fd(), m_temporaryName.constData(), 0);
}

Result<void, DownloadError> PullFile::write(const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return ::write(m_file.fd(), data, size_t(size)); });
        if (n <= 0)
            return Unexpected(DownloadError{describeWriteFailure(n < 0 ? errno : ENOSPC, m_shown)});
        data += n;
        size -= n;
    }
    return {};
}

void PullFile::markExecutable()
{
    struct stat status;
    if (::fstat(m_file.fd(), &status) == 0)
        ::fchmod(m_file.fd(), (status.st_mode & 07777) | ((status.st_mode & 0444) >> 2));
}

Result<void, DownloadError> PullFile::commit()
{
    // A file it replaces is kept until the new one is on the disk; a new name
    // puts nothing at stake, so its bytes aren't waited for. A full disk may
    // show only at the flush or the close.
    struct stat existing;
    const bool replaces = ::fstatat(m_folder.fd(), m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // Looked at again right before: only what the person agreed to replace is replaced.
    if (replaces && (!m_seen || !sameAsSeen(existing, *m_seen)))
        return Unexpected(changedHere(m_shown));
    if (replaces && ::fsync(m_file.fd()) != 0)
        return Unexpected(DownloadError{describeWriteFailure(errno, m_shown)});
    if (const int error = m_file.close())
        return Unexpected(DownloadError{describeWriteFailure(error, m_shown)});
    int renamed = replaces ? ::renameat(m_folder.fd(), m_temporaryName.constData(), m_folder.fd(), m_name.constData())
                           : ::renameat2(m_folder.fd(), m_temporaryName.constData(), m_folder.fd(), m_name.constData(),
                                         RENAME_NOREPLACE);
    // A file system without the flag: a second name is made only where none is.
    if (renamed != 0 && !replaces && errno == EINVAL) {
        renamed = ::linkat(m_folder.fd(), m_temporaryName.constData(), m_folder.fd(), m_name.constData(), 0);
        if (renamed == 0)
            ::unlinkat(m_folder.fd(), m_temporaryName.constData(), 0);
    }
    if (renamed != 0 && !replaces && errno == EEXIST)
        return Unexpected(changedHere(m_shown));
    if (renamed != 0)
        return Unexpected(DownloadError{describeWriteFailure(errno, m_shown)});
    m_committed = true;
    return {};
}

PullLink::PullLink(FileHandle folder, QByteArray name, QByteArray temporaryName, QString shown)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_temporaryName(std::move(temporaryName))
    , m_shown(std::move(shown))
{
}

PullLink::~PullLink()
{
    if (!m_committed)
        ::unlinkat(m_folder.fd(), m_temporaryName.constData(), 0);
}

QString PullLink::resolvedTarget() const
{
    // The folder by its descriptor, so the answer is about this link wherever the folder's path now leads.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(m_folder.fd()) + '/' + m_temporaryName;
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QFile::decodeName(resolved) : QString();
}

Result<void, DownloadError> PullLink::commit()
{
    if (::renameat(m_folder.fd(), m_temporaryName.constData(), m_folder.fd(), m_name.constData()) != 0)
        return Unexpected(DownloadError{describeWriteFailure(errno, m_shown)});
    m_committed = true;
    return {};
}
