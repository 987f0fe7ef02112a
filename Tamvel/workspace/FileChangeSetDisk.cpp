#include "workspace/FileChangeSetDisk.h"

#include "platform/AppLog.h"
#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using FileChangeSetDisk::Target;

const QString journalFileName = QStringLiteral("journal.json");
const QString keptSuffix = QStringLiteral(".kept");
const QString stagedKey = QStringLiteral("staged");
const QString backupKey = QStringLiteral("backup");

QString commitsFolder(const QString &projectRoot)
{
    return QDir(projectRoot).filePath(QStringLiteral(".tamvel/commits"));
}

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString absolutePath(const QString &projectRoot, const QString &path)
{
    return QDir(projectRoot).absolutePath() + u'/' + path;
}

QString folderOf(const QString &projectRoot, const QString &path)
{
    return QFileInfo(absolutePath(projectRoot, path)).absolutePath();
}

// Where a folder is mounted: a rename never crosses from one mount to
// another, not even to a bind mount of the same file system, which has the
// same device.
struct MountPlace
{
    quint64 device = quint64(-1);
    quint64 mount = 0; // the system's id of the mount; 0 where it doesn't tell
    bool operator==(const MountPlace &) const = default;
};

MountPlace mountOf(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &info) == 0)
        return {quint64(makedev(info.stx_dev_major, info.stx_dev_minor)),
                (info.stx_mask & STATX_MNT_ID) ? quint64(info.stx_mnt_id) : 0};
    struct stat old {};
    return ::stat(path.constData(), &old) == 0 ? MountPlace{quint64(old.st_dev), 0} : MountPlace{};
}

// A copy (where no link can be made) is added to `copied`, to be synced with the staged files.
bool linkOrCopy(const QString &from, const QString &to, QStringList &copied, QString *error)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    QFile source(from);
    if (!source.copy(to)) {
        *error = source.errorString();
        return false;
    }
    copied.append(to);
    return true;
}

// Data only: the file's name reaches the disk with its folder's sync.
bool syncFileData(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (!synced)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool syncFolder(const QString &path, QString *error = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced && error)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool writeStagedFile(const QString &path, const QString &content, std::optional<QFile::Permissions> permissions,
                     QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // Set before the bytes: the data sync of a file that grew writes its inode, mode included.
    if (permissions)
        file.setPermissions(*permissions);
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    // Starts the writing out now, so the later sync finds most of it done.
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// Like QDir::mkpath, and adds each folder it made, outermost first, to `made`:
// a new folder lasts a crash only once its parent is synced. The system's
// error number goes to *error.
bool makeFolders(const QString &path, QStringList &made, int *error)
{
    *error = 0;
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        made.append(folder);
    }
    if (QFileInfo(path).isDir())
        return true;
    *error = ENOTDIR;
    return false;
}

// Syncs the parent of every folder made, each parent once.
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

bool writeJournal(const QString &stagingDir, const QList<Target> &targets, QString *error)
{
    QJsonArray entries;
    for (const Target &target : targets) {
        QJsonObject entry{{QStringLiteral("path"), target.path}, {QStringLiteral("existed"), target.existed}};
        // Beside its target a file is named in the journal, so a recovery finds it.
        if (target.beside) {
            entry.insert(stagedKey, QFileInfo(target.staged).fileName());
            if (target.existed)
                entry.insert(backupKey, QFileInfo(target.backup).fileName());
        }
        entries.append(entry);
    }
    const QString journal = QDir(stagingDir).filePath(journalFileName);
    const QString written = journal + QStringLiteral(".new");
    QFile file(written);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = systemError();
        return false;
    }
    file.close();
    if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(journal).constData()) != 0) {
        *error = systemError();
        return false;
    }
    // The journal counts only once its name is on disk, before any target is replaced.
    return syncFolder(stagingDir, error);
}

// Puts each target back as the backup says, newest first, and returns the
// indexes it could not put back. Failures are skipped so that every other
// file still gets its old bytes back.
QList<qsizetype> restoreTargets(const QString &projectRoot, const QList<Target> &targets, qsizetype replacedCount,
                                const QList<qsizetype> &skip = {})
{
    QList<qsizetype> unrestored = skip;
    for (qsizetype i = std::min(replacedCount, targets.size()) - 1; i >= 0; --i) {
        if (skip.contains(i))
            continue;
        const QString target = absolutePath(projectRoot, targets.at(i).path);
        if (targets.at(i).existed) {
            if (::rename(QFile::encodeName(targets.at(i).backup).constData(), QFile::encodeName(target).constData()) != 0)
                unrestored.append(i);
        } else if (!QFile::remove(target) && (QFileInfo::exists(target) || QFileInfo(target).isSymLink())) {
            unrestored.append(i);
        }
    }
    return unrestored;
}

// Removes the commit's folder and what it left beside its targets.
void removeStaging(const QString &stagingDir, const QList<Target> &targets)
{
    for (const Target &target : targets) {
        if (!target.beside)
            continue;
        QFile::remove(target.staged);
        if (!target.backup.isEmpty())
            QFile::remove(target.backup);
    }
    QDir(stagingDir).removeRecursively();
    // Only when empty: another commit may be staging beside this one.
    QDir().rmdir(QFileInfo(stagingDir).absolutePath());
}

// The backups of what could not be put back stay, out of the way of later
// recoveries; index -1 keeps them all.
void keepUnrestoredBackups(const QString &projectRoot, const QString &stagingDir, const QList<Target> &targets,
                           const QList<qsizetype> &unrestored)
{
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const Target &target = targets.at(i);
        if (target.beside)
            QFile::remove(target.staged);
        if (target.backup.isEmpty())
            continue;
        if (!unrestored.contains(i) && !unrestored.contains(-1)) {
            QFile::remove(target.backup);
            continue;
        }
        // A backup beside its target joins the others, across file systems by a copy.
        const QString kept = QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i));
        if (target.beside && !QFile::rename(target.backup, kept) && QFile::copy(target.backup, kept))
            QFile::remove(target.backup);
    }
    // The journal stays beside the backups to say which file each one was.
    for (const QString &staged : QDir(stagingDir).entryList({QStringLiteral("new-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(QDir(stagingDir).filePath(staged));
    const QString kept = stagingDir + keptSuffix;
    QDir().rename(stagingDir, kept);
    qCWarning(logProjectIO).noquote()
        << QStringLiteral("An interrupted file change set was rolled back only in part; the backups of the rest are kept in %1")
               .arg(QDir(projectRoot).relativeFilePath(kept));
}

ChangeSetError rollbackError(const QString &description)
{
    return {ChangeSetError::Kind::writeFailed,
            QStringLiteral("Tamvel couldn't commit the complete file change set, so every file was rolled back: ") + description};
}

ChangeSetError backupError(const QString &path, const QString &description)
{
    return {ChangeSetError::Kind::backupFailed, QStringLiteral("Tamvel couldn't prepare a safe rollback for ") + path
                                                    + QStringLiteral(", so no files were changed: ") + description};
}

// Why the commit's own folder could not be made, as the system said it.
QString commitsFolderProblem(int error)
{
    switch (error) {
    case EROFS: return QStringLiteral("the disk or folder is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("Tamvel isn't allowed to write in the project folder");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("the disk is full");
    case ENOTDIR:
    case EEXIST: return QStringLiteral("a file stands where the folder .tamvel/commits belongs");
    default: return QStringLiteral("the folder .tamvel/commits can't be made: ") + systemError(error);
    }
}

QString besideName(const QString &projectRoot, const QString &path, const QJsonObject &entry, const QString &key)
{
    const QString name = entry.value(key).toString();
    return ProjectPathSafety::isTemporaryName(name) ? folderOf(projectRoot, path) + u'/' + name : QString();
}

} // namespace

namespace FileChangeSetDisk {

std::optional<ChangeSetError> writeTargets(const QString &projectRoot, QList<Target> &targets,
                                           FileChangeSetSteps *steps)
{
    const auto reachStep = [steps](FileChangeSetSteps::Step step, int index = -1) {
        if (steps)
            steps->reached(step, index);
    };
    using Step = FileChangeSetSteps::Step;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString stagingDir = QDir(commitsFolder(projectRoot)).filePath(id);
    QStringList madeFolders;
    // Every file this commit writes, synced in one pass once all are written:
    // a sync right after each write would wait for a disk commit of its own.
    QStringList written;
    // Checked before anything is made: .tamvel may itself be a link that leads away.
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits/") + id))
        return backupError(targets.value(0).path, QStringLiteral("the folder .tamvel leads out of the project folder"));
    int folderError = 0;
    if (!makeFolders(stagingDir, madeFolders, &folderError))
        return backupError(targets.value(0).path, commitsFolderProblem(folderError));
    // A file under another mount (another file system, or a bind mount inside
    // the project) waits beside its target, where a rename can reach it.
    const MountPlace stagingMount = mountOf(stagingDir);
    QStringList besideFolders;
    const auto stageIn = [&](Target &target, const QString &folder, const QString &inCommit) {
        target.beside = mountOf(folder) != stagingMount;
        if (target.beside && !besideFolders.contains(folder))
            besideFolders.append(folder);
        return target.beside ? folder + u'/' + ProjectPathSafety::newTemporaryName() : QDir(stagingDir).filePath(inCommit);
    };

    for (qsizetype i = 0; i < targets.size(); ++i) {
        Target &target = targets[i];
        const QFileInfo info(absolutePath(projectRoot, target.path));
        target.existed = info.exists() || info.isSymLink();
        if (target.existed) {
            QString error;
            if (info.isDir()) {
                error = QStringLiteral("it is a folder");
            } else {
                target.backup = stageIn(target, info.absolutePath(), QStringLiteral("old-%1").arg(i));
                if (linkOrCopy(info.absoluteFilePath(), target.backup, written, &error)) {
                    reachStep(Step::backup, int(i));
                    continue;
                }
            }
            removeStaging(stagingDir, targets);
            return backupError(target.path, error);
        }
        reachStep(Step::backup, int(i));
    }

    auto failBeforeReplacing = [&](const QString &description) -> std::optional<ChangeSetError> {
        removeStaging(stagingDir, targets);
        return rollbackError(description);
    };
    QStringList targetFolders;
    for (const Target &target : std::as_const(targets)) {
        const QString parent = folderOf(projectRoot, target.path);
        if (!makeFolders(parent, madeFolders, &folderError))
            return failBeforeReplacing(QStringLiteral("couldn't create the folder for ") + target.path);
        // Checked again now that the folders exist: nothing may have been linked out since.
        if (!ProjectPathSafety::resolvesInsideProject(projectRoot, target.path))
            return failBeforeReplacing(target.path + QStringLiteral(" leads outside the project folder"));
        if (!targetFolders.contains(parent))
            targetFolders.append(parent);
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        Target &target = targets[i];
        const QString absolute = absolutePath(projectRoot, target.path);
        target.staged = stageIn(target, QFileInfo(absolute).absolutePath(), QStringLiteral("new-%1").arg(i));
        const std::optional<QFile::Permissions> permissions
            = target.existed ? std::optional(QFileInfo(absolute).permissions()) : std::nullopt;
        QString error;
        if (!writeStagedFile(target.staged, target.content, permissions, &error))
            return failBeforeReplacing(error);
        written.append(target.staged);
        reachStep(Step::stage, int(i));
    }

    // What the journal points at lasts a crash before the journal does: the
    // staged files, the copies, the backups' names and the new folders. Only
    // what this commit wrote is waited for.
    QString syncError;
    for (const QString &file : std::as_const(written)) {
        if (!syncFileData(file, &syncError))
            return failBeforeReplacing(syncError);
    }
    if (!syncFolder(stagingDir, &syncError) || !syncParentsOf(madeFolders, &syncError))
        return failBeforeReplacing(syncError);
    for (const QString &folder : std::as_const(besideFolders)) {
        if (!syncFolder(folder, &syncError))
            return failBeforeReplacing(syncError);
    }
    QString journalError;
    if (!writeJournal(stagingDir, targets, &journalError))
        return failBeforeReplacing(journalError);
    reachStep(Step::journal);

    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString target = absolutePath(projectRoot, targets.at(i).path);
        if (::rename(QFile::encodeName(targets.at(i).staged).constData(), QFile::encodeName(target).constData()) != 0) {
            const QString description = targets.at(i).path + QStringLiteral(": ") + systemError();
            const QList<qsizetype> unrestored = restoreTargets(projectRoot, targets, i);
            if (unrestored.isEmpty())
                removeStaging(stagingDir, targets);
            else
                keepUnrestoredBackups(projectRoot, stagingDir, targets, unrestored);
            return rollbackError(description);
        }
        reachStep(Step::replace, int(i));
    }
    reachStep(Step::replaced);

    // The new names must be on disk before the journal goes, or a crash would
    // keep neither the old files nor the new ones.
    for (const QString &folder : std::as_const(targetFolders))
        syncFolder(folder);
    // Removing the journal is the moment the change set counts as done.
    QFile::remove(QDir(stagingDir).filePath(journalFileName));
    syncFolder(stagingDir);
    removeStaging(stagingDir, targets);
    reachStep(Step::cleaned);
    return std::nullopt;
}

int recoverInterruptedSets(const QString &projectRoot)
{
    const QDir commits(commitsFolder(projectRoot));
    // Only our own folder inside the project is trusted; links are never followed.
    if (!commits.exists() || !ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits")))
        return 0;
    int found = 0;
    const QStringList folders = commits.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : folders) {
        const QString stagingDir = commits.filePath(name);
        if (QFileInfo(stagingDir).isSymLink() || name.endsWith(keptSuffix))
            continue;
        ++found;
        QFile journal(QDir(stagingDir).filePath(journalFileName));
        // Without a journal no target was replaced yet: dropping the staging is
        // enough (what waited beside a target goes with the folder's other
        // leftover temporary files).
        if (!journal.open(QIODevice::ReadOnly)) {
            removeStaging(stagingDir, {});
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(journal.readAll(), &parseError);
        journal.close();
        const QJsonValue entriesValue = document.object().value(QStringLiteral("entries"));
        QList<Target> targets;
        QList<qsizetype> invalid;
        if (parseError.error != QJsonParseError::NoError || !entriesValue.isArray()) {
            invalid.append(-1);
        } else {
            // Every entry is checked before any file is touched.
            const QJsonArray entries = entriesValue.toArray();
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const QJsonObject entry = entries.at(i).toObject();
                const QString path = entry.value(QStringLiteral("path")).toString();
                const bool safe = ProjectPathSafety::isWritableProjectPath(path)
                    && ProjectPathSafety::resolvesInsideProject(projectRoot, path);
                if (!safe)
                    invalid.append(i);
                Target target{path, {}, entry.value(QStringLiteral("existed")).toBool()};
                target.beside = safe && entry.contains(stagedKey);
                target.staged = target.beside ? besideName(projectRoot, path, entry, stagedKey)
                                              : QDir(stagingDir).filePath(QStringLiteral("new-%1").arg(i));
                if (target.existed)
                    target.backup = target.beside ? besideName(projectRoot, path, entry, backupKey)
                                                  : QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i));
                if (target.beside && (target.staged.isEmpty() || (target.existed && target.backup.isEmpty())))
                    invalid.append(i);
                targets.append(target);
            }
        }
        QList<qsizetype> skip = invalid;
        skip.removeAll(-1);
        const QList<qsizetype> unrestored = invalid.contains(-1)
            ? QList<qsizetype>{-1}
            : restoreTargets(projectRoot, targets, targets.size(), skip);
        if (unrestored.isEmpty()) {
            qCWarning(logProjectIO).noquote()
                << QStringLiteral("Rolled back an interrupted file change set of %1 file(s)").arg(targets.size());
            removeStaging(stagingDir, targets);
            continue;
        }
        keepUnrestoredBackups(projectRoot, stagingDir, targets, unrestored);
    }
    return found;
}

} // namespace FileChangeSetDisk
