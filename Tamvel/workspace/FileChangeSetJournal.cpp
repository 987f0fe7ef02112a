/*
 * Keeps the signed record of a change set on disk and holds the file steps that writing and
 * undoing a set rest on. A Journal becomes compact JSON; save puts a signature line above it and
 * gives it the set's id as its name, and load reads such files back, checks them and says how far
 * each set came. Staging and writing stand in that JSON, while done is a second signed file that
 * markDone leaves beside the record. For a durable save and a new key the bytes are synced before
 * the final name is given, and the folder after it. signingKey gives the key that save, markDone
 * and load take, and makeRecordFolder prepares the folder they work in.
 */
#include "workspace/FileChangeSetJournal.h"

#include "platform/FileHandle.h"
#include "platform/FileMetadata.h"
#include "platform/PrivateFiles.h"
#include "platform/ProjectPathSafety.h"
#include "platform/StagedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileChangeSetJournal {

namespace {

// load finds records by this ending, so neither a mark (.done) nor a half-made record
// (.change.new) is taken for one.
const QString suffix = QStringLiteral(".change");
const QString doneSuffix = QStringLiteral(".done");
constexpr qsizetype keySize = 32;

// HMAC-SHA-256 as 64 hex digits. Hex holds no newline, which lets load split a record at its first
// one.
QByteArray signatureOf(const QByteArray &key, const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex();
}

QJsonObject contentsObject(const Contents &contents)
{
    return {{QStringLiteral("size"), contents.size}, {QStringLiteral("sha256"), QString::fromLatin1(contents.digest.toHex())}};
}

Contents contentsFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // A missing size becomes -1 and a missing digest stays empty, which equals a default Contents.
    // An entry for a file that didn't exist, saved without "before", therefore reads back as it
    // was.
    return {object.value(QStringLiteral("size")).toInteger(-1),
            QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1())};
}

// Done has no name of its own here and would be saved as "writing"; only the mark beside the
// record tells the two apart.
QString phaseName(Phase phase)
{
    return phase == Phase::staging ? QStringLiteral("staging") : QStringLiteral("writing");
}

// The word "done" is signed along with the id, so a mark counts for one set only, and the
// signature of a record's JSON can't serve as a mark.
QByteArray doneMarkOf(const QByteArray &key, const QString &id)
{
    return signatureOf(key, "done " + id.toUtf8());
}

QJsonObject journalObject(const Journal &journal)
{
    QJsonArray entries;
    for (const Entry &entry : journal.entries) {
        QJsonObject object{{QStringLiteral("path"), entry.path},
                           {QStringLiteral("existed"), entry.existed},
                           {QStringLiteral("staged"), entry.staged},
                           {QStringLiteral("after"), contentsObject(entry.after)}};
        // The backup name and the old contents are written only for a file that existed, so a new
        // file's entry carries neither key.
        if (entry.existed) {
            object.insert(QStringLiteral("backup"), entry.backup);
            object.insert(QStringLiteral("before"), contentsObject(entry.before));
        }
        entries.append(object);
    }
    return {{QStringLiteral("id"), journal.id}, {QStringLiteral("phase"), phaseName(journal.phase)}, {QStringLiteral("entries"), entries}};
}

Journal journalFrom(const QJsonObject &object)
{
    Journal journal;
    journal.id = object.value(QStringLiteral("id")).toString();
    // Anything but "writing" reads as staging, the phase in which nothing was replaced. A body
    // that isn't JSON arrives as an empty object and gives an empty id, staging and no entries.
    journal.phase = object.value(QStringLiteral("phase")).toString() == phaseName(Phase::writing) ? Phase::writing
                                                                                                   : Phase::staging;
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

// Why Tamvel's own data folder can't take the key, said as that folder's
// trouble: the project's disk may have room to spare.
QString dataFolderProblem(const QString &folder, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk that holds Tamvel's data folder (%1) is full").arg(folder);
    return QStringLiteral("Tamvel's data folder (%1) can't be written: %2").arg(folder, systemError(error));
}

// The key at the path, when it is one.
std::optional<QByteArray> readKey(const QByteArray &path, int *error)
{
    FileHandle file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen()) {
        *error = errno;
        return std::nullopt;
    }
    // One byte more than a key, so a longer file shows itself: 33 bytes read isn't 32, and the
    // file is refused instead of being cut to its first 32.
    QByteArray key(keySize + 1, Qt::Uninitialized);
    struct stat status {};
    const qint64 got = ::fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode) ? file.read(key.data(), key.size()) : -1;
    *error = got < 0 ? (errno != 0 ? errno : EINVAL) : 0;
    file.close();
    if (got != keySize) {
        // The read went well but the length is wrong. EINVAL is what signingKey takes to mean that
        // something other than a key stands there.
        if (*error == 0)
            *error = EINVAL;
        return std::nullopt;
    }
    key.truncate(keySize);
    return key;
}

} // namespace

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString folderProblem(int error)
{
    // A used-up quota (EDQUOT) is told as a full disk, and an error without a sentence of its own
    // gets the system's text.
    switch (error) {
    case EROFS: return QStringLiteral("the disk or folder is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("Tamvel isn't allowed to write in the project folder");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("the disk is full");
    default: return systemError(error);
    }
}

QString absolutePath(const QString &projectRoot, const QString &path)
{
    return QDir(projectRoot).absolutePath() + u'/' + path;
}

// With the project at /p, the path src/a.txt and the name x, this gives /p/src/x in the file
// system's encoding.
QByteArray nativeBeside(const QString &projectRoot, const QString &path, const QString &name)
{
    return QFile::encodeName(QFileInfo(absolutePath(projectRoot, path)).absolutePath() + u'/' + name);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeWhole(fd, bytes.constData(), bytes.size());
}

// Gives the same form as contentsAt does for a regular file, so planned bytes and bytes on disk
// compare with ==.
Contents contentsOf(const QByteArray &bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

std::optional<Contents> contentsAt(const QByteArray &nativePath, bool *other, struct stat *statusOut)
{
    *other = false;
    struct stat status {};
    // O_NOFOLLOW makes a link at the path fail with ELOOP instead of opening its target, and
    // O_NONBLOCK keeps a named pipe without a writer from holding up the open.
    FileHandle file(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.fd();
    // ELOOP can also come from too many links among the folders above, so lstat has to confirm
    // that the path itself is a link.
    if (fd < 0 && errno == ELOOP && ::lstat(nativePath.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(nativePath.constData(), target.data(), size_t(target.size()));
        if (length >= 0) {
            if (statusOut)
                *statusOut = status;
            // readlink gives a length and no closing zero, so the buffer is cut to it before
            // hashing. The size -2 keeps a link from ever equalling a regular file that holds the
            // same text.
            target.truncate(qsizetype(length));
            return Contents{linkSize, QCryptographicHash::hash(target, QCryptographicHash::Sha256)};
        }
    }
    if (fd < 0) {
        *other = errno != ENOENT;
        return std::nullopt;
    }
    // The status is taken before the first read, so that unchangedSince, given it later, can
    // notice a write that came while the file was being read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *other = true;
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    char buffer[65536];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0) {
            *other = true;
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
        // The size is counted from the bytes hashed and not taken from the status, so size and
        // digest speak of the same bytes even if the file grows meanwhile.
        size += got;
    }
    file.close();
    if (statusOut)
        *statusOut = status;
    return Contents{size, hash.result()};
}

int copyPrivately(const QByteArray &from, const QByteArray &to)
{
    QFile source(QFile::decodeName(from));
    const std::optional<FileMetadata::Kept> kept = FileMetadata::of(from);
    // O_EXCL refuses a name already in use, and that failure returns before the unlink below, so a
    // file standing there is left alone. Mode 0600 keeps the copy private while it fills.
    FileHandle file(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen())
        return errno;
    const int fd = file.fd();
    int error = source.open(QIODevice::ReadOnly) ? 0 : EACCES;
    while (error == 0) {
        const QByteArray piece = source.read(1 << 20);
        if (piece.isEmpty())
            break;
        if (!writeAll(fd, piece))
            error = errno;
    }
    // The owner, mode and the rest go on last, once the bytes are in. When the original's couldn't
    // be had, the copy stays at 0600.
    if (error == 0 && kept)
        FileMetadata::applyTo(fd, *kept);
    // Some file systems report a failed write only on close, so its error counts too, unless an
    // earlier one is already held.
    if (const int closed = file.close(); closed != 0 && error == 0)
        error = closed;
    // From here on the file at `to` is the one made above, so a partial copy can be removed.
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

bool makeFolders(const QString &path, QStringList &made, int *error, mode_t mode)
{
    *error = 0;
    QStringList missing;
    // Climbs until something exists. With /p there and /p/a/b/c wanted, it collects /p/a, /p/a/b
    // and /p/a/b/c, outermost first, the order mkdir needs. A link to nowhere counts as missing
    // for exists(), so isSymLink stops the climb there.
    for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST means someone else made it since the look above. It is added to `made` as well,
        // so its parent gets synced too. After a failure `made` still lists the folders before it.
        if (::mkdir(QFile::encodeName(folder).constData(), mode) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        made.append(folder);
    }
    // EEXIST may also have been a file at that name, so the end result is checked and not assumed.
    if (QFileInfo(path).isDir())
        return true;
    *error = ENOTDIR;
    return false;
}

// For /p/a and /p/a/b this syncs /p and then /p/a. The innermost folder isn't synced itself, since
// nothing was put in it here.
bool syncParentsOf(const QStringList &made, QString *error)
{
    QStringList parents;
    for (const QString &folder : made) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!parents.contains(parent))
            parents.append(parent);
    }
    for (const QString &parent : std::as_const(parents)) {
        if (!syncFolder(parent, error))
            return false;
    }
    return true;
}

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Uses lstat, so a link put in the file's place counts as a change. The change time also catches a
// write whose modification time was set back, but it moves as well when the mode changes or a hard
// link is added, so take `seen` after such steps.
bool unchangedSince(const QByteArray &path, const struct stat &seen)
{
    struct stat now {};
    return ::lstat(path.constData(), &now) == 0 && sameFile(now, seen) && now.st_size == seen.st_size
        && now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec
        && now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == seen.st_ctim.tv_nsec;
}

QString recordFolder(const QString &projectRoot)
{
    return QDir(projectRoot).absolutePath() + QStringLiteral("/.tamvel/commits");
}

bool makeRecordFolder(const QString &projectRoot, QString *error)
{
    const QString appFolder = QDir(projectRoot).absolutePath() + QStringLiteral("/.tamvel");
    const QString folder = recordFolder(projectRoot);
    // Noted before anything is made, since afterwards a new folder looks like an old one. Only new
    // names need their parents synced.
    QStringList made;
    for (const QString &path : {appFolder, folder}) {
        if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
            made << path;
    }
    // The app's folder shared as the project is, never through a link that leads out.
    const PrivateFiles::Sharing sharing = PrivateFiles::projectSharing(projectRoot);
    // Both this check and the one for links come before the making, so that no folder is created
    // through a link.
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits"))) {
        *error = QStringLiteral("the project's .tamvel folder leads outside the project");
        return false;
    }
    for (const QString &path : {appFolder, folder}) {
        if (QFileInfo(path).isSymLink()) {
            *error = QStringLiteral("the project's %1 folder is a link, and Tamvel keeps its records of changes only in a folder of its own")
                         .arg(QDir(projectRoot).relativeFilePath(path));
            return false;
        }
    }
    // Cleared so that a helper failing without a system error isn't blamed on an old one; ENOTDIR
    // stands in then.
    errno = 0;
    // The folder is looked at again after the making, because a link or a file may have taken its
    // name since the checks above.
    if (!PrivateFiles::makeProjectAppFolder(projectRoot) || !PrivateFiles::makeFolder(folder, sharing)
        || QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir()) {
        *error = folderProblem(errno != 0 ? errno : ENOTDIR);
        return false;
    }
    return made.isEmpty() || syncParentsOf(made, error);
}

QString signingKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/change-set-key");
}

Result<QByteArray, QString> signingKey(bool make)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QByteArray path = QFile::encodeName(signingKeyPath());
    int readError = 0;
    if (std::optional<QByteArray> key = readKey(path, &readError))
        return *std::move(key);
    // A file there that isn't a key (the key is made whole before it takes
    // the name) confirms nothing and would refuse every change set for good:
    // it is set aside, kept, and a new key made.
    struct stat standing {};
    // Only a regular file of the wrong length is moved away, and only when a key may be made. A
    // link, a file that can't be opened or any 32-byte file stays where it is.
    if (make && readError == EINVAL && ::lstat(path.constData(), &standing) == 0 && S_ISREG(standing.st_mode)
        && standing.st_size != keySize) {
        const QByteArray aside = path + ".damaged-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        if (::rename(path.constData(), aside.constData()) == 0)
            readError = ENOENT;
        else
            readError = errno;
    }
    // Past this point the key is known to be absent and may be made. Any other trouble is
    // reported, because a new key would leave records signed with the old one unconfirmed.
    if (readError != ENOENT || !make) {
        return Unexpected(QStringLiteral("Tamvel's key for its records of changes (%1) can't be read: %2")
                              .arg(QFile::decodeName(path), readError == EINVAL ? QStringLiteral("it isn't a key Tamvel made")
                                                                                : systemError(readError)));
    }
    errno = 0;
    if (!QDir().mkpath(folder) || !PrivateFiles::makeFolder(folder)) {
        return Unexpected(dataFolderProblem(folder, errno != 0 ? errno : EACCES));
    }
    // Made whole under a name of its own and then linked into place: two
    // Tamvels starting at once end up with the same key.
    QByteArray key(keySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    const QByteArray made = path + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    FileHandle file(::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The key's bytes are synced before the link gives them the real name, so that name can't
    // outlast a crash with an empty file behind it.
    bool written = file.isOpen() && writeAll(file.fd(), key) && ::fsync(file.fd()) == 0;
    int writeError = written ? 0 : errno;
    if (const int closed = file.close(); closed != 0 && written) {
        written = false;
        writeError = closed;
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so a key another process put
    // there first is not overwritten.
    const bool linked = written && ::link(made.constData(), path.constData()) == 0;
    if (written && !linked)
        writeError = errno;
    ::unlink(made.constData());
    if (linked) {
        syncFolder(folder);
        return key;
    }
    // Another process linked its key first. Its key is read and returned and the one made here is
    // dropped, so both sign alike.
    if (writeError == EEXIST) {
        if (std::optional<QByteArray> theirs = readKey(path, &readError))
            return *std::move(theirs);
        writeError = readError;
    }
    return Unexpected(dataFolderProblem(folder, writeError));
}

bool save(const QString &folder, const Journal &journal, const QByteArray &key, bool durable, QString *error)
{
    const QString path = folder + u'/' + journal.id + suffix;
    const QByteArray written = QFile::encodeName(path + QStringLiteral(".new"));
    // The folder is <project>/.tamvel/commits, so going up twice gives the project whose sharing
    // decides the mode.
    const bool shared = PrivateFiles::projectSharing(QFileInfo(QFileInfo(folder).absolutePath()).absolutePath())
        == PrivateFiles::Sharing::group;
    Result<StagedFile, int> made = StagedFile::create(written, 0600, StagedFile::Name::leftover);
    if (!made) {
        *error = folderProblem(made.error());
        return false;
    }
    StagedFile &file = *made;
    // create asked for 0600; in a project shared with a group, its members get to read and write
    // the record too.
    if (shared)
        ::fchmod(file.fd(), 0660);
    const QByteArray body = QJsonDocument(journalObject(journal)).toJson(QJsonDocument::Compact);
    // The signature covers these exact bytes, so load checks the body as read and never a JSON
    // text built anew, whose layout could differ.
    const bool filled = file.write(signatureOf(key, body) + '\n' + body) && (!durable || file.sync() == 0);
    // Kept before close, which may set errno itself.
    const int fillError = errno;
    if (const int closed = file.close(); closed != 0 || !filled) {
        *error = folderProblem(filled ? closed : fillError);
        file.rollback();
        return false;
    }
    if (const int renamed = file.commit(QFile::encodeName(path), true); renamed != 0) {
        *error = folderProblem(renamed);
        file.rollback();
        return false;
    }
    // When only this sync fails, false is returned though the record already stands under its
    // name.
    return !durable || syncFolder(folder, error);
}

bool markDone(const QString &folder, const QString &id, const QByteArray &key, QString *error)
{
    const QByteArray path = QFile::encodeName(folder + u'/' + id + doneSuffix);
    FileHandle file(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen()) {
        *error = folderProblem(errno);
        return false;
    }
    // A crash midway leaves a mark that doesn't match the signature, and load then still gives a
    // confirmed set the phase its record holds.
    const bool written = writeAll(file.fd(), doneMarkOf(key, id)) && ::fsync(file.fd()) == 0;
    const int writeError = errno;
    if (const int closed = file.close(); closed != 0 || !written) {
        *error = folderProblem(written ? closed : writeError);
        ::unlink(path.constData());
        return false;
    }
    return syncFolder(folder, error);
}

QList<Found> load(const QString &folder, const std::optional<QByteArray> &key)
{
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + suffix}, QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    QList<Found> found;
    for (const QFileInfo &info : std::as_const(files)) {
        // The filter lets links to files through, and a record is only taken from a file that
        // really lies in this folder.
        if (info.isSymLink())
            continue;
        QFile file(info.filePath());
        // Reads at most 16 MiB. A longer record is cut off, so its signature no longer fits and it
        // comes back unconfirmed, as does one that can't be opened.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(16 << 20) : QByteArray();
        const qsizetype lineEnd = bytes.indexOf('\n');
        const QByteArray signature = lineEnd > 0 ? bytes.first(lineEnd) : QByteArray();
        const QByteArray body = lineEnd > 0 ? bytes.sliced(lineEnd + 1) : QByteArray();
        Found one;
        // Parsed before the check and handed back even when unconfirmed, so callers must look at
        // `confirmed` before acting on the entries.
        one.journal = journalFrom(QJsonDocument::fromJson(body).object());
        const QString id = info.fileName().chopped(suffix.size());
        // Signed with this user's key, and for this name: a record can't stand in for another.
        one.confirmed = key && !signature.isEmpty() && signature == signatureOf(*key, body) && one.journal.id == id;
        one.anotherUsers = info.ownerId() != ::geteuid();
        one.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        // A mark acts only when signed too; one that can't be checked (another
        // user's, which this one may not even read) still says not to tell of the set.
        QFile mark(folder + u'/' + id + doneSuffix);
        // A mark is 64 digits long. Reading up to 128 lets a file with more behind them fail the
        // comparison.
        if (one.confirmed ? mark.open(QIODevice::ReadOnly) && mark.read(128) == doneMarkOf(*key, id)
                          : QFileInfo(mark).isFile() || QFileInfo(mark).isSymLink())
            one.journal.phase = Phase::done;
        // Named by its file, whatever it says: a damaged one is still removed by that name.
        one.journal.id = id;
        found.append(one);
    }
    return found;
}

bool remove(const QString &folder, const QString &id, bool durable)
{
    // The record goes before its mark. The other way round, a crash in between would leave a
    // finished set looking interrupted in its writing, whereas a mark alone is passed over by
    // load.
    const bool removed = QFile::remove(folder + u'/' + id + suffix);
    QFile::remove(folder + u'/' + id + doneSuffix);
    if (removed && durable)
        syncFolder(folder);
    return removed;
}

// Indented and without a signature line, so it is for reading and load wouldn't confirm it.
QByteArray text(const Journal &journal)
{
    return QJsonDocument(journalObject(journal)).toJson(QJsonDocument::Indented);
}

bool syncFolder(const QString &path, QString *error)
{
    // Opening for reading is enough to sync a folder, and O_DIRECTORY refuses anything else at the
    // path.
    const FileHandle folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool synced = folder.isOpen() && ::fsync(folder.fd()) == 0;
    if (!synced && error)
        *error = systemError(errno);
    return synced;
}

} // namespace FileChangeSetJournal
