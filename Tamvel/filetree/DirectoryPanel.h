#pragma once

#include "filetree/DirectoryOrder.h"
#include "filetree/DirectoryPanelTypes.h"
#include "workspace/ProjectWorkspace.h"

class ProjectWorkspace;

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

// The file tree's state and operations. The project's files, selection,
// hidden marks and folder are the workspace's: the panel reads and writes
// them there and keeps no copy. Renames, deletions and selections are also
// reported through the signals below. The panel's own view state (rename
// fields, pending confirmations, the move sheet, drag marks, the saved
// order) lives here. Main thread only; disk steps run synchronously inside
// the user action.
class DirectoryPanel : public QObject
{
    Q_OBJECT
public:
    // The workspace outlives the panel; a gone one reads as an empty project.
    explicit DirectoryPanel(ProjectWorkspace *workspace, QObject *parent = nullptr);

    // --- The workspace's state ----------------------------------------------
    const QList<TarnProjectFile> &projectFiles() const;
    const std::optional<TarnProjectFile> &selectedFile() const;
    const QSet<QUuid> &hiddenFiles() const;
    const QSet<QString> &hiddenFolders() const;
    // None for an unsaved project.
    std::optional<QUrl> projectRootURL() const;

    // --- What the view shows --------------------------------------------------
    QList<DirectoryGroup> buildDirectoryGroups() const;
    QList<TarnProjectFile> hiddenProjectFiles() const;

    // --- Selection and hiding -------------------------------------------------
    // A row's click: the file becomes selected, an open rename is committed,
    // then the main window hears of the selection.
    void selectFile(const TarnProjectFile &file);
    void commitPendingRename();
    void hideFile(const TarnProjectFile &file);
    void hideFolder(const QString &folderPath);
    void restoreHiddenFile(const TarnProjectFile &file);
    bool hiddenSectionExpanded() const { return m_hiddenSectionExpanded; }
    void setHiddenSectionExpanded(bool expanded);

    // --- Renaming -------------------------------------------------------------
    void startRenamingFile(const TarnProjectFile &file);
    void startRenamingFolder(const QString &folderPath);
    void setRenameDraft(const QString &text);
    void commitFileRename(const TarnProjectFile &file);
    void renameFolder(const QString &folderPath);
    void renameFile(const TarnProjectFile &file, const QString &newName);
    // Escape in the field: the edit ends and nothing is renamed.
    void cancelRename();
    void cancelExtensionChange();
    void confirmExtensionChange();
    const std::optional<QUuid> &editingFileID() const { return m_editingFileID; }
    // Why the typed name was refused: the field stays open with it until the
    // name is changed, and a second submit of the same name ends the edit.
    const std::optional<QString> &renameRefusal() const { return m_renameRefusal; }
    const std::optional<QString> &editingFolderPath() const { return m_editingFolderPath; }
    const QString &renameDraft() const { return m_renameDraft; }
    const std::optional<PendingFileRename> &pendingExtensionChange() const { return m_pendingExtensionChange; }

    // --- Moving ---------------------------------------------------------------
    void requestMoveFile(const TarnProjectFile &file);
    void requestMoveFolder(const QString &folderPath);
    void setMoveDestinationDraft(const QString &text);
    void cancelMove();
    void confirmMove();
    void moveFile(const TarnProjectFile &file, const QString &destination);
    void moveFolder(const QString &folderPath, const QString &destination);
    static QString normalizeMoveDestination(const QString &text);
    const std::optional<DirectoryPanelMoveTarget> &pendingMoveTarget() const { return m_pendingMoveTarget; }
    const QString &moveDestinationDraft() const { return m_moveDestinationDraft; }

    // --- Deleting -------------------------------------------------------------
    void requestDeleteFile(const TarnProjectFile &file);
    void requestDeleteFolder(const QString &folderPath);
    void cancelDelete();
    void confirmDelete();
    void deleteFile(const TarnProjectFile &file);
    void deleteFolder(const QString &folderPath);
    const std::optional<DirectoryPanelDeleteTarget> &pendingDeleteTarget() const { return m_pendingDeleteTarget; }

    // --- Saved order and dragging ---------------------------------------------
    void loadDirectoryOrder();
    void saveDirectoryOrder();
    void synchronizeDirectoryOrder();
    void handleFolderDrop(const QString &draggedPath, const QString &targetPath);
    void handleFileDrop(const QString &draggedPath, const TarnProjectFile &target);
    const DirectoryPanelSavedOrder &savedOrder() const { return m_order; }
    // How many times the file list changed (the workspace tells each change).
    quint64 filesRevision() const { return m_filesRevision; }
    QString directoryOrderKey() const;

    void beginDrag(const DirectoryPanelActiveDrag &item);
    // A drag that ended anywhere: nothing stays recorded for a later drop.
    void endDrag();
    const std::optional<DirectoryPanelActiveDrag> &activeDragItem() const { return m_activeDragItem; }
    const std::optional<QString> &folderDropTarget() const { return m_folderDropTarget; }
    const std::optional<QString> &fileDropTarget() const { return m_fileDropTarget; }

    // Drop handling of a folder header and of a file row.
    bool validateFolderDrop(const QString &targetFolderPath) const;
    void folderDropEntered(const QString &targetFolderPath);
    void folderDropExited(const QString &targetFolderPath);
    bool performFolderDrop(const QString &targetFolderPath);
    bool validateFileDrop(const TarnProjectFile &targetFile) const;
    void fileDropEntered(const TarnProjectFile &targetFile);
    void fileDropExited(const TarnProjectFile &targetFile);
    bool performFileDrop(const TarnProjectFile &targetFile);

signals:
    // Any state the view draws changed.
    void changed();
    // Files another program added or removed were taken into the saved
    // order alone; `changed` follows.
    void filesFollowed(const QList<TarnProjectFile> &added, const QList<TarnProjectFile> &removed);
    // A file got a new path (rename or move): a new id, the same text.
    void fileRenamed(const TarnProjectFile &before, const TarnProjectFile &after);
    void fileDeleted(const TarnProjectFile &file);
    void fileSelected(const TarnProjectFile &file);

private:
    void projectFolderChanged();
    void projectFilesChanged(const ProjectFilesChange &change);
    void writeProjectFiles(const QList<TarnProjectFile> &files);
    void writeSelectedFile(const std::optional<TarnProjectFile> &file);
    void writeHiddenFiles(const QSet<QUuid> &ids);
    void writeHiddenFolders(const QSet<QString> &paths);
    void endRename();
    // Keeps the field open and says why; false when it was said already for this name.
    bool refuseRename(const QString &reason);
    std::optional<QString> rootPath() const;
    // Held around a move or deletion on disk and the project's news of it.
    ProjectWorkspace::SavePause pauseSaving() const;
    // A project open read-only (another window edits it) moves and deletes
    // nothing: logs the failure line with the reason and says true.
    bool refusedWhileReadOnly(const QString &failureLine) const;
    // A renamed or moved file takes its old one's place in the order, list,
    // selection and workspace; it is shown again if it was hidden.
    void replaceMovedFile(TarnProjectFile file, const TarnProjectFile &moved, const QString &folder);
    // Gives every file inside a folder its rebased path (renames and moves of folders).
    void rebaseFolderFiles(const QString &oldFolder, const QString &newFolder);

    QPointer<ProjectWorkspace> m_workspace;

    bool m_hiddenSectionExpanded = false;
    std::optional<QUuid> m_editingFileID;
    std::optional<QString> m_editingFolderPath;
    QString m_renameDraft;
    std::optional<QString> m_renameRefusal;
    std::optional<PendingFileRename> m_pendingExtensionChange;
    std::optional<DirectoryPanelDeleteTarget> m_pendingDeleteTarget;
    std::optional<DirectoryPanelMoveTarget> m_pendingMoveTarget;
    QString m_moveDestinationDraft;
    DirectoryPanelSavedOrder m_order;
    DirectoryPanelSavedOrder m_storedOrder; // what the settings hold
    bool m_orderInStep = false; // synchronized with the files as they are listed now
    quint64 m_filesRevision = 0;
    std::optional<DirectoryPanelActiveDrag> m_activeDragItem;
    std::optional<QString> m_folderDropTarget;
    std::optional<QString> m_fileDropTarget;
};
