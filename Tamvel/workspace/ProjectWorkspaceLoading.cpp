// Opening, loading and reloading the project folder.
#include "workspace/ProjectWorkspace.h"

#include "workspace/ProjectFolderReads.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectPaths.h"

#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <utility>

#include <qcoro/qcorofuture.h>

QCoro::Task<std::optional<bool>> ProjectWorkspace::claimFolder(QString folder)
{
    const QString clean = cleanFolderPath(folder);
    if (clean == m_rootPath) {
        takeFolderLock(); // a folder put back at its path is locked anew
        co_return !m_readOnly;
    }
    // This window's own lock would stand in the way of a folder inside or around its folder.
    const bool ownInTheWay = nestedFolders(clean, m_rootPath) && m_folderLock.isHeld();
    if (ownInTheWay)
        m_folderLock.release();
    // Taken now, not looked at: nobody else can take it between the question and the load.
    const ProjectFolderLock::State state = m_pendingLock.acquire(clean);
    if (state != ProjectFolderLock::State::heldByOther)
        co_return true;
    const ProjectFolderLock::Holder holder = m_pendingLock.holder().value_or(ProjectFolderLock::Holder{});
    ProjectInUseAnswer answer = ProjectInUseAnswer::cancel;
    if (m_panels) {
        QPointer<ProjectWorkspace> self(this);
        const quint64 generation = m_loadGeneration;
        auto answering = m_panels->answerProjectInUse(clean, holder);
        answer = co_await std::move(answering);
        // Whatever was opened while the person answered stays: this folder is let go.
        if (!self)
            co_return std::nullopt;
        if (generation != m_loadGeneration || m_pendingLock.folder() != clean)
            answer = ProjectInUseAnswer::cancel;
    }
    if (answer == ProjectInUseAnswer::openReadOnly)
        co_return false;
    if (m_pendingLock.folder() == clean)
        m_pendingLock.release();
    if (ownInTheWay && !m_folderLock.isHeld())
        takeFolderLock();
    co_return std::nullopt;
}

QCoro::Task<bool> ProjectWorkspace::chooseProjectFolder(ProjectFolderPurpose purpose)
{
    QPointer<ProjectWorkspace> self(this);
    auto choosing = m_panels->chooseProjectFolder(purpose);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen || chosen->isEmpty())
        co_return false;
    auto claiming = claimFolder(*chosen);
    const std::optional<bool> claimed = co_await std::move(claiming);
    if (!self || !claimed)
        co_return false;
    const QString previousRoot = m_rootPath;
    // The chosen folder is shown at once, empty, until its files arrive.
    clearOpenProject(cleanFolderPath(*chosen));
    emit projectReplaced();
    if (m_rootPath != previousRoot)
        emit projectOpened();
    loadProjectDirectoryAsync(*chosen);
    co_return true;
}

void ProjectWorkspace::clearOpenProject(const QString &rootPath)
{
    // A load still under way belongs to the project being left, and so do reloads.
    const bool wasLoading = isLoadingProject();
    ++m_loadGeneration;
    if (wasLoading)
        emit projectLoadingChanged();
    m_reloadReplaces = false;
    setRootPath(rootPath);
    m_pendingLock.release(); // a claim this project did not take up
    m_files.clear();
    m_fileContents.clear();
    m_unreadableTextPaths.clear();
    m_hiddenPageFolders.clear();
    m_textsFromOtherPrograms.clear();
    m_knownDiskFiles.clear();
    // A new project starts its own countdown.
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
    emit projectFilesChanged();
    emit fileContentsChanged();
    setDirtyFileIDs({});
    setSelectedFile(std::nullopt);
}

QCoro::Task<> ProjectWorkspace::loadProjectDirectoryAsync(QString folderPath)
{
    const QString folder = cleanFolderPath(folderPath);
    QPointer<ProjectWorkspace> self(this);
    auto claiming = claimFolder(folder);
    const std::optional<bool> editing = co_await std::move(claiming);
    if (!self || !editing)
        co_return;
    qCInfo(logProjectIO, "loadProjectDirectoryAsync starting for %s", qPrintable(folder));
    const quint64 generation = ++m_loadGeneration;
    m_loadingGeneration = generation;
    emit projectLoadingChanged();
    // Temporaries inside a co_await expression are destroyed twice by this
    // compiler; every awaited future is a named local.
    QFuture<LoadedFolder> scan
        = QtConcurrent::run([folder, editing = *editing] { return loadProjectDirectory(folder, editing); });
    LoadedFolder loaded = co_await scan;
    if (!self)
        co_return;
    // Whether this load is still the one that counts, its reading is over.
    const auto ended = qScopeGuard([this, generation] {
        if (m_loadingGeneration != generation)
            return;
        m_loadingGeneration = 0;
        emit projectLoadingChanged();
    });
    if (generation != m_loadGeneration)
        co_return;
    const std::optional<OpenDirectoryResult> &result = loaded.scan;
    if (!result) {
        // Nothing to open: the project stays, with its own lock again.
        if (m_pendingLock.folder() == folder)
            m_pendingLock.release();
        takeFolderLock();
    }
    applyLoadedProject(result);
    if (result)
        m_innerAppFolders = result->innerAppFolders;
    if (const QString told = describeRecovery(loaded.recovery); !told.isEmpty())
        emit interruptedChangeSetPutRight(told, loaded.recovery.keptFolders, !loaded.recovery.unsettled.isEmpty());
}

QCoro::Task<> ProjectWorkspace::settleInterruptedChangeSets(UnconfirmedChoice choice)
{
    if (m_rootPath.isEmpty() || m_readOnly)
        co_return;
    QPointer<ProjectWorkspace> self(this);
    const QString root = m_rootPath;
    const quint64 generation = m_loadGeneration;
    QFuture<ChangeSetRecovery> settling = QtConcurrent::run([root, inner = m_innerAppFolders, choice] {
        return settleUnconfirmedFileChangeSets(root, inner, choice);
    });
    const ChangeSetRecovery settled = co_await std::move(settling);
    if (!self || root != m_rootPath || generation != m_loadGeneration)
        co_return;
    if (settled.changedFiles()) {
        auto reading = syncWithDisk();
        co_await std::move(reading);
        if (!self)
            co_return;
    }
    if (const QString told = describeRecovery(settled); !told.isEmpty())
        emit interruptedChangeSetPutRight(told, settled.keptFolders, !settled.unsettled.isEmpty());
}

void ProjectWorkspace::applyLoadedProject(const std::optional<OpenDirectoryResult> &result)
{
    if (!result)
        return;
    emit recentProjectRecorded(result->rootPath);
    // Change sets that landed while the copy was being opened are carried into it.
    if (m_changeSetPathsForCopy && m_carriedFolder == result->rootPath) {
        for (const QString &path : std::as_const(*m_changeSetPathsForCopy))
            if (const std::optional<TarnProjectFile> file = findProjectFile(path, m_files))
                m_carriedTexts.insert(file->path, textForFile(*file));
    }
    m_changeSetPathsForCopy.reset();
    const bool anotherProject = result->rootPath != m_rootPath;
    // The whole project is in place before anyone hears of it: each listener,
    // the folder's first, sees its files, texts and selection together, and
    // the preview's build starts on its worker before the panes here take
    // the new files in.
    m_files = result->files;
    m_fileContents = result->fileContents;
    m_unreadableTextPaths = result->unreadableTextPaths;
    m_hiddenPageFolders = result->hiddenPageFolders;
    m_textsFromOtherPrograms.clear();
    m_reloadReplaces = false; // the project is replaced here and now
    // Text a Save As could not write into this copy arrives unsaved.
    QSet<QUuid> carried;
    if (m_carriedFolder == result->rootPath)
        m_fileContents = mergeTextsByPath(m_files, std::move(m_fileContents), m_carriedTexts, &carried);
    const std::optional<TarnProjectFile> previousSelection = m_selectedFile;
    m_selectedFile = openingSelection(m_files);
    setRootPath(result->rootPath);
    m_carriedTexts.clear();
    m_carriedFolder.clear();
    takeFolderLock(); // again for the same folder: one deleted and made anew has lost it
    touchDiskState();
    m_knownDiskFiles = result->diskFiles;
    emit projectReplaced();
    emit projectFilesChanged();
    emit fileContentsChanged();
    setDirtyFileIDs(carried);
    if (m_selectedFile != previousSelection)
        emit selectedFileChanged();
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
    if (anotherProject)
        emit projectOpened();
}

QCoro::Task<> ProjectWorkspace::reloadProjectFromDisk(std::optional<QString> pathToSelect)
{
    return rereadFolder(std::move(pathToSelect), true);
}

QCoro::Task<> ProjectWorkspace::rereadFolder(std::optional<QString> pathToSelect, bool replaces)
{
    if (m_rootPath.isEmpty())
        co_return;
    m_reloadReplaces = m_reloadReplaces || replaces;
    const quint64 loadGeneration = m_loadGeneration;
    const quint64 reloadGeneration = ++m_reloadGeneration;
    QPointer<ProjectWorkspace> self(this);
    std::optional<OpenDirectoryResult> merged;
    for (;;) {
        ReloadRequest request{m_rootPath, {}, m_knownDiskFiles};
        for (const TarnProjectFile &file : std::as_const(m_files)) {
            if (m_dirtyFileIDs.contains(file.id))
                request.dirtyTexts.insert(file.path, textForFile(file));
        }
        const quint64 diskGeneration = m_diskStateGeneration;
        QFuture<std::optional<OpenDirectoryResult>> scan =
            QtConcurrent::run([request] { return reloadProjectDirectory(request); });
        merged = co_await scan;
        // A project replaced meanwhile, or a newer reload, makes this result stale.
        if (!self || loadGeneration != m_loadGeneration || reloadGeneration != m_reloadGeneration)
            co_return;
        // The project wrote meanwhile (a change set, an undo): the scan may have read what was there before.
        if (diskGeneration == m_diskStateGeneration)
            break;
    }
    if (!merged || merged->rootPath != m_rootPath) {
        m_reloadReplaces = false; // nothing to reload: the project stays as it is
        co_return;
    }
    applyReloadedProject(pathToSelect, *merged);
}

void ProjectWorkspace::applyReloadedProject(const std::optional<QString> &pathToSelect,
                                            const OpenDirectoryResult &merged)
{
    std::optional<QString> target = pathToSelect;
    if (!target && m_selectedFile)
        target = m_selectedFile->path;

    // Edits typed while the scan ran are newer than the copies it started with.
    QHash<QString, QString> keptTexts;
    for (const TarnProjectFile &file : std::as_const(m_files)) {
        if (!m_dirtyFileIDs.contains(file.id))
            continue;
        const auto text = m_fileContents.constFind(file.id);
        if (text != m_fileContents.constEnd())
            keptTexts.insert(file.path, *text);
    }
    QSet<QUuid> dirty;
    QList<TarnProjectFile> files = merged.files;
    QHash<QUuid, QString> contents = mergeTextsByPath(files, merged.fileContents, keptTexts, &dirty);
    KnownDiskFiles known = merged.diskFiles;
    // A file with unsaved text keeps what was known of its disk before: a
    // change another program made there is still one when the save comes.
    for (const TarnProjectFile &file : std::as_const(files)) {
        if (!dirty.contains(file.id))
            continue;
        if (const auto wasKnown = m_knownDiskFiles.constFind(file.path); wasKnown != m_knownDiskFiles.constEnd())
            known.insert(file.path, *wasKnown);
    }
    // Unsaved text of a file that another program removed stays until the
    // save asks about it, rather than going with the file.
    QSet<QString> scannedPaths;
    for (const TarnProjectFile &file : std::as_const(files))
        scannedPaths.insert(file.path.toLower());
    for (const TarnProjectFile &file : std::as_const(m_files)) {
        if (!m_dirtyFileIDs.contains(file.id) || scannedPaths.contains(file.path.toLower()))
            continue;
        files.append(file);
        contents.insert(file.id, textForFile(file));
        dirty.insert(file.id);
        if (const auto wasKnown = m_knownDiskFiles.constFind(file.path); wasKnown != m_knownDiskFiles.constEnd())
            known.insert(file.path, *wasKnown);
    }
    sortProjectFiles(files);
    // Ids are new after a reload: files hidden one by one stay hidden by path.
    QSet<QString> hiddenPaths;
    for (const TarnProjectFile &file : std::as_const(m_files)) {
        if (m_hiddenFiles.contains(file.id))
            hiddenPaths.insert(file.path);
    }
    QSet<QUuid> hidden;
    for (const TarnProjectFile &file : std::as_const(files)) {
        if (hiddenPaths.contains(file.path))
            hidden.insert(file.id);
    }

    touchDiskState();
    m_files = std::move(files);
    m_fileContents = std::move(contents);
    m_unreadableTextPaths = merged.unreadableTextPaths;
    m_textsFromOtherPrograms.clear();
    m_knownDiskFiles = std::move(known);
    emit projectFilesChanged();
    emit fileContentsChanged();
    setDirtyFileIDs(std::move(dirty));
    setHiddenFiles(std::move(hidden));
    if (std::exchange(m_reloadReplaces, false))
        emit projectReplaced();
    else
        emit projectReread();

    std::optional<TarnProjectFile> selection;
    if (target) {
        for (const TarnProjectFile &file : std::as_const(m_files)) {
            if (file.path == *target) {
                selection = file;
                break;
            }
        }
    }
    // A selection whose file is gone from disk would edit a file that no longer
    // exists; the first file takes its place.
    if (!selection && !m_files.isEmpty())
        selection = m_files.front();
    setSelectedFile(selection);
}

void ProjectWorkspace::openHandedOverFolder(const QString &folder)
{
    emit recentProjectRecorded(cleanFolderPath(folder));
    loadProjectDirectoryAsync(folder);
}

