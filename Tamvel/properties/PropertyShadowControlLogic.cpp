/*
 * Keeps a list of shadow layers in step with one CSS value. A value handed in is parsed into
 * m_layers by load(), which closes the report gate while listeners refresh. An edit changes one
 * layer or the list, emits layersChanged and then goes through commitLayers(), which sends the
 * whole list as one text. Typed numbers and colours go out as previews and set m_hasPreview;
 * finishEditing() or pressReturn() turns them into a write.
 */
#include "properties/PropertyShadowControlLogic.h"

#include <cmath>
#include <utility>

using namespace CssEffectValues;
using namespace CssValueCodecs;

PropertyShadowControlLogic::PropertyShadowControlLogic(QString property, bool isText, PropertyValuesReport report,
                                                       QObject *parent)
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
    , m_isText(isText)
{
}

QString PropertyShadowControlLogic::layersCSS() const { return shadowListCSS(m_layers, includeSpread()); }

QList<PropertyShadowControlLogic::Field> PropertyShadowControlLogic::fields() const
{
    if (m_isText)
        return {Field::offsetX, Field::offsetY, Field::blur};
    return {Field::offsetX, Field::offsetY, Field::blur, Field::spread};
}

QString PropertyShadowControlLogic::fieldLabel(Field field)
{
    switch (field) {
    case Field::offsetX: return QStringLiteral("X");
    case Field::offsetY: return QStringLiteral("Y");
    case Field::blur: return QStringLiteral("Blur");
    case Field::spread: return QStringLiteral("Spread");
    }
    return {};
}

double PropertyShadowControlLogic::fieldValue(const PropertyShadowLayer &layer, Field field)
{
    switch (field) {
    case Field::offsetX: return layer.offsetX;
    case Field::offsetY: return layer.offsetY;
    case Field::blur: return layer.blur;
    case Field::spread: return layer.spread;
    }
    return 0;
}

QString PropertyShadowControlLogic::fieldText(const PropertyShadowLayer &layer, Field field)
{
    return formatCSSNumber(fieldValue(layer, field));
}

std::optional<double> PropertyShadowControlLogic::readNumber(const QString &text)
{
    QString trimmed = text.trimmed();
    // Trimmed again after the unit is cut, so " 12 PX " becomes "12 PX", then "12 ", then "12".
    if (trimmed.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        trimmed = trimmed.chopped(2).trimmed();
    const std::optional<double> value = PropertyTypedFieldLogic::completeNumber(trimmed);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

void PropertyShadowControlLogic::show(const QString &cssValue)
{
    // Loads without comparing, unlike setCSSValue(): coming on screen replaces whatever layers
    // were held before.
    holdShownValue(cssValue);
    load(cssValue);
}

void PropertyShadowControlLogic::setCSSValue(const QString &cssValue)
{
    if (!holdValue(cssValue))
        return;
    // Compared as written, not by layer count: another element's single
    // shadow must not stay on the cards to be written into this one.
    if (shadowListCSS(parseShadowList(cssValue), includeSpread()) != layersCSS())
        load(cssValue);
}

void PropertyShadowControlLogic::load(const QString &cssValue)
{
    m_layers = parseShadowList(cssValue);
    // A preview of the old layers is forgotten here; otherwise the next finishEditing() would
    // write the newly loaded layers back as if the user had edited them.
    m_hasPreview = false;
    // Begun before the signal, so that changes listeners make while refreshing meet the
    // isLoading() check in commitLayers() and are not reported.
    beginLoading();
    emit layersChanged();
}

void PropertyShadowControlLogic::commitLayers(bool commitNow)
{
    if (isLoading())
        return;
    // Set before sending: if the receiver hands back a different value at once, the reset in
    // load() has the last word.
    m_hasPreview = !commitNow;
    sendValue(layersCSS(), commitNow);
}

// Points into m_layers itself, so the caller edits the stored layer. The pointer is good only
// until the list is next changed or reloaded; null means no layer has this id.
PropertyShadowLayer *PropertyShadowControlLogic::layer(const QUuid &id)
{
    for (PropertyShadowLayer &each : m_layers)
        if (each.id == id)
            return &each;
    return nullptr;
}

void PropertyShadowControlLogic::addShadowLayer()
{
    m_layers.append(PropertyShadowLayer{});
    emit layersChanged();
    commitLayers(true);
}

void PropertyShadowControlLogic::removeShadowLayer(const QUuid &id)
{
    // Zero removed means the id is unknown, and then nothing is signalled or written.
    if (m_layers.removeIf([&id](const PropertyShadowLayer &each) { return each.id == id; }) == 0)
        return;
    emit layersChanged();
    commitLayers(true);
}

void PropertyShadowControlLogic::setColor(const QUuid &id, const CSSColor &color)
{
    PropertyShadowLayer *edited = layer(id);
    if (!edited || edited->color == color)
        return;
    edited->color = color;
    emit layersChanged();
    // Only a preview, since a colour can change many times in one pick; setInset() is a single
    // switch and commits at once.
    commitLayers(false);
}

void PropertyShadowControlLogic::setInset(const QUuid &id, bool isInset)
{
    PropertyShadowLayer *edited = layer(id);
    if (!edited || edited->isInset == isInset)
        return;
    edited->isInset = isInset;
    emit layersChanged();
    commitLayers(true);
}

void PropertyShadowControlLogic::editNumber(const QUuid &id, Field field, const QString &text)
{
    PropertyShadowLayer *edited = layer(id);
    const std::optional<double> value = readNumber(text);
    if (!edited || !value)
        return;
    // The switch covers each Field, so target is set before it is read below.
    double *target = nullptr;
    switch (field) {
    case Field::offsetX: target = &edited->offsetX; break;
    case Field::offsetY: target = &edited->offsetY; break;
    case Field::blur: target = &edited->blur; break;
    case Field::spread: target = &edited->spread; break;
    }
    // Numbers are compared, not texts: typing "4px" or "4.0" over 4 reports nothing.
    if (*target == *value)
        return;
    *target = *value;
    emit layersChanged();
    commitLayers(false);
}

void PropertyShadowControlLogic::finishEditing()
{
    // Without a pending preview there is nothing to write, so focus merely passing through a field
    // leaves the value alone.
    if (m_hasPreview)
        commitLayers(true);
}
