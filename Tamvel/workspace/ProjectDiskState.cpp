/*
 * Takes stamps of regular files, reads them whole and judges whether a project path still holds
 * what the project last knew. Both readers hand their descriptor to one routine, which stamps the
 * open file itself, so the stamp and the bytes belong to the same file even if the path is
 * replaced meanwhile. The check looks at the path first and reads only when a stamp can't settle
 * the question.
 */
#include "workspace/ProjectDiskState.h"

#include "workspace/OpenDirectory.h"

#include "platform/FileHandle.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the open regular file whole and closes it.
std::optional<QByteArray> readOpenFile(int fd, DiskStamp *stamp)
{
    // Takes the descriptor before any check, so each early return closes it; a failed open arrives
    // as -1 and ends at the next test.
    const FileHandle file(fd);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (stamp)
        *stamp = diskStampFrom(info);
    // One spare byte tells a file that grew since the size was taken.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // A 10-byte file gets an 11-byte buffer: one read fills 10, the next returns 0 and ends
        // the loop. If the file grew and filled all 11, the buffer becomes 11 * 2 + 4096 = 4118
        // bytes; without that, a read of zero bytes would pass for the end of the file.
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace

DiskStamp diskStampFrom(const struct stat &info)
{
    DiskStamp stamp;
    stamp.size = qint64(info.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. The cast comes first
    // so that the product is computed in 64 bits.
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = quint64(info.st_ino);
    stamp.device = quint64(info.st_dev);
    return stamp;
}

std::optional<DiskStamp> diskStampOf(const QString &absolutePath)
{
    return diskStampOf(QFile::encodeName(absolutePath));
}

std::optional<DiskStamp> diskStampOf(const QByteArray &nativePath)
{
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return diskStampFrom(info);
}

std::optional<DiskStamp> followedDiskStampOf(const QString &absolutePath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(absolutePath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return diskStampFrom(info);
}

std::optional<QByteArray> readDiskFile(const QByteArray &nativePath, DiskStamp *stamp)
{
    return readOpenFile(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW), stamp);
}

std::optional<QByteArray> readDiskFileAt(int folderFd, const QByteArray &name, DiskStamp *stamp)
{
    // A pipe put there since the caller looked must not hold the read up.
    return readOpenFile(::openat(folderFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), stamp);
}

DiskCheck checkDiskFile(const QString &rootPath, const QString &path, const KnownDiskFile *known)
{
    const QString absolute = rootPath + u'/' + path;
    const QByteArray nativePath = QFile::encodeName(absolute);
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0)
        return {known ? DiskCheck::Kind::removed : DiskCheck::Kind::unchanged, std::nullopt, std::nullopt};
    if (!S_ISREG(info.st_mode))
        return {DiskCheck::Kind::notAFile, std::nullopt, std::nullopt};
    DiskCheck check;
    DiskStamp stamp = diskStampFrom(info);
    if (known && !known->text) {
        check.kind = stamp == known->stamp ? DiskCheck::Kind::unchanged : DiskCheck::Kind::changed;
        check.stamp = stamp;
        return check;
    }
    // The read replaces the stamp with the opened file's; when the open fails, the one from lstat
    // stays.
    const std::optional<QByteArray> bytes = readDiskFile(nativePath, &stamp);
    check.stamp = stamp;
    if (!bytes) {
        // Present but unreadable: nothing can show that it still holds what was known.
        check.kind = DiskCheck::Kind::changed;
        return check;
    }
    check.bytes = bytes;
    check.text = decodeProjectText(*bytes);
    // Known text is present whenever known is, as the stamp branch above has returned otherwise.
    // Equal text counts as unchanged even if the stamp moved, and the new stamp still goes back to
    // the caller.
    check.kind = known && check.text && *check.text == *known->text ? DiskCheck::Kind::unchanged
                                                                      : DiskCheck::Kind::changed;
    return check;
}

KnownDiskFile knownAfterWrite(const QString &absolutePath, const QString &text)
{
    // Without a stamp the default goes in, whose size of -1 equals no regular file's, so a later
    // stamp comparison finds a difference.
    return {diskStampOf(absolutePath).value_or(DiskStamp{}), text};
}
