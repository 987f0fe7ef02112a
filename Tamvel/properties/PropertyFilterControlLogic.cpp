/*
 * Converts a CSS filter list to slider positions and back. One static table supplies the names,
 * units, ranges and neutral values, and its order drives the sliders, the lookups by index and the
 * written text. Reading parses the CSS into a map keyed by function name. Writing walks the table
 * instead of the map, so an entry the table lacks never reaches the output.
 */
#include "properties/PropertyFilterControlLogic.h"

#include "properties/CssEffectValues.h"
#include "properties/CssValueCodecs.h"

#include <cmath>
#include <utility>

using namespace CssValueCodecs;

const QList<PropertyFilterFunction> &propertyFilterFunctions()
{
    static const QList<PropertyFilterFunction> functions{
        {"blur", "Blur", "px", 0, 40, 0.5, 0},
        {"brightness", "Brightness", "%", 0, 300, 1, 100},
        {"contrast", "Contrast", "%", 0, 300, 1, 100},
        {"saturate", "Saturation", "%", 0, 300, 1, 100},
        {"grayscale", "Grayscale", "%", 0, 100, 1, 0},
        {"sepia", "Sepia", "%", 0, 100, 1, 0},
        {"invert", "Invert", "%", 0, 100, 1, 0},
        {"hue-rotate", "Hue Rotate", "deg", 0, 360, 1, 0},
        {"opacity", "Filter Opacity", "%", 0, 100, 1, 100},
    };
    return functions;
}

PropertyFilterControlLogic::PropertyFilterControlLogic(QString property, PropertyValuesReport report, QObject *parent)
    : PropertySliderListLogic({std::move(property)}, std::move(report), parent)
{
}

QList<PropertySliderListLogic::Slider> PropertyFilterControlLogic::sliders() const
{
    QList<Slider> sliders;
    for (const PropertyFilterFunction &function : propertyFilterFunctions())
        sliders.append({function.name, function.title, function.minimum, function.maximum, function.step});
    return sliders;
}

double PropertyFilterControlLogic::shownValue(const PropertyFilterFunction &function) const
{
    return m_values.value(function.name, function.neutral);
}

QString PropertyFilterControlLogic::valueLabel(const PropertyFilterFunction &function) const
{
    return formatCSSNumber(shownValue(function)) + function.unit;
}

QString PropertyFilterControlLogic::filtersCSS(const QMap<QString, double> &values)
{
    QStringList pieces;
    for (const PropertyFilterFunction &function : propertyFilterFunctions()) {
        const auto found = values.constFind(function.name);
        // A distance of up to 0.001 from neutral counts as neutral, so brightness at 100 is left
        // out while 120 gives brightness(120%).
        if (found == values.cend() || std::fabs(*found - function.neutral) <= 0.001)
            continue;
        pieces << function.name + u'(' + formatCSSNumber(*found) + function.unit + u')';
    }
    return pieces.isEmpty() ? QStringLiteral("none") : pieces.join(u' ');
}

void PropertyFilterControlLogic::read(const QString &cssValue)
{
    m_values = CssEffectValues::parseFilterFunctions(cssValue);
}

QString PropertyFilterControlLogic::writtenFor(const QString &cssValue) const
{
    // Takes the same parse and format path as read() and written(), but leaves m_values alone.
    return filtersCSS(CssEffectValues::parseFilterFunctions(cssValue));
}

void PropertyFilterControlLogic::setValue(const QString &name, double value)
{
    // NaN equals nothing, so a function not yet in the map is stored even when the new value is
    // its neutral.
    if (m_values.value(name, std::nan("")) == value)
        return;
    m_values.insert(name, value);
    moved();
}
