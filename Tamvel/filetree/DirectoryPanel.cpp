/*
 * Sits between the project workspace and the file list's view: it reads files, selection and
 * hidden sets from the workspace, writes changes back to it, and keeps the saved order, drag state
 * and rename state itself. Workspace signals come in, the order is brought in step where the files
 * changed, and changed tells the view to rebuild. m_order is the order shown, m_storedOrder the
 * one last loaded or saved, and m_orderInStep says whether m_order has been matched to the files
 * since loading. Without a workspace the panel works as an empty project.
 */
#include "filetree/DirectoryPanel.h"

#include "filetree/DirectoryGrouping.h"
#include "platform/AppLog.h"
#include "workspace/ProjectWorkspace.h"

DirectoryPanel::DirectoryPanel(ProjectWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    loadDirectoryOrder();
    // Files the workspace already holds arrived before the connections below exist, so no signal
    // would file them.
    synchronizeDirectoryOrder();
    if (!workspace)
        return;
    connect(workspace, &ProjectWorkspace::projectRootURLChanged, this, &DirectoryPanel::projectFolderChanged);
    connect(workspace, &ProjectWorkspace::projectFilesChanged, this, &DirectoryPanel::projectFilesChanged);
    connect(workspace, &ProjectWorkspace::selectedFileChanged, this, &DirectoryPanel::changed);
    connect(workspace, &ProjectWorkspace::hiddenFilesChanged, this, &DirectoryPanel::changed);
    connect(workspace, &ProjectWorkspace::hiddenFoldersChanged, this, &DirectoryPanel::changed);
}

// --- The workspace's state -----------------------------------------------------

const QList<TarnProjectFile> &DirectoryPanel::projectFiles() const
{
    // The function returns a reference, so the empty list has to outlive the call; the accessors
    // below do the same.
    static const QList<TarnProjectFile> none;
    return m_workspace ? m_workspace->projectFiles() : none;
}

const std::optional<TarnProjectFile> &DirectoryPanel::selectedFile() const
{
    static const std::optional<TarnProjectFile> none;
    return m_workspace ? m_workspace->selectedFile() : none;
}

const QSet<QUuid> &DirectoryPanel::hiddenFiles() const
{
    static const QSet<QUuid> none;
    return m_workspace ? m_workspace->hiddenFiles() : none;
}

const QSet<QString> &DirectoryPanel::hiddenFolders() const
{
    static const QSet<QString> none;
    return m_workspace ? m_workspace->hiddenFolders() : none;
}

std::optional<QUrl> DirectoryPanel::projectRootURL() const
{
    // An empty URL becomes nullopt, which selects the order key shared by projects without a
    // folder.
    const QUrl url = m_workspace ? m_workspace->projectRootURL() : QUrl();
    return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
}

void DirectoryPanel::projectFolderChanged()
{
    // The folder changes before its files arrive: the old project's files
    // must not be filed into the new folder's saved order.
    loadDirectoryOrder();
    emit changed();
}

void DirectoryPanel::projectFilesChanged(const ProjectFilesChange &change)
{
    // Raised before any signal is sent, so a slot that reads it sees the new number.
    ++m_filesRevision;
    // Files another program added or removed: the order follows them alone.
    // What is saved stays the person's order; the next open files them the same way.
    if (change.known && m_orderInStep && !projectFiles().isEmpty()) {
        // follow updates only the touched folders and takes the others to be right, hence the test
        // of m_orderInStep. After a load, the first change that brings files goes through the full
        // synchronize below.
        DirectoryOrder::follow(m_order, m_storedOrder, change.added, change.removed);
        emit filesFollowed(change.added, change.removed);
        emit changed();
        return;
    }
    // A change of the file list brings the saved order in step.
    synchronizeDirectoryOrder();
    emit changed();
}

// --- Write-back --------------------------------------------------------------

void DirectoryPanel::writeProjectFiles(const QList<TarnProjectFile> &files)
{
    if (m_workspace)
        m_workspace->setProjectFiles(files);
}

void DirectoryPanel::writeSelectedFile(const std::optional<TarnProjectFile> &file)
{
    if (m_workspace)
        m_workspace->setSelectedFile(file);
}

void DirectoryPanel::writeHiddenFiles(const QSet<QUuid> &ids)
{
    if (m_workspace)
        m_workspace->setHiddenFiles(ids);
}

void DirectoryPanel::writeHiddenFolders(const QSet<QString> &paths)
{
    if (m_workspace)
        m_workspace->setHiddenFolders(paths);
}

ProjectWorkspace::SavePause DirectoryPanel::pauseSaving() const
{
    return m_workspace ? m_workspace->pauseSaving() : ProjectWorkspace::SavePause(nullptr);
}

std::optional<QString> DirectoryPanel::rootPath() const
{
    const QString path = m_workspace ? m_workspace->projectRootPath() : QString();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool DirectoryPanel::refusedWhileReadOnly(const QString &failureLine) const
{
    // Returns true when the caller must give up, having logged its failure line with the
    // workspace's reason. Without a workspace nothing is refused.
    if (!m_workspace || !m_workspace->isReadOnly())
        return false;
    qCWarning(logProjectIO).noquote() << failureLine + m_workspace->readOnlyProjectReason();
    return true;
}

// --- View content ------------------------------------------------------------

QList<DirectoryGroup> DirectoryPanel::buildDirectoryGroups() const
{
    return DirectoryGrouping::buildDirectoryGroups(projectFiles(), hiddenFiles(), hiddenFolders(), m_order);
}

QList<TarnProjectFile> DirectoryPanel::hiddenProjectFiles() const
{
    return DirectoryGrouping::hiddenProjectFiles(projectFiles(), hiddenFiles(), hiddenFolders());
}

// --- Selection and hiding ------------------------------------------------------

void DirectoryPanel::selectFile(const TarnProjectFile &file)
{
    writeSelectedFile(file);
    commitPendingRename();
    emit fileSelected(file);
}

void DirectoryPanel::commitPendingRename()
{
    if (m_editingFileID) {
        // The id, file and path are copied before the rename starts: a reference to the member or
        // into the file list would dangle if the rename cleared or replaced it. An id no longer in
        // the list is passed over.
        const QUuid id = *m_editingFileID;
        const auto it = std::find_if(projectFiles().cbegin(), projectFiles().cend(),
                                     [&](const TarnProjectFile &f) { return f.id == id; });
        if (it != projectFiles().cend()) {
            const TarnProjectFile file = *it;
            commitFileRename(file);
        }
    }
    if (m_editingFolderPath) {
        const QString path = *m_editingFolderPath;
        renameFolder(path);
    }
}

void DirectoryPanel::hideFile(const TarnProjectFile &file)
{
    // The set is copied, changed and handed back whole. No changed is emitted here, because the
    // view hears of it through the workspace's signal connected in the constructor.
    QSet<QUuid> ids = hiddenFiles();
    ids.insert(file.id);
    writeHiddenFiles(ids);
}

void DirectoryPanel::hideFolder(const QString &folderPath)
{
    QSet<QString> paths = hiddenFolders();
    paths.insert(folderPath);
    writeHiddenFolders(paths);
}

void DirectoryPanel::restoreHiddenFile(const TarnProjectFile &file)
{
    if (hiddenFiles().contains(file.id)) {
        QSet<QUuid> ids = hiddenFiles();
        ids.remove(file.id);
        writeHiddenFiles(ids);
    }
    // The file may be hidden by its own id, through its folder, or both, so both are lifted.
    // Taking out the folder also ends the hiding of its other files on the folder's account.
    const QString folder = DirectoryTree::folderOfPath(file.path);
    if (hiddenFolders().contains(folder)) {
        QSet<QString> paths = hiddenFolders();
        paths.remove(folder);
        writeHiddenFolders(paths);
    }
}

void DirectoryPanel::setHiddenSectionExpanded(bool expanded)
{
    m_hiddenSectionExpanded = expanded;
    // This flag belongs to the panel, so no workspace signal would announce the change.
    emit changed();
}

// --- Saved order ---------------------------------------------------------------

QString DirectoryPanel::directoryOrderKey() const
{
    return DirectoryOrder::directoryOrderKey(projectRootURL());
}

void DirectoryPanel::loadDirectoryOrder()
{
    m_order = DirectoryOrder::load(directoryOrderKey());
    m_storedOrder = m_order;
    // The loaded order has not yet been compared with the files, so it may name missing ones and
    // lack new ones.
    m_orderInStep = false;
}

void DirectoryPanel::saveDirectoryOrder()
{
    DirectoryOrder::save(directoryOrderKey(), m_order);
    // Keeps the copy equal to what was last saved, so synchronizeDirectoryOrder can tell whether
    // another write is needed and follow has the right order to file against.
    m_storedOrder = m_order;
}

void DirectoryPanel::synchronizeDirectoryOrder()
{
    // A project whose files have not arrived yet (a folder is shown empty
    // while it loads) must not overwrite the order saved for it.
    if (projectFiles().isEmpty())
        return;
    DirectoryOrder::synchronize(m_order, projectFiles());
    m_orderInStep = true;
    // The order of a large project is a large setting: written again
    // unchanged, it would hold up every open of the project. What followed
    // other programs' files unsaved is saved with the rest now.
    if (m_order != m_storedOrder)
        saveDirectoryOrder();
}

void DirectoryPanel::handleFolderDrop(const QString &draggedPath, const QString &targetPath)
{
    if (draggedPath == targetPath)
        return;
    // Puts every current folder into the order first. A folder that arrived since the last save
    // would otherwise not be found and could not be moved.
    synchronizeDirectoryOrder();
    if (DirectoryOrder::moveFolderBefore(m_order, draggedPath, targetPath))
        saveDirectoryOrder();
    // Sent even if nothing moved, because synchronizing may have altered the order.
    emit changed();
}

void DirectoryPanel::handleFileDrop(const QString &draggedPath, const TarnProjectFile &target)
{
    if (draggedPath == target.path)
        return;
    // The dragged path comes from the drag, so it is checked against the current files: one that
    // has since left the project ends the drop here.
    const auto dragged = std::find_if(projectFiles().cbegin(), projectFiles().cend(),
                                      [&](const TarnProjectFile &f) { return f.path == draggedPath; });
    if (dragged == projectFiles().cend())
        return;
    // A drop only reorders files within a folder; it does not move a file to another one.
    if (DirectoryTree::folderOfPath(dragged->path) != DirectoryTree::folderOfPath(target.path))
        return;
    synchronizeDirectoryOrder();
    if (DirectoryOrder::moveFileBefore(m_order, draggedPath, target))
        saveDirectoryOrder();
    emit changed();
}

// --- Dragging ------------------------------------------------------------------

void DirectoryPanel::beginDrag(const DirectoryPanelActiveDrag &item)
{
    m_activeDragItem = item;
}

void DirectoryPanel::endDrag()
{
    // After a completed drop the state is already cleared, so ending the drag does not cause a
    // second rebuild of the view.
    if (!m_activeDragItem && !m_folderDropTarget && !m_fileDropTarget)
        return;
    m_activeDragItem.reset();
    m_folderDropTarget.reset();
    m_fileDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::validateFolderDrop(const QString &targetFolderPath) const
{
    // A file drag or a folder held over itself is not a valid drop, and neither is a drop with no
    // drag begun.
    return m_activeDragItem && m_activeDragItem->kind == DirectoryPanelActiveDrag::Kind::folder
        && m_activeDragItem->path != targetFolderPath;
}

void DirectoryPanel::folderDropEntered(const QString &targetFolderPath)
{
    if (!validateFolderDrop(targetFolderPath))
        return;
    m_folderDropTarget = targetFolderPath;
    emit changed();
}

void DirectoryPanel::folderDropExited(const QString &targetFolderPath)
{
    // Entering the next folder may be reported before leaving the last. If B is already the target
    // when A is left, the names differ and B stays marked.
    if (m_folderDropTarget != targetFolderPath)
        return;
    m_folderDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::performFolderDrop(const QString &targetFolderPath)
{
    const bool accepted = validateFolderDrop(targetFolderPath);
    // Copied out now, because the reset below destroys the item that holds the path.
    const QString dragged = accepted ? m_activeDragItem->path : QString();
    // Cleared before the order changes: handleFolderDrop emits changed, and a view rebuilt at that
    // moment must not still show the drop mark.
    m_folderDropTarget.reset();
    m_activeDragItem.reset();
    if (accepted)
        handleFolderDrop(dragged, targetFolderPath);
    // Also needed for a refused drop, where only the mark and the drag were cleared.
    emit changed();
    return accepted;
}

bool DirectoryPanel::validateFileDrop(const TarnProjectFile &targetFile) const
{
    // Folders are not compared here; handleFileDrop does that, so a valid drop does not yet mean
    // that the order will change.
    return m_activeDragItem && m_activeDragItem->kind == DirectoryPanelActiveDrag::Kind::file
        && m_activeDragItem->path != targetFile.path;
}

void DirectoryPanel::fileDropEntered(const TarnProjectFile &targetFile)
{
    if (!validateFileDrop(targetFile))
        return;
    m_fileDropTarget = targetFile.path;
    emit changed();
}

void DirectoryPanel::fileDropExited(const TarnProjectFile &targetFile)
{
    // As with folders, a late exit from one file must not clear the mark on the next.
    if (m_fileDropTarget != targetFile.path)
        return;
    m_fileDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::performFileDrop(const TarnProjectFile &targetFile)
{
    const bool accepted = validateFileDrop(targetFile);
    // The same sequence as performFolderDrop: take the path, clear the drag state, then reorder.
    const QString dragged = accepted ? m_activeDragItem->path : QString();
    m_fileDropTarget.reset();
    m_activeDragItem.reset();
    if (accepted)
        handleFileDrop(dragged, targetFile);
    emit changed();
    return accepted;
}
