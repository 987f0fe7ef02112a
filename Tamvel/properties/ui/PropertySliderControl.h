/*
 * Declares a slider row that keeps no value of its own: values handed in go straight to the logic,
 * and the knob and label are filled from there.
 */
#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertySliderControlLogic.h"

#include <QWidget>

class QLabel;
class QSlider;

// A small slider and its value text, forwarding presses, moves and releases
// to the slider logic.
class PropertySliderControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertySliderControl(const QString &property, double minimum, double maximum, double step, const QString &unit,
                          PropertyValuesReport report, QWidget *parent = nullptr);

    void setCSSValue(const QString &cssValue) override { m_logic->setCSSValue(cssValue); }
    PropertySliderControlLogic &logic() { return *m_logic; }
    QSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_valueLabel; }
    QSize sizeHint() const override;

private:
    void syncFromLogic();

    PropertySliderControlLogic *m_logic;
    // Points to a slider class local to the .cpp file, so only its base type can be named here.
    QSlider *m_slider;
    QLabel *m_valueLabel;
};
