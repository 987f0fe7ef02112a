#include "filetree/ProjectDisk.h"

#include "platform/ProjectPathSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ProjectDisk {

namespace {
Error outsideProjectError()
{
    return {Error::Kind::outsideProject,
            QCoreApplication::translate("ProjectDisk", "The path is outside the project folder.")};
}

Error systemError(int error)
{
    return {Error::Kind::system, QString::fromLocal8Bit(std::strerror(error))};
}

// Renames, never replacing what is at the destination: RENAME_NOREPLACE
// makes that atomic; a file system without it falls back to a check and a
// plain rename. False with errno set when it didn't.
bool renameWithoutReplacing(const QByteArray &source, const QByteArray &destination)
{
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const QString shown = QFile::decodeName(destination);
    if (QFileInfo(shown).exists() || QFileInfo(shown).isSymLink()) {
        errno = EEXIST;
        return false;
    }
    return std::rename(source.constData(), destination.constData()) == 0;
}

// Whether the destination "exists" only as the source itself in other
// letter case: on a disk that ignores case (FAT) both names find one entry,
// and no entry of the folder is spelled as the destination.
bool isSourceInOtherCase(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (from.path() != to.path() || from.fileName() == to.fileName()
        || from.fileName().compare(to.fileName(), Qt::CaseInsensitive) != 0)
        return false;
    DIR *folder = ::opendir(QFile::encodeName(from.path()).constData());
    if (!folder)
        return false;
    const QByteArray spelled = QFile::encodeName(to.fileName());
    bool found = false;
    while (const dirent *entry = ::readdir(folder))
        found = found || spelled == entry->d_name;
    ::closedir(folder);
    return !found;
}

} // namespace

bool isInsideProject(const QString &relativePath)
{
    return relativePath.isEmpty() || ProjectPathSafety::isConfinedForm(relativePath);
}

bool createFolders(const QString &root, const QString &relativeFolder)
{
    if (relativeFolder.isEmpty())
        return QFileInfo(root).isDir();
    const std::optional<QString> path = ProjectPathSafety::confinedPath(root, relativeFolder);
    if (!path || !QDir().mkpath(*path))
        return false;
    return ProjectPathSafety::confinedPath(root, relativeFolder).has_value();
}

Result<void, Error> moveItem(const QString &root, const QString &from, const QString &to)
{
    const std::optional<QString> fromPath = ProjectPathSafety::confinedPath(root, from);
    const std::optional<QString> toPath = ProjectPathSafety::confinedPath(root, to);
    if (!fromPath || !toPath)
        return Unexpected(outsideProjectError());
    const QByteArray source = QFile::encodeName(*fromPath);
    const QByteArray destination = QFile::encodeName(*toPath);
    if (renameWithoutReplacing(source, destination))
        return {};
    if (errno != EEXIST || !isSourceInOtherCase(*fromPath, *toPath))
        return Unexpected(systemError(errno));
    // A change of letter case alone, on a disk that ignores case: through a
    // name of its own, and back should the new name still be taken.
    const QByteArray temporary = QFile::encodeName(QFileInfo(*fromPath).path() + u'/' + ProjectPathSafety::newTemporaryName());
    if (!renameWithoutReplacing(source, temporary))
        return Unexpected(systemError(errno));
    if (renameWithoutReplacing(temporary, destination))
        return {};
    const int failed = errno;
    renameWithoutReplacing(temporary, source);
    return Unexpected(systemError(failed));
}

Result<void, Error> removeItem(const QString &root, const QString &relativePath)
{
    const std::optional<QString> confined = ProjectPathSafety::confinedPath(root, relativePath);
    if (!confined)
        return Unexpected(outsideProjectError());
    const QString path = *confined;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return {};
        // removeRecursively keeps what it could not remove; report why.
        if (QFileInfo::exists(path))
            return Unexpected(systemError(EACCES));
        return {};
    }
    if (::remove(QFile::encodeName(path).constData()) == 0)
        return {};
    return Unexpected(systemError(errno));
}

void removeEmptyFolders(const QString &root, const QString &relativeFolder)
{
    QString folder = relativeFolder;
    while (!folder.isEmpty()) {
        const std::optional<QString> path = ProjectPathSafety::confinedPath(root, folder);
        // rmdir removes only an empty folder; anything left in it keeps it.
        if (!path || QFileInfo(*path).isSymLink() || ::rmdir(QFile::encodeName(*path).constData()) != 0)
            return;
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash < 0 ? QString() : folder.left(slash);
    }
}

} // namespace ProjectDisk
