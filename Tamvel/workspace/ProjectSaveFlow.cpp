// Saving the open project: the user's save, autosave's, the save of a
// question before leaving, and Save As.
#include "workspace/ProjectSaveFlow.h"

#include "platform/MainThreadHangWatchdog.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"

#include <algorithm>

#include <QDir>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QPointer>
#include <QTimer>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

using SaveOutcome = ProjectWorkspace::SaveOutcome;

namespace {

SavePanelRequest projectFolderPanel(const QString &title, const QString &message, const QString &suggestedName)
{
    return {title, message, QStringLiteral("Save Project"), QStringLiteral("Project folder name:"),
            cleanProjectFolderName(suggestedName)};
}

// The chosen location's parent with the cleaned last component.
QString cleanedFolderLocation(const QString &chosenPath)
{
    const QFileInfo chosen(QDir::cleanPath(chosenPath));
    return QDir::cleanPath(chosen.absolutePath() + u'/' + cleanProjectFolderName(chosen.fileName()));
}

} // namespace

QCoro::Task<bool> ProjectSaveFlow::untilNothingElseWrites(bool saves)
{
    QPointer<ProjectWorkspace> self(&m_workspace);
    while (self && ((saves && m_saveUnderway) || m_changeSetWrites > 0)) {
        if (saves && m_saveUnderway) {
            auto finished = qCoro(&m_workspace, &ProjectWorkspace::saveRunFinished);
            co_await finished;
        } else {
            auto written = changeSetWritesDone();
            co_await written;
        }
    }
    co_return !self.isNull();
}

QCoro::Task<SaveOutcome> ProjectSaveFlow::saveToDisk(SaveMode mode)
{
    const bool ask = mode != SaveMode::autosave;
    if (m_workspace.m_readOnly) {
        const QList<SaveFailure> failures{{SaveFailure::Kind::readOnly, QString(), m_workspace.readOnlyProjectReason()}};
        if (mode == SaveMode::quiet)
            m_lastSaveFailures = failures;
        else
            reportSaveFailures(failures, mode == SaveMode::user);
        co_return SaveOutcome::failed;
    }
    QPointer<ProjectWorkspace> self(&m_workspace);
    // One save at a time, its questions included, and none while the project
    // writes on its own: it waits, then writes what is still not on disk.
    auto free = untilNothingElseWrites(true);
    if (!co_await free)
        co_return SaveOutcome::failed;
    // Closing without saving: nothing more is written.
    if (m_quitting)
        co_return SaveOutcome::cancelled;
    m_stopAsked = false;
    m_saveUnderway = true;
    const auto underway = qScopeGuard([this, self] {
        if (!self)
            return;
        m_saveUnderway = false;
        emit m_workspace.saveRunFinished();
    });
    const QString root = m_workspace.m_rootPath;
    const quint64 generation = m_workspace.m_loadGeneration;
    const auto stillOpen = [&] { return self && root == m_workspace.m_rootPath && generation == m_workspace.m_loadGeneration; };
    // The texts as they are now are saved; typing while the files are written stays unsaved.
    auto first = runSave(unsavedFilesRequest());
    ProjectSaveResult result = co_await first;
    // What a save of a project no longer open did is no business of this one.
    if (!stillOpen())
        co_return SaveOutcome::cancelled;
    qsizetype savedCount = result.saved.size();
    // Each answer holds for the disk as its question showed it: right before
    // each write the disk is looked at again, and what changed since the
    // question is asked about again; nothing else is written over.
    QHash<QString, DiskConflict> answered;
    QSet<QString> replaceProtected;
    QList<DiskConflict> toAsk = result.conflicts;
    QList<DiskConflict> unresolved; // the person kept them unsaved
    QList<ProtectedFile> guarded = result.protectedFiles;
    bool guardedDeclined = false;
    while (ask && !result.stopped && !m_quitting && m_workspace.m_panels
           && (!toAsk.isEmpty() || (!guarded.isEmpty() && !guardedDeclined))) {
        QSet<QString> again;
        if (!toAsk.isEmpty()) {
            auto asking = m_workspace.m_panels->resolveDiskConflicts(toAsk);
            const DiskConflictAnswer answer = co_await asking;
            if (!stillOpen())
                co_return SaveOutcome::cancelled;
            switch (answer) {
            case DiskConflictAnswer::keepProjectText:
                for (const DiskConflict &conflict : std::as_const(toAsk)) {
                    answered.insert(conflict.path, conflict);
                    again.insert(conflict.path);
                }
                break;
            case DiskConflictAnswer::keepDiskText: takeDiskVersions(toAsk); break;
            case DiskConflictAnswer::cancel: unresolved << toAsk; break;
            }
            toAsk.clear();
        } else {
            // A file the person made read-only, or one with a second name, is written only once they agree.
            auto asking = m_workspace.m_panels->confirmReplaceProtected(guarded);
            const bool agreed = co_await asking;
            if (!stillOpen())
                co_return SaveOutcome::cancelled;
            if (!agreed) {
                guardedDeclined = true;
                continue;
            }
            for (const ProtectedFile &file : std::as_const(guarded)) {
                replaceProtected.insert(file.path);
                again.insert(file.path);
            }
        }
        if (again.isEmpty())
            continue;
        // The question let the window go on: another write may have come first.
        auto turn = untilNothingElseWrites(false);
        if (!co_await turn || !stillOpen())
            co_return SaveOutcome::cancelled;
        if (m_quitting)
            break;
        // The texts as they are now, and only the files answered for.
        ProjectSaveRequest request = unsavedFilesRequest();
        request.files.removeIf([&](const TarnProjectFile &file) { return !again.contains(file.path); });
        request.answered = answered;
        request.replaceProtectedPaths = replaceProtected;
        guarded.removeIf([&](const ProtectedFile &file) { return again.contains(file.path); });
        auto writing = runSave(std::move(request));
        const ProjectSaveResult written = co_await writing;
        if (!stillOpen())
            co_return SaveOutcome::cancelled;
        result.failures << written.failures;
        result.stopped = written.stopped;
        savedCount += written.saved.size();
        toAsk << written.conflicts;
        guarded << written.protectedFiles;
    }
    unresolved << toAsk;
    // What the disk now holds is saved; files that are never written (not
    // text) keep no mark either.
    QSet<QUuid> dirty;
    for (const TarnProjectFile &file : dirtyFiles()) {
        if (!isTextFileName(file.name))
            continue;
        const auto known = m_workspace.m_knownDiskFiles.constFind(file.path);
        if (known == m_workspace.m_knownDiskFiles.constEnd() || known->text != m_workspace.textForFile(file))
            dirty.insert(file.id);
    }
    m_workspace.setDirtyFileIDs(std::move(dirty));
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
        emit m_workspace.saveStopped(int(savedCount), unsavedPaths);
    }
    if (!result.failures.isEmpty())
        co_return SaveOutcome::failed;
    co_return unresolved.isEmpty() && guarded.isEmpty() && !result.stopped ? SaveOutcome::saved : SaveOutcome::cancelled;
}

QList<TarnProjectFile> ProjectSaveFlow::dirtyFiles() const
{
    const QSet<QUuid> &dirty = m_workspace.m_dirtyFileIDs;
    QList<TarnProjectFile> files;
    if (dirty.isEmpty()) {
        m_dirtyPositions.clear();
        return files;
    }
    // Read through a const reference: a walk that detached the list would
    // copy all of it away from the preview's snapshot that shares it.
    const QList<TarnProjectFile> &listed = std::as_const(m_workspace.m_files);
    // Mostly one or two of many thousand files, still where the last save
    // found them: their places are looked at, and the list is walked only
    // when one moved (files came or went before it).
    const auto stillAt = [&](const QUuid &id) {
        const auto at = m_dirtyPositions.constFind(id);
        return at != m_dirtyPositions.constEnd() && *at < listed.size() && listed.at(*at).id == id;
    };
    if (!std::all_of(dirty.cbegin(), dirty.cend(), stillAt)) {
        m_dirtyPositions.clear();
        for (qsizetype i = 0; i < listed.size() && m_dirtyPositions.size() < dirty.size(); ++i)
            if (dirty.contains(listed.at(i).id))
                m_dirtyPositions.insert(listed.at(i).id, i);
    } else if (m_dirtyPositions.size() > 2 * dirty.size()) {
        m_dirtyPositions.removeIf([&](std::pair<const QUuid &, qsizetype &> entry) { return !dirty.contains(entry.first); });
    }
    QVarLengthArray<qsizetype, 8> positions;
    for (const QUuid &id : dirty)
        if (const auto at = m_dirtyPositions.constFind(id); at != m_dirtyPositions.constEnd())
            positions.append(*at);
    std::sort(positions.begin(), positions.end());
    files.reserve(positions.size());
    for (const qsizetype position : positions)
        files.append(listed.at(position));
    return files;
}

ProjectSaveRequest ProjectSaveFlow::unsavedFilesRequest() const
{
    // Only the files with text not on disk, and of what the project holds
    // only theirs: the save reads and writes nothing else, and typing while
    // it writes copies none of the project's tables.
    ProjectSaveRequest request{m_workspace.m_rootPath, dirtyFiles(), {}, {}, {}, {}, m_workspace.m_writeFaults};
    for (const TarnProjectFile &file : std::as_const(request.files)) {
        if (const auto text = m_workspace.m_fileContents.constFind(file.id); text != m_workspace.m_fileContents.constEnd())
            request.texts.insert(file.id, *text);
        if (const auto known = m_workspace.m_knownDiskFiles.constFind(file.path); known != m_workspace.m_knownDiskFiles.constEnd())
            request.known.insert(file.path, *known);
        if (m_workspace.m_unreadableTextPaths.contains(file.path))
            request.unreadablePaths.insert(file.path);
    }
    return request;
}

QCoro::Task<ProjectSaveResult> ProjectSaveFlow::runSave(ProjectSaveRequest request)
{
    const QString root = request.rootPath;
    auto run = std::make_shared<SaveRun>(root);
    m_saveRun = run;
    emit m_workspace.saveProgressChanged();
    const quint64 generation = m_workspace.m_loadGeneration;
    QPointer<ProjectWorkspace> self(&m_workspace);
    // How far it is shows only once it takes a while: a short save shows just its result.
    QTimer progressTimer;
    progressTimer.setInterval(ProjectWorkspace::progressIntervalMilliseconds);
    QObject::connect(&progressTimer, &QTimer::timeout, &m_workspace, [this, run] {
        const int total = run->total.load();
        m_saveProgress = total > 0 ? double(run->done.load()) / double(total) : 0.0;
        emit m_workspace.saveProgressChanged();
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
    if (root == m_workspace.m_rootPath && generation == m_workspace.m_loadGeneration)
        rememberSaved(result.saved);
    m_saveRun.reset();
    m_saveProgress.reset();
    emit m_workspace.saveProgressChanged();
    co_return result;
}

void ProjectSaveFlow::cancelSave()
{
    if (!m_saveRun)
        return;
    m_saveRun->cancelled = true;
    m_stopAsked = true;
}

void ProjectSaveFlow::claimFromRunningSave(const QString &path)
{
    // What the running save knows of it is older than what the window just did there.
    if (!m_saveRun || m_saveRun->root != m_workspace.m_rootPath)
        return;
    const SaveRun::WindowTurn gate(*m_saveRun);
    m_saveRun->claimed.insert(path);
}

ProjectWorkspace::SavePause::SavePause(ProjectWorkspace *workspace, std::shared_ptr<SaveRun> run)
    : m_workspace(workspace)
    , m_run(std::move(run))
{
    if (m_workspace)
        ++m_workspace->m_saves->m_changeSetWrites;
    if (m_run)
        m_run->gate.lock();
}

ProjectWorkspace::SavePause::~SavePause()
{
    if (m_run)
        m_run->gate.unlock();
    // What waits goes on once the write's caller has taken in its outcome.
    if (m_workspace && --m_workspace->m_saves->m_changeSetWrites == 0)
        QMetaObject::invokeMethod(m_workspace, &ProjectWorkspace::changeSetWritesEnded, Qt::QueuedConnection);
}

QCoro::Task<bool> ProjectSaveFlow::changeSetWritesDone()
{
    QPointer<ProjectWorkspace> self(&m_workspace);
    while (self && m_changeSetWrites > 0) {
        auto ended = qCoro(&m_workspace, &ProjectWorkspace::changeSetWritesEnded);
        co_await ended;
    }
    co_return !self.isNull();
}

ProjectWorkspace::SavePause ProjectSaveFlow::pauseSaving()
{
    // A save still writing into a folder no longer open has nothing to tell this one.
    if (!m_saveRun || m_saveRun->root != m_workspace.m_rootPath)
        return ProjectWorkspace::SavePause(&m_workspace);
    const SaveRun::WindowTurn gate(*m_saveRun);
    // What the running save wrote so far is on disk: a write of the project's own compares with it.
    KnownDiskFiles saved = std::exchange(m_saveRun->saved, {});
    for (const QString &path : std::as_const(m_saveRun->claimed))
        saved.remove(path);
    rememberSaved(saved);
    return ProjectWorkspace::SavePause(&m_workspace, m_saveRun); // takes the gate before this function lets it go
}

void ProjectSaveFlow::rememberSaved(const KnownDiskFiles &saved)
{
    if (saved.isEmpty())
        return;
    m_workspace.touchDiskState();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        m_workspace.m_knownDiskFiles.insert(it.key(), it.value());
        m_workspace.m_unreadableTextPaths.remove(it.key());
    }
}

void ProjectSaveFlow::takeDiskVersions(const QList<DiskConflict> &conflicts)
{
    m_workspace.touchDiskState();
    QSet<QUuid> dirty = m_workspace.m_dirtyFileIDs;
    bool listChanged = false;
    for (const DiskConflict &conflict : conflicts) {
        const auto file = std::find_if(m_workspace.m_files.begin(), m_workspace.m_files.end(),
                                       [&](const TarnProjectFile &f) { return f.path == conflict.path; });
        if (file == m_workspace.m_files.end())
            continue;
        dirty.remove(file->id);
        if (conflict.kind == DiskConflict::Kind::removed) {
            m_workspace.m_fileContents.remove(file->id);
            m_workspace.m_knownDiskFiles.remove(conflict.path);
            m_workspace.m_unreadableTextPaths.remove(conflict.path);
            m_workspace.m_files.erase(file);
            listChanged = true;
            continue;
        }
        m_workspace.m_fileContents.insert(file->id, conflict.diskText.value_or(QString()));
        m_workspace.m_textsFromOtherPrograms.insert(conflict.path);
        m_workspace.m_knownDiskFiles.insert(conflict.path, {conflict.diskStamp.value_or(DiskStamp{}), conflict.diskText});
        if (conflict.diskText)
            m_workspace.m_unreadableTextPaths.remove(conflict.path);
        else
            m_workspace.m_unreadableTextPaths.insert(conflict.path);
    }
    if (listChanged) {
        m_workspace.keepSelectionInProject();
        emit m_workspace.projectFilesChanged();
    }
    emit m_workspace.fileContentsChanged();
    m_workspace.setDirtyFileIDs(std::move(dirty));
}

void ProjectSaveFlow::reportSaveFailures(const QList<SaveFailure> &failures, bool always)
{
    // Autosave tells of a failure once, not at every attempt.
    const bool repeated = failures == m_lastSaveFailures;
    m_lastSaveFailures = failures;
    if (!failures.isEmpty() && (always || !repeated))
        emit m_workspace.saveFailed(failures);
}

QHash<QString, QString> ProjectSaveFlow::writeUnsavedTextsInto(const QString &folder, QList<SaveFailure> *failures)
{
    // The copy holds the open folder's bytes, so the texts known on disk are
    // there already; without the open folder, every text is written.
    const bool copiedFromDisk = QFileInfo(m_workspace.m_rootPath).isDir();
    ProjectSaveRequest request{folder, m_workspace.m_files, m_workspace.m_fileContents, copiedFromDisk ? m_workspace.m_knownDiskFiles : KnownDiskFiles{},
                               m_workspace.m_unreadableTextPaths, {}, m_workspace.m_writeFaults};
    // What change sets wrote while the copy was made may have been copied
    // before they wrote it: written again here, and what they removed goes.
    const QSet<QString> changedMeanwhile
        = m_workspace.m_changeSetPathsForCopy ? std::exchange(*m_workspace.m_changeSetPathsForCopy, {}) : QSet<QString>{};
    for (const QString &path : changedMeanwhile) {
        request.known.remove(path);
        if (!findProjectFile(path, m_workspace.m_files))
            if (const std::optional<QString> copied = ProjectPathSafety::confinedExistingFile(folder, path))
                QFile::remove(*copied);
    }
    request.intoFreshCopy = true;
    const ProjectSaveResult result = saveProjectFiles(request);
    *failures = result.failures;
    QHash<QString, QString> unsaved;
    for (const QUuid &id : std::as_const(m_workspace.m_dirtyFileIDs)) {
        const std::optional<TarnProjectFile> file = m_workspace.fileWithID(id);
        if (file && isTextFileName(file->name) && !result.saved.contains(file->path)
            && (!copiedFromDisk || m_workspace.m_knownDiskFiles.value(file->path).text != m_workspace.textForFile(*file)))
            unsaved.insert(file->path, m_workspace.textForFile(*file));
    }
    for (const QString &path : changedMeanwhile) {
        const std::optional<TarnProjectFile> file = findProjectFile(path, m_workspace.m_files);
        if (file && !result.saved.contains(file->path))
            unsaved.insert(file->path, m_workspace.textForFile(*file));
    }
    return unsaved;
}

QCoro::Task<SaveOutcome> ProjectSaveFlow::saveWithFolder(SaveMode mode)
{
    m_workspace.syncSelectedFileText();
    QPointer<ProjectWorkspace> self(&m_workspace);
    if (m_workspace.m_rootPath.isEmpty()) {
        const quint64 generation = m_workspace.m_loadGeneration;
        auto prompting = promptCreateProjectFolder(untitledProjectFolderName());
        const std::optional<QString> folder = co_await prompting;
        // A project opened while the panel was up is not the untitled one it was asked for.
        if (!self || !folder || !m_workspace.m_rootPath.isEmpty() || m_workspace.m_loadGeneration != generation)
            co_return SaveOutcome::cancelled;
        m_workspace.setRootPath(*folder);
    }
    auto saving = saveToDisk(mode);
    const SaveOutcome outcome = co_await saving;
    if (!self || outcome != SaveOutcome::saved)
        co_return outcome;
    m_workspace.showSavedFlash();
    emit m_workspace.recentProjectRecorded(m_workspace.m_rootPath);
    co_return SaveOutcome::saved;
}

QCoro::Task<bool> ProjectSaveFlow::autosaveProject()
{
    if (!m_workspace.m_autosaveEnabled || !m_workspace.hasUnsavedChanges() || m_workspace.m_readOnly)
        co_return false;
    m_workspace.syncSelectedFileText();
    auto saving = saveToDisk(SaveMode::autosave);
    co_return co_await saving == SaveOutcome::saved;
}

QCoro::Task<std::optional<QString>> ProjectSaveFlow::promptCreateProjectFolder(QString defaultName)
{
    QPointer<ProjectWorkspace> self(&m_workspace);
    auto choosing = m_workspace.m_panels->chooseSaveLocation(projectFolderPanel(
        QStringLiteral("Save Project"), QStringLiteral("Choose where Tamvel should create your project folder."),
        defaultName));
    const std::optional<QString> chosen = co_await choosing;
    if (!self || !chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString folder = cleanedFolderLocation(*chosen);
    if (!QDir().mkpath(folder)) {
        printConsoleLine(QStringLiteral("Tamvel couldn't create the project folder: ")
                         + QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        co_return std::nullopt;
    }
    co_return folder;
}

QCoro::Task<> ProjectSaveFlow::saveProjectAs()
{
    if (m_workspace.m_rootPath.isEmpty()) {
        // An untitled project gets its folder from the save's own question.
        auto saving = saveWithFolder(SaveMode::user);
        co_await saving;
        co_return;
    }
    // A save that fails here is no reason to stop: the copy is the way out.
    m_workspace.syncSelectedFileText();
    if (!m_workspace.m_readOnly) {
        QPointer<ProjectWorkspace> self(&m_workspace);
        auto saving = saveToDisk(SaveMode::quiet);
        const SaveOutcome outcome = co_await saving;
        if (!self || outcome == SaveOutcome::cancelled)
            co_return;
    }
    auto copying = saveProjectAsCopy();
    const std::optional<QString> copy = co_await copying;
    if (!copy)
        co_return;
    QList<SaveFailure> failures;
    m_workspace.m_carriedTexts = writeUnsavedTextsInto(*copy, &failures);
    m_workspace.m_carriedFolder = QDir::cleanPath(*copy);
    if (!failures.isEmpty())
        emit m_workspace.saveFailed(failures);
    m_workspace.loadProjectDirectoryAsync(*copy);
}

QCoro::Task<SaveOutcome> ProjectSaveFlow::saveAsCopyBeforeQuitting()
{
    m_workspace.syncSelectedFileText();
    auto copying = saveProjectAsCopy();
    const std::optional<QString> copy = co_await copying;
    if (!copy)
        co_return SaveOutcome::cancelled;
    QList<SaveFailure> failures;
    const QHash<QString, QString> unsaved = writeUnsavedTextsInto(*copy, &failures);
    if (unsaved.isEmpty())
        co_return SaveOutcome::saved;
    m_lastSaveFailures = failures;
    co_return SaveOutcome::failed;
}

QCoro::Task<std::optional<QString>> ProjectSaveFlow::saveProjectAsCopy(std::optional<QString> suggestedName)
{
    if (m_workspace.m_rootPath.isEmpty() || m_isSavingProjectAs)
        co_return std::nullopt;
    const QString source = m_workspace.m_rootPath;
    const QString suggestion = suggestedName.value_or(QFileInfo(source).fileName() + QStringLiteral(" Copy"));
    QPointer<ProjectWorkspace> self(&m_workspace);
    auto choosing = m_workspace.m_panels->chooseSaveLocation(projectFolderPanel(
        QStringLiteral("Save Project As"),
        QStringLiteral("Choose where Tamvel should create the duplicated project folder."), suggestion));
    const std::optional<QString> chosen = co_await choosing;
    // The copy is of the folder the panel was asked for.
    if (!self || !chosen || chosen->isEmpty() || m_workspace.m_rootPath != source || m_isSavingProjectAs)
        co_return std::nullopt;
    const QString destination = cleanedFolderLocation(*chosen);
    if (const auto usable = checkSaveAsDestination(source, destination); !usable) {
        printConsoleLine(QStringLiteral("Tamvel Save Project As failed: ") + usable.error());
        co_return std::nullopt;
    }
    // The panel confirmed replacing the name the user picked; cleaning may have
    // pointed at another existing item, which needs its own confirmation.
    const bool nameChanged = QDir::cleanPath(*chosen) != destination;
    if (nameChanged && QFileInfo::exists(destination)) {
        auto confirming = m_workspace.m_panels->confirmReplace(destination);
        if (!co_await confirming || !self || m_workspace.m_rootPath != source || m_isSavingProjectAs)
            co_return std::nullopt;
    }

    m_isSavingProjectAs = true;
    m_workspace.m_changeSetPathsForCopy.emplace();
    m_saveAsProgress = 0;
    emit m_workspace.saveAsProgressChanged();
    // What stands in the way of unsaved text here stays behind: in the copy the text takes its place.
    QStringList leftOut;
    for (const QUuid &id : std::as_const(m_workspace.m_dirtyFileIDs)) {
        if (const std::optional<TarnProjectFile> file = m_workspace.fileWithID(id))
            if (const std::optional<QString> blocking = itemInTheWay(source, file->path))
                leftOut << *blocking;
    }
    auto progress = std::make_shared<CopyProgress>();
    QTimer progressTimer;
    progressTimer.setInterval(100);
    QObject::connect(&progressTimer, &QTimer::timeout, &m_workspace, [this, progress] {
        const qint64 total = progress->bytesTotal.load();
        m_saveAsProgress = total > 0 ? double(progress->bytesDone.load()) / double(total) : 0;
        emit m_workspace.saveAsProgressChanged();
    });
    progressTimer.start();
    struct CopyResult
    {
        bool ok = false;
        QString error;
    };
    QFuture<CopyResult> copying = QtConcurrent::run([source, destination, progress, leftOut, faults = m_workspace.m_writeFaults] {
        CopyResult r;
        // A folder deleted under the project leaves nothing to copy: its texts go into a new one.
        if (!QFileInfo(source).isDir()) {
            r.ok = QDir().mkpath(destination);
            if (!r.ok)
                r.error = QStringLiteral("The folder \"%1\" could not be created.").arg(destination);
            return r;
        }
        r.ok = replaceWithCopyOfFolder(source, destination, progress.get(), &r.error, leftOut, faults);
        return r;
    });
    const CopyResult result = co_await copying;
    progressTimer.stop();
    if (!self)
        co_return std::nullopt;
    // A change set still writing in the open folder has copied files to come: the copy takes them once it is done.
    auto written = changeSetWritesDone();
    if (!co_await written)
        co_return std::nullopt;
    m_isSavingProjectAs = false;
    m_saveAsProgress = result.ok ? 1 : 0;
    emit m_workspace.saveAsProgressChanged();
    if (!result.ok) {
        m_workspace.m_changeSetPathsForCopy.reset();
        printConsoleLine(QStringLiteral("Tamvel Save Project As failed: ") + result.error);
        co_return std::nullopt;
    }
    co_return destination;
}

ProjectSaveFlow::ProjectSaveFlow(ProjectWorkspace &workspace)
    : m_workspace(workspace)
{
}

bool ProjectSaveFlow::stopSavingToQuit()
{
    if (!m_saveRun)
        return false;
    m_quitting = true;
    m_saveRun->cancelled = true;
    return true;
}
