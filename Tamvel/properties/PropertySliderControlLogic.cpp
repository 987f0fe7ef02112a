/*
 * Turns a CSS value into a number held within a range, and that number into whole slider positions
 * and back. Loading reads the leading number and clamps it; moves and presses go through report(),
 * which sends a preview or a write unless a load is in progress. The position methods all rest on
 * stepSize(), so they agree on how the range is divided.
 */
#include "properties/PropertySliderControlLogic.h"

#include "properties/CssValueCodecs.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace CssValueCodecs;

namespace {

// Beyond this a slider's positions stop meaning anything on screen.
constexpr int kMaximumPositions = 100000;

} // namespace

// Raising the maximum to at least the minimum keeps the bounds valid for std::clamp in moveTo()
// and the range from going negative.
PropertySliderControlLogic::PropertySliderControlLogic(QString property, double minimum, double maximum, double step,
                                                       QString unit, PropertyValuesReport report, QObject *parent)
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
    , m_minimum(minimum)
    , m_maximum(std::max(minimum, maximum))
    , m_step(step)
    , m_unit(std::move(unit))
{
}

QString PropertySliderControlLogic::valueText() const { return formatCSSNumber(m_value) + m_unit; }

void PropertySliderControlLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    load();
}

void PropertySliderControlLogic::setCSSValue(const QString &cssValue)
{
    if (!isShown()) {
        show(cssValue);
        return;
    }
    if (holdValue(cssValue))
        load();
}

void PropertySliderControlLogic::load()
{
    double v = cssLeadingNumber(cssValue());
    if (v <= m_minimum)
        v = m_minimum;
    if (m_maximum < v)
        v = m_maximum;
    // The echo of a report carries the number as written (two decimals):
    // the knob stays and the gate stays open, so a release right after a
    // move is never swallowed.
    if (formatCSSNumber(v) == formatCSSNumber(m_value))
        return;
    beginLoading();
    m_value = v;
    emit stateChanged();
}

void PropertySliderControlLogic::moveTo(double value)
{
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    emit stateChanged();
    report(false);
}

void PropertySliderControlLogic::beginDrag()
{
    // A press reports a preview even when the knob has not moved.
    m_isDragging = true;
    report(false);
}

void PropertySliderControlLogic::endDrag()
{
    // Only a release that follows beginDrag() writes, so a second endDrag() does nothing.
    if (!m_isDragging)
        return;
    m_isDragging = false;
    report(true);
}

void PropertySliderControlLogic::report(bool commitNow)
{
    if (!isLoading())
        sendValue(valueText(), commitNow);
}

double PropertySliderControlLogic::stepSize() const
{
    // A range of 10 with step 0.00001 would need 1000000 positions, so the step becomes 10 /
    // 100000 = 0.0001. The result is above zero even for an empty range, where the fallback is 1,
    // because the other methods divide by it.
    const double range = m_maximum - m_minimum;
    if (m_step > 0 && std::isfinite(m_step) && range / m_step <= kMaximumPositions)
        return m_step;
    return range > 0 ? range / kMaximumPositions : 1;
}

int PropertySliderControlLogic::positionCount() const
{
    // Rounded up so the maximum can be reached: a range of 1 in steps of 0.3 gives 4 positions,
    // and valueAt(4) cuts 1.2 back to 1. The small subtraction keeps a rounding error just above a
    // whole number from adding a position.
    return int(std::ceil((m_maximum - m_minimum) / stepSize() - 1e-9));
}

int PropertySliderControlLogic::positionOf(double value) const
{
    return std::clamp(int(std::lround((value - m_minimum) / stepSize())), 0, positionCount());
}

double PropertySliderControlLogic::valueAt(int position) const
{
    return std::min(m_maximum, m_minimum + position * stepSize());
}
