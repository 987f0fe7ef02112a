#pragma once

#include "properties/CssValueCodecs.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

// One layer of a box-shadow or text-shadow list; lengths in CSS pixels.
struct PropertyShadowLayer
{
    QUuid id = QUuid::createUuid(); // the layer's identity in the editor, never written
    double offsetX = 0;
    double offsetY = 4;
    double blur = 12;
    double spread = 0;
    CSSColor color{0, 0, 0, 0.25};
    bool isInset = false;

    bool operator==(const PropertyShadowLayer &) const = default;
    // One layer as CSS; the spread only for box shadows.
    QString cssText(bool includeSpread) const;
};

// The transform builder's value: pixels, degrees and factors.
struct PropertyTransformValue
{
    double translateX = 0;
    double translateY = 0;
    double rotate = 0;
    double scaleX = 1;
    double scaleY = 1;
    double skewX = 0;
    double skewY = 0;

    bool operator==(const PropertyTransformValue &) const = default;
    // "translate(…) rotate(…) scale(…) skew(…)" with only the parts in use; "none" for the identity.
    QString cssText() const;
};

// Lenient readers of shadow, filter and transform values (typically the
// computed value a page reports) and their canonical writers.
namespace CssEffectValues {

QList<PropertyShadowLayer> parseShadowList(const QString &text);
// Nothing only for blank text; anything else gives a layer, defaults filling the gaps.
std::optional<PropertyShadowLayer> parseShadowLayer(const QString &text);
// "none" for no layers, else the layers joined by ", ".
QString shadowListCSS(const QList<PropertyShadowLayer> &layers, bool includeSpread);

// Lower-case function name to its number: plain fractions become
// percentages, blur stays in pixels and hue-rotate in degrees.
QMap<QString, double> parseFilterFunctions(const QString &text);

PropertyTransformValue parseTransform(const QString &text);

} // namespace CssEffectValues
