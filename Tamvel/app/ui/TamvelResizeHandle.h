#pragma once

#include <QPoint>
#include <QSizeF>
#include <QWidget>

// The band between two panes. Reports each drag movement as the change since
// the previous report; the owner applies the component along its axis.
class TamvelResizeHandle : public QWidget
{
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    explicit TamvelResizeHandle(Axis axis, QWidget *parent = nullptr);

    bool isHovering() const { return m_isHovering; }

signals:
    void dragged(QSizeF change);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    Axis m_axis;
    QPointF m_pressPosition;
    QSizeF m_lastTranslation;
    bool m_dragging = false;
    bool m_isHovering = false;
};
