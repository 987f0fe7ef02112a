#include "chat/ui/ComposerBarLayout.h"

#include <QWidget>

#include <algorithm>

namespace {
constexpr int barRowSpacing = 8;
constexpr int lineSpacing = 6;

// An item of the given width, centred on a line that starts at top.
QRect centred(int x, int top, int lineHeight, int width, const QLayoutItem *item)
{
    const int height = std::min(lineHeight, item->sizeHint().height());
    return {x, top + (lineHeight - height) / 2, width, height};
}
} // namespace

ComposerBarLayout::ComposerBarLayout(QWidget *leading, QWidget *middle, QWidget *trailing, QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : {leading, middle, trailing})
        addWidget(widget);
}

ComposerBarLayout::~ComposerBarLayout()
{
    qDeleteAll(m_items);
}

void ComposerBarLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *ComposerBarLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *ComposerBarLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int ComposerBarLayout::count() const
{
    return int(m_items.size());
}

Qt::Orientations ComposerBarLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

QSize ComposerBarLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return {width + barRowSpacing * std::max(0, count() - 1), height};
}

QSize ComposerBarLayout::minimumSize() const
{
    if (m_items.size() != 3)
        return {};
    const int leading = m_items[0]->sizeHint().width() + barRowSpacing + m_items[1]->minimumSize().width();
    return {std::max(leading, m_items[2]->sizeHint().width()), heightForWidth(0)};
}

bool ComposerBarLayout::wrapsAt(int width) const
{
    if (m_items.size() != 3)
        return false;
    const int needed = m_items[0]->sizeHint().width() + barRowSpacing + m_items[1]->minimumSize().width() + barRowSpacing
                       + m_items[2]->sizeHint().width();
    return needed > width;
}

int ComposerBarLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void ComposerBarLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ComposerBarLayout::arrange(const QRect &rect, bool place) const
{
    if (m_items.size() != 3)
        return 0;
    QLayoutItem *leading = m_items[0];
    QLayoutItem *middle = m_items[1];
    QLayoutItem *trailing = m_items[2];
    const int leadingWidth = leading->sizeHint().width();
    const int trailingWidth = trailing->sizeHint().width();
    const int firstLine = std::max(leading->sizeHint().height(), middle->sizeHint().height());
    const bool wraps = wrapsAt(rect.width());
    const int line = wraps ? firstLine : std::max(firstLine, trailing->sizeHint().height());
    const int room = rect.width() - leadingWidth - barRowSpacing - (wraps ? 0 : barRowSpacing + trailingWidth);
    const int middleWidth = std::clamp(room, 0, middle->sizeHint().width());
    const int secondLine = wraps ? trailing->sizeHint().height() : 0;
    if (place) {
        leading->setGeometry(centred(rect.x(), rect.y(), line, leadingWidth, leading));
        middle->setGeometry(centred(rect.x() + leadingWidth + barRowSpacing, rect.y(), line, middleWidth, middle));
        const int trailingTop = wraps ? rect.y() + line + lineSpacing : rect.y();
        trailing->setGeometry(centred(rect.right() + 1 - trailingWidth, trailingTop, wraps ? secondLine : line,
                                      trailingWidth, trailing));
    }
    return wraps ? line + lineSpacing + secondLine : line;
}
