// Other programs' changes to the open folder, taken into the project: the
// files a burst named read again alone, or the whole folder when a burst
// says more than names can (a folder, the root, a lost event).
#include "workspace/ProjectDiskSync.h"

#include "workspace/ProjectWorkspace.h"

#include "platform/TextUtil.h"
#include "workspace/DiskChangeScan.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectFolderWatcher.h"

#include <algorithm>
#include <vector>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace {

// Where each of the paths stands in the list. A path's length is looked at
// before it is hashed: with one file changed in a large project this is a
// pass of integer compares.
QHash<QString, qsizetype> positionsOf(const QList<TarnProjectFile> &files, const QSet<QString> &paths)
{
    QHash<QString, qsizetype> found;
    if (paths.isEmpty())
        return found;
    std::vector<bool> lengths;
    for (const QString &path : paths) {
        if (size_t(path.size()) >= lengths.size())
            lengths.resize(size_t(path.size()) + 1);
        lengths[size_t(path.size())] = true;
    }
    for (qsizetype i = 0; i < files.size() && found.size() < paths.size(); ++i) {
        const QString &path = files[i].path;
        if (size_t(path.size()) < lengths.size() && lengths[size_t(path.size())] && paths.contains(path))
            found.insert(path, i);
    }
    return found;
}

bool pathLess(const TarnProjectFile &a, const TarnProjectFile &b)
{
    return TextUtil::naturalLess(a.path, b.path);
}

// Puts the files into the list where the scan's order has them: after the
// files that sort before or with them, as a sort of the whole list would.
void insertInOrder(QList<TarnProjectFile> &files, QList<TarnProjectFile> added)
{
    std::stable_sort(added.begin(), added.end(), pathLess);
    constexpr qsizetype few = 8;
    if (added.size() <= few) {
        for (TarnProjectFile &file : added)
            files.insert(std::upper_bound(files.cbegin(), files.cend(), file, pathLess), std::move(file));
        return;
    }
    QList<TarnProjectFile> merged;
    merged.reserve(files.size() + added.size());
    std::merge(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
               pathLess);
    files = std::move(merged);
}

} // namespace

ProjectDiskSync::ProjectDiskSync(ProjectWorkspace &workspace)
    : m_workspace(workspace)
{
    QObject::connect(&m_watcher, &ProjectFolderWatcher::changed, &workspace,
                     [this](const ProjectFolderChanges &changes) { followDiskChanges(changes); });
    QObject::connect(&m_watcher, &ProjectFolderWatcher::rootReplaced, &workspace, [this] { followReplacedFolder(); });
}

void ProjectDiskSync::watch(const QString &root)
{
    m_watcher.watch(root);
}

void ProjectDiskSync::followReplacedFolder()
{
    // Another folder stands at the project's path (one removed and put back
    // from a copy): it is locked, put right and read as a folder opened anew,
    // keeping the files' ids and unsaved text.
    m_workspace.touchDiskState();
    m_workspace.takeFolderLock();
    m_tidyBeforeSync = !m_workspace.m_readOnly;
    syncWithDisk();
}

void ProjectDiskSync::followDiskChanges(const ProjectFolderChanges &changes)
{
    // A save or a change set hears its own writes: what stands at each path
    // is what the project knows it wrote there, and a pass over a large
    // folder (its files listed again here) would hold the window up for nothing.
    constexpr qsizetype looksAtMost = 256;
    const auto known = [this](const QString &path) {
        const auto entry = m_workspace.m_knownDiskFiles.constFind(path);
        return entry != m_workspace.m_knownDiskFiles.constEnd() && diskStampOf(m_workspace.m_rootPath + u'/' + path) == entry->stamp;
    };
    if (!changes.whole && !m_workspace.m_rootPath.isEmpty() && changes.paths.size() <= looksAtMost
        && std::all_of(changes.paths.cbegin(), changes.paths.cend(), known))
        return;
    followDisk(changes);
}

QCoro::Task<> ProjectDiskSync::syncWithDisk()
{
    co_await followDisk(ProjectFolderChanges{{}, true});
}

void ProjectDiskSync::noteDiskChanges(const ProjectFolderChanges &changes)
{
    if (m_pendingDiskChanges.whole)
        return;
    if (changes.whole || m_pendingDiskChanges.paths.size() + changes.paths.size() > ProjectFolderChanges::maximumPaths) {
        m_pendingDiskChanges = ProjectFolderChanges{{}, true};
        return;
    }
    m_pendingDiskChanges.paths.unite(changes.paths);
}

QCoro::Task<> ProjectDiskSync::followDisk(ProjectFolderChanges changes)
{
    if (m_workspace.m_rootPath.isEmpty())
        co_return;
    QPointer<ProjectWorkspace> self(&m_workspace);
    noteDiskChanges(changes);
    if (m_isSyncingWithDisk) {
        // The running pass takes this up before it ends; this call ends with it.
        auto finished = qCoro(&m_workspace, &ProjectWorkspace::diskSyncFinished);
        co_await finished;
        co_return;
    }
    m_isSyncingWithDisk = true;
    while (m_pendingDiskChanges.whole || !m_pendingDiskChanges.paths.isEmpty()) {
        const ProjectFolderChanges work = std::exchange(m_pendingDiskChanges, {});
        const QString root = m_workspace.m_rootPath;
        const quint64 generation = m_workspace.m_diskStateGeneration;
        const quint64 loadGeneration = m_workspace.m_loadGeneration;
        std::optional<OpenDirectoryResult> whole;
        ChangedPathsScan named;
        if (work.whole) {
            const KnownDiskFiles known = m_workspace.m_knownDiskFiles;
            const bool tidy = std::exchange(m_tidyBeforeSync, false);
            QFuture<std::pair<std::optional<OpenDirectoryResult>, ChangeSetRecovery>> scan
                = QtConcurrent::run([root, known, tidy] {
                      ChangeSetRecovery recovery;
                      if (tidy)
                          recovery = recoverInterruptedFileChangeSets(root);
                      std::optional<OpenDirectoryResult> result = openProjectDirectory(root, &known);
                      if (tidy && result)
                          removeLeftoverTemporaries(root, result->leftoverTemporaries);
                      return std::pair(std::move(result), std::move(recovery));
                  });
            auto scanned = co_await scan;
            if (!self)
                co_return;
            if (const QString told = describeRecovery(scanned.second); !told.isEmpty() && root == m_workspace.m_rootPath)
                emit m_workspace.interruptedChangeSetPutRight(told, scanned.second.keptFolders,
                                                              !scanned.second.unsettled.isEmpty());
            whole = std::move(scanned.first);
        } else {
            // Only what the project knows of these paths goes to the worker:
            // its tables stay unshared, so changing them here copies nothing.
            KnownDiskFiles known;
            for (const QString &path : work.paths) {
                if (const auto entry = m_workspace.m_knownDiskFiles.constFind(path); entry != m_workspace.m_knownDiskFiles.constEnd())
                    known.insert(path, *entry);
            }
            QFuture<ChangedPathsScan> scan = QtConcurrent::run(
                [root, paths = work.paths, known = std::move(known)] { return scanChangedPaths(root, paths, known); });
            named = co_await scan;
            if (!self)
                co_return;
        }
        if (root != m_workspace.m_rootPath || loadGeneration != m_workspace.m_loadGeneration) {
            m_pendingDiskChanges = {}; // another project: its own watcher follows it
            break;
        }
        // The project wrote or was changed meanwhile: what the scan saw may be
        // older than that. A folder where a file was named needs the whole pass.
        if (generation != m_workspace.m_diskStateGeneration || (!work.whole && named.needsWholeScan)) {
            noteDiskChanges(named.needsWholeScan ? ProjectFolderChanges{{}, true} : work);
            continue;
        }
        if (whole)
            applyDiskSync(*whole);
        else if (!work.whole)
            applyDiskPaths(named);
    }
    m_isSyncingWithDisk = false;
    emit m_workspace.diskSyncFinished();
}

bool ProjectDiskSync::takeDiskText(const TarnProjectFile &file, bool dirty, const KnownDiskFile &disk, bool unreadable)
{
    // Looked at without a change first: the table may be shared (a save's
    // or a write's input), and a change would copy it whole.
    const auto known = m_workspace.m_knownDiskFiles.constFind(file.path);
    if (known != m_workspace.m_knownDiskFiles.constEnd() && known->stamp == disk.stamp)
        return false;
    if (known != m_workspace.m_knownDiskFiles.constEnd() && known->text && known->text == disk.text) {
        m_workspace.m_knownDiskFiles[file.path].stamp = disk.stamp; // rewritten with the same text
        return false;
    }
    // With unsaved text here the disk's change waits for the save's question.
    if (dirty)
        return false;
    m_workspace.m_fileContents.insert(file.id, disk.text.value_or(QString()));
    m_workspace.m_textsFromOtherPrograms.insert(file.path);
    m_workspace.m_knownDiskFiles.insert(file.path, disk);
    if (unreadable)
        m_workspace.m_unreadableTextPaths.insert(file.path);
    else
        m_workspace.m_unreadableTextPaths.remove(file.path);
    return true;
}

void ProjectDiskSync::applyDiskPaths(const ChangedPathsScan &scan)
{
    QSet<QString> paths;
    paths.reserve(scan.paths.size());
    for (const ChangedPath &changed : scan.paths)
        paths.insert(changed.path);
    const QHash<QString, qsizetype> positions = positionsOf(m_workspace.m_files, paths);
    ProjectFilesChange change;
    change.known = true;
    QSet<QUuid> removed;
    for (const ChangedPath &changed : scan.paths) {
        const auto position = positions.constFind(changed.path);
        if (position == positions.constEnd()) {
            if (!changed.file)
                continue;
            change.added.append(*changed.file);
            m_workspace.m_fileContents.insert(changed.file->id, changed.file->sampleCode);
            m_workspace.m_knownDiskFiles.insert(changed.path, changed.disk);
            if (changed.unreadable)
                m_workspace.m_unreadableTextPaths.insert(changed.path);
            continue;
        }
        const TarnProjectFile &file = m_workspace.m_files.at(*position);
        const bool dirty = m_workspace.m_dirtyFileIDs.contains(file.id);
        if (!changed.file) {
            // Unsaved text stays listed until the save asks about the file.
            if (dirty)
                continue;
            removed.insert(file.id);
            change.removed.append(file);
            m_workspace.m_fileContents.remove(file.id);
            m_workspace.m_knownDiskFiles.remove(file.path);
            m_workspace.m_unreadableTextPaths.remove(file.path);
            continue;
        }
        if (takeDiskText(file, dirty, changed.disk, changed.unreadable))
            change.changedTexts.insert(file.id);
    }
    const bool listChanged = !change.removed.isEmpty() || !change.added.isEmpty();
    if (!removed.isEmpty())
        m_workspace.m_files.removeIf([&](const TarnProjectFile &file) { return removed.contains(file.id); });
    if (!change.added.isEmpty())
        insertInOrder(m_workspace.m_files, change.added);
    if (listChanged) {
        m_workspace.keepSelectionInProject();
        emit m_workspace.projectFilesChanged(change);
    }
    if (listChanged || !change.changedTexts.isEmpty())
        emit m_workspace.fileContentsChanged(change);
}

void ProjectDiskSync::applyDiskSync(const OpenDirectoryResult &scan)
{
    m_workspace.m_hiddenPageFolders = scan.hiddenPageFolders;
    QHash<QString, const TarnProjectFile *> scannedByPath;
    for (const TarnProjectFile &file : scan.files)
        scannedByPath.insert(file.path, &file);
    QList<TarnProjectFile> files;
    files.reserve(scan.files.size());
    QSet<QString> currentPaths;
    bool listChanged = false;
    bool textsChanged = false;
    for (const TarnProjectFile &file : std::as_const(m_workspace.m_files)) {
        currentPaths.insert(file.path);
        const TarnProjectFile *scanned = scannedByPath.value(file.path);
        const bool dirty = m_workspace.m_dirtyFileIDs.contains(file.id);
        if (!scanned) {
            // Unsaved text stays listed until the save asks about the file.
            if (dirty) {
                files.append(file);
                continue;
            }
            m_workspace.m_fileContents.remove(file.id);
            m_workspace.m_knownDiskFiles.remove(file.path);
            m_workspace.m_unreadableTextPaths.remove(file.path);
            listChanged = true;
            continue;
        }
        files.append(file);
        textsChanged |= takeDiskText(file, dirty, scan.diskFiles[file.path], scan.unreadableTextPaths.contains(file.path));
    }
    for (const TarnProjectFile &file : scan.files) {
        if (currentPaths.contains(file.path))
            continue;
        files.append(file);
        m_workspace.m_fileContents.insert(file.id, scan.fileContents.value(file.id));
        m_workspace.m_knownDiskFiles.insert(file.path, scan.diskFiles.value(file.path));
        if (scan.unreadableTextPaths.contains(file.path))
            m_workspace.m_unreadableTextPaths.insert(file.path);
        listChanged = true;
    }
    if (listChanged) {
        sortProjectFiles(files);
        m_workspace.m_files = std::move(files);
        m_workspace.keepSelectionInProject();
        emit m_workspace.projectFilesChanged();
    }
    if (listChanged || textsChanged)
        emit m_workspace.fileContentsChanged();
}
