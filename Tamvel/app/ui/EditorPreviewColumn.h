#pragma once

#include <QPointer>
#include <QWidget>

class TamvelResizeHandle;

// The middle column: the preview above the code editor with a handle
// between them. The split is the stored preview share of the column height,
// kept inside 30–78 %.
class EditorPreviewColumn : public QWidget
{
    Q_OBJECT
public:
    explicit EditorPreviewColumn(QWidget *preview, QWidget *editor, QWidget *parent = nullptr);

    void setPanesShown(bool preview, bool editor);
    // Covered: the panes hide and the column keeps its place. Their web
    // views would paint over whatever lies on top of the column.
    void setCovered(bool covered);
    int previewHeight() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void layoutPanes();

    QPointer<QWidget> m_preview;
    QPointer<QWidget> m_editor;
    TamvelResizeHandle *m_handle;
    bool m_showPreview = true;
    bool m_showEditor = true;
    bool m_covered = false;
    double m_dragMinimum = 0;
    double m_dragMaximum = 0;
};
