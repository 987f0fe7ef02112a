#pragma once

#include "editor/DirectoryPanel.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QMimeData;
class QTimer;
class QToolButton;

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
// Runs a drag of the tree's marker from a row or header.
void start(QWidget *source, const QPixmap &image);
} // namespace DirectoryTreeDrag

// Shared behaviour of a file row and a folder header: single click and
// double click kept apart, drag start after a short move, hover drops.
class DirectoryTreeItemBase : public QWidget
{
    Q_OBJECT
public:
    DirectoryTreeItemBase(DirectoryPanel *panel, QWidget *tree, QWidget *parent);
    // Redraws the drop marks (insertion line, handle tint) from the panel.
    virtual void updateMarks() { update(); }

protected:
    virtual void singleClicked() {}
    virtual void doubleClicked() {}
    virtual DirectoryPanelActiveDrag dragItem() const = 0;
    virtual bool validateDrop() const = 0;
    virtual void dropEntered() = 0;
    virtual void dropExited() = 0;
    virtual bool performDrop() = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    QToolButton *makeIconButton(const QString &symbol, const QString &tooltip, const QColor &color);

    DirectoryPanel *m_panel;
    QPointer<QWidget> m_tree;
    QPoint m_pressPosition;
    bool m_pressed = false;
    QTimer *m_clickTimer;
};

// One file of a section: icon, name or rename field, reorder handle, hide button.
class DirectoryFileRow : public DirectoryTreeItemBase
{
    Q_OBJECT
public:
    DirectoryFileRow(DirectoryPanel *panel, QWidget *tree, const TarnProjectFile &file, QWidget *parent);
    const TarnProjectFile &file() const { return m_file; }
    bool isSelected() const;
    bool isFileDropTarget() const;
    QLineEdit *renameField() const { return m_field; }
    void updateMarks() override;

protected:
    void singleClicked() override;
    void doubleClicked() override;
    DirectoryPanelActiveDrag dragItem() const override;
    bool validateDrop() const override;
    void dropEntered() override;
    void dropExited() override;
    bool performDrop() override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The handle and hide button show while the pointer is over the row, so
    // the name has the whole width otherwise.
    void showRowControls(bool shown);

    TarnProjectFile m_file;
    QLineEdit *m_field = nullptr;
    class QLabel *m_handle = nullptr;
    class QToolButton *m_hide = nullptr;
};

// A section's header: disclosure, folder icon, name or rename field, handle, hide button.
class DirectoryFolderHeader : public DirectoryTreeItemBase
{
    Q_OBJECT
public:
    DirectoryFolderHeader(DirectoryPanel *panel, QWidget *tree, const DirectoryGroup &group, bool expanded,
                          QWidget *parent);
    bool isFolderDropTarget() const;
    void updateMarks() override;

signals:
    void toggled();

protected:
    void doubleClicked() override;
    void singleClicked() override;
    DirectoryPanelActiveDrag dragItem() const override;
    bool validateDrop() const override;
    void dropEntered() override;
    void dropExited() override;
    bool performDrop() override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DirectoryGroup m_group;
    QLabel *m_handle = nullptr;
};

// One hidden file with its restore button.
class HiddenFileRow : public QWidget
{
    Q_OBJECT
public:
    HiddenFileRow(DirectoryPanel *panel, const TarnProjectFile &file, QWidget *parent);
};
