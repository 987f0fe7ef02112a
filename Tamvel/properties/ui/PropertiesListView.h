#pragma once

#include <QPointer>
#include <QSet>
#include <QTreeView>

class PropertiesController;
class PropertiesRowDelegate;
class PropertiesSectionModel;
class PropertyDefinitionRow;

// The list of the panel's sections and property rows. Rows are drawn; one
// live row, the editor, stands over the row under the pointer and stays on
// the row being edited (a field with focus, the colour panel open for it, or
// once it was clicked or typed in) until another row is pressed. A press on a
// drawn row moves the editor there and hands it the press.
class PropertiesListView : public QTreeView
{
    Q_OBJECT
public:
    PropertiesListView(PropertiesController *controller, PropertiesSectionModel *model, QWidget *parent = nullptr);

    PropertiesSectionModel *sectionModel() const { return m_model; }
    PropertiesRowDelegate *rowDelegate() const { return m_delegate; }
    // The editor, on whichever row it stands.
    PropertyDefinitionRow *editor() const { return m_editor; }
    // Puts the editor on the listed property's row and scrolls it into view;
    // none for a property not listed.
    PropertyDefinitionRow *editRow(const QString &cssProperty);
    void reset() override;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QModelIndex editorIndex() const;
    void openEditor(const QModelIndex &index);
    void closeEditor();
    void placeEditor();
    void watchEditorWidget(QWidget *widget);
    bool isEditorHeld() const;
    void updateRowWidth();
    // The press was meant for what the drawn row showed under the pointer.
    void forwardToEditor(QMouseEvent *event);
    QList<QWidget *> editorFields() const;
    QModelIndex neighbourRow(const QModelIndex &index, bool next) const;

    QPointer<PropertiesController> m_controller;
    PropertiesSectionModel *m_model;
    PropertiesRowDelegate *m_delegate;
    QPointer<PropertyDefinitionRow> m_editor;
    int m_editorHeight = 0;
    // Clicked or typed in since it came to its row.
    bool m_editorEngaged = false;
    // Where a forwarded press went: its moves and release follow it there.
    QPointer<QWidget> m_pressTarget;
    bool m_forwarding = false;
    bool m_placing = false;
    bool m_leavingBackwards = false;
};
