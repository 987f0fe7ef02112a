#pragma once

#include <QPoint>
#include <QSizeF>
#include <QWidget>

#include <functional>

// The band between two panes. Reports each drag movement as the change since
// the previous report; the owner applies the component along its axis.
class TamvelResizeHandle : public QWidget
{
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    TamvelResizeHandle(Axis axis, std::function<void(QSizeF)> onDrag, QWidget *parent = nullptr);

    bool isHovering() const { return m_isHovering; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    Axis m_axis;
    std::function<void(QSizeF)> m_onDrag;
    QPointF m_pressPosition;
    QSizeF m_lastTranslation;
    bool m_dragging = false;
    bool m_isHovering = false;
};
