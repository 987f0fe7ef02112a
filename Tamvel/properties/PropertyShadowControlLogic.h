#pragma once

#include "properties/CssEffectValues.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QList>
#include <QObject>
#include <QUuid>

// A box-shadow or text-shadow list edited layer by layer. Every edit reports
// the whole list as one CSS text. The layers are reloaded only when the value
// handed in says something else than the layers do, so the value handed back
// after an edit leaves every layer (and its identity) in place. Main thread.
class PropertyShadowControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    enum class Field { offsetX, offsetY, blur, spread };

    PropertyShadowControlLogic(QString property, bool isText, PropertyValuesReport report, QObject *parent = nullptr);

    bool includeSpread() const { return !m_isText; }
    const QList<PropertyShadowLayer> &layers() const { return m_layers; }
    // The layers as CSS, as a report would write them.
    QString layersCSS() const;
    // The number fields a card shows, in order.
    QList<Field> fields() const;
    static QString fieldLabel(Field field);
    static double fieldValue(const PropertyShadowLayer &layer, Field field);
    // A number as a field shows it: always with ".", whatever the locale.
    static QString fieldText(const PropertyShadowLayer &layer, Field field);
    // A field's text as a number: "." decimals only, an optional "px"; nothing otherwise.
    static std::optional<double> readNumber(const QString &text);

    // The control comes on screen.
    void show(const QString &cssValue);
    // The row hands a value: reloaded when it reads as other layers than those shown.
    void setCSSValue(const QString &cssValue);

    void addShadowLayer();
    void removeShadowLayer(const QUuid &id);
    void setColor(const QUuid &id, const CSSColor &color);
    void setInset(const QUuid &id, bool isInset);
    // A keystroke in a number field; text that is no number changes nothing.
    void editNumber(const QUuid &id, Field field, const QString &text);
    void pressReturn() { commitLayers(true); }
    // Focus left a number field: writes what the keystrokes only previewed.
    void finishEditing();

signals:
    // Layers added, removed, edited or reloaded; isLoading changed.
    void layersChanged();

private:
    void load(const QString &cssValue);
    void loadingEnded() override { emit layersChanged(); }
    void commitLayers(bool commitNow);
    PropertyShadowLayer *layer(const QUuid &id);

    bool m_isText;
    QList<PropertyShadowLayer> m_layers;
    bool m_hasPreview = false;
};
