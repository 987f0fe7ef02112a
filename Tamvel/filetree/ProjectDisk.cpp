#include "filetree/ProjectDisk.h"

#include "platform/ProjectPathSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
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
    // RENAME_NOREPLACE makes "never replace" atomic; a file system without it
    // falls back to a check and a plain rename.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return Unexpected(systemError(errno));
    if (QFileInfo(QString::fromLocal8Bit(destination)).exists() || QFileInfo(QString::fromLocal8Bit(destination)).isSymLink())
        return Unexpected(systemError(EEXIST));
    if (std::rename(source.constData(), destination.constData()) == 0)
        return {};
    return Unexpected(systemError(errno));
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
