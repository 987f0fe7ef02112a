#pragma once

#include "properties/CssEffectValues.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QList>
#include <QObject>

// One slider of the transform builder: the field it moves, its range and the
// readout's suffix.
struct PropertyTransformSlider
{
    QString label;
    double PropertyTransformValue::*field;
    double minimum;
    double maximum;
    double step;
    QString suffix;
};

const QList<PropertyTransformSlider> &propertyTransformSliders();

// The transform property as seven sliders. Every report rewrites the whole
// property in the canonical translate/rotate/scale/skew form, so functions the
// value cannot hold (translate3d, perspective, a matrix's skew) are dropped by
// the first report. Main thread.
class PropertyTransformControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    PropertyTransformControlLogic(QString property, PropertyValuesReport report, QObject *parent = nullptr);

    const PropertyTransformValue &transform() const { return m_transform; }
    double value(const PropertyTransformSlider &slider) const { return m_transform.*slider.field; }
    // "12px", "-45°", "1.25".
    QString readout(const PropertyTransformSlider &slider) const;

    void show(const QString &cssValue);
    void setCSSValue(const QString &cssValue);

    // A slider moved by the user: previewed.
    void setValue(const PropertyTransformSlider &slider, double value);
    void beginDrag() { reportTransform(false); }
    void endDrag() { reportTransform(true); }

signals:
    void transformChanged();

private:
    void load();
    void loadingEnded() override { emit transformChanged(); }
    void reportTransform(bool commitNow);

    PropertyTransformValue m_transform;
};
