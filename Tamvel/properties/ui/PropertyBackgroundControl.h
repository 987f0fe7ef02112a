#pragma once

#include "properties/PropertyBackgroundControlLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QSlider;

// Opens a colour picker for a well: the colour it starts from and where each
// picked colour goes. The panel's shared colour dialog plugs in here.
using PropertyColourPicker =
    std::function<void(QWidget *well, const QColor &initial, std::function<void(const QColor &)> onChange)>;

// A small swatch that asks the colour picker for a new colour when clicked.
class PropertyBackgroundWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PropertyBackgroundWell(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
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
class PropertyBackgroundControl : public QWidget
{
    Q_OBJECT
public:
    PropertyBackgroundControl(const QString &property, PropertyValuesReport report, QWidget *parent = nullptr);

    // The first value shows the control (fills the address field); later ones change nothing.
    void setCSSValue(const QString &cssValue);

    PropertyBackgroundControlLogic &logic() { return *m_logic; }
    PropertyBackgroundWell *startWell() const { return m_start; }
    PropertyBackgroundWell *endWell() const { return m_end; }
    QSlider *angleSlider() const { return m_angle; }
    QPushButton *gradientButton() const { return m_gradient; }
    QLineEdit *urlField() const { return m_url; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *noneButton() const { return m_none; }

    // Replaces the picker every well opens (the default is one shared
    // non-modal colour dialog with opacity).
    static void setColourPicker(PropertyColourPicker picker);
    static void openColourPicker(QWidget *well, const QColor &initial, std::function<void(const QColor &)> onChange);

private:
    void syncFromLogic();

    PropertyBackgroundControlLogic *m_logic;
    PropertyBackgroundWell *m_start;
    PropertyBackgroundWell *m_end;
    QSlider *m_angle;
    QPushButton *m_gradient;
    QLineEdit *m_url;
    QPushButton *m_set;
    QPushButton *m_none;
    bool m_shown = false;
};
