// What the disk holds: saving to it, and the folder's editing lock (other
// programs' changes to it: ProjectWorkspaceDiskSync.cpp).
#include "workspace/ProjectWorkspace.h"

#include "workspace/ProjectPaths.h"

#include <algorithm>

#include <QMutexLocker>
#include <QPointer>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

void ProjectWorkspace::takeFolderLock()
{
    // A load's claim took it already: it passes to the open project.
    if (m_pendingLock.isHeld() && m_pendingLock.folder() == m_rootPath)
        m_folderLock = std::move(m_pendingLock);
    const bool readOnly = m_folderLock.acquire(m_rootPath) == ProjectFolderLock::State::heldByOther;
    m_readOnlyHolder = readOnly ? m_folderLock.holder() : std::nullopt;
    if (m_readOnlyHolder)
        m_lockWatch.watch(m_rootPath, m_readOnlyHolder->processes);
    else
        m_lockWatch.stop();
    if (readOnly != m_readOnly) {
        m_readOnly = readOnly;
        updateAutosaveTicker();
        emit readOnlyChanged();
    }
}

void ProjectWorkspace::followReplacedFolder()
{
    // Another folder stands at the project's path (one removed and put back
    // from a copy): it is locked, put right and read as a folder opened anew,
    // keeping the files' ids and unsaved text.
    touchDiskState();
    takeFolderLock();
    m_tidyBeforeSync = !m_readOnly;
    syncWithDisk();
}

void ProjectWorkspace::offerEditing()
{
    const QString root = m_rootPath;
    const quint64 generation = m_loadGeneration;
    if (!m_readOnly || root.isEmpty() || !m_panels || !m_panels->offerEditing(root))
        return;
    // The answer took an event loop: only the same project, still read-only, is taken up.
    if (root != m_rootPath || generation != m_loadGeneration || !m_readOnly)
        return;
    // Read as a folder opened anew (what the other window saved included), and put right after it if it crashed.
    followReplacedFolder();
}

QString ProjectWorkspace::readOnlyProjectReason() const
{
    const QString reason = QStringLiteral("Another Tamvel window is editing this project folder, so it is open here "
                                          "read-only. Save Project As… makes a copy you can edit here.");
    if (!m_readOnlyHolder || m_readOnlyHolder->kind != ProjectFolderLock::Holder::Kind::otherUser)
        return reason;
    if (m_readOnlyHolder->userName.isEmpty())
        return reason + QStringLiteral(" That window is another user's of this computer.");
    return reason + QStringLiteral(" That window is %1's, another user of this computer.").arg(m_readOnlyHolder->userName);
}

QString ProjectWorkspace::notUtf8TextReason(const QString &name)
{
    return QStringLiteral("%1 isn't UTF-8 text (it may use another encoding or be a binary file), so Tamvel "
                          "shows it read-only and leaves its bytes exactly as they are.")
        .arg(name);
}

std::optional<QString> ProjectWorkspace::selectedFileReadOnlyReason() const
{
    if (!m_selectedFile)
        return std::nullopt;
    if (m_readOnly)
        return readOnlyProjectReason();
    if (m_editingHolds > 0)
        return QStringLiteral("Tamvel is writing a reply's files into the project; %1 can be edited again as soon as "
                              "that is done.")
            .arg(m_selectedFile->name);
    if (m_unreadableTextPaths.contains(m_selectedFile->path))
        return notUtf8TextReason(m_selectedFile->name);
    if (!isTextFileName(m_selectedFile->name))
        return QStringLiteral("Tamvel edits text files only (pages, styles, scripts and the like), so %1 is shown "
                              "read-only and never written.")
            .arg(m_selectedFile->name);
    return std::nullopt;
}

QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveToDisk(SaveMode mode)
{
    const bool ask = mode != SaveMode::autosave;
    if (m_readOnly) {
        const QList<SaveFailure> failures{{SaveFailure::Kind::readOnly, QString(), readOnlyProjectReason()}};
        if (mode == SaveMode::quiet)
            m_lastSaveFailures = failures;
        else
            reportSaveFailures(failures, mode == SaveMode::user);
        co_return SaveOutcome::failed;
    }
    QPointer<ProjectWorkspace> self(this);
    // One save writes at a time, and none while the project writes on its
    // own: it waits, then writes what is still not on disk.
    while (m_saveRun || m_changeSetWrites > 0) {
        if (m_saveRun) {
            auto finished = qCoro(this, &ProjectWorkspace::saveRunFinished);
            co_await finished;
        } else {
            auto written = changeSetWritesDone();
            co_await written;
        }
        if (!self)
            co_return SaveOutcome::failed;
    }
    // Closing without saving: nothing more is written.
    if (m_quitting)
        co_return SaveOutcome::cancelled;
    m_stopAsked = false;
    const QString root = m_rootPath;
    const quint64 generation = m_loadGeneration;
    // The texts as they are now are saved; typing while the files are written stays unsaved.
    const ProjectSaveRequest unsaved = unsavedFilesRequest();
    auto first = runSave(unsaved);
    ProjectSaveResult result = co_await first;
    // What a save of a project no longer open did is no business of this one.
    if (!self || root != m_rootPath || generation != m_loadGeneration)
        co_return SaveOutcome::cancelled;
    QList<DiskConflict> unresolved = result.conflicts;
    QSet<QString> overwritten; // the disk's changes the person chose to write over
    qsizetype savedCount = result.saved.size();
    if (!result.stopped && !unresolved.isEmpty() && ask && !m_quitting && m_panels) {
        switch (m_panels->resolveDiskConflicts(unresolved)) {
        case DiskConflictAnswer::keepProjectText: {
            // Only the conflicting files again: the others were written, or failed and said so.
            ProjectSaveRequest again = unsaved;
            for (const DiskConflict &conflict : std::as_const(unresolved))
                again.overwritePaths.insert(conflict.path);
            overwritten = again.overwritePaths;
            again.files.removeIf([&](const TarnProjectFile &file) { return !again.overwritePaths.contains(file.path); });
            auto second = runSave(std::move(again));
            const ProjectSaveResult written = co_await second;
            if (!self || root != m_rootPath || generation != m_loadGeneration)
                co_return SaveOutcome::cancelled;
            result.failures << written.failures;
            result.protectedFiles << written.protectedFiles;
            result.stopped = written.stopped;
            savedCount += written.saved.size();
            unresolved = written.conflicts;
            break;
        }
        case DiskConflictAnswer::keepDiskText:
            takeDiskVersions(unresolved);
            unresolved.clear();
            break;
        case DiskConflictAnswer::cancel: break;
        }
    }
    // A file the person made read-only, or one with a second name, is written only once they agree.
    QList<ProtectedFile> guarded = result.protectedFiles;
    if (!result.stopped && !guarded.isEmpty() && ask && !m_quitting && m_panels
        && m_panels->confirmReplaceProtected(guarded)) {
        ProjectSaveRequest again = unsaved;
        for (const ProtectedFile &file : std::as_const(guarded))
            again.replaceProtectedPaths.insert(file.path);
        again.overwritePaths = overwritten;
        again.files.removeIf([&](const TarnProjectFile &file) { return !again.replaceProtectedPaths.contains(file.path); });
        auto third = runSave(std::move(again));
        const ProjectSaveResult written = co_await third;
        if (!self || root != m_rootPath || generation != m_loadGeneration)
            co_return SaveOutcome::cancelled;
        result.failures << written.failures;
        result.stopped = written.stopped;
        savedCount += written.saved.size();
        unresolved << written.conflicts;
        guarded = written.protectedFiles;
    }
    // What the disk now holds is saved; files that are never written (not
    // text) keep no mark either.
    QSet<QUuid> dirty;
    for (const TarnProjectFile &file : dirtyFiles()) {
        if (!isTextFileName(file.name))
            continue;
        const auto known = m_knownDiskFiles.constFind(file.path);
        if (known == m_knownDiskFiles.constEnd() || known->text != textForFile(file))
            dirty.insert(file.id);
    }
    setDirtyFileIDs(std::move(dirty));
    // Closing without saving tells of nothing it left.
    if (m_quitting)
        co_return SaveOutcome::cancelled;
    if (mode == SaveMode::quiet)
        m_lastSaveFailures = result.failures;
    else
        reportSaveFailures(result.failures, mode == SaveMode::user);
    if (result.stopped && std::exchange(m_stopAsked, false)) {
        QStringList unsavedPaths;
        for (const TarnProjectFile &file : dirtyFiles())
            unsavedPaths << file.path;
        emit saveStopped(int(savedCount), unsavedPaths);
    }
    if (!result.failures.isEmpty())
        co_return SaveOutcome::failed;
    co_return unresolved.isEmpty() && guarded.isEmpty() && !result.stopped ? SaveOutcome::saved : SaveOutcome::cancelled;
}

QList<TarnProjectFile> ProjectWorkspace::dirtyFiles() const
{
    QList<TarnProjectFile> files;
    if (m_dirtyFileIDs.isEmpty())
        return files;
    files.reserve(m_dirtyFileIDs.size());
    // Mostly one or two of many thousand files: they are compared, not
    // hashed, and the walk ends once all are found.
    constexpr qsizetype few = 8;
    QVarLengthArray<QUuid, few> ids;
    if (m_dirtyFileIDs.size() <= few)
        for (const QUuid &id : m_dirtyFileIDs)
            ids.append(id);
    const auto isDirty = [&](const QUuid &id) {
        return ids.isEmpty() ? m_dirtyFileIDs.contains(id) : std::find(ids.cbegin(), ids.cend(), id) != ids.cend();
    };
    for (const TarnProjectFile &file : m_files) {
        if (isDirty(file.id)) {
            files.append(file);
            if (files.size() == m_dirtyFileIDs.size())
                break;
        }
    }
    return files;
}

ProjectSaveRequest ProjectWorkspace::unsavedFilesRequest() const
{
    // Only the files with text not on disk, and of what the project holds
    // only theirs: the save reads and writes nothing else, and typing while
    // it writes copies none of the project's tables.
    ProjectSaveRequest request{m_rootPath, dirtyFiles(), {}, {}, {}, {}, m_writeFaults};
    for (const TarnProjectFile &file : std::as_const(request.files)) {
        if (const auto text = m_fileContents.constFind(file.id); text != m_fileContents.constEnd())
            request.texts.insert(file.id, *text);
        if (const auto known = m_knownDiskFiles.constFind(file.path); known != m_knownDiskFiles.constEnd())
            request.known.insert(file.path, *known);
        if (m_unreadableTextPaths.contains(file.path))
            request.unreadablePaths.insert(file.path);
    }
    return request;
}

QCoro::Task<ProjectSaveResult> ProjectWorkspace::runSave(ProjectSaveRequest request)
{
    const QString root = request.rootPath;
    auto run = std::make_shared<SaveRun>(root);
    m_saveRun = run;
    emit saveProgressChanged();
    const quint64 generation = m_loadGeneration;
    QPointer<ProjectWorkspace> self(this);
    // How far it is shows only once it takes a while: a short save shows just its result.
    QTimer progressTimer;
    progressTimer.setInterval(progressIntervalMilliseconds);
    connect(&progressTimer, &QTimer::timeout, this, [this, run] {
        const int total = run->total.load();
        m_saveProgress = total > 0 ? double(run->done.load()) / double(total) : 0.0;
        emit saveProgressChanged();
    });
    progressTimer.start();
    QFuture<ProjectSaveResult> saving
        = QtConcurrent::run([request = std::move(request), run] { return saveProjectFiles(request, run.get()); });
    ProjectSaveResult result = co_await saving;
    if (!self)
        co_return result;
    progressTimer.stop();
    {
        // Files the project wrote itself meanwhile are judged by what it knows of them now.
        const QMutexLocker gate(&run->gate);
        for (const QString &path : std::as_const(run->claimed))
            result.saved.remove(path);
        result.conflicts.removeIf([&](const DiskConflict &conflict) { return run->claimed.contains(conflict.path); });
    }
    if (root == m_rootPath && generation == m_loadGeneration)
        rememberSaved(result.saved);
    m_saveRun.reset();
    m_saveProgress.reset();
    emit saveProgressChanged();
    emit saveRunFinished();
    co_return result;
}

void ProjectWorkspace::cancelSave()
{
    if (!m_saveRun)
        return;
    m_saveRun->cancelled = true;
    m_stopAsked = true;
}

void ProjectWorkspace::claimFromRunningSave(const QString &path)
{
    // What the running save knows of it is older than what the window just did there.
    if (!m_saveRun || m_saveRun->root != m_rootPath)
        return;
    const SaveRun::WindowTurn gate(*m_saveRun);
    m_saveRun->claimed.insert(path);
}

ProjectWorkspace::SavePause::SavePause(ProjectWorkspace *workspace, std::shared_ptr<SaveRun> run)
    : m_workspace(workspace)
    , m_run(std::move(run))
{
    if (m_workspace)
        ++m_workspace->m_changeSetWrites;
    if (m_run)
        m_run->gate.lock();
}

ProjectWorkspace::SavePause::~SavePause()
{
    if (m_run)
        m_run->gate.unlock();
    // What waits goes on once the write's caller has taken in its outcome.
    if (m_workspace && --m_workspace->m_changeSetWrites == 0)
        QMetaObject::invokeMethod(m_workspace, &ProjectWorkspace::changeSetWritesEnded, Qt::QueuedConnection);
}

QCoro::Task<bool> ProjectWorkspace::changeSetWritesDone()
{
    QPointer<ProjectWorkspace> self(this);
    while (self && m_changeSetWrites > 0) {
        auto ended = qCoro(this, &ProjectWorkspace::changeSetWritesEnded);
        co_await ended;
    }
    co_return !self.isNull();
}

ProjectWorkspace::SavePause ProjectWorkspace::pauseSaving()
{
    // A save still writing into a folder no longer open has nothing to tell this one.
    if (!m_saveRun || m_saveRun->root != m_rootPath)
        return SavePause(this);
    const SaveRun::WindowTurn gate(*m_saveRun);
    // What the running save wrote so far is on disk: a write of the project's own compares with it.
    KnownDiskFiles saved = std::exchange(m_saveRun->saved, {});
    for (const QString &path : std::as_const(m_saveRun->claimed))
        saved.remove(path);
    rememberSaved(saved);
    return SavePause(this, m_saveRun); // takes the gate before this function lets it go
}

void ProjectWorkspace::rememberSaved(const KnownDiskFiles &saved)
{
    if (saved.isEmpty())
        return;
    touchDiskState();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        m_knownDiskFiles.insert(it.key(), it.value());
        m_unreadableTextPaths.remove(it.key());
    }
}

void ProjectWorkspace::takeDiskVersions(const QList<DiskConflict> &conflicts)
{
    touchDiskState();
    QSet<QUuid> dirty = m_dirtyFileIDs;
    bool listChanged = false;
    for (const DiskConflict &conflict : conflicts) {
        const auto file = std::find_if(m_files.begin(), m_files.end(),
                                       [&](const TarnProjectFile &f) { return f.path == conflict.path; });
        if (file == m_files.end())
            continue;
        dirty.remove(file->id);
        if (conflict.kind == DiskConflict::Kind::removed) {
            m_fileContents.remove(file->id);
            m_knownDiskFiles.remove(conflict.path);
            m_unreadableTextPaths.remove(conflict.path);
            m_files.erase(file);
            listChanged = true;
            continue;
        }
        m_fileContents.insert(file->id, conflict.diskText.value_or(QString()));
        m_textsFromOtherPrograms.insert(conflict.path);
        m_knownDiskFiles.insert(conflict.path, {conflict.diskStamp.value_or(DiskStamp{}), conflict.diskText});
        if (conflict.diskText)
            m_unreadableTextPaths.remove(conflict.path);
        else
            m_unreadableTextPaths.insert(conflict.path);
    }
    if (listChanged) {
        keepSelectionInProject();
        emit projectFilesChanged();
    }
    emit fileContentsChanged();
    setDirtyFileIDs(std::move(dirty));
}

void ProjectWorkspace::reportSaveFailures(const QList<SaveFailure> &failures, bool always)
{
    // Autosave tells of a failure once, not at every attempt.
    const bool repeated = failures == m_lastSaveFailures;
    m_lastSaveFailures = failures;
    if (!failures.isEmpty() && (always || !repeated))
        emit saveFailed(failures);
}

QString ProjectWorkspace::saveFailureTitle()
{
    return QStringLiteral("Some Changes Weren't Saved");
}

QString ProjectWorkspace::saveStoppedTitle()
{
    return QStringLiteral("Saving Stopped");
}

QString ProjectWorkspace::saveStoppedMessage(int savedCount, const QStringList &unsavedPaths)
{
    const QString saved = savedCount == 0 ? QStringLiteral("Tamvel stopped before it saved any file.")
        : savedCount == 1              ? QStringLiteral("Tamvel saved 1 file before it stopped.")
                                       : QStringLiteral("Tamvel saved %1 files before it stopped.").arg(savedCount);
    if (unsavedPaths.isEmpty())
        return saved + QStringLiteral(" Every file is saved.");
    constexpr qsizetype listed = 10;
    QStringList lines = unsavedPaths.mid(0, listed);
    if (unsavedPaths.size() > listed)
        lines << QStringLiteral("and %1 more").arg(unsavedPaths.size() - listed);
    const QString these = unsavedPaths.size() == 1
        ? QStringLiteral("This file keeps its unsaved text here; on disk it is as it was:")
        : QStringLiteral("These %1 files keep their unsaved text here; on disk they are as they were:")
              .arg(unsavedPaths.size());
    return saved + u' ' + these + QStringLiteral("\n\n") + lines.join(u'\n')
        + QStringLiteral("\n\nThe next save writes them.");
}

QString ProjectWorkspace::saveFailureMessage(const QList<SaveFailure> &failures)
{
    // A failure of the whole project (open read-only) is its own sentence.
    if (failures.size() == 1 && failures.front().path.isEmpty())
        return failures.front().reason;
    return QStringLiteral("Tamvel couldn't save these files. Your text for them is kept here, and the files on disk "
                          "are as they were:\n\n%1\n\nSave Project As… can put the project, with this text, in "
                          "another folder.")
        .arg(describeSaveFailures(failures));
}

QHash<QString, QString> ProjectWorkspace::writeUnsavedTextsInto(const QString &folder, QList<SaveFailure> *failures)
{
    // The copy holds the open folder's bytes, so the texts known on disk are
    // there already; without the open folder, every text is written.
    const bool copiedFromDisk = QFileInfo(m_rootPath).isDir();
    ProjectSaveRequest request{folder, m_files, m_fileContents, copiedFromDisk ? m_knownDiskFiles : KnownDiskFiles{},
                               m_unreadableTextPaths, {}, m_writeFaults};
    // What change sets wrote while the copy was made may have been copied
    // before they wrote it: written again here, and what they removed goes.
    const QSet<QString> changedMeanwhile
        = m_changeSetPathsForCopy ? std::exchange(*m_changeSetPathsForCopy, {}) : QSet<QString>{};
    for (const QString &path : changedMeanwhile) {
        request.known.remove(path);
        if (!findProjectFile(path, m_files))
            if (const std::optional<QString> copied = ProjectPathSafety::confinedExistingFile(folder, path))
                QFile::remove(*copied);
    }
    for (const TarnProjectFile &file : std::as_const(m_files))
        request.overwritePaths.insert(file.path);
    const ProjectSaveResult result = saveProjectFiles(request);
    *failures = result.failures;
    QHash<QString, QString> unsaved;
    for (const QUuid &id : std::as_const(m_dirtyFileIDs)) {
        const std::optional<TarnProjectFile> file = fileWithID(id);
        if (file && isTextFileName(file->name) && !result.saved.contains(file->path)
            && (!copiedFromDisk || m_knownDiskFiles.value(file->path).text != textForFile(*file)))
            unsaved.insert(file->path, textForFile(*file));
    }
    for (const QString &path : changedMeanwhile) {
        const std::optional<TarnProjectFile> file = findProjectFile(path, m_files);
        if (file && !result.saved.contains(file->path))
            unsaved.insert(file->path, textForFile(*file));
    }
    return unsaved;
}
