#pragma once

#include "properties/CssEffectValues.h"
#include "properties/PropertySliderListLogic.h"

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
class PropertyTransformControlLogic : public PropertySliderListLogic
{
    Q_OBJECT

public:
    PropertyTransformControlLogic(QString property, PropertyValuesReport report, QObject *parent = nullptr);

    const PropertyTransformValue &transform() const { return m_transform; }
    double value(const PropertyTransformSlider &slider) const { return m_transform.*slider.field; }
    // "12px", "-45°", "1.25".
    QString readout(const PropertyTransformSlider &slider) const;

    // A slider moved by the user: previewed.
    void setValue(const PropertyTransformSlider &slider, double value);

    // Named by their labels.
    QList<Slider> sliders() const override;
    double sliderValue(qsizetype index) const override { return value(propertyTransformSliders()[index]); }
    QString sliderReadout(qsizetype index) const override { return readout(propertyTransformSliders()[index]); }
    void moveSlider(qsizetype index, double value) override { setValue(propertyTransformSliders()[index], value); }

private:
    void read(const QString &cssValue) override;
    QString written() const override { return m_transform.cssText(); }
    QString writtenFor(const QString &cssValue) const override;

    PropertyTransformValue m_transform;
};
