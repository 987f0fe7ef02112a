#include "platform/ProjectPathSafety.h"

#include "platform/FileHandle.h"
#include "platform/FileMetadata.h"
#include "platform/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProjectPathSafety {

namespace {
constexpr qsizetype maxComponentBytes = 255;
constexpr qsizetype maxPathBytes = 4000;

bool isInside(const QString &canonicalRoot, const QString &canonicalPath)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The stand-in's error for a step, set as errno; 0 when the step may run.
int injectedFault(const WriteFaults *faults, WriteStep step, const QString &target)
{
    const int error = faults ? faults->faultAt(step, target) : 0;
    if (error != 0)
        errno = error;
    return error;
}

bool writeAll(int fd, const char *data, qsizetype size, const QString &target, const WriteFaults *faults)
{
    // A full disk often takes part of a write before refusing the rest.
    if (size > 0 && injectedFault(faults, WriteStep::write, target) != 0) {
        const int error = errno;
        if (size > 1)
            [[maybe_unused]] const ssize_t partial = ::write(fd, data, size_t(size / 2));
        errno = error;
        return false;
    }
    return writeWhole(fd, data, size);
}

// Makes the file through a fresh temporary name in the same folder (O_EXCL,
// O_NOFOLLOW), fills it, syncs and closes it, and renames it into place.
Result<void, WriteError>
writeThroughTemporary(const QString &projectRoot, const QString &relativePath, Replace replace,
                      const WriteFaults *faults, const ExpectedTarget *expected,
                      const std::function<bool(int fd, const QString &target, QString *error)> &fill)
{
    int failure = 0;
    const std::optional<QString> target = confinedPath(projectRoot, relativePath);
    if (!target)
        return Unexpected(WriteError{outsideProjectDescription(), 0});
    // Looked up once: the check before the rename walks the folders again.
    const QString canonicalRoot = QFileInfo(projectRoot).canonicalFilePath();
    const QString parent = QFileInfo(*target).absolutePath();
    errno = 0;
    if (injectedFault(faults, WriteStep::createFolder, *target) != 0 || !QDir().mkpath(parent)) {
        failure = errno != 0 ? errno : EIO;
        return Unexpected(WriteError{
            QStringLiteral("The folder \"%1\" could not be created.").arg(QFileInfo(parent).fileName()), failure});
    }
    const QByteArray targetName = QFile::encodeName(*target);
    QByteArray temporaryName;
    StagedFile file;
    // A second description of the file holds its lock until the rename, so
    // that the folder's editor tidying up after a crash leaves it alone. One
    // removed before it was locked is made again under another name.
    FileHandle lock;
    // What the new file keeps of the one it replaces. Until then only this
    // user can read it: a reader who opened it meanwhile would keep reading
    // after the mode changed. A new file is made as the system makes one.
    const std::optional<FileMetadata::Kept> kept = FileMetadata::of(targetName);
    for (int attempt = 0; attempt < 3 && !file.isOpen(); ++attempt) {
        temporaryName = QFile::encodeName(parent + u'/' + newTemporaryName());
        Result<StagedFile, int> made = injectedFault(faults, WriteStep::open, *target) != 0
            ? Result<StagedFile, int>(Unexpected(errno))
            : StagedFile::create(temporaryName, kept ? 0600 : 0666);
        if (!made) {
            failure = made.error();
            return Unexpected(WriteError{systemError(failure), failure});
        }
        file = std::move(made).value();
        lock.reset(::open(temporaryName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const bool gone = !lock.isOpen() && errno == ENOENT;
        if (lock.isOpen() && ::flock(lock.fd(), LOCK_EX) != 0)
            lock.reset(); // a file system without locks: nobody tidies with one either
        struct stat status {};
        if (gone || (::fstat(file.fd(), &status) == 0 && status.st_nlink == 0)) {
            file.release(); // the name is no longer this file's
            lock.reset();
        }
    }
    if (!file.isOpen()) {
        failure = ENOENT;
        return Unexpected(WriteError{systemError(ENOENT), failure});
    }
    const int fd = file.fd();
    QString error;
    bool written = fill(fd, *target, &error);
    if (!written)
        failure = errno;
    // Before the sync, which writes the inode with the bytes.
    if (written && kept)
        FileMetadata::applyTo(fd, *kept);
    // A full disk may only show at the sync or the close: both are checked before the rename.
    if (written && (injectedFault(faults, WriteStep::sync, *target) != 0 || file.sync() != 0)) {
        failure = errno;
        error = systemError(errno);
        written = false;
    }
    const bool closeFailed = injectedFault(faults, WriteStep::close, *target) != 0;
    const int closeError = errno;
    const int closed = file.close();
    if ((closed != 0 || closeFailed) && written) {
        failure = closeFailed ? closeError : closed;
        error = systemError(failure);
        written = false;
    }
    // Checked again: a folder on the way may have been swapped for a link meanwhile.
    if (written && !resolvesInsideProject(projectRoot, canonicalRoot, relativePath)) {
        failure = 0;
        error = outsideProjectDescription();
        written = false;
    }
    if (written && injectedFault(faults, WriteStep::rename, *target) != 0) {
        failure = errno;
        error = systemError(errno);
        written = false;
    }
    // Looked at again: the write and the sync may have taken long enough for
    // another program to write, replace or remove the file meanwhile.
    if (written && expected && !holdsExpected(targetName, *expected)) {
        failure = targetChangedMeanwhile;
        error = QStringLiteral("another program changed the file while Tamvel was writing it");
        written = false;
    }
    if (written) {
        const int renameError = file.commit(targetName, replace != Replace::never);
        if (renameError == 0)
            return {};
        failure = renameError;
        error = systemError(renameError);
    }
    file.rollback();
    return Unexpected(WriteError{error, failure});
}
} // namespace

bool hasControlCharacter(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool isInPrivateFolder(const QString &relativePath)
{
    const QStringList components = relativePath.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(), [](const QString &component) {
        return privateFolderNames.contains(component, Qt::CaseInsensitive);
    });
}

bool isWritableProjectPath(const QString &path)
{
    if (path.isEmpty() || path.toUtf8().size() > maxPathBytes || hasControlCharacter(path))
        return false;
    const QStringList components = path.split(u'/');
    for (const QString &component : components) {
        if (component.isEmpty() || component == u'.' || component == QLatin1String("..")
            || component.toUtf8().size() > maxComponentBytes)
            return false;
        // A written git hook or config would run code at the next push.
        if (component.compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // The application's own folder holds chats, the model lock and commit journals.
    return components.first().compare(QLatin1String(".tamvel"), Qt::CaseInsensitive) != 0;
}

namespace {
// `lastStatus` receives the last component's lstat when it exists and is no link.
bool resolvesInside(const QString &absoluteRoot, const QString &root, const QString &path, struct stat *lastStatus)
{
    if (root.isEmpty())
        return false;
    const QStringList components = path.split(u'/');
    QString current = absoluteRoot;
    // The canonical form of `current`. A component that is a plain name and
    // no link only appends itself, so links are resolved (a walk over the
    // whole path) only where one is found; the preview checks every picture
    // of a page this way on each build.
    QString canonical = root;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components.at(i);
        current += u'/' + component;
        struct stat status;
        if (::lstat(QFile::encodeName(current).constData(), &status) != 0)
            return true; // nothing further exists; the folders above were inside
        if (!S_ISLNK(status.st_mode) && !component.isEmpty() && component != u"." && component != u"..") {
            canonical += u'/' + component;
            if (lastStatus && i == components.size() - 1)
                *lastStatus = status;
            continue;
        }
        canonical = QFileInfo(current).canonicalFilePath();
        // A dangling link has no canonical path: its target could be anywhere.
        if (canonical.isEmpty() || !isInside(root, canonical))
            return false;
    }
    return true;
}
} // namespace

bool resolvesInsideProject(const QString &projectRoot, const QString &path)
{
    return resolvesInside(QDir(projectRoot).absolutePath(), QFileInfo(projectRoot).canonicalFilePath(), path, nullptr);
}

bool resolvesInsideProject(const QString &projectRoot, const QString &canonicalRoot, const QString &path)
{
    return resolvesInside(QDir(projectRoot).absolutePath(), canonicalRoot, path, nullptr);
}

bool isConfinedForm(const QString &path)
{
    if (path.isEmpty() || path.toUtf8().size() > maxPathBytes || hasControlCharacter(path))
        return false;
    if (path.startsWith(u'/') || path.startsWith(u'~') || path.contains(u'\\') || QDir::isAbsolutePath(path))
        return false;
    // "file:", "http:", "C:" and the like name places outside, never a folder inside.
    static const QRegularExpression schemeOrDrive(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (schemeOrDrive.match(path).hasMatch())
        return false;
    for (const QStringView component : QStringView(path).split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u".."
            || component.toUtf8().size() > maxComponentBytes)
            return false;
    }
    return true;
}

std::optional<QString> confinedPath(const QString &projectRoot, const QString &relativePath)
{
    if (projectRoot.isEmpty() || !isConfinedForm(relativePath) || hasControlCharacter(projectRoot))
        return std::nullopt;
    if (!resolvesInsideProject(projectRoot, relativePath))
        return std::nullopt;
    return QDir(projectRoot).absolutePath() + u'/' + relativePath;
}

std::optional<QString> confinedExistingFile(const QString &projectRoot, const QString &relativePath)
{
    return confinedExistingFile(projectRoot, QFileInfo(projectRoot).canonicalFilePath(), relativePath);
}

std::optional<QString> confinedExistingFile(const QString &projectRoot, const QString &canonicalRoot,
                                            const QString &relativePath)
{
    if (projectRoot.isEmpty() || !isConfinedForm(relativePath) || hasControlCharacter(projectRoot))
        return std::nullopt;
    const QString absoluteRoot = QDir(projectRoot).absolutePath();
    struct stat last;
    last.st_mode = 0;
    if (!resolvesInside(absoluteRoot, canonicalRoot, relativePath, &last))
        return std::nullopt;
    const QString path = absoluteRoot + u'/' + relativePath;
    // The last part is a plain file or, behind a link, resolved inside.
    if (!S_ISREG(last.st_mode) && !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

Result<void, WriteError> writeConfinedFile(const QString &projectRoot, const QString &relativePath,
                                           const QByteArray &bytes, Replace replace, const WriteFaults *faults,
                                           const ExpectedTarget *expected)
{
    return writeThroughTemporary(projectRoot, relativePath, replace, faults, expected,
                                 [&](int fd, const QString &target, QString *error) {
        if (writeAll(fd, bytes.constData(), bytes.size(), target, faults))
            return true;
        *error = systemError(errno);
        return false;
    });
}

Result<void, WriteError> copyIntoConfinedFile(const QString &projectRoot, const QString &relativePath,
                                              const QString &sourcePath, Replace replace)
{
    QFile source(sourcePath);
    if (hasControlCharacter(sourcePath) || !QFileInfo(sourcePath).isFile() || !source.open(QIODevice::ReadOnly))
        return Unexpected(WriteError{source.errorString().isEmpty() ? QStringLiteral("The file can't be read.")
                                                                    : source.errorString()});
    return writeThroughTemporary(projectRoot, relativePath, replace, nullptr, nullptr,
                                 [&](int fd, const QString &target, QString *error) {
        char buffer[65536];
        for (;;) {
            const qint64 n = source.read(buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n < 0) {
                *error = source.errorString();
                return false;
            }
            if (!writeAll(fd, buffer, n, target, nullptr)) {
                *error = systemError(errno);
                return false;
            }
        }
    });
}

namespace {

QString randomName(QStringView kind)
{
    return QStringLiteral(".tamvel-") + kind.toString() + u'-' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

bool isRandomName(QStringView fileName, QStringView kind)
{
    constexpr qsizetype digits = 32;
    const qsizetype prefix = 8 + kind.size() + 1;
    if (fileName.size() != prefix + digits + 4 || !fileName.startsWith(u".tamvel-") || !fileName.endsWith(u".tmp")
        || fileName.sliced(8, kind.size()) != kind || fileName.at(prefix - 1) != u'-')
        return false;
    const QStringView hex = fileName.sliced(prefix, digits);
    return std::all_of(hex.begin(), hex.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

} // namespace

QString newTemporaryName()
{
    return randomName(u"write");
}

bool isTemporaryName(QStringView fileName)
{
    return isRandomName(fileName, u"write");
}

QString newChangeSetFileName()
{
    return randomName(u"set");
}

bool isChangeSetFileName(QStringView fileName)
{
    return isRandomName(fileName, u"set");
}

bool removeLeftoverTemporary(const QString &path)
{
    if (!isTemporaryName(QFileInfo(path).fileName()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const FileHandle file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    const int fd = file.fd();
    struct stat held {}, named {};
    // Under its lock, and only while the name is still that file.
    const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino
        && ::unlink(name.constData()) == 0;
    return removed;
}

bool holdsExpected(const QByteArray &nativePath, const ExpectedTarget &expected)
{
    const FileHandle file(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return !expected.bytes && errno == ENOENT;
    const int fd = file.fd();
    struct stat status {};
    if (!expected.bytes || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || qint64(status.st_size) != expected.bytes->size())
        return false;
    // Read whole, to one byte past what is expected: a write in place within
    // one tick of the clock leaves the size and the times as they were.
    QByteArray bytes(expected.bytes->size() + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got <= 0)
            break;
        filled += got;
    }
    return filled == expected.bytes->size() && QByteArrayView(bytes.constData(), filled) == *expected.bytes;
}

QString outsideProjectDescription()
{
    return QStringLiteral("The path is outside the project folder.");
}

} // namespace ProjectPathSafety
