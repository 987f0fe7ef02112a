#pragma once

#include "properties/PropertySliderListLogic.h"

#include <QList>
#include <QMap>
#include <QObject>

// One filter function the control offers, with its slider's range and the
// value at which it does nothing.
struct PropertyFilterFunction
{
    QString name;
    QString title;
    QString unit;
    double minimum;
    double maximum;
    double step;
    double neutral;
};

// The offered functions, in the order they are shown and written.
const QList<PropertyFilterFunction> &propertyFilterFunctions();

// A filter or backdrop-filter list as nine sliders. Writes the offered
// functions that differ from neutral, in table order; anything else the value
// held (drop-shadow, url()) is read but dropped by the first write. Main thread.
class PropertyFilterControlLogic : public PropertySliderListLogic
{
    Q_OBJECT

public:
    PropertyFilterControlLogic(QString property, PropertyValuesReport report, QObject *parent = nullptr);

    const QMap<QString, double> &values() const { return m_values; }
    // The value of a function, else its neutral.
    double shownValue(const PropertyFilterFunction &function) const;
    // "120%", "2.5px", "90deg".
    QString valueLabel(const PropertyFilterFunction &function) const;
    // What a report writes: "blur(4px) brightness(120%)", or "none".
    QString filtersCSS() const { return filtersCSS(m_values); }
    static QString filtersCSS(const QMap<QString, double> &values);

    // A slider set by the user: previewed.
    void setValue(const QString &name, double value);

    QList<Slider> sliders() const override;
    double sliderValue(qsizetype index) const override { return shownValue(propertyFilterFunctions()[index]); }
    QString sliderReadout(qsizetype index) const override { return valueLabel(propertyFilterFunctions()[index]); }
    void moveSlider(qsizetype index, double value) override { setValue(propertyFilterFunctions()[index].name, value); }

private:
    void read(const QString &cssValue) override;
    QString written() const override { return filtersCSS(); }
    QString writtenFor(const QString &cssValue) const override;

    QMap<QString, double> m_values;
};
