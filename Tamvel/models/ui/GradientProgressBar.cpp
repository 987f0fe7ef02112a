/*
 * Paints a thin rounded track and, over it, a glowing bar whose width follows a fraction.
 * setProgress moves the target at once, while the drawn fraction catches up through animation
 * ticks that each ask for a repaint; paintEvent reads only the drawn fraction.
 */
#include "models/ui/GradientProgressBar.h"

#include "platform/ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

GradientProgressBar::GradientProgressBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation.setDuration(250);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
}

void GradientProgressBar::setProgress(double progress, bool animated)
{
    const double clamped = std::clamp(progress, 0.0, 1.0);
    if (clamped == m_target)
        return;
    m_target = clamped;
    // Stopped on both paths: a later tick would overwrite a value set without animation. An
    // animated change starts from the fraction on screen, so a new target halfway through causes
    // no jump.
    m_animation.stop();
    if (!animated) {
        m_shown = clamped;
        update();
        return;
    }
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(clamped);
    m_animation.start();
}

void GradientProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 4, 4);
    painter.fillPath(trackPath, Theme::subtleFill());

    const double width = track.width() * m_shown;
    if (width <= 0)
        return;
    const QColor accent = Theme::accent();
    QRectF bar(track.left(), track.top(), width, track.height());
    // A soft glow under the bar.
    for (int i = 3; i >= 1; --i) {
        // Widest first: i = 3 reaches 3 sideways at about 0.06 opacity, i = 1 reaches 1 at 0.175,
        // so the glow builds towards the bar.
        QPainterPath glow;
        glow.addRoundedRect(bar.adjusted(-i, -i * 0.5, i, i * 0.5), 4 + i, 4 + i);
        painter.fillPath(glow, Theme::withOpacity(accent, 0.35 / (i * 2)));
    }
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, accent);
    QPainterPath barPath;
    barPath.addRoundedRect(bar, 4, 4);
    painter.fillPath(barPath, gradient);
}
