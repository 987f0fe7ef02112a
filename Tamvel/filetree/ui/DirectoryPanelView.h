#pragma once

#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryTreeModel.h"
#include "filetree/ui/DirectoryTreeRows.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

class DirectoryMoveSheet;
class DirectoryTreeDelegate;
class DirectoryTreeModel;
class QLabel;
class QLineEdit;
class QMessageBox;
class QTimer;

// The file tree: a tree view over the panel's item model, one top-level row
// per folder section and the hidden section last, the files as their
// children. Presents the panel's confirmations and move sheet.
class DirectoryPanelView : public QTreeView
{
    Q_OBJECT
public:
    explicit DirectoryPanelView(DirectoryPanel *panel, QWidget *parent = nullptr);

    DirectoryPanel *panel() const { return m_panel; }
    DirectoryTreeModel *treeModel() const { return m_model; }
    bool isSectionExpanded(const QString &directoryPath) const;
    void setSectionExpanded(const QString &directoryPath, bool expanded);
    DirectoryMoveSheet *moveSheet() const;

    // What a person sees: the folder sections in order, the files shown in
    // open sections, and where a file's row is drawn (viewport coordinates;
    // empty when the row is not shown).
    QStringList sectionOrder() const;
    QStringList visibleFilePaths() const;
    QRect fileRowRect(const QString &path) const;
    QRect folderHeaderRect(const QString &folderPath) const;
    // The open rename field, if any, and the note under it that says why a
    // name was refused (null while none shows).
    QLineEdit *renameField() const;
    QLabel *renameRefusalNote() const;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void updateGeometries() override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void panelChanged();
    void syncEditor();
    void syncRenameRefusal();
    void syncExpansion();
    void presentConfirmations();
    void setHoverIndex(const QModelIndex &index);
    void setDropIndex(const QModelIndex &index);
    void singleClicked();
    QModelIndex rowAt(const QPoint &point) const;
    // The row under a point, its kind and the part of it there; no index
    // where no row is.
    struct RowHit
    {
        QModelIndex index;
        DirectoryTreeModel::RowKind kind = DirectoryTreeModel::RowKind::file;
        DirectoryTreeDelegate::Part part = DirectoryTreeDelegate::Part::none;
    };
    RowHit hitAt(const QPoint &point) const;

    DirectoryPanel *m_panel;
    DirectoryTreeModel *m_model;
    DirectoryTreeDelegate *m_delegate;
    QPersistentModelIndex m_hoverIndex;
    QPersistentModelIndex m_editorIndex;
    QPersistentModelIndex m_pressIndex;
    QPersistentModelIndex m_clickIndex;
    QPersistentModelIndex m_dropIndex;
    int m_pressPart = 0;
    QPoint m_pressPosition;
    bool m_pressed = false;
    QTimer *m_clickTimer;
    QPointer<QLabel> m_refusalNote;
    QPointer<QMessageBox> m_extensionAlert;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<DirectoryMoveSheet> m_moveSheet;
    QString m_moveSheetTargetID;
};
