/*
 * Rows whose value is typed by hand. A base widget holds the line edit, its box and two step
 * buttons, and two subclasses build on it: one for lengths, with a unit menu, and one for numbers,
 * with optional bounds. The editing rules sit in a logic object, and the widgets are brought back
 * in line with it through the virtual syncFromLogic.
 */
#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QToolButton;
class PropertiesSymbolButton;

// The typed field, its field background and the mini stepper, forwarding
// keystrokes, Return, focus and steps to a headless field logic.
class PropertyTypedFieldView : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    QLineEdit *field() const { return m_field; }
    PropertyTypedFieldLogic *fieldLogic() const { return m_logic; }
    void showRefusedValue(const QString &cssValue) override { m_logic->show(cssValue); }
    PropertiesSymbolButton *stepUp() const { return m_up; }
    PropertiesSymbolButton *stepDown() const { return m_down; }

protected:
    // Protected, so a typed field can only be built as part of a subclass, which supplies the
    // logic.
    PropertyTypedFieldView(PropertyTypedFieldLogic *logic, int fieldWidth, QWidget *parent);
    // Virtual so that a subclass with more widgets can refresh those too. A call made while the
    // base constructor runs reaches only this version, because the subclass part does not exist
    // yet.
    virtual void syncFromLogic();
    QWidget *fieldBox() const { return m_fieldBox; }
    QWidget *stepper() const { return m_stepper; }

private:
    PropertyTypedFieldLogic *m_logic;
    QLineEdit *m_field;
    QWidget *m_fieldBox;
    QWidget *m_stepper;
    PropertiesSymbolButton *m_up;
    PropertiesSymbolButton *m_down;
    bool m_shown = false;
};

class PropertyLengthControl : public PropertyTypedFieldView
{
    Q_OBJECT
public:
    PropertyLengthControl(const QString &property, const QStringList &units, const QStringList &keywords,
                          PropertyValuesReport report, QWidget *parent = nullptr);
    PropertyLengthControlLogic &logic() { return *m_logic; }
    QToolButton *unitMenu() const { return m_unitMenu; }

protected:
    void syncFromLogic() override;

private:
    PropertyLengthControl(PropertyLengthControlLogic *logic, const QStringList &units, const QStringList &keywords,
                          QWidget *parent);
    // Hides the base's private pointer of the same name, so that logic() can return the length
    // type without a cast.
    PropertyLengthControlLogic *m_logic;
    QToolButton *m_unitMenu;
};

class PropertyNumberControl : public PropertyTypedFieldView
{
    Q_OBJECT
public:
    // Each bound is optional on its own, so a number can be limited on one side, on both or on
    // neither.
    PropertyNumberControl(const QString &property, std::optional<double> minimum, std::optional<double> maximum,
                          double step, PropertyValuesReport report, QWidget *parent = nullptr);
    PropertyNumberControlLogic &logic() { return *m_logic; }

private:
    PropertyNumberControl(PropertyNumberControlLogic *logic, QWidget *parent);
    PropertyNumberControlLogic *m_logic;
};
