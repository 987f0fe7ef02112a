#include "editor/ProjectDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace ProjectDisk {

namespace {
QString outsideProjectError()
{
    return QCoreApplication::translate("ProjectDisk", "The path is outside the project folder.");
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString absolute(const QString &root, const QString &relative)
{
    return relative.isEmpty() ? QDir::cleanPath(root) : QDir::cleanPath(root) + u'/' + relative;
}
} // namespace

bool isInsideProject(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return true;
    if (relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return false;
    for (const QStringView component : QStringView(relativePath).split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    return true;
}

bool createFolders(const QString &root, const QString &relativeFolder)
{
    if (!isInsideProject(relativeFolder))
        return false;
    return QDir().mkpath(absolute(root, relativeFolder));
}

std::optional<QString> moveItem(const QString &root, const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || !isInsideProject(from) || !isInsideProject(to))
        return outsideProjectError();
    const QByteArray source = QFile::encodeName(absolute(root, from));
    const QByteArray destination = QFile::encodeName(absolute(root, to));
    // RENAME_NOREPLACE makes "never replace" atomic; a file system without it
    // falls back to a check and a plain rename.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return systemError(errno);
    if (QFileInfo(QString::fromLocal8Bit(destination)).exists() || QFileInfo(QString::fromLocal8Bit(destination)).isSymLink())
        return systemError(EEXIST);
    if (std::rename(source.constData(), destination.constData()) == 0)
        return std::nullopt;
    return systemError(errno);
}

std::optional<QString> removeItem(const QString &root, const QString &relativePath)
{
    if (relativePath.isEmpty() || !isInsideProject(relativePath))
        return outsideProjectError();
    const QString path = absolute(root, relativePath);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return std::nullopt;
        // removeRecursively keeps what it could not remove; report why.
        return QFileInfo::exists(path) ? systemError(EACCES) : std::optional<QString>();
    }
    if (::remove(QFile::encodeName(path).constData()) == 0)
        return std::nullopt;
    return systemError(errno);
}

} // namespace ProjectDisk
