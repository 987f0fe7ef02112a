#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

// One paragraph of inline Markdown (emphasis, code, links), wrapped to the
// widget's width and selectable with the mouse. A streamed reply grows its
// last paragraph piece by piece: only the lines from the first changed one
// on are laid out and drawn again, so a piece costs what it adds, not the
// paragraph's length.
class MarkdownParagraph : public QWidget
{
    Q_OBJECT
public:
    explicit MarkdownParagraph(QWidget *parent = nullptr);
    ~MarkdownParagraph() override;

    void setMarkdown(const QString &markdown);
    // The text as a person reads it: no Markdown marks, no wrapping hints.
    QString text() const;
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The address of the link drawn at point, or none.
    QString linkAt(QPointF point) const;

signals:
    // A click (not a drag) on a link; what opens it is the owner's to decide.
    void linkActivated(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // One laid-out line: the layout it belongs to and where its text starts
    // in the whole paragraph.
    struct Line
    {
        QTextLayout *layout = nullptr;
        int index = 0;
        int offset = 0; // of the layout's first character in the paragraph
        int start = 0;  // in the paragraph
        qreal top = 0;
        qreal height = 0;
    };
    // Lays the lines out again from the one holding `position`; returns the
    // top of the first line laid out.
    qreal relayoutFrom(int position);
    void layOutTail(int start, qreal top);
    void dropLinesFrom(size_t first);
    qreal laidOutHeight() const;
    int positionAt(QPointF point) const;
    void setSelection(int anchor, int cursor);
    void copySelection() const;
    QTextOption textOption() const;

    QString m_source; // the Markdown
    QString m_text;   // with wrapping hints, as laid out
    QList<QTextLayout::FormatRange> m_formats;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    std::vector<Line> m_lines;
    int m_width = -1;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    int m_anchor = -1, m_cursor = -1;
    QString m_pressedLink;
};
