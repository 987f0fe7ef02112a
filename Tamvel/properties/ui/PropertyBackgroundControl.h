#pragma once

#include "properties/ui/PropertyColorWell.h"
#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyBackgroundControlLogic.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QSlider;

// The background control: two colour wells, an angle slider and "Gradient";
// an address field with "Set" and "None". Every button writes at once.
class PropertyBackgroundControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    // The wells open picker; without one, the panel's shared colour panel.
    PropertyBackgroundControl(const QString &property, PropertyValuesReport report,
                              PropertyColourPicker *picker = nullptr, QWidget *parent = nullptr);

    // The first value shows the control (fills the address field); later ones change nothing.
    void setCSSValue(const QString &cssValue) override;

    PropertyBackgroundControlLogic &logic() { return *m_logic; }
    PropertyColorWell *startWell() const { return m_start; }
    PropertyColorWell *endWell() const { return m_end; }
    QSlider *angleSlider() const { return m_angle; }
    QPushButton *gradientButton() const { return m_gradient; }
    QLineEdit *urlField() const { return m_url; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *noneButton() const { return m_none; }

private:
    void syncFromLogic();

    PropertyBackgroundControlLogic *m_logic;
    PropertyColorWell *m_start;
    PropertyColorWell *m_end;
    QSlider *m_angle;
    QPushButton *m_gradient;
    QLineEdit *m_url;
    QPushButton *m_set;
    QPushButton *m_none;
};
