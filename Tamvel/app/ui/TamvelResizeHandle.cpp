/*
 * Paints a thin band and turns press, move and release into dragged signals. A press records the
 * start point, each move measures the whole distance from there and emits only what was added
 * since the last report, and release ends the drag. Hovering changes the band's tint alone.
 */
#include "app/ui/TamvelResizeHandle.h"

#include "platform/ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

TamvelResizeHandle::TamvelResizeHandle(Axis axis, QWidget *parent)
    : QWidget(parent)
    , m_axis(axis)
{
    // The axis is the direction the line runs, not the drag: a horizontal handle is 8 pixels high
    // and moves up and down.
    if (axis == Axis::horizontal) {
        setFixedHeight(8);
        setCursor(Qt::SizeVerCursor);
    } else {
        setFixedWidth(8);
        setCursor(Qt::SizeHorCursor);
    }
    setAttribute(Qt::WA_Hover);
}

void TamvelResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor band = m_isHovering ? Theme::accent() : QColor(255, 255, 255);
    band.setAlphaF(m_isHovering ? 0.35 : 0.08);
    painter.fillRect(rect(), band);
    QColor line(255, 255, 255);
    line.setAlphaF(0.10);
    if (m_axis == Axis::horizontal)
        painter.fillRect(QRect(0, height() / 2, width(), 1), line);
    else
        painter.fillRect(QRect(width() / 2, 0, 1, height()), line);
}

void TamvelResizeHandle::enterEvent(QEnterEvent *)
{
    m_isHovering = true;
    update();
}

void TamvelResizeHandle::leaveEvent(QEvent *)
{
    m_isHovering = false;
    update();
}

void TamvelResizeHandle::mousePressEvent(QMouseEvent *event)
{
    m_dragging = true;
    // Global positions: the handle itself moves while it is dragged.
    m_pressPosition = event->globalPosition();
    m_lastTranslation = QSizeF(0, 0);
}

void TamvelResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF translation = event->globalPosition() - m_pressPosition;
    // Pressed at x 100, moves to 103 and then 110 report widths 3 and 7, which add up to the full
    // 10.
    const QSizeF change(translation.x() - m_lastTranslation.width(), translation.y() - m_lastTranslation.height());
    m_lastTranslation = QSizeF(translation.x(), translation.y());
    emit dragged(change);
}

void TamvelResizeHandle::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    m_lastTranslation = QSizeF(0, 0);
}
