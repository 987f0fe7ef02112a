#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyFilterControlLogic.h"

#include <QWidget>

class PropertyEffectSliderRow;

// Nine filter sliders over a headless filter logic; a drag previews each step
// and writes on release.
class PropertyFilterControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyFilterControl(const QString &property, PropertyValuesReport report, QWidget *parent = nullptr);

    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    PropertyFilterControlLogic &logic() { return *m_logic; }
    // The row of a function, by name.
    PropertyEffectSliderRow *row(const QString &name) const;

private:
    void sync();

    PropertyFilterControlLogic *m_logic;
    QList<PropertyEffectSliderRow *> m_rows;
    bool m_shown = false;
};
