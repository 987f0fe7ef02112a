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
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
{
}

QString PropertyTransformControlLogic::readout(const PropertyTransformSlider &slider) const
{
    return formatCSSNumber(value(slider)) + slider.suffix;
}

void PropertyTransformControlLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    load();
}

void PropertyTransformControlLogic::setCSSValue(const QString &cssValue)
{
    if (!holdValue(cssValue))
        return;
    // The value handed back after a report writes what the sliders hold:
    // nothing to load, and no gate to swallow the release that may follow.
    if (CssEffectValues::parseTransform(cssValue).cssText() == m_transform.cssText() && !isLoading())
        return;
    load();
}

void PropertyTransformControlLogic::load()
{
    m_transform = CssEffectValues::parseTransform(cssValue());
    beginLoading();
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
    if (!isLoading())
        sendValue(m_transform.cssText(), commitNow);
}
