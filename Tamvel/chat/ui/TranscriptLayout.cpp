/*
 * Stacks the items of a column from top to bottom, remembering heights at two levels: several
 * widths per widget, and one total for the last inner width asked about. Measuring and placing
 * both take their heights from itemHeight(), so they agree. An event filter on each widget drops
 * that widget's heights when it changes, while invalidate() drops only the total, which is then
 * added up again mostly from remembered heights.
 */
#include "chat/ui/TranscriptLayout.h"

#include <QEvent>
#include <QLayoutItem>
#include <QWidget>

#include <algorithm>

TranscriptLayout::TranscriptLayout(QWidget *parent)
    : QLayout(parent)
{
}

TranscriptLayout::~TranscriptLayout()
{
    // Taking from the front until nullptr comes back also removes each event filter. Deleting an
    // item leaves its widget alive, since the widget belongs to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TranscriptLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    // A QWidgetItemV2 keeps the widget's sizes until that widget changes.
    auto *item = new QWidgetItemV2(widget);
    // An index out of range appends: with three items, both -1 and 7 insert at 3.
    m_items.insert(index < 0 || index > m_items.size() ? m_items.size() : index, item);
    watch(item);
    invalidate();
}

void TranscriptLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    watch(item);
    invalidate();
}

void TranscriptLayout::watch(QLayoutItem *item)
{
    if (QWidget *widget = item->widget())
        widget->installEventFilter(this);
}

bool TranscriptLayout::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever changes a widget's height for a width reaches it as one of
    // these: its own layout asks to be redone when a child changes.
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // The cast holds because watch() installs the filter on widgets only.
        m_heights.remove(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return QLayout::eventFilter(watched, event);
}

QLayoutItem *TranscriptLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *TranscriptLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    if (QWidget *widget = item->widget()) {
        widget->removeEventFilter(this);
        // Heights are keyed by address, so an entry left behind could answer for a later widget
        // created at the same one.
        m_heights.remove(widget);
    }
    invalidate();
    return item;
}

int TranscriptLayout::count() const
{
    return int(m_items.size());
}

int TranscriptLayout::itemHeight(QLayoutItem *item, int width) const
{
    const QWidget *widget = item->widget();
    Heights *heights = widget ? &m_heights[widget] : nullptr;
    if (heights)
        for (int i = 0; i < heights->count; ++i)
            if (heights->byWidth[i].first == width)
                return heights->byWidth[i].second;
    // Without height-for-width the hint is kept within the item's limits: hint 20 with minimum 30
    // gives 30.
    const int height = item->hasHeightForWidth()
        ? item->heightForWidth(width)
        : std::clamp(item->sizeHint().height(), item->minimumSize().height(), item->maximumSize().height());
    if (heights) {
        // The slots form a ring: after six widths next is back at 0, so a seventh replaces the
        // oldest and count stays at six.
        heights->byWidth[heights->next] = {width, height};
        heights->next = (heights->next + 1) % Heights::size;
        heights->count = std::min(heights->count + 1, Heights::size);
    }
    return height;
}

int TranscriptLayout::stackHeight(int innerWidth) const
{
    if (innerWidth == m_cachedWidth)
        return m_cachedHeight;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        height += itemHeight(item, innerWidth);
        ++shown;
    }
    // Gaps lie only between shown items: heights 40, 60 and 20 with spacing 8 give 136. With none
    // shown, max() prevents a negative gap.
    height += std::max(0, shown - 1) * spacing();
    m_cachedWidth = innerWidth;
    m_cachedHeight = height;
    return height;
}

QSize TranscriptLayout::sizeHint() const
{
    // From the items' cached hints: asking for heights at another width
    // would lay out every bubble's text again.
    const QMargins margins = contentsMargins();
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width = std::max(width, hint.width());
        height += hint.height();
        ++shown;
    }
    height += std::max(0, shown - 1) * spacing();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize TranscriptLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    // The height is margins only, so the minimum doesn't grow with the items.
    return QSize(width + margins.left() + margins.right(), margins.top() + margins.bottom());
}

Qt::Orientations TranscriptLayout::expandingDirections() const
{
    return Qt::Vertical;
}

bool TranscriptLayout::hasHeightForWidth() const
{
    return true;
}

int TranscriptLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Clamping keeps a narrow width off the -1 that marks an empty cache: width 15 with margins of
    // 8 and 8 would otherwise match it and return an outdated total.
    return stackHeight(std::max(0, width - margins.left() - margins.right())) + margins.top() + margins.bottom();
}

void TranscriptLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    int y = inner.top();
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // Items get their full height even when the rectangle is shorter, and spare height stays
        // below the last one.
        const int height = itemHeight(item, inner.width());
        item->setGeometry(QRect(inner.left(), y, inner.width(), height));
        y += height + spacing();
    }
}

void TranscriptLayout::invalidate()
{
    m_cachedWidth = -1;
    QLayout::invalidate();
}
