/*
 * Places a finished export in the project folder without replacing files the exports didn't make.
 * place() takes a file already written under temporaryPath(), asks ownFile() whether the last
 * export under that name still stands, and then renames over it or looks for a free numbered name.
 * The placed file's stamp goes into a JSON record, which the next ownFile() compares with the
 * disk. The record is written last, from the file's state after the rename.
 */
#include "publish/ExportedFiles.h"

#include "platform/FileHandle.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectDiskState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExportedFiles {

namespace {

const QString recordPath = QStringLiteral(".tamvel/exports.json");
constexpr qint64 largestRecord = 64 * 1024;
constexpr int freeNamesTried = 1000;

// An absent, oversized or malformed record reads as empty, so ownFile() finds nothing and the next
// export looks for a free name.
QJsonObject readRecord(const QString &folder)
{
    const std::optional<QString> path = ProjectPathSafety::confinedExistingFile(folder, recordPath);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestRecord)
        return {};
    return QJsonDocument::fromJson(file.read(largestRecord)).object();
}

// Strings keep the numbers exact: a double holds whole numbers exactly only up to 2^53, about
// 9e15, while a present-day time in nanoseconds since 1970 is about 1.7e18.
QJsonObject stampObject(const QString &name, const DiskStamp &stamp)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("size"), QString::number(stamp.size)},
            {QStringLiteral("modified"), QString::number(stamp.modifiedNs)},
            {QStringLiteral("changed"), QString::number(stamp.changedNs)},
            {QStringLiteral("inode"), QString::number(stamp.inode)},
            {QStringLiteral("device"), QString::number(stamp.device)}};
}

std::optional<std::pair<QString, DiskStamp>> recorded(const QJsonObject &record, const QString &wanted)
{
    const QJsonObject entry = record.value(wanted).toObject();
    const QString name = entry.value(QStringLiteral("name")).toString();
    // Only a plain name in the folder itself.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return std::nullopt;
    DiskStamp stamp;
    // One missing or unparsable number clears this for good, so a half-readable stamp counts as no
    // record at all.
    bool ok = true;
    const auto number = [&](const char *key) {
        bool parsed = false;
        const qint64 value = entry.value(QLatin1String(key)).toString().toLongLong(&parsed);
        ok = ok && parsed;
        return value;
    };
    stamp.size = number("size");
    stamp.modifiedNs = number("modified");
    stamp.changedNs = number("changed");
    stamp.inode = quint64(number("inode"));
    stamp.device = quint64(number("device"));
    if (!ok)
        return std::nullopt;
    return std::pair{name, stamp};
}

// "<base> <n>.<ext>": the n-th name tried for `wanted`.
QString numberedName(const QString &wanted, int n)
{
    if (n <= 1)
        return wanted;
    // The number goes before the last dot: "site.zip" with 2 gives "site 2.zip", and "a.tar.gz"
    // gives "a.tar 2.gz". With no dot, or only a leading one, it goes at the end: ".notes" gives
    // ".notes 2".
    const qsizetype dot = wanted.lastIndexOf(u'.');
    if (dot <= 0)
        return wanted + QStringLiteral(" %1").arg(n);
    return wanted.left(dot) + QStringLiteral(" %1").arg(n) + wanted.mid(dot);
}

// Renames only onto a free name: a file that appears there first stays.
int renameIntoFreeName(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors mean the flag or the call isn't supported here. Others, EEXIST among them,
    // go back for place() to judge.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name is made only where none is.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

QString failureSentence(const QString &name, int error)
{
    return QStringLiteral("Couldn't put “%1” in the project folder: %2.").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

std::optional<QString> ownFile(const QString &folder, const QString &wanted)
{
    const auto own = recorded(readRecord(folder), wanted);
    if (!own)
        return std::nullopt;
    // The whole stamp has to match, so a file edited or replaced since the export no longer counts
    // as its own.
    if (diskStampOf(QDir(folder).filePath(own->first)) != own->second)
        return std::nullopt;
    return own->first;
}

QString temporaryPath(const QString &folder)
{
    return QDir(folder).filePath(ProjectPathSafety::newTemporaryName());
}

Result<Placed, QString> place(const QString &folder, const QString &wanted, const QString &temporary)
{
    const QByteArray from = QFile::encodeName(temporary);
    const auto dropTemporary = [&] { ::unlink(from.constData()); };
    // Held open across the rename: the stamp recorded is the placed file's own.
    FileHandle made(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.isOpen()) {
        const int error = errno;
        dropTemporary();
        return Unexpected(failureSentence(wanted, error));
    }
    Placed placed;
    QString name;
    // The export's own last file is replaced, once it is looked at right before.
    if (const std::optional<QString> own = ownFile(folder, wanted)) {
        // The own file may carry a number itself: if "site 2.zip" was placed last, it is replaced
        // again, even when "site.zip" has become free since.
        const QByteArray to = QFile::encodeName(QDir(folder).filePath(*own));
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            dropTemporary();
            return Unexpected(failureSentence(*own, error));
        }
        name = *own;
    } else {
        // Tries "site.zip", "site 2.zip" and so on up to "site 1000.zip". Only EEXIST moves on to
        // the next number; another error ends the search.
        for (int n = 1; n <= freeNamesTried && name.isEmpty(); ++n) {
            const QString candidate = numberedName(wanted, n);
            const int error = renameIntoFreeName(from, QFile::encodeName(QDir(folder).filePath(candidate)));
            if (error == 0)
                name = candidate;
            else if (error != EEXIST) {
                dropTemporary();
                return Unexpected(failureSentence(candidate, error));
            }
        }
        if (name.isEmpty()) {
            dropTemporary();
            return Unexpected(failureSentence(wanted, EEXIST));
        }
    }
    // Said only while the person's file is there to be left.
    struct stat other {};
    // lstat doesn't follow links, so a dangling link under the wanted name counts as a file too.
    placed.besideOther = name != wanted && ::lstat(QFile::encodeName(QDir(folder).filePath(wanted)).constData(), &other) == 0;
    placed.path = QDir(folder).filePath(name);
    struct stat info {};
    // The stamp is read after the rename because renaming can alter a file's change time, and an
    // earlier stamp might then fail to match in ownFile().
    if (::fstat(made.fd(), &info) == 0) {
        // Starting from the stored record keeps the entries for other wanted names.
        QJsonObject record = readRecord(folder);
        record.insert(wanted, stampObject(name, diskStampFrom(info)));
        // Without a record the file is the person's next time, and gets a name beside it.
        (void)ProjectPathSafety::writeConfinedFile(folder, recordPath, QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
    return placed;
}

QString leftAsItIsSentence(const QString &wanted)
{
    return QStringLiteral("“%1” in the project folder isn't one Tamvel made, so it was left as it is.").arg(wanted);
}

} // namespace ExportedFiles
