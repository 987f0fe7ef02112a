/*
 * Paints a rounded track with a gradient fill for a fraction from 0 to 1. The target fraction and
 * the one on screen are kept apart: setFraction() changes the target, and the shown value either
 * jumps to it or follows through the animation, with a repaint at each step.
 */
#include "account/ui/CreditsUsageBar.h"

#include "platform/ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

CreditsUsageBar::CreditsUsageBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("creditsUsageBar"));
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(400);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
}

void CreditsUsageBar::setFraction(double fraction, bool animated)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Repeating the current target leaves a running animation undisturbed.
    if (fraction == m_target)
        return;
    m_target = fraction;
    m_animation->stop();
    if (!animated) {
        m_shown = fraction;
        update();
        return;
    }
    // Starts from what is on screen, so a change in mid-animation doesn't jump.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(fraction);
    m_animation->start();
}

double CreditsUsageBar::widthFor(double fraction) const
{
    // Keeps small amounts visible: 0.01 of 300 pixels would be 3, so 8 is used, while 0 stays 0.
    const double minimum = fraction > 0 ? 8 : 0;
    return std::max(fraction * width(), minimum);
}

double CreditsUsageBar::fillWidth() const
{
    return widthFor(m_target);
}

void CreditsUsageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::white(0.08));
    painter.drawRoundedRect(rect(), 6, 6);
    // The 8-pixel minimum could exceed a very narrow bar, so the fill is capped at the full width.
    const double fill = std::min<double>(widthFor(m_shown), width());
    if (fill <= 0)
        return;
    QLinearGradient gradient(0, 0, fill, 0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Theme::accent());
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), 6, 6);
}
