#include "chat/ui/ChatTranscriptView.h"

#include "chat/ui/ChatBubble.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr QMargins contentMargins(16, 12, 16, 12);
constexpr int rowSpacing = 12;
// Within this distance of the end the view counts as at the end.
constexpr int endSlack = 40;
// Passes at most of making and measuring rows until the heights stop changing.
constexpr int layoutPasses = 8;

} // namespace

ChatTranscriptView::ChatTranscriptView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    setAccessibleName(QStringLiteral("Chat"));
}

ChatTranscriptView::~ChatTranscriptView()
{
    // The bubbles go with the viewport; nothing may reach them through the filter after.
    for (Row &row : m_rows)
        if (row.bubble)
            row.bubble->removeEventFilter(this);
    if (m_footer)
        m_footer->removeEventFilter(this);
}

void ChatTranscriptView::setMessages(const QList<TarnChatMessage> &messages, const std::optional<QUrl> &projectRoot)
{
    m_projectRoot = projectRoot;
    qsizetype keep = 0;
    bool changedInView = false, changedOutOfView = false;
    for (; keep < m_rows.size() && keep < messages.size(); ++keep) {
        Row &row = m_rows[keep];
        const TarnChatMessage &message = messages[keep];
        if (row.message.id != message.id || row.message.role != message.role)
            break;
        if (row.message == message)
            continue;
        if (row.bubble)
            row.bubble->setMessage(message);
        // A shown bubble is measured and placed at once: left to its layouts'
        // own passes, each level would first fit its grown text into the old
        // height, moving and drawing what a piece doesn't change.
        if (row.bubble && !row.bubble->isHidden()) {
            row.measured = false;
            changedInView = true;
        }
        // A row out of view is measured when it comes back; until then it
        // grows or shrinks by what its text adds to the estimate, so the
        // scroll range follows.
        if ((!row.bubble || row.bubble->isHidden()) && row.height >= 0) {
            row.height = std::max(0, row.height + estimatedHeight(message) - estimatedHeight(row.message));
            row.measured = false;
            changedOutOfView = true;
        }
        row.message = message;
    }
    const bool rowsChanged = keep != m_rows.size() || keep != messages.size();
    while (m_rows.size() > keep)
        delete m_rows.takeLast().bubble;
    for (qsizetype i = keep; i < messages.size(); ++i)
        m_rows.append(Row{messages[i]});
    m_shownEnd = std::min(m_shownEnd, keep);
    m_shownFirst = std::min(m_shownFirst, m_shownEnd);
    if (rowsChanged || changedInView)
        relayout();
    else if (changedOutOfView)
        relayoutSoon();
}

void ChatTranscriptView::setFooter(QWidget *footer)
{
    if (m_footer)
        m_footer->removeEventFilter(this);
    m_footer = footer;
    m_footerHeight = -1;
    if (m_footer) {
        m_footer->setParent(viewport());
        m_footer->installEventFilter(this);
    }
    relayoutSoon();
}

QList<ChatBubble *> ChatTranscriptView::madeBubbles() const
{
    QList<ChatBubble *> bubbles;
    for (const Row &row : m_rows)
        if (row.bubble)
            bubbles.append(row.bubble);
    return bubbles;
}

QList<ChatBubble *> ChatTranscriptView::allBubbles()
{
    QList<ChatBubble *> bubbles;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        bubbles.append(m_rows[i].bubble ? m_rows[i].bubble : makeBubble(i));
    return bubbles;
}

void ChatTranscriptView::scrollToEnd()
{
    setFollowsEnd(true);
    relayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatTranscriptView::setBackdrop(const QColor &color)
{
    const QColor backdrop = color.alpha() == 255 ? color : QColor();
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    // Only a viewport that covers what is behind it may have its pixels moved.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid());
    viewport()->update();
}

void ChatTranscriptView::paintEvent(QPaintEvent *event)
{
    if (!m_backdrop.isValid())
        return QAbstractScrollArea::paintEvent(event);
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_backdrop);
}

void ChatTranscriptView::setFollowsEnd(bool follows)
{
    if (follows == m_followsEnd)
        return;
    m_followsEnd = follows;
    emit followsEndChanged(follows);
}

ChatBubble *ChatTranscriptView::makeBubble(qsizetype index)
{
    Row &row = m_rows[index];
    auto *bubble = new ChatBubble(row.message, m_projectRoot, false, viewport());
    bubble->installEventFilter(this);
    row.bubble = bubble;
    row.measured = false;
    emit bubbleMade(bubble);
    return bubble;
}

int ChatTranscriptView::innerWidth() const
{
    return std::max(0, viewport()->width() - contentMargins.left() - contentMargins.right());
}

int ChatTranscriptView::estimatedHeight(const TarnChatMessage &message) const
{
    // Close enough for the scroll bar; the row is measured before it shows.
    constexpr int chrome = 12 + 18 + 6 + 6 + 26 + 12; // padding, header, spacing, buttons
    constexpr int lineHeight = 19;
    constexpr int averageCharWidth = 7;
    const int charsPerLine = std::max(8, (m_width - 28 - 24) / averageCharWidth);
    int lines = 0;
    qsizetype lineLength = 0;
    for (const QChar c : message.text) {
        if (c == u'\n') {
            lines += 1 + int(lineLength / charsPerLine);
            lineLength = 0;
        } else {
            ++lineLength;
        }
    }
    if (lineLength > 0)
        lines += 1 + int(lineLength / charsPerLine);
    return chrome + lines * lineHeight + (message.attachments.isEmpty() ? 0 : 90);
}

void ChatTranscriptView::measure(Row &row)
{
    ChatBubble *bubble = row.bubble;
    // Style sheets change paddings and fonts: measure what will be drawn.
    bubble->ensurePolished();
    int height = bubble->hasHeightForWidth() ? bubble->heightForWidth(m_width) : -1;
    if (height < 0)
        height = bubble->sizeHint().height();
    row.height = std::clamp(height, bubble->minimumHeight(), bubble->maximumHeight());
    row.measured = true;
}

bool ChatTranscriptView::footerShown() const
{
    return m_footer && !m_footer->isHidden();
}

int ChatTranscriptView::footerHeight()
{
    if (m_footerHeight < 0) {
        m_footer->ensurePolished();
        int height = m_footer->hasHeightForWidth() ? m_footer->heightForWidth(m_width) : -1;
        if (height < 0)
            height = m_footer->sizeHint().height();
        m_footerHeight = std::clamp(height, m_footer->minimumHeight(), m_footer->maximumHeight());
    }
    return m_footerHeight;
}

void ChatTranscriptView::relayoutSoon()
{
    // Posted layout requests to one widget are folded into one.
    QCoreApplication::postEvent(viewport(), new QEvent(QEvent::LayoutRequest));
}

void ChatTranscriptView::relayout()
{
    if (m_inLayout) {
        relayoutSoon();
        return;
    }
    if (!isVisible())
        return; // laid out when shown, at the width it is shown at
    m_inLayout = true;
    QScrollBar *bar = verticalScrollBar();
    const int startValue = bar->value();

    QList<int> tops(m_rows.size());
    int footerTop = 0;
    const auto stack = [&] {
        int y = contentMargins.top();
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            Row &row = m_rows[i];
            if (row.height < 0)
                row.height = estimatedHeight(row.message);
            tops[i] = y;
            y += row.height + rowSpacing;
        }
        if (footerShown()) {
            footerTop = y;
            y += footerHeight() + rowSpacing;
        }
        return (y > contentMargins.top() ? y - rowSpacing : y) + contentMargins.bottom();
    };

    // What the user is looking at stays where it is while rows above it are
    // measured: the first row reaching into the view, and its offset.
    qsizetype anchor = -1;
    int anchorOffset = 0;
    qsizetype first = 0, end = 0;
    for (int pass = 0; pass < layoutPasses; ++pass) {
        if (innerWidth() != m_width) {
            m_width = innerWidth();
            for (Row &row : m_rows) {
                row.height = -1;
                row.measured = false;
            }
            m_footerHeight = -1;
        }
        if (pass == 0 && !m_followsEnd) {
            stack();
            const auto below = std::upper_bound(tops.begin(), tops.end(), startValue);
            anchor = std::max<qsizetype>(0, (below - tops.begin()) - 1);
            if (anchor < m_rows.size())
                anchorOffset = tops[anchor] - startValue;
            else
                anchor = -1;
        }
        const int total = stack();
        const int viewHeight = viewport()->height();
        bar->setPageStep(viewHeight);
        bar->setRange(0, std::max(0, total - viewHeight));
        if (m_followsEnd)
            bar->setValue(bar->maximum());
        else if (anchor >= 0)
            bar->setValue(tops[anchor] - anchorOffset);
        const int top = bar->value();
        // A screen above and below is made ahead, so scrolling finds it measured.
        const int margin = std::max(viewHeight, 200);
        first = std::max<qsizetype>(0, (std::upper_bound(tops.begin(), tops.end(), top - margin) - tops.begin()) - 1);
        end = std::upper_bound(tops.begin(), tops.end(), top + viewHeight + margin) - tops.begin();
        bool changed = false;
        for (qsizetype i = first; i < end; ++i) {
            Row &row = m_rows[i];
            if (!row.bubble)
                makeBubble(i);
            if (!row.measured) {
                const int before = row.height;
                measure(row);
                changed = changed || row.height != before;
            }
        }
        if (footerShown() && m_footerHeight < 0) {
            footerHeight();
            changed = true;
        }
        if (!changed && innerWidth() == m_width)
            break;
    }

    const int top = bar->value();
    if (top != m_placedTop) {
        // Everything in view moves by the same distance: copied where it is
        // drawn already, drawn only in the band it uncovers.
        viewport()->scroll(0, m_placedTop - top);
        m_placedTop = top;
    }
    for (qsizetype i = first; i < end; ++i) {
        ChatBubble *bubble = m_rows[i].bubble;
        bubble->setGeometry(contentMargins.left(), tops[i] - top, m_width, m_rows[i].height);
        if (bubble->isHidden())
            bubble->show();
    }
    for (qsizetype i = m_shownFirst; i < std::min(m_shownEnd, m_rows.size()); ++i)
        if ((i < first || i >= end) && m_rows[i].bubble)
            m_rows[i].bubble->hide();
    m_shownFirst = first;
    m_shownEnd = end;
    if (footerShown())
        m_footer->setGeometry(contentMargins.left(), footerTop - top, m_width, footerHeight());
    m_inLayout = false;
    // The end came near by itself (rows removed or shrunk): follow it again,
    // as a scroll there would.
    if (!m_followsEnd && bar->value() != startValue)
        setFollowsEnd(bar->value() >= bar->maximum() - endSlack);
}

bool ChatTranscriptView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        relayout();
        return true;
    case QEvent::Resize:
    case QEvent::Show:
        relayout();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatTranscriptView::scrollContentsBy(int, int)
{
    // The user's scrolling decides whether the view follows the end; the
    // view's own moves while laying out do not.
    if (m_inLayout)
        return;
    setFollowsEnd(verticalScrollBar()->value() >= verticalScrollBar()->maximum() - endSlack);
    relayout();
}

bool ChatTranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever changes a row's height for a width reaches it as one of these:
    // its own layout asks to be redone when a child changes.
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
    case QEvent::ContentsRectChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        break;
    default:
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    if (watched == m_footer) {
        // Placed before its own layout is redone, which then fits its rows
        // into the new height at once. A request that leaves the placed
        // height as it is (its layouts' own, after it placed itself) moves
        // nothing.
        const int placed = m_footerHeight;
        m_footerHeight = -1;
        if (event->type() == QEvent::LayoutRequest && footerShown() && placed >= 0 && m_footer->height() == placed
            && m_width == innerWidth() && footerHeight() == placed)
            return QAbstractScrollArea::eventFilter(watched, event);
        relayout();
    } else if (event->type() != QEvent::ShowToParent && event->type() != QEvent::HideToParent) {
        // The view itself shows and hides bubbles; only their contents count.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
            if (m_rows[i].bubble == watched) {
                m_rows[i].measured = false;
                relayoutSoon();
                break;
            }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
