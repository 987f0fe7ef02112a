/*
 * Drives the transform sliders from one table, in which each row points at the
 * PropertyTransformValue field it edits. Loading parses the CSS text into m_transform; a slider
 * move changes one field there and calls moved(), which signals and previews the text of the whole
 * transform.
 */
#include "properties/PropertyTransformControlLogic.h"

#include "properties/CssValueCodecs.h"

#include <utility>

using namespace CssValueCodecs;

const QList<PropertyTransformSlider> &propertyTransformSliders()
{
    using T = PropertyTransformValue;
    // The order here is the index that sliderValue(), sliderReadout() and moveSlider() take, so it
    // must stay the order sliders() returns. Built once, so the returned reference stays good.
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
    : PropertySliderListLogic({std::move(property)}, std::move(report), parent)
{
}

QList<PropertySliderListLogic::Slider> PropertyTransformControlLogic::sliders() const
{
    QList<Slider> sliders;
    for (const PropertyTransformSlider &slider : propertyTransformSliders())
        sliders.append({slider.label, slider.label, slider.minimum, slider.maximum, slider.step});
    return sliders;
}

QString PropertyTransformControlLogic::readout(const PropertyTransformSlider &slider) const
{
    // The suffix is for display only; the reported text comes from cssText().
    return formatCSSNumber(value(slider)) + slider.suffix;
}

void PropertyTransformControlLogic::read(const QString &cssValue)
{
    m_transform = CssEffectValues::parseTransform(cssValue);
}

QString PropertyTransformControlLogic::writtenFor(const QString &cssValue) const
{
    // Parsed and written out again, so the base class compares it with written() in the same form
    // and differences of spelling alone cause no reload.
    return CssEffectValues::parseTransform(cssValue).cssText();
}

void PropertyTransformControlLogic::setValue(const PropertyTransformSlider &slider, double value)
{
    // An unchanged value ends here, with no signal and no preview.
    if (m_transform.*slider.field == value)
        return;
    m_transform.*slider.field = value;
    moved();
}
