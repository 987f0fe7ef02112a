#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyTransformControlLogic.h"

#include <QWidget>

class PropertyEffectSliderRow;

// Seven transform sliders (move, rotate, scale, skew) over a headless
// transform logic; a drag previews each step and writes on release.
class PropertyTransformControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyTransformControl(const QString &property, PropertyValuesReport report, QWidget *parent = nullptr);

    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    PropertyTransformControlLogic &logic() { return *m_logic; }
    // The row of a slider, by its label ("Move X").
    PropertyEffectSliderRow *row(const QString &label) const;

private:
    void sync();

    PropertyTransformControlLogic *m_logic;
    QList<PropertyEffectSliderRow *> m_rows;
    bool m_shown = false;
};
