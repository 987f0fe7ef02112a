#include "platform/PopupPlacement.h"

#include <algorithm>

namespace PopupPlacement {

QPoint place(const QRect &anchor, const QSize &popup, const QRect &available, int gap)
{
    if (available.isEmpty())
        return {anchor.left(), anchor.bottom() + 1 + gap};
    const int maxX = std::max(available.left(), available.right() + 1 - popup.width());
    const int x = std::clamp(anchor.left(), available.left(), maxX);
    const int below = anchor.bottom() + 1 + gap;
    const int above = anchor.top() - gap - popup.height();
    int y;
    if (below + popup.height() <= available.bottom() + 1)
        y = below;
    else if (above >= available.top())
        y = above;
    else // taller than either side: the screen's edge on the roomier side
        y = (available.bottom() - anchor.bottom() >= anchor.top() - available.top())
                ? available.bottom() + 1 - popup.height()
                : available.top();
    const int maxY = std::max(available.top(), available.bottom() + 1 - popup.height());
    return {x, std::clamp(y, available.top(), maxY)};
}

} // namespace PopupPlacement
