// What the disk holds: saving to it, other programs' changes to it, and the
// folder's editing lock.
#include "workspace/ProjectWorkspace.h"

#include "workspace/ProjectFolderWatcher.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

void ProjectWorkspace::takeFolderLock()
{
    const bool readOnly = m_folderLock.acquire(m_rootPath) == ProjectFolderLock::State::heldByOther;
    if (readOnly != m_readOnly) {
        m_readOnly = readOnly;
        emit readOnlyChanged();
    }
}

QString ProjectWorkspace::readOnlyProjectReason()
{
    return QStringLiteral("Another Tamvel window is editing this project folder, so it is open here read-only. "
                          "Save Project As… makes a copy you can edit here.");
}

std::optional<QString> ProjectWorkspace::selectedFileReadOnlyReason() const
{
    if (!m_selectedFile)
        return std::nullopt;
    if (m_readOnly)
        return readOnlyProjectReason();
    if (m_unreadableTextPaths.contains(m_selectedFile->path))
        return QStringLiteral("%1 isn't UTF-8 text (it may use another encoding or be a binary file), so Tamvel "
                              "shows it read-only and leaves its bytes exactly as they are.")
            .arg(m_selectedFile->name);
    if (!isTextFileName(m_selectedFile->name))
        return QStringLiteral("Tamvel edits text files only (pages, styles, scripts and the like), so %1 is shown "
                              "read-only and never written.")
            .arg(m_selectedFile->name);
    return std::nullopt;
}

ProjectWorkspace::SaveOutcome ProjectWorkspace::saveToDisk(SaveMode mode)
{
    const bool ask = mode != SaveMode::autosave;
    if (m_readOnly) {
        const QList<SaveFailure> failures{{SaveFailure::Kind::readOnly, QString(), readOnlyProjectReason()}};
        if (mode == SaveMode::quiet)
            m_lastSaveFailures = failures;
        else
            reportSaveFailures(failures, mode == SaveMode::user);
        return SaveOutcome::failed;
    }
    ProjectSaveRequest request{m_rootPath, m_files, m_fileContents, m_knownDiskFiles, m_unreadableTextPaths, {}};
    ProjectSaveResult result = saveProjectFiles(request);
    // Let go of the shared copy first: recording what was written would
    // otherwise copy what is known of every file in a large project.
    request.known = {};
    rememberSaved(result.saved);
    QList<DiskConflict> unresolved = result.conflicts;
    if (!unresolved.isEmpty() && ask && m_panels) {
        switch (m_panels->resolveDiskConflicts(unresolved)) {
        case DiskConflictAnswer::keepProjectText: {
            // Only the conflicting files again: the others were written, or failed and said so.
            for (const DiskConflict &conflict : std::as_const(unresolved))
                request.overwritePaths.insert(conflict.path);
            request.files.removeIf([&](const TarnProjectFile &file) { return !request.overwritePaths.contains(file.path); });
            request.known = m_knownDiskFiles;
            const ProjectSaveResult second = saveProjectFiles(request);
            rememberSaved(second.saved);
            result.failures << second.failures;
            unresolved = second.conflicts;
            break;
        }
        case DiskConflictAnswer::keepDiskText:
            takeDiskVersions(unresolved);
            unresolved.clear();
            break;
        case DiskConflictAnswer::cancel: break;
        }
    }
    // What the disk now holds is saved; files that are never written (not
    // text) keep no mark either.
    QSet<QUuid> dirty;
    for (const QUuid &id : std::as_const(m_dirtyFileIDs)) {
        const std::optional<TarnProjectFile> file = fileWithID(id);
        if (!file || !isTextFileName(file->name))
            continue;
        const auto known = m_knownDiskFiles.constFind(file->path);
        if (known == m_knownDiskFiles.constEnd() || known->text != textForFile(*file))
            dirty.insert(id);
    }
    setDirtyFileIDs(std::move(dirty));
    if (mode == SaveMode::quiet)
        m_lastSaveFailures = result.failures;
    else
        reportSaveFailures(result.failures, mode == SaveMode::user);
    if (!result.failures.isEmpty())
        return SaveOutcome::failed;
    return unresolved.isEmpty() ? SaveOutcome::saved : SaveOutcome::cancelled;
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
                               m_unreadableTextPaths, {}};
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
    return unsaved;
}

QCoro::Task<> ProjectWorkspace::syncWithDisk()
{
    if (m_rootPath.isEmpty())
        co_return;
    QPointer<ProjectWorkspace> self(this);
    if (m_isSyncingWithDisk) {
        // The running pass looks again once it ends; this call ends with it.
        m_syncAgain = true;
        auto finished = qCoro(this, &ProjectWorkspace::diskSyncFinished);
        co_await finished;
        co_return;
    }
    m_isSyncingWithDisk = true;
    for (;;) {
        m_syncAgain = false;
        const QString root = m_rootPath;
        const quint64 generation = m_diskStateGeneration;
        const quint64 loadGeneration = m_loadGeneration;
        const KnownDiskFiles known = m_knownDiskFiles;
        QFuture<std::optional<OpenDirectoryResult>> scan
            = QtConcurrent::run([root, known] { return openProjectDirectory(root, &known); });
        const std::optional<OpenDirectoryResult> result = co_await scan;
        if (!self)
            co_return;
        if (root != m_rootPath || loadGeneration != m_loadGeneration)
            break; // another project: its own watcher follows it
        // The project wrote or was changed meanwhile: what the scan saw may be older than that.
        if (generation != m_diskStateGeneration)
            continue;
        if (result)
            applyDiskSync(*result);
        if (!m_syncAgain)
            break;
    }
    m_isSyncingWithDisk = false;
    emit diskSyncFinished();
}

void ProjectWorkspace::applyDiskSync(const OpenDirectoryResult &scan)
{
    QHash<QString, const TarnProjectFile *> scannedByPath;
    for (const TarnProjectFile &file : scan.files)
        scannedByPath.insert(file.path, &file);
    QList<TarnProjectFile> files;
    files.reserve(scan.files.size());
    QSet<QString> currentPaths;
    bool listChanged = false;
    bool textsChanged = false;
    for (const TarnProjectFile &file : std::as_const(m_files)) {
        currentPaths.insert(file.path);
        const TarnProjectFile *scanned = scannedByPath.value(file.path);
        const bool dirty = m_dirtyFileIDs.contains(file.id);
        if (!scanned) {
            // Unsaved text stays listed until the save asks about the file.
            if (dirty) {
                files.append(file);
                continue;
            }
            m_fileContents.remove(file.id);
            m_knownDiskFiles.remove(file.path);
            m_unreadableTextPaths.remove(file.path);
            listChanged = true;
            continue;
        }
        files.append(file);
        const KnownDiskFile &disk = scan.diskFiles[file.path];
        const auto known = m_knownDiskFiles.find(file.path);
        if (known != m_knownDiskFiles.end() && known->stamp == disk.stamp)
            continue;
        if (known != m_knownDiskFiles.end() && known->text && known->text == disk.text) {
            known->stamp = disk.stamp; // rewritten with the same text
            continue;
        }
        // With unsaved text here the disk's change waits for the save's question.
        if (dirty)
            continue;
        m_fileContents.insert(file.id, disk.text.value_or(QString()));
        m_knownDiskFiles.insert(file.path, disk);
        if (scan.unreadableTextPaths.contains(file.path))
            m_unreadableTextPaths.insert(file.path);
        else
            m_unreadableTextPaths.remove(file.path);
        textsChanged = true;
    }
    for (const TarnProjectFile &file : scan.files) {
        if (currentPaths.contains(file.path))
            continue;
        files.append(file);
        m_fileContents.insert(file.id, scan.fileContents.value(file.id));
        m_knownDiskFiles.insert(file.path, scan.diskFiles.value(file.path));
        if (scan.unreadableTextPaths.contains(file.path))
            m_unreadableTextPaths.insert(file.path);
        listChanged = true;
    }
    if (listChanged) {
        sortProjectFiles(files);
        m_files = std::move(files);
        keepSelectionInProject();
        emit projectFilesChanged();
    }
    if (listChanged || textsChanged)
        emit fileContentsChanged();
}
