#include "workspace/FileChangeSetJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FileChangeSetJournal {

namespace {

const QString suffix = QStringLiteral(".json");

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder's inode and birth time: a copy, or a new folder made where it
// was, has others. The device number is left out where the birth time is
// known, since a disk can get another one at the next start, which is when
// a crash is put right.
QString folderIdentity(const QString &folder)
{
    struct statx status {};
    if (folder.isEmpty()
        || ::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_INO | STATX_BTIME, &status) != 0)
        return {};
    if (status.stx_mask & STATX_BTIME)
        return QStringLiteral("%1:%2.%3").arg(status.stx_ino).arg(status.stx_btime.tv_sec).arg(status.stx_btime.tv_nsec);
    return QStringLiteral("%1.%2:%3").arg(status.stx_dev_major).arg(status.stx_dev_minor).arg(status.stx_ino);
}

QString journalsRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("change-sets"));
}

QString folderPath(const QString &projectRoot)
{
    const QString identity = folderIdentity(projectRoot);
    if (identity.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return journalsRoot() + u'/' + QString::fromLatin1(key);
}

// A folder only this user may enter; true when it is one (made now or before).
bool makePrivateFolder(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat status {};
        if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return true;
        *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    *error = systemError();
    return false;
}

QJsonObject contentsObject(const Contents &contents)
{
    return {{QStringLiteral("size"), contents.size}, {QStringLiteral("sha256"), QString::fromLatin1(contents.digest.toHex())}};
}

Contents contentsFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return {object.value(QStringLiteral("size")).toInteger(-1),
            QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1())};
}

QJsonObject journalObject(const Journal &journal)
{
    QJsonArray entries;
    for (const Entry &entry : journal.entries) {
        QJsonObject object{{QStringLiteral("path"), entry.path},
                           {QStringLiteral("existed"), entry.existed},
                           {QStringLiteral("staged"), entry.staged},
                           {QStringLiteral("after"), contentsObject(entry.after)}};
        if (entry.existed) {
            object.insert(QStringLiteral("backup"), entry.backup);
            object.insert(QStringLiteral("before"), contentsObject(entry.before));
        }
        entries.append(object);
    }
    return {{QStringLiteral("id"), journal.id},
            {QStringLiteral("folder"), journal.folder},
            {QStringLiteral("complete"), journal.complete},
            {QStringLiteral("entries"), entries}};
}

Journal journalFrom(const QJsonObject &object)
{
    Journal journal;
    journal.id = object.value(QStringLiteral("id")).toString();
    journal.folder = object.value(QStringLiteral("folder")).toString();
    journal.complete = object.value(QStringLiteral("complete")).toBool();
    for (const QJsonValue &value : object.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        journal.entries.append({entry.value(QStringLiteral("path")).toString(),
                                entry.value(QStringLiteral("existed")).toBool(),
                                entry.value(QStringLiteral("staged")).toString(),
                                entry.value(QStringLiteral("backup")).toString(),
                                contentsFrom(entry.value(QStringLiteral("before"))),
                                contentsFrom(entry.value(QStringLiteral("after")))});
    }
    return journal;
}

} // namespace

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

Contents contentsOf(const QByteArray &bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

std::optional<Contents> contentsAt(const QByteArray &nativePath, bool *other, struct stat *statusOut)
{
    *other = false;
    struct stat status {};
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP && ::lstat(nativePath.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(nativePath.constData(), target.data(), size_t(target.size()));
        if (length >= 0) {
            if (statusOut)
                *statusOut = status;
            target.truncate(qsizetype(length));
            return Contents{linkSize, QCryptographicHash::hash(target, QCryptographicHash::Sha256)};
        }
    }
    if (fd < 0) {
        *other = errno != ENOENT;
        return std::nullopt;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *other = true;
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            *other = true;
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
        size += got;
    }
    ::close(fd);
    if (statusOut)
        *statusOut = status;
    return Contents{size, hash.result()};
}

std::optional<QString> folderFor(const QString &projectRoot, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    const QString folder = folderPath(projectRoot);
    if (folder.isEmpty()) {
        why = QStringLiteral("the project folder can't be read");
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(journalsRoot()).absolutePath())) {
        why = QStringLiteral("Tamvel's data folder can't be made");
        return std::nullopt;
    }
    if (!makePrivateFolder(journalsRoot(), &why) || !makePrivateFolder(folder, &why))
        return std::nullopt;
    return folder;
}

std::optional<QString> existingFolderFor(const QString &projectRoot)
{
    const QString folder = folderPath(projectRoot);
    struct stat status {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return folder;
}

bool save(const QString &folder, const Journal &journal, bool durable, QString *error)
{
    const QString path = folder + u'/' + journal.id + suffix;
    const QByteArray written = QFile::encodeName(path + QStringLiteral(".new"));
    const int fd = ::open(written.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError();
        return false;
    }
    const bool filled = writeAll(fd, QJsonDocument(journalObject(journal)).toJson(QJsonDocument::Compact))
        && (!durable || ::fsync(fd) == 0);
    const int fillError = errno;
    if (::close(fd) != 0 || !filled) {
        *error = systemError(filled ? errno : fillError);
        ::unlink(written.constData());
        return false;
    }
    if (::rename(written.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = systemError();
        ::unlink(written.constData());
        return false;
    }
    return !durable || syncFolder(folder, error);
}

QList<Journal> load(const QString &folder)
{
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + suffix}, QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    QList<Journal> journals;
    for (const QFileInfo &info : std::as_const(files)) {
        QFile file(info.filePath());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        Journal journal = journalFrom(QJsonDocument::fromJson(bytes).object());
        // Named by its file, whatever it says: a damaged one is still removed by that name.
        journal.id = info.fileName().chopped(suffix.size());
        journals.append(journal);
    }
    return journals;
}

void remove(const QString &folder, const QString &id, bool durable)
{
    QFile::remove(folder + u'/' + id + suffix);
    if (durable)
        syncFolder(folder);
}

QByteArray text(const Journal &journal)
{
    return QJsonDocument(journalObject(journal)).toJson(QJsonDocument::Indented);
}

bool syncFolder(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced && error)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

} // namespace FileChangeSetJournal
