#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a popup opened from an anchor goes so that all of it is on screen:
// below the anchor when it fits there, else above it, else wherever on the
// screen covers the least of the anchor; its left edge follows the anchor's
// as far as the screen allows. Coordinates are global.
namespace PopupPlacement {
QPoint place(const QRect &anchor, const QSize &popup, const QRect &available, int gap = 4);
} // namespace PopupPlacement
