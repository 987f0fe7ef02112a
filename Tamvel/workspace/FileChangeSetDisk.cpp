#include "workspace/FileChangeSetDisk.h"

#include "platform/AppLog.h"
#include "platform/FileMetadata.h"
#include "workspace/FileChangeSetJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileChangeSetDisk::Target;
using FileChangeSetJournal::Contents;
using FileChangeSetJournal::Entry;
using FileChangeSetJournal::Journal;
using ProjectPathSafety::WriteFaults;
using ProjectPathSafety::WriteStep;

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

QByteArray nativeBeside(const QString &projectRoot, const QString &path, const QString &name)
{
    return QFile::encodeName(folderOf(projectRoot, path) + u'/' + name);
}

// The stand-in's error for a step, set as errno; 0 when the step may run.
int injectedFault(const WriteFaults *faults, WriteStep step, const QString &target)
{
    const int error = faults ? faults->faultAt(step, target) : 0;
    if (error != 0)
        errno = error;
    return error;
}

// Why the project folder can't take a file, as the person is told it.
QString folderProblem(int error)
{
    switch (error) {
    case EROFS: return QStringLiteral("the disk or folder is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("Tamvel isn't allowed to write in the project folder");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("the disk is full");
    default: return systemError(error);
    }
}

// A private copy where no link can be made (a file system without hard
// links), with the original's owner, mode, ACL and attributes once filled.
// The system's error number on failure, else 0.
int copyPrivately(const QByteArray &from, const QByteArray &to)
{
    QFile source(QFile::decodeName(from));
    const std::optional<FileMetadata::Kept> kept = FileMetadata::of(from);
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = source.open(QIODevice::ReadOnly) ? 0 : EACCES;
    while (error == 0) {
        const QByteArray piece = source.read(1 << 20);
        if (piece.isEmpty())
            break;
        if (!FileChangeSetJournal::writeAll(fd, piece))
            error = errno;
    }
    if (error == 0 && kept)
        FileMetadata::applyTo(fd, *kept);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

// Data only: the file's name reaches the disk with its folder's sync.
bool syncFileData(const QByteArray &path, QString *error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (!synced)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// Like QDir::mkpath, and adds each folder it made, outermost first, to `made`:
// a new folder lasts a crash only once its parent is synced. The system's
// error number goes to *error.
bool makeFolders(const QString &path, QStringList &made, int *error, mode_t mode = 0777)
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
        if (::mkdir(QFile::encodeName(folder).constData(), mode) != 0 && errno != EEXIST) {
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
        if (!FileChangeSetJournal::syncFolder(parent, error))
            return false;
    }
    return true;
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

// A target another program changed while the set was being written.
ChangeSetError changedMeanwhile(const QString &path, bool existed, bool present)
{
    const QString what = !existed ? QStringLiteral(" was created on disk by another program while Tamvel was writing this change set, so it did not write over it.")
        : !present                ? QStringLiteral(" was deleted or renamed on disk by another program, so Tamvel did not apply this change set.")
                                  : QStringLiteral(" was changed on disk by another program, so Tamvel did not apply this change set over it.");
    return {ChangeSetError::Kind::staleFile, path + what};
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Still the very file that was read a moment ago: the same inode, unchanged since.
bool unchangedSince(const QByteArray &path, const struct stat &seen)
{
    struct stat now {};
    return ::lstat(path.constData(), &now) == 0 && sameFile(now, seen) && now.st_size == seen.st_size
        && now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec
        && now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == seen.st_ctim.tv_nsec;
}

bool entryIsValid(const QString &projectRoot, const Entry &entry)
{
    return ProjectPathSafety::isWritableProjectPath(entry.path)
        && ProjectPathSafety::resolvesInsideProject(projectRoot, entry.path)
        && ProjectPathSafety::isTemporaryName(entry.staged)
        && (!entry.existed || ProjectPathSafety::isTemporaryName(entry.backup));
}

// Moves a backup the person may still want out of the way of the project:
// into .tamvel/commits/<id>.kept, under the file's own path. Its project
// path, or none when it could not be kept.
std::optional<QString> keepBackup(const QString &projectRoot, const Journal &journal, const Entry &entry)
{
    const QString keptRoot = QStringLiteral(".tamvel/commits/") + journal.id + QStringLiteral(".kept");
    const QString kept = keptRoot + u'/' + entry.path;
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, kept))
        return std::nullopt;
    QStringList made;
    int error = 0;
    if (!makeFolders(QFileInfo(absolutePath(projectRoot, kept)).absolutePath(), made, &error, 0700))
        return std::nullopt;
    const QByteArray from = nativeBeside(projectRoot, entry.path, entry.backup);
    const QByteArray to = QFile::encodeName(absolutePath(projectRoot, kept));
    const bool moved = ::rename(from.constData(), to.constData()) == 0
        || (errno == EXDEV && copyPrivately(from, to) == 0 && ::unlink(from.constData()) == 0);
    if (!moved)
        return std::nullopt;
    // Beside them, the record says which file each one was and what the change was.
    QFile record(absolutePath(projectRoot, keptRoot) + QStringLiteral("/journal.json"));
    if (!record.exists() && record.open(QIODevice::WriteOnly))
        record.write(FileChangeSetJournal::text(journal));
    return keptRoot;
}

// Puts right the files of one journal: each goes back to what it held before
// the set only while it holds exactly what the set put there; anything else
// is the person's and stays. Used after a crash and when a swap fails.
ChangeSetRecovery putRight(const QString &projectRoot, const Journal &journal)
{
    ChangeSetRecovery recovery;
    recovery.sets = 1;
    for (const Entry &entry : journal.entries) {
        if (!entryIsValid(projectRoot, entry)) {
            // The names beside it can't be trusted to be the set's: nothing is touched.
            if (journal.complete)
                recovery.notPutBack << entry.path;
            continue;
        }
        const QByteArray target = QFile::encodeName(absolutePath(projectRoot, entry.path));
        const QByteArray staged = nativeBeside(projectRoot, entry.path, entry.staged);
        const QByteArray backup = entry.existed ? nativeBeside(projectRoot, entry.path, entry.backup) : QByteArray();
        // Unless the journal is complete, no file was replaced yet: only the set's own names go.
        if (!journal.complete) {
            ::unlink(staged.constData());
            if (entry.existed)
                ::unlink(backup.constData());
            continue;
        }
        bool other = false;
        struct stat seen {};
        const std::optional<Contents> now = FileChangeSetJournal::contentsAt(target, &other, &seen);
        bool keep = false; // the backup holds a version the person may want
        if (entry.existed && now && *now == entry.before) {
            // Never replaced (or the same text): nothing to do.
        } else if (now && *now == entry.after) {
            bool backupOther = false;
            struct stat backupSeen {};
            const std::optional<Contents> old
                = entry.existed ? FileChangeSetJournal::contentsAt(backup, &backupOther, &backupSeen) : std::nullopt;
            const bool restorable = !entry.existed || (old && *old == entry.before);
            const bool done = restorable && unchangedSince(target, seen)
                && (entry.existed ? ::rename(backup.constData(), target.constData()) == 0
                                  : ::unlink(target.constData()) == 0);
            if (done) {
                (entry.existed ? recovery.putBack : recovery.removed) << entry.path;
            } else {
                recovery.notPutBack << entry.path;
                keep = entry.existed;
            }
        } else if (now || other || entry.existed) {
            // Written, replaced or removed since: the person's, or another program's.
            recovery.left << entry.path;
            keep = entry.existed;
        }
        if (entry.existed) {
            bool backupOther = false;
            struct stat backupSeen {};
            const std::optional<Contents> old = FileChangeSetJournal::contentsAt(backup, &backupOther, &backupSeen);
            // A backup that is the target itself (a write in place) is no other version.
            const bool another = old && *old == entry.before && !(now && sameFile(seen, backupSeen));
            std::optional<QString> keptIn;
            if (keep && another)
                keptIn = keepBackup(projectRoot, journal, entry);
            if (keptIn) {
                if (!recovery.keptFolders.contains(*keptIn))
                    recovery.keptFolders << *keptIn;
            } else if (old || backupOther) {
                ::unlink(backup.constData());
            }
        }
        ::unlink(staged.constData());
    }
    return recovery;
}

// Removes what a set that replaced nothing made beside its targets, and its journal.
void dropStaging(const QString &projectRoot, const QString &journals, const Journal &journal)
{
    for (const Entry &entry : journal.entries) {
        ::unlink(nativeBeside(projectRoot, entry.path, entry.staged).constData());
        if (entry.existed)
            ::unlink(nativeBeside(projectRoot, entry.path, entry.backup).constData());
    }
    FileChangeSetJournal::remove(journals, journal.id, false);
}

} // namespace

void ChangeSetRecovery::add(const ChangeSetRecovery &other)
{
    sets += other.sets;
    putBack << other.putBack;
    removed << other.removed;
    left << other.left;
    notPutBack << other.notPutBack;
    for (const QString &folder : other.keptFolders) {
        if (!keptFolders.contains(folder))
            keptFolders << folder;
    }
}

namespace FileChangeSetDisk {

ChangeSetErrors writeTargets(const QString &projectRoot, const QList<Target> &targets, FileChangeSetSteps *steps,
                             const WriteFaults *faults)
{
    const auto reachStep = [steps](FileChangeSetSteps::Step step, int index = -1) {
        if (steps)
            steps->reached(step, index);
    };
    using Step = FileChangeSetSteps::Step;
    QString why;
    const std::optional<QString> journals = FileChangeSetJournal::folderFor(projectRoot, &why);
    if (!journals)
        return {backupError(targets.value(0).path, QStringLiteral("the record of the change can't be kept: ") + why)};

    // The names come first, so that whatever a crash leaves beside the
    // targets is known and goes at the next open.
    Journal journal{QUuid::createUuid().toString(QUuid::WithoutBraces), QDir(projectRoot).absolutePath(), false, {}};
    ChangeSetErrors refused;
    for (const Target &target : targets) {
        const QFileInfo info(absolutePath(projectRoot, target.path));
        const bool existed = info.exists() || info.isSymLink();
        if (existed && info.isDir() && !info.isSymLink())
            return {backupError(target.path, QStringLiteral("it is a folder"))};
        journal.entries.append({target.path, existed, ProjectPathSafety::newTemporaryName(),
                                existed ? ProjectPathSafety::newTemporaryName() : QString(), {}, {}});
        const FileMetadata::Protection protection
            = existed && !target.replaceProtected ? FileMetadata::protectionOf(QFile::encodeName(info.absoluteFilePath()))
                                                  : FileMetadata::Protection::none;
        if (protection == FileMetadata::Protection::readOnly)
            refused << ChangeSetError{ChangeSetError::Kind::protectedFile,
                                      target.path + QStringLiteral(" is read-only, so Tamvel left it as it is and applied none of this change set.")};
        else if (protection == FileMetadata::Protection::hardLinked)
            refused << ChangeSetError{ChangeSetError::Kind::protectedFile,
                                      target.path + QStringLiteral(" has another name (a hard link), which would keep showing the old text, so Tamvel left it as it is and applied none of this change set.")};
    }
    if (!refused.isEmpty())
        return refused;
    if (!FileChangeSetJournal::save(*journals, journal, false, &why))
        return {backupError(targets.value(0).path, QStringLiteral("the record of the change can't be kept: ") + why)};

    // Every file this commit writes, synced in one pass once all are written:
    // a sync right after each write would wait for a disk commit of its own.
    QList<std::pair<QByteArray, QString>> written; // and the target each is for
    const auto failBeforeReplacing = [&](const ChangeSetError &error) -> ChangeSetErrors {
        dropStaging(projectRoot, *journals, journal);
        return {error};
    };

    // The old file of each target waits beside it under a second name (a
    // link: no bytes are copied), checked against what the set judged it held.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        Entry &entry = journal.entries[i];
        const std::optional<ProjectPathSafety::ExpectedTarget> &judged = targets.at(i).judged;
        if (entry.existed) {
            const QByteArray target = QFile::encodeName(absolutePath(projectRoot, entry.path));
            const QByteArray backup = nativeBeside(projectRoot, entry.path, entry.backup);
            if (::link(target.constData(), backup.constData()) != 0) {
                const int linkError = errno;
                if (linkError == ENOENT)
                    return failBeforeReplacing(changedMeanwhile(entry.path, true, false));
                // A file system without hard links (or a file with too many) gets a copy.
                const bool copyInstead = linkError == EPERM || linkError == EMLINK || linkError == ENOTSUP;
                const int copyError = copyInstead ? copyPrivately(target, backup) : linkError;
                if (copyError != 0)
                    return failBeforeReplacing(backupError(entry.path, folderProblem(copyError)));
                written.append({backup, QFile::decodeName(target)});
            }
            bool other = false;
            const std::optional<Contents> before = FileChangeSetJournal::contentsAt(backup, &other);
            if (!before)
                return failBeforeReplacing(backupError(entry.path, QStringLiteral("it can't be read")));
            entry.before = *before;
        }
        // What the set's check saw must be what it now keeps aside.
        if (judged) {
            const bool asJudged = judged->bytes ? entry.existed && entry.before == FileChangeSetJournal::contentsOf(*judged->bytes)
                                                : !entry.existed;
            if (!asJudged)
                return failBeforeReplacing(changedMeanwhile(entry.path, !!judged->bytes, entry.existed));
        }
        reachStep(Step::backup, int(i));
    }

    QStringList madeFolders;
    QStringList targetFolders;
    int folderError = 0;
    const QString canonicalRoot = QFileInfo(projectRoot).canonicalFilePath();
    for (const Target &target : targets) {
        const QString parent = folderOf(projectRoot, target.path);
        if (injectedFault(faults, WriteStep::createFolder, absolutePath(projectRoot, target.path)) != 0
            || !makeFolders(parent, madeFolders, &folderError))
            return failBeforeReplacing(rollbackError(QStringLiteral("couldn't create the folder for ") + target.path));
        // Checked again now that the folders exist: nothing may have been linked out since.
        if (!ProjectPathSafety::resolvesInsideProject(projectRoot, canonicalRoot, target.path))
            return failBeforeReplacing(rollbackError(target.path + QStringLiteral(" leads outside the project folder")));
        if (!targetFolders.contains(parent))
            targetFolders.append(parent);
    }

    // Each new text beside its target, where a rename can reach it: readable
    // by this user alone until it has the old file's owner, mode, ACL and
    // attributes; a new file is made as the system makes one in its folder.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        Entry &entry = journal.entries[i];
        const QString absolute = absolutePath(projectRoot, entry.path);
        const QByteArray staged = nativeBeside(projectRoot, entry.path, entry.staged);
        const QByteArray bytes = targets.at(i).content.toUtf8();
        const std::optional<FileMetadata::Kept> kept
            = entry.existed ? FileMetadata::of(nativeBeside(projectRoot, entry.path, entry.backup)) : std::nullopt;
        const int fd = injectedFault(faults, WriteStep::open, absolute) != 0
            ? -1
            : ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kept ? 0600 : 0666);
        if (fd < 0)
            return failBeforeReplacing(rollbackError(entry.path + QStringLiteral(": ") + systemError()));
        bool filled = injectedFault(faults, WriteStep::write, absolute) == 0 && FileChangeSetJournal::writeAll(fd, bytes);
        QString error = filled ? QString() : systemError();
        if (filled && kept)
            FileMetadata::applyTo(fd, *kept);
        // Starts the writing out now, so the later sync finds most of it done.
        if (filled)
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if ((::close(fd) != 0 || injectedFault(faults, WriteStep::close, absolute) != 0) && filled) {
            filled = false;
            error = systemError();
        }
        written.append({staged, absolute});
        if (!filled)
            return failBeforeReplacing(rollbackError(entry.path + QStringLiteral(": ") + error));
        entry.after = FileChangeSetJournal::contentsOf(bytes);
        reachStep(Step::stage, int(i));
    }

    // What the journal points at lasts a crash before the journal does: the
    // staged files, the copies, the names beside the targets and the new
    // folders. Only what this commit wrote is waited for.
    QString syncError;
    for (const auto &[file, target] : std::as_const(written)) {
        if (injectedFault(faults, WriteStep::sync, target) != 0) {
            syncError = systemError();
            return failBeforeReplacing(rollbackError(syncError));
        }
        if (!syncFileData(file, &syncError))
            return failBeforeReplacing(rollbackError(syncError));
    }
    if (!syncParentsOf(madeFolders, &syncError))
        return failBeforeReplacing(rollbackError(syncError));
    for (const QString &folder : std::as_const(targetFolders)) {
        if (!FileChangeSetJournal::syncFolder(folder, &syncError))
            return failBeforeReplacing(rollbackError(syncError));
    }
    journal.complete = true;
    if (!FileChangeSetJournal::save(*journals, journal, true, &syncError))
        return failBeforeReplacing(rollbackError(syncError));
    reachStep(Step::journal);

    // Looked at again right before the swap: writing and syncing may have
    // taken long enough for another program to write, replace, make or
    // remove a target meanwhile.
    ChangeSetErrors stale;
    for (const Entry &entry : std::as_const(journal.entries)) {
        const QByteArray target = QFile::encodeName(absolutePath(projectRoot, entry.path));
        bool other = false;
        struct stat seen {};
        const std::optional<Contents> now = FileChangeSetJournal::contentsAt(target, &other, &seen);
        bool asBefore = !entry.existed && !now && !other;
        if (entry.existed && now && *now == entry.before) {
            struct stat backup {};
            asBefore = ::lstat(nativeBeside(projectRoot, entry.path, entry.backup).constData(), &backup) == 0
                && sameFile(seen, backup);
        }
        if (!asBefore)
            stale << changedMeanwhile(entry.path, entry.existed, now || other);
    }
    if (!stale.isEmpty()) {
        dropStaging(projectRoot, *journals, journal);
        return stale;
    }

    for (qsizetype i = 0; i < journal.entries.size(); ++i) {
        const Entry &entry = journal.entries.at(i);
        const QString absolute = absolutePath(projectRoot, entry.path);
        const QByteArray target = QFile::encodeName(absolute);
        if (injectedFault(faults, WriteStep::rename, absolute) != 0
            || ::rename(nativeBeside(projectRoot, entry.path, entry.staged).constData(), target.constData()) != 0) {
            const QString description = entry.path + QStringLiteral(": ") + systemError();
            // The folder was moved or replaced meanwhile: what stands at its path is
            // not the set's, and the journal waits to put the folder right at its next open.
            if (FileChangeSetJournal::existingFolderFor(projectRoot) != journals)
                return {{ChangeSetError::Kind::staleFile,
                         QStringLiteral("The project folder was moved or replaced while Tamvel was writing this change set, so Tamvel didn't apply it. What it had written already is put back when that folder is opened again.")}};
            const ChangeSetRecovery recovery = putRight(projectRoot, journal);
            FileChangeSetJournal::remove(*journals, journal.id, true);
            if (!recovery.notPutBack.isEmpty() || !recovery.left.isEmpty())
                qCWarning(logProjectIO).noquote() << describeRecovery(recovery);
            return {rollbackError(description)};
        }
        reachStep(Step::replace, int(i));
    }
    reachStep(Step::replaced);

    // The new names must be on disk before the journal goes, or a crash would
    // keep neither the old files nor the new ones.
    for (const QString &folder : std::as_const(targetFolders))
        FileChangeSetJournal::syncFolder(folder);
    // Removing the journal is the moment the change set counts as done.
    FileChangeSetJournal::remove(*journals, journal.id, true);
    for (const Entry &entry : std::as_const(journal.entries)) {
        if (entry.existed)
            ::unlink(nativeBeside(projectRoot, entry.path, entry.backup).constData());
    }
    reachStep(Step::cleaned);
    return {};
}

ChangeSetRecovery recoverInterruptedSets(const QString &projectRoot)
{
    ChangeSetRecovery recovery;
    const std::optional<QString> journals = FileChangeSetJournal::existingFolderFor(projectRoot);
    if (!journals)
        return recovery;
    const QList<Journal> found = FileChangeSetJournal::load(*journals);
    // The newest set was written over the older ones: it is put right first.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const ChangeSetRecovery one = putRight(projectRoot, *it);
        FileChangeSetJournal::remove(*journals, it->id, true);
        if (!one.isEmpty())
            qCWarning(logProjectIO).noquote()
                << QStringLiteral("Put right an interrupted file change set of %1 file(s): %2 put back, %3 removed, %4 left as they are, %5 not put back")
                       .arg(it->entries.size())
                       .arg(one.putBack.size())
                       .arg(one.removed.size())
                       .arg(one.left.size())
                       .arg(one.notPutBack.size());
        recovery.add(one);
    }
    return recovery;
}

} // namespace FileChangeSetDisk
