#include "chat/ui/TypingIndicatorView.h"

#include "platform/ui/Theme.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal smallestScale = 0.7;
constexpr qreal largestScale = 1.2;
// The clock counts from 1 January 2001, 00:00 UTC.
constexpr qint64 clockEpochMSecs = 978307200000;
} // namespace

TypingIndicatorView::TypingIndicatorView(QWidget *parent, int dotCount, qreal dotSize, qreal spacing,
                                         qreal cycleDuration)
    : QWidget(parent)
    , m_dotCount(std::max(dotCount, 0))
    , m_dotSize(dotSize)
    , m_spacing(spacing)
    , m_cycleDuration(cycleDuration)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frames.setInterval(50); // at most 20 frames a second
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

TypingIndicatorView::Dot TypingIndicatorView::dotAt(int index, int dotCount, qreal cycleDuration, double seconds)
{
    if (dotCount <= 0 || cycleDuration <= 0)
        return {};
    double lagged = std::fmod(seconds - index * cycleDuration / dotCount, cycleDuration);
    if (lagged < 0)
        lagged += cycleDuration;
    const double phase = lagged / cycleDuration;
    const double wave = (std::sin(2 * M_PI * phase - M_PI / 2) + 1) / 2;
    return {smallestScale + (largestScale - smallestScale) * wave, 0.35 + 0.65 * wave};
}

// Room for a dot at its largest, so none is clipped.
qreal TypingIndicatorView::overhang() const
{
    return m_dotSize * (largestScale - 1) / 2;
}

QRectF TypingIndicatorView::dotRect(int index) const
{
    const QRect area = contentsRect();
    const qreal top = area.top() + (area.height() - m_dotSize) / 2;
    return QRectF(area.left() + overhang() + index * (m_dotSize + m_spacing), top, m_dotSize, m_dotSize);
}

QSize TypingIndicatorView::sizeHint() const
{
    const qreal width = m_dotCount > 0 ? m_dotCount * m_dotSize + (m_dotCount - 1) * m_spacing + 2 * overhang() : 0;
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(width)) + margins.left() + margins.right(),
                 int(std::ceil(m_dotSize + 2 * overhang())) + margins.top() + margins.bottom());
}

void TypingIndicatorView::paintEvent(QPaintEvent *)
{
    if (m_dotCount == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent());
    const double seconds = double(QDateTime::currentMSecsSinceEpoch() - clockEpochMSecs) / 1000.0;
    for (int i = 0; i < m_dotCount; ++i) {
        const Dot dot = dotAt(i, m_dotCount, m_cycleDuration, seconds);
        const QRectF rect = dotRect(i);
        const qreal size = m_dotSize * dot.scale;
        painter.setOpacity(dot.opacity);
        painter.drawEllipse(QRectF(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size));
    }
}

void TypingIndicatorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void TypingIndicatorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
