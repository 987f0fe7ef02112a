/*
 * Stacks the preview above the editor and places both by hand, with no Qt layout. Resizes, drags,
 * pane toggles and covering each end in layoutPanes, which reads the flags and the stored split
 * afresh.
 */
#include "app/ui/EditorPreviewColumn.h"

#include "app/MainscreenLayout.h"
#include "app/ui/TamvelResizeHandle.h"

EditorPreviewColumn::EditorPreviewColumn(QWidget *preview, QWidget *editor, QWidget *parent)
    : QWidget(parent)
    , m_preview(preview)
    , m_editor(editor)
{
    preview->setParent(this);
    editor->setParent(this);
    m_handle = new TamvelResizeHandle(TamvelResizeHandle::Axis::horizontal, this);
    // The limits come from the last layout with both panes on. The drag changes the split kept by
    // MainscreenLayout, and layoutPanes then reads it back.
    connect(m_handle, &TamvelResizeHandle::dragged, this, [this](QSizeF change) {
        MainscreenLayout::resizePreviewSplit(height(), m_dragMinimum, m_dragMaximum, change.height());
        layoutPanes();
    });
    setMinimumWidth(760);
}

void EditorPreviewColumn::setPanesShown(bool preview, bool editor)
{
    m_showPreview = preview;
    m_showEditor = editor;
    layoutPanes();
}

void EditorPreviewColumn::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    layoutPanes();
}

int EditorPreviewColumn::previewHeight() const
{
    // isVisible is also false while a parent is hidden, so the height is 0 then too.
    return m_preview && m_preview->isVisible() ? m_preview->height() : 0;
}

void EditorPreviewColumn::resizeEvent(QResizeEvent *)
{
    layoutPanes();
}

void EditorPreviewColumn::layoutPanes()
{
    const int w = width(), h = height();
    m_preview->setVisible(m_showPreview && !m_covered);
    m_editor->setVisible(m_showEditor && !m_covered);
    m_handle->setVisible(m_showPreview && m_showEditor && !m_covered);
    // Ignores covering, so panes keep their places while hidden. With a height of 800, a split of
    // 480 and a handle 10 high, the editor starts at 490 and gets 310.
    if (m_showPreview && m_showEditor) {
        const auto split = MainscreenLayout::previewSplit(h);
        m_dragMinimum = split.minimum;
        m_dragMaximum = split.maximum;
        const int previewH = int(split.height);
        m_preview->setGeometry(0, 0, w, previewH);
        m_handle->setGeometry(0, previewH, w, m_handle->height());
        const int editorTop = previewH + m_handle->height();
        m_editor->setGeometry(0, editorTop, w, std::max(0, h - editorTop));
    } else if (m_showPreview) {
        m_preview->setGeometry(0, 0, w, h);
    } else if (m_showEditor) {
        m_editor->setGeometry(0, 0, w, h);
    }
}
