#include "editor/DirectoryPanel.h"

#include "editor/DirectoryGrouping.h"

DirectoryPanel::DirectoryPanel(QObject *parent)
    : QObject(parent)
{
}

// --- Inputs ----------------------------------------------------------------

void DirectoryPanel::setProjectFiles(const QList<TarnProjectFile> &files)
{
    if (files == m_projectFiles && m_orderLoaded)
        return;
    m_projectFiles = files;
    if (!m_orderLoaded)
        loadDirectoryOrder();
    synchronizeDirectoryOrder();
    emit changed();
}

void DirectoryPanel::setSelectedFile(const std::optional<TarnProjectFile> &file)
{
    if (file == m_selectedFile)
        return;
    m_selectedFile = file;
    emit changed();
}

void DirectoryPanel::setHiddenFiles(const QSet<QUuid> &ids)
{
    if (ids == m_hiddenFiles)
        return;
    m_hiddenFiles = ids;
    emit changed();
}

void DirectoryPanel::setHiddenFolders(const QSet<QString> &paths)
{
    if (paths == m_hiddenFolders)
        return;
    m_hiddenFolders = paths;
    emit changed();
}

void DirectoryPanel::setProjectRootURL(const std::optional<QUrl> &url)
{
    m_projectRootURL = url;
    loadDirectoryOrder();
    synchronizeDirectoryOrder();
    emit changed();
}

// --- Write-back --------------------------------------------------------------

void DirectoryPanel::writeProjectFiles(const QList<TarnProjectFile> &files)
{
    m_projectFiles = files;
    if (onProjectFilesChange)
        onProjectFilesChange(files);
    // A change of the file list brings the saved order in step.
    synchronizeDirectoryOrder();
    emit changed();
}

void DirectoryPanel::writeSelectedFile(const std::optional<TarnProjectFile> &file)
{
    m_selectedFile = file;
    if (onSelectedFileChange)
        onSelectedFileChange(file);
    emit changed();
}

void DirectoryPanel::writeHiddenFiles(const QSet<QUuid> &ids)
{
    m_hiddenFiles = ids;
    if (onHiddenFilesChange)
        onHiddenFilesChange(ids);
    emit changed();
}

void DirectoryPanel::writeHiddenFolders(const QSet<QString> &paths)
{
    m_hiddenFolders = paths;
    if (onHiddenFoldersChange)
        onHiddenFoldersChange(paths);
    emit changed();
}

std::optional<QString> DirectoryPanel::rootPath() const
{
    if (!m_projectRootURL)
        return std::nullopt;
    return m_projectRootURL->isLocalFile() ? m_projectRootURL->toLocalFile() : m_projectRootURL->path();
}

// --- View content ------------------------------------------------------------

QList<DirectoryGroup> DirectoryPanel::buildDirectoryGroups() const
{
    return DirectoryGrouping::buildDirectoryGroups(m_projectFiles, m_hiddenFiles, m_hiddenFolders, m_order);
}

QList<TarnProjectFile> DirectoryPanel::hiddenProjectFiles() const
{
    return DirectoryGrouping::hiddenProjectFiles(m_projectFiles, m_hiddenFiles, m_hiddenFolders);
}

// --- Selection and hiding ------------------------------------------------------

void DirectoryPanel::selectFile(const TarnProjectFile &file)
{
    writeSelectedFile(file);
    commitPendingRename();
    if (onSelect)
        onSelect(file);
}

void DirectoryPanel::commitPendingRename()
{
    if (m_editingFileID) {
        const QUuid id = *m_editingFileID;
        const auto it = std::find_if(m_projectFiles.cbegin(), m_projectFiles.cend(),
                                     [&](const TarnProjectFile &f) { return f.id == id; });
        if (it != m_projectFiles.cend()) {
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
    QSet<QUuid> ids = m_hiddenFiles;
    ids.insert(file.id);
    writeHiddenFiles(ids);
}

void DirectoryPanel::hideFolder(const QString &folderPath)
{
    QSet<QString> paths = m_hiddenFolders;
    paths.insert(folderPath);
    writeHiddenFolders(paths);
}

void DirectoryPanel::restoreHiddenFile(const TarnProjectFile &file)
{
    if (m_hiddenFiles.contains(file.id)) {
        QSet<QUuid> ids = m_hiddenFiles;
        ids.remove(file.id);
        writeHiddenFiles(ids);
    }
    const QString folder = DirectoryTree::folderOfPath(file.path);
    if (m_hiddenFolders.contains(folder)) {
        QSet<QString> paths = m_hiddenFolders;
        paths.remove(folder);
        writeHiddenFolders(paths);
    }
}

void DirectoryPanel::setHiddenSectionExpanded(bool expanded)
{
    m_hiddenSectionExpanded = expanded;
    emit changed();
}

// --- Saved order ---------------------------------------------------------------

QString DirectoryPanel::directoryOrderKey() const
{
    return DirectoryOrder::directoryOrderKey(m_projectRootURL);
}

void DirectoryPanel::loadDirectoryOrder()
{
    m_orderLoaded = true;
    m_order = DirectoryOrder::load(directoryOrderKey());
}

void DirectoryPanel::saveDirectoryOrder()
{
    DirectoryOrder::save(directoryOrderKey(), m_order);
}

void DirectoryPanel::synchronizeDirectoryOrder()
{
    // A project whose files have not arrived yet (a folder is shown empty
    // while it loads) must not overwrite the order saved for it.
    if (m_projectFiles.isEmpty())
        return;
    DirectoryOrder::synchronize(m_order, m_projectFiles);
    saveDirectoryOrder();
}

void DirectoryPanel::handleFolderDrop(const QString &draggedPath, const QString &targetPath)
{
    if (draggedPath == targetPath)
        return;
    synchronizeDirectoryOrder();
    if (DirectoryOrder::moveFolderBefore(m_order, draggedPath, targetPath))
        saveDirectoryOrder();
    emit changed();
}

void DirectoryPanel::handleFileDrop(const QString &draggedPath, const TarnProjectFile &target)
{
    if (draggedPath == target.path)
        return;
    const auto dragged = std::find_if(m_projectFiles.cbegin(), m_projectFiles.cend(),
                                      [&](const TarnProjectFile &f) { return f.path == draggedPath; });
    if (dragged == m_projectFiles.cend())
        return;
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
    if (!m_activeDragItem && !m_folderDropTarget && !m_fileDropTarget)
        return;
    m_activeDragItem.reset();
    m_folderDropTarget.reset();
    m_fileDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::validateFolderDrop(const QString &targetFolderPath) const
{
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
    if (m_folderDropTarget != targetFolderPath)
        return;
    m_folderDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::performFolderDrop(const QString &targetFolderPath)
{
    const bool accepted = validateFolderDrop(targetFolderPath);
    const QString dragged = accepted ? m_activeDragItem->path : QString();
    m_folderDropTarget.reset();
    m_activeDragItem.reset();
    if (accepted)
        handleFolderDrop(dragged, targetFolderPath);
    emit changed();
    return accepted;
}

bool DirectoryPanel::validateFileDrop(const TarnProjectFile &targetFile) const
{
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
    if (m_fileDropTarget != targetFile.path)
        return;
    m_fileDropTarget.reset();
    emit changed();
}

bool DirectoryPanel::performFileDrop(const TarnProjectFile &targetFile)
{
    const bool accepted = validateFileDrop(targetFile);
    const QString dragged = accepted ? m_activeDragItem->path : QString();
    m_fileDropTarget.reset();
    m_activeDragItem.reset();
    if (accepted)
        handleFileDrop(dragged, targetFile);
    emit changed();
    return accepted;
}
