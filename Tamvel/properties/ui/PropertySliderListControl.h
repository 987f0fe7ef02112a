#pragma once

#include "properties/PropertyControlLogic.h"
#include "properties/ui/PropertyValueView.h"

#include <QWidget>

class PropertyEffectSliderRow;
class PropertySliderListLogic;

// A column of effect sliders over a headless slider-list logic: the filter
// and backdrop-filter lists (nine sliders) and the transform builder (seven).
// A drag previews each step and writes on release.
class PropertySliderListControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    static PropertySliderListControl *filters(const QString &property, PropertyValuesReport report);
    static PropertySliderListControl *transform(const QString &property, PropertyValuesReport report);

    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    PropertySliderListLogic &logic() { return *m_logic; }
    // The row of a slider, by its name ("brightness", "Move X").
    PropertyEffectSliderRow *row(const QString &name) const;

private:
    // Takes the logic as its child; rows are named rowPrefix + the slider's
    // name, their titles titleWidth wide.
    PropertySliderListControl(PropertySliderListLogic *logic, const QString &objectName, const QString &rowPrefix,
                              int titleWidth);
    void sync();

    PropertySliderListLogic *m_logic;
    QList<PropertyEffectSliderRow *> m_rows;
    bool m_shown = false;
};
