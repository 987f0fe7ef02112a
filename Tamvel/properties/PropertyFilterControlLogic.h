#pragma once

#include "properties/PropertyLengthControlLogic.h"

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
class PropertyFilterControlLogic : public PropertyControlLogic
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

    // The control comes on screen.
    void show(const QString &cssValue);
    // Every new value is loaded; a drag reads back what it wrote.
    void setCSSValue(const QString &cssValue);

    // A slider set by the user: previewed.
    void setValue(const QString &name, double value);
    void beginDrag() { commitFilters(false); }
    void endDrag() { commitFilters(true); }

signals:
    void valuesChanged();

private:
    void load();
    void loadingEnded() override { emit valuesChanged(); }
    void commitFilters(bool commitNow);

    QMap<QString, double> m_values;
};
