#include "workspace/FileChangeSetDisk.h"

#include "platform/AppLog.h"
#include "platform/FileHandle.h"
#include "platform/FileMetadata.h"
#include "platform/StagedFile.h"
#include "workspace/FileChangeSetJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using FileChangeSetDisk::Target;
using namespace FileChangeSetJournal;
using ProjectPathSafety::WriteFaults;
using ProjectPathSafety::WriteStep;

QString folderOf(const QString &projectRoot, const QString &path)
{
    return QFileInfo(absolutePath(projectRoot, path)).absolutePath();
}

// The stand-in's error for a step, set as errno; 0 when the step may run.
int injectedFault(const WriteFaults *faults, WriteStep step, const QString &target)
{
    const int error = faults ? faults->faultAt(step, target) : 0;
    if (error != 0)
        errno = error;
    return error;
}

// Data only: the file's name reaches the disk with its folder's sync.
bool syncFileData(const QByteArray &path, QString *error)
{
    const FileHandle file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    const bool synced = file.isOpen() && ::fdatasync(file.fd()) == 0;
    if (!synced)
        *error = systemError(errno);
    return synced;
}

// The disk work of many files on a few threads of the set's own at once:
// each sync or removal mostly waits for the disk, and the file system serves
// waits that come together in one go (one journal commit for many files)
// rather than one after another.
template <typename Work>
void onFewThreads(qsizetype count, Work work)
{
    if (count < 2) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    QList<qsizetype> indexes(count);
    std::iota(indexes.begin(), indexes.end(), 0);
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QtConcurrent::blockingMap(&pool, indexes, [&work](qsizetype i) { work(i); });
}

// Each of count syncs (sync(i, &error), false when it failed) on a few
// threads at once; the first failure ends those not begun, as a stop does.
// Its error, or none when every sync begun succeeded.
template <typename Sync>
std::optional<QString> firstFailure(qsizetype count, const CancelToken *stop, Sync sync)
{
    std::atomic<bool> failed = false;
    QString firstError;
    onFewThreads(count, [&](qsizetype i) {
        QString error;
        if (failed || (stop && stop->isCancelled()) || sync(i, &error))
            return;
        if (!failed.exchange(true))
            firstError = error;
    });
    return failed ? std::optional(firstError) : std::nullopt;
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

// Removes what a set that replaced nothing made beside its targets, and its record.
void dropStaging(const QString &projectRoot, const QString &records, const Journal &journal)
{
    for (const Entry &entry : journal.entries) {
        ::unlink(nativeBeside(projectRoot, entry.path, entry.staged).constData());
        if (entry.existed)
            ::unlink(nativeBeside(projectRoot, entry.path, entry.backup).constData());
    }
    FileChangeSetJournal::remove(records, journal.id, false);
}

} // namespace

namespace FileChangeSetDisk {

ChangeSetErrors writeTargets(const QString &projectRoot, const QList<Target> &targets, FileChangeSetSteps *steps,
                             const WriteFaults *faults, const CancelToken *stop)
{
    const auto reachStep = [steps](FileChangeSetSteps::Step step, int index = -1) {
        if (steps)
            steps->reached(step, index);
    };
    using Step = FileChangeSetSteps::Step;
    const QString firstPath = targets.value(0).path;
    const Result<QByteArray, QString> key = FileChangeSetJournal::signingKey(true);
    if (!key)
        return {backupError(firstPath, key.error())};
    QString why;
    if (!FileChangeSetJournal::makeRecordFolder(projectRoot, &why))
        return {backupError(firstPath, why)};
    const QString records = FileChangeSetJournal::recordFolder(projectRoot);
    // The folder being written, to tell a failure from the folder going away meanwhile.
    struct stat rootAtStart {};
    ::stat(QFile::encodeName(projectRoot).constData(), &rootAtStart);

    // The names come first, so that whatever a crash leaves beside the
    // targets is known to be the set's.
    Journal journal{QUuid::createUuid().toString(QUuid::WithoutBraces), Phase::staging, {}};
    ChangeSetErrors refused;
    for (const Target &target : targets) {
        const QFileInfo info(absolutePath(projectRoot, target.path));
        const bool existed = info.exists() || info.isSymLink();
        if (existed && info.isDir() && !info.isSymLink())
            return {backupError(target.path, QStringLiteral("it is a folder"))};
        journal.entries.append({target.path, existed, ProjectPathSafety::newChangeSetFileName(),
                                existed ? ProjectPathSafety::newChangeSetFileName() : QString(), {}, {}});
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
    if (!FileChangeSetJournal::save(records, journal, *key, false, &why))
        return {backupError(firstPath, why)};

    // Every file this commit writes, synced in one pass once all are written:
    // a sync right after each write would wait for a disk commit of its own.
    QList<std::pair<QByteArray, QString>> written; // and the target each is for
    const auto failBeforeReplacing = [&](const ChangeSetError &error) -> ChangeSetErrors {
        dropStaging(projectRoot, records, journal);
        return {error};
    };
    // Until the first target is replaced, the person may still stop the set.
    const auto stopped = [stop] { return stop && stop->isCancelled(); };
    const ChangeSetError stoppedError{ChangeSetError::Kind::stopped,
                                      QStringLiteral("The change was stopped before any file was replaced, so nothing was written.")};

    // The old file of each target waits beside it under a second name (a
    // link: no bytes are copied), checked against what the set judged it held.
    // Where a copy stands in for the link, the target it was made from.
    QList<std::optional<struct stat>> copiedFrom(targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (stopped())
            return failBeforeReplacing(stoppedError);
        Entry &entry = journal.entries[i];
        const std::optional<ProjectPathSafety::ExpectedTarget> &judged = targets.at(i).judged;
        if (entry.existed) {
            const QByteArray target = QFile::encodeName(absolutePath(projectRoot, entry.path));
            const QByteArray backup = nativeBeside(projectRoot, entry.path, entry.backup);
            if (injectedFault(faults, WriteStep::link, QFile::decodeName(target)) != 0
                || ::link(target.constData(), backup.constData()) != 0) {
                const int linkError = errno;
                if (linkError == ENOENT)
                    return failBeforeReplacing(changedMeanwhile(entry.path, true, false));
                // A file system without hard links (or a file with too many) gets a copy.
                const bool copyInstead = linkError == EPERM || linkError == EMLINK || linkError == ENOTSUP;
                struct stat source {};
                const bool seen = copyInstead && ::lstat(target.constData(), &source) == 0;
                const int copyError = !copyInstead ? linkError : seen ? copyPrivately(target, backup) : errno;
                if (copyError != 0)
                    return failBeforeReplacing(backupError(entry.path, folderProblem(copyError)));
                copiedFrom[i] = source;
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
    // Stopped: nothing of the set stays, not even the folders it made for its files.
    const auto stopHere = [&] {
        const ChangeSetErrors errors = failBeforeReplacing(stoppedError);
        for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
            ::rmdir(QFile::encodeName(*folder).constData());
        return errors;
    };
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
        if (stopped())
            return stopHere();
        Entry &entry = journal.entries[i];
        const QString absolute = absolutePath(projectRoot, entry.path);
        const QByteArray staged = nativeBeside(projectRoot, entry.path, entry.staged);
        const QByteArray bytes = targets.at(i).content.toUtf8();
        const std::optional<FileMetadata::Kept> kept
            = entry.existed ? FileMetadata::of(nativeBeside(projectRoot, entry.path, entry.backup)) : std::nullopt;
        Result<StagedFile, int> made = injectedFault(faults, WriteStep::open, absolute) != 0
            ? Result<StagedFile, int>(Unexpected(errno))
            : StagedFile::create(staged, kept ? 0600 : 0666);
        if (!made)
            return failBeforeReplacing(rollbackError(entry.path + QStringLiteral(": ") + systemError(made.error())));
        StagedFile &file = *made;
        const int fd = file.fd();
        bool filled = injectedFault(faults, WriteStep::write, absolute) == 0 && file.write(bytes);
        QString error = filled ? QString() : systemError(errno);
        if (filled && kept)
            FileMetadata::applyTo(fd, *kept);
        // Starts the writing out now, so the later sync finds most of it done.
        if (filled)
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if ((file.close() != 0 || injectedFault(faults, WriteStep::close, absolute) != 0) && filled) {
            filled = false;
            error = systemError(errno);
        }
        // Renamed with the set's other files once all are synced; the record
        // removes it when the set goes no further.
        file.release();
        written.append({staged, absolute});
        if (!filled)
            return failBeforeReplacing(rollbackError(entry.path + QStringLiteral(": ") + error));
        entry.after = FileChangeSetJournal::contentsOf(bytes);
        reachStep(Step::stage, int(i));
    }

    // What the record points at lasts a crash before the record does: the
    // staged files, the copies, the names beside the targets and the new
    // folders. Only what this commit wrote is waited for.
    QString syncError;
    for (const auto &[file, target] : std::as_const(written)) {
        Q_UNUSED(file)
        if (injectedFault(faults, WriteStep::sync, target) != 0) {
            syncError = systemError(errno);
            return failBeforeReplacing(rollbackError(syncError));
        }
    }
    if (const std::optional<QString> failed = firstFailure(
            written.size(), stop, [&](qsizetype i, QString *error) { return syncFileData(written.at(i).first, error); }))
        return failBeforeReplacing(rollbackError(*failed));
    if (stopped())
        return stopHere();
    if (!syncParentsOf(madeFolders, &syncError))
        return failBeforeReplacing(rollbackError(syncError));
    if (const std::optional<QString> failed = firstFailure(targetFolders.size(), nullptr, [&](qsizetype i, QString *error) {
            return FileChangeSetJournal::syncFolder(targetFolders.at(i), error);
        }))
        return failBeforeReplacing(rollbackError(*failed));
    if (stopped())
        return stopHere();
    journal.phase = Phase::writing;
    if (!FileChangeSetJournal::save(records, journal, *key, true, &syncError))
        return failBeforeReplacing(rollbackError(syncError));
    reachStep(Step::journal);

    // Looked at again right before the swap: writing and syncing may have
    // taken long enough for another program to write, replace, make or
    // remove a target meanwhile. All are read at once: the shorter the time
    // from this look to the swap, the better.
    std::vector<std::optional<ChangeSetError>> changed(size_t(journal.entries.size()));
    onFewThreads(journal.entries.size(), [&](qsizetype i) {
        const Entry &entry = journal.entries.at(i);
        const QByteArray target = QFile::encodeName(absolutePath(projectRoot, entry.path));
        bool other = false;
        struct stat seen {};
        const std::optional<Contents> now = FileChangeSetJournal::contentsAt(target, &other, &seen);
        bool asBefore = !entry.existed && !now && !other;
        if (entry.existed && now && *now == entry.before) {
            // Still the very file kept aside (or copied a moment ago).
            struct stat backup {};
            asBefore = copiedFrom.at(i) ? sameFile(seen, *copiedFrom.at(i))
                                        : ::lstat(nativeBeside(projectRoot, entry.path, entry.backup).constData(), &backup) == 0
                    && sameFile(seen, backup);
        }
        if (!asBefore)
            changed[size_t(i)] = changedMeanwhile(entry.path, entry.existed, now || other);
    });
    ChangeSetErrors stale;
    for (const std::optional<ChangeSetError> &error : std::as_const(changed)) {
        if (error)
            stale << *error;
    }
    if (!stale.isEmpty()) {
        dropStaging(projectRoot, records, journal);
        return stale;
    }

    for (qsizetype i = 0; i < journal.entries.size(); ++i) {
        const Entry &entry = journal.entries.at(i);
        const QString absolute = absolutePath(projectRoot, entry.path);
        const QByteArray target = QFile::encodeName(absolute);
        if (injectedFault(faults, WriteStep::rename, absolute) != 0
            || renameIntoPlace(nativeBeside(projectRoot, entry.path, entry.staged), target, true) != 0) {
            const QString description = entry.path + QStringLiteral(": ") + systemError(errno);
            // The folder was moved or replaced meanwhile: what stands at its path is
            // not the set's, and the record, which went with the folder, puts it right at its next open.
            struct stat rootNow {};
            if (::stat(QFile::encodeName(projectRoot).constData(), &rootNow) != 0 || !sameFile(rootNow, rootAtStart))
                return {{ChangeSetError::Kind::staleFile,
                         QStringLiteral("The project folder was moved or replaced while Tamvel was writing this change set, so Tamvel didn't apply it. What it had written already is put back when that folder is opened again.")}};
            const ChangeSetRecovery recovery = putRight(projectRoot, journal);
            FileChangeSetJournal::remove(records, journal.id, true);
            if (recovery.keptWhole > 0 || !recovery.left.isEmpty()) {
                qCWarning(logProjectIO).noquote() << describeRecovery(recovery);
                if (recovery.keptWhole > 0)
                    return {{ChangeSetError::Kind::writeFailed,
                             QStringLiteral("Tamvel couldn't write the whole change set (") + description
                                 + QStringLiteral("). ") + describeRecovery(recovery)}};
            }
            return {rollbackError(description)};
        }
        reachStep(Step::replace, int(i));
    }
    reachStep(Step::replaced);

    // The new names must be on disk before the record says the set is done,
    // or a crash would keep neither the old files nor the new ones.
    onFewThreads(targetFolders.size(), [&](qsizetype i) { FileChangeSetJournal::syncFolder(targetFolders.at(i)); });
    // The moment the change set counts as done: what waits beside the targets is left over.
    if (!FileChangeSetJournal::markDone(records, journal.id, *key, &syncError)
        && !FileChangeSetJournal::remove(records, journal.id, true)) {
        // A record that can neither say so nor go would have the set undone at the next open.
        putRight(projectRoot, journal);
        FileChangeSetJournal::remove(records, journal.id, true);
        return {rollbackError(syncError)};
    }
    reachStep(Step::done);
    onFewThreads(journal.entries.size(), [&](qsizetype i) {
        const Entry &entry = journal.entries.at(i);
        if (entry.existed)
            ::unlink(nativeBeside(projectRoot, entry.path, entry.backup).constData());
    });
    FileChangeSetJournal::remove(records, journal.id, false);
    reachStep(Step::cleaned);
    return {};
}

} // namespace FileChangeSetDisk
