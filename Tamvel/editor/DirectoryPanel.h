#pragma once

#include "editor/DirectoryOrder.h"
#include "editor/DirectoryPanelTypes.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

// The file tree's state and operations. The main window owns the project
// state; it hands the panel plain values (setProjectFiles …) and receives
// every change back through the panel's callbacks, which stand in for
// two-way bindings. The panel's own view state (rename fields, pending
// confirmations, the move sheet, drag marks, the saved order) lives here.
// Main thread only; disk steps run synchronously inside the user action.
class DirectoryPanel : public QObject
{
    Q_OBJECT
public:
    explicit DirectoryPanel(QObject *parent = nullptr);

    // --- The main window's state (inputs) -----------------------------------
    void setProjectFiles(const QList<TarnProjectFile> &files);
    void setSelectedFile(const std::optional<TarnProjectFile> &file);
    void setHiddenFiles(const QSet<QUuid> &ids);
    void setHiddenFolders(const QSet<QString> &paths);
    // Reloads the saved order of the new folder; none for an unsaved project.
    void setProjectRootURL(const std::optional<QUrl> &url);

    const QList<TarnProjectFile> &projectFiles() const { return m_projectFiles; }
    const std::optional<TarnProjectFile> &selectedFile() const { return m_selectedFile; }
    const QSet<QUuid> &hiddenFiles() const { return m_hiddenFiles; }
    const QSet<QString> &hiddenFolders() const { return m_hiddenFolders; }
    const std::optional<QUrl> &projectRootURL() const { return m_projectRootURL; }

    // --- Write-back of the main window's state, and its handlers -------------
    std::function<void(const QList<TarnProjectFile> &)> onProjectFilesChange;
    std::function<void(const std::optional<TarnProjectFile> &)> onSelectedFileChange;
    std::function<void(const QSet<QUuid> &)> onHiddenFilesChange;
    std::function<void(const QSet<QString> &)> onHiddenFoldersChange;
    std::function<void(const TarnProjectFile &before, const TarnProjectFile &after)> onRename;
    std::function<void(const TarnProjectFile &)> onDelete;
    std::function<void(const TarnProjectFile &)> onSelect;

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
    void cancelExtensionChange();
    void confirmExtensionChange();
    const std::optional<QUuid> &editingFileID() const { return m_editingFileID; }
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

private:
    void writeProjectFiles(const QList<TarnProjectFile> &files);
    void writeSelectedFile(const std::optional<TarnProjectFile> &file);
    void writeHiddenFiles(const QSet<QUuid> &ids);
    void writeHiddenFolders(const QSet<QString> &paths);
    void endRename();
    std::optional<QString> rootPath() const;
    // Gives every file inside a folder its rebased path (renames and moves of folders).
    void rebaseFolderFiles(const QString &oldFolder, const QString &newFolder);

    QList<TarnProjectFile> m_projectFiles;
    std::optional<TarnProjectFile> m_selectedFile;
    QSet<QUuid> m_hiddenFiles;
    QSet<QString> m_hiddenFolders;
    std::optional<QUrl> m_projectRootURL;

    bool m_hiddenSectionExpanded = false;
    std::optional<QUuid> m_editingFileID;
    std::optional<QString> m_editingFolderPath;
    QString m_renameDraft;
    std::optional<PendingFileRename> m_pendingExtensionChange;
    std::optional<DirectoryPanelDeleteTarget> m_pendingDeleteTarget;
    std::optional<DirectoryPanelMoveTarget> m_pendingMoveTarget;
    QString m_moveDestinationDraft;
    DirectoryPanelSavedOrder m_order;
    bool m_orderLoaded = false;
    std::optional<DirectoryPanelActiveDrag> m_activeDragItem;
    std::optional<QString> m_folderDropTarget;
    std::optional<QString> m_fileDropTarget;
};
