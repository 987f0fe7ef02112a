#include "platform/PrivateFiles.h"

#include "platform/FileHandle.h"
#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

mode_t folderMode(Sharing sharing)
{
    return sharing == Sharing::group ? 02770 : 0700;
}

mode_t fileMode(Sharing sharing)
{
    return sharing == Sharing::group ? 0660 : 0600;
}

} // namespace

Sharing projectSharing(const QString &projectRoot)
{
    struct stat info {};
    if (::stat(QFile::encodeName(projectRoot).constData(), &info) != 0)
        return Sharing::userOnly;
    return (info.st_mode & S_ISGID) && (info.st_mode & S_IWGRP) ? Sharing::group : Sharing::userOnly;
}

bool makeFolder(const QString &path, Sharing sharing)
{
    const QByteArray name = QFile::encodeName(path);
    const mode_t wanted = folderMode(sharing);
    const bool made = ::mkdir(name.constData(), wanted) == 0;
    if (!made && errno != EEXIST)
        return false;
    const FileHandle folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.isOpen() || ::fstat(folder.fd(), &info) != 0)
        return false;
    if (info.st_uid != ::geteuid())
        return true; // someone else's: theirs to set
    // A folder made here gets its mode whatever the umask took; one that was
    // there loses only what it grants beyond it.
    const mode_t mode = made ? wanted : (info.st_mode & 07777 & ~(0777 & ~wanted));
    return mode == (info.st_mode & 07777) || ::fchmod(folder.fd(), mode) == 0;
}

bool makeProjectAppFolder(const QString &projectRoot)
{
    const std::optional<QString> folder = ProjectPathSafety::confinedPath(projectRoot, QStringLiteral(".tamvel"));
    return folder && makeFolder(*folder, projectSharing(projectRoot));
}

bool setFileMode(const QString &path, Sharing sharing)
{
    const FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == fileMode(sharing) || ::fchmod(file.fd(), fileMode(sharing)) == 0;
}

Result<void, WriteError> writeNewFile(const QString &path, const QByteArray &bytes, Sharing sharing)
{
    QFile file(path);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions permissions = sharing == Sharing::group ? owner | QFile::ReadGroup | QFile::WriteGroup : owner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        return Unexpected(WriteError{file.errorString()});
    // The umask may have taken a group's bits.
    if (sharing == Sharing::group)
        ::fchmod(file.handle(), fileMode(sharing));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(path);
        return Unexpected(WriteError{reason});
    }
    return {};
}

QString makeTemporaryFolder(const QString &prefix)
{
    // mkdtemp makes it 0700, under a name nobody could have taken first.
    QByteArray pattern = QFile::encodeName(QDir(QDir::tempPath()).filePath(prefix)) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

} // namespace PrivateFiles
