#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyBackgroundControlLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QSlider;

class PropertyBackgroundWell;

// Opens a colour picker for a well from the colour it starts with; each
// picked colour goes to the well's takeColor(). The panel's shared colour
// dialog is the default.
class PropertyColourPicker
{
public:
    virtual ~PropertyColourPicker() = default;
    virtual void pickColour(PropertyBackgroundWell *well, const QColor &initial) = 0;
};

// A small swatch; its control opens the colour picker for it when clicked.
class PropertyBackgroundWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PropertyBackgroundWell(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // A colour the picker chose for this well.
    void takeColor(const QColor &color) { emit colorPicked(color); }
    QSize sizeHint() const override { return {30, 20}; }

signals:
    void colorPicked(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The background control: two colour wells, an angle slider and "Gradient";
// an address field with "Set" and "None". Every button writes at once.
class PropertyBackgroundControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    // The wells open picker; without one, the panel's shared colour dialog
    // (non-modal, with opacity).
    PropertyBackgroundControl(const QString &property, PropertyValuesReport report,
                              PropertyColourPicker *picker = nullptr, QWidget *parent = nullptr);

    // The first value shows the control (fills the address field); later ones change nothing.
    void setCSSValue(const QString &cssValue) override;

    PropertyBackgroundControlLogic &logic() { return *m_logic; }
    PropertyBackgroundWell *startWell() const { return m_start; }
    PropertyBackgroundWell *endWell() const { return m_end; }
    QSlider *angleSlider() const { return m_angle; }
    QPushButton *gradientButton() const { return m_gradient; }
    QLineEdit *urlField() const { return m_url; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *noneButton() const { return m_none; }

private:
    void syncFromLogic();
    void openColourPicker(PropertyBackgroundWell *well);

    PropertyBackgroundControlLogic *m_logic;
    PropertyColourPicker *m_picker;
    PropertyBackgroundWell *m_start;
    PropertyBackgroundWell *m_end;
    QSlider *m_angle;
    QPushButton *m_gradient;
    QLineEdit *m_url;
    QPushButton *m_set;
    QPushButton *m_none;
};
