#pragma once

#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryTreeModel.h"

#include <QColor>
#include <QStyledItemDelegate>

class QMimeData;

// The tree's colours.
namespace DirectoryTreeColors {
QColor accent();
QColor secondary();
QColor language(TarnProjectLanguage language);
} // namespace DirectoryTreeColors

// The marker a drag inside the tree carries. A drop is taken only when it
// comes from this tree (its own widgets) and carries the marker; which item
// is dragged is known from the panel alone.
namespace DirectoryTreeDrag {
bool isOwnDrag(const QObject *source, const QWidget *tree, const QMimeData *mime);
// Runs a drag of the tree's marker from the tree.
void start(QWidget *source, const QPixmap &image);
} // namespace DirectoryTreeDrag

// Where the parts of a row sit inside the row's rectangle.
struct DirectoryRowGeometry
{
    QRect content;    // the row without the space above a section
    QRect disclosure; // sections
    QRect icon;
    QRect name;       // the name, or the rename field
    QRect handle;     // folders and files
    QRect button;     // hide, or restore on a hidden row
};

// Draws the rows of the tree (folder headers, file rows, the hidden section
// and its rows), opens their rename fields and tells which part of a row a
// point falls on.
class DirectoryTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Part { none, disclosure, name, button, row };

    explicit DirectoryTreeDelegate(DirectoryPanel *panel, QObject *parent = nullptr);

    // A file row's name leaves room for the handle and hide button only
    // while they show.
    static DirectoryRowGeometry geometry(DirectoryTreeModel::RowKind kind, const QRect &rowRect,
                                         bool controlsShown = true);
    static Part partAt(DirectoryTreeModel::RowKind kind, const QRect &rowRect, const QPoint &point);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    // The rename field handles its own keys: Return commits through the
    // panel, and leaving the field commits nothing.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    DirectoryPanel *m_panel;
};
