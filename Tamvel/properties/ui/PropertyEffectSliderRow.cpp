/*
 * Maps a range of doubles onto a slider, which counts in whole steps from 0. A move by the user
 * becomes a value in valueAt() and leaves as moved(), between dragStarted() and dragEnded() when
 * the handle is dragged. setValue() goes the other way, from value to nearest position, without
 * emitting moved().
 */
#include "properties/ui/PropertyEffectSliderRow.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

PropertyEffectSliderRow::PropertyEffectSliderRow(const QString &title, int titleWidth, double minimum, double maximum,
                                                 double step, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_step(step)
    , m_title(Theme::label(title, 10, QFont::Medium, PropertiesStyle::secondary()))
    , m_slider(new QSlider(Qt::Horizontal))
    , m_readout(nullptr)
{
    m_title->setFixedWidth(titleWidth);
    // The last position is the number of steps. Rounding matters because 0.3 / 0.1 comes out just
    // below 3 and truncation would lose the last step; the step must not be zero.
    m_slider->setRange(0, int(std::lround((maximum - minimum) / step)));
    m_slider->setFixedHeight(14);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setStyleSheet(Theme::sheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; border-radius: 1px; background: %1; }"
                       "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: $accent; }"
                       "QSlider::handle:horizontal { width: 10px; height: 10px; margin: -4px 0; border-radius: 5px; "
                       "background: %2; }")
            .arg(Theme::css(Theme::white(0.16)), Theme::css(Theme::white(0.92)))));
    QFont readoutFont = Theme::font(9, QFont::DemiBold);
    readoutFont.setFamily(QStringLiteral("monospace"));
    readoutFont.setStyleHint(QFont::Monospace);
    m_readout = Theme::label(QString(), readoutFont, PropertiesStyle::tertiary());
    m_readout->setFixedWidth(46);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_readout);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (!m_placing)
            emit moved(valueAt(position));
    });
    connect(m_slider, &QSlider::sliderPressed, this, &PropertyEffectSliderRow::dragStarted);
    connect(m_slider, &QSlider::sliderReleased, this, &PropertyEffectSliderRow::dragEnded);
}

double PropertyEffectSliderRow::valueAt(int position) const
{
    // Rounded to the step's precision, so 137 steps of 0.01 give 1.37 exactly as written.
    const double value = m_minimum + position * m_step;
    // Three decimals are kept, so a step finer than 0.001 would lose digits here.
    return std::round(value * 1000) / 1000;
}

void PropertyEffectSliderRow::setValue(double value, const QString &readout)
{
    // Done before the check for a held handle, so the readout keeps up during a drag.
    if (m_readout->text() != readout)
        m_readout->setText(readout);
    if (m_slider->isSliderDown())
        return; // the handle is where the user holds it
    // An infinite value or NaN has no position and goes to the minimum.
    const double steps = std::isfinite(value) ? (value - m_minimum) / m_step : 0;
    // Clamped while still a double, because a huge value would not fit the int. With positions 0
    // to 200, 250 steps give 200.
    const double clamped = std::clamp(steps, double(m_slider->minimum()), double(m_slider->maximum()));
    // QSlider emits valueChanged inside setValue(), so the flag must surround the call to keep
    // moved() for the user's moves.
    m_placing = true;
    m_slider->setValue(int(std::lround(clamped)));
    m_placing = false;
}
