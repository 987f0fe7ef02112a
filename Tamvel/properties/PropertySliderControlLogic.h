#pragma once

#include "properties/PropertyControlLogic.h"

#include "properties/PropertyLengthControlLogic.h"

#include <QObject>
#include <QString>

// A bounded number on a slider with its value text beside it. Knob moves
// preview; the end of a press or drag writes. Loads never report. Main thread.
class PropertySliderControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    // A maximum below the minimum is taken as the minimum (an empty range).
    PropertySliderControlLogic(QString property, double minimum, double maximum, double step, QString unit,
                               PropertyValuesReport report, QObject *parent = nullptr);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double value() const { return m_value; }
    bool isDragging() const { return m_isDragging; }
    // The number as CSS writes it, followed by the unit: "0.5", "12px".
    QString valueText() const;

    void show(const QString &cssValue);
    // Every new value loads; one that the knob already shows (the echo of its
    // own report) leaves the knob and the report gate alone.
    void setCSSValue(const QString &cssValue);

    // The knob moved (by the user or the slider widget): a preview.
    void moveTo(double value);
    // A press on the knob or the track previews; its release writes.
    void beginDrag();
    void endDrag();

    // Whole-number slider positions, counted in steps from the minimum.
    int positionCount() const;
    int positionOf(double value) const;
    double valueAt(int position) const;

signals:
    void stateChanged();

private:
    void load();
    void loadingEnded() override { emit stateChanged(); }
    void report(bool commitNow);
    double stepSize() const;

    double m_minimum;
    double m_maximum;
    double m_step;
    QString m_unit;
    double m_value = 0;
    bool m_isDragging = false;
};
