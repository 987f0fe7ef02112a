#include "properties/PropertyTransformControlLogic.h"

#include "properties/CssValueCodecs.h"

#include <utility>

using namespace CssValueCodecs;

const QList<PropertyTransformSlider> &propertyTransformSliders()
{
    using T = PropertyTransformValue;
    static const QList<PropertyTransformSlider> sliders{
        {"Move X", &T::translateX, -400, 400, 1, "px"},
        {"Move Y", &T::translateY, -400, 400, 1, "px"},
        {"Rotate", &T::rotate, -360, 360, 1, QStringLiteral("\u00B0")},
        {"Scale X", &T::scaleX, 0, 4, 0.01, ""},
        {"Scale Y", &T::scaleY, 0, 4, 0.01, ""},
        {"Skew X", &T::skewX, -80, 80, 1, QStringLiteral("\u00B0")},
        {"Skew Y", &T::skewY, -80, 80, 1, QStringLiteral("\u00B0")},
    };
    return sliders;
}

PropertyTransformControlLogic::PropertyTransformControlLogic(QString property, PropertyValuesReport report,
                                                             QObject *parent)
    : QObject(parent)
    , m_property(std::move(property))
    , m_report(std::move(report))
{
}

QString PropertyTransformControlLogic::readout(const PropertyTransformSlider &slider) const
{
    return formatCSSNumber(value(slider)) + slider.suffix;
}

void PropertyTransformControlLogic::show(const QString &cssValue)
{
    m_cssValue = cssValue;
    load();
}

void PropertyTransformControlLogic::setCSSValue(const QString &cssValue)
{
    if (cssValue == m_cssValue)
        return;
    m_cssValue = cssValue;
    // The value handed back after a report writes what the sliders hold:
    // nothing to load, and no gate to swallow the release that may follow.
    if (CssEffectValues::parseTransform(cssValue).cssText() == m_transform.cssText() && !m_gate.isLoading())
        return;
    load();
}

void PropertyTransformControlLogic::load()
{
    m_transform = CssEffectValues::parseTransform(m_cssValue);
    m_gate.begin(this, [this] { emit transformChanged(); });
    emit transformChanged();
}

void PropertyTransformControlLogic::setValue(const PropertyTransformSlider &slider, double value)
{
    if (m_transform.*slider.field == value)
        return;
    m_transform.*slider.field = value;
    emit transformChanged();
    reportTransform(false);
}

void PropertyTransformControlLogic::reportTransform(bool commitNow)
{
    if (m_gate.isLoading())
        return;
    if (m_report)
        m_report({{m_property, m_transform.cssText()}}, commitNow);
}
