#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyTextControlLogic.h"

#include <QWidget>

class QLineEdit;

// One free-text field in the field background, forwarding keystrokes,
// Return and focus to the text logic.
class PropertyTextControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyTextControl(const QString &property, const QString &placeholder, PropertyValuesReport report,
                        QWidget *parent = nullptr);
    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    PropertyTextControlLogic &logic() { return *m_logic; }
    void showRefusedValue(const QString &cssValue) override { m_logic->show(cssValue); }
    QLineEdit *field() const { return m_field; }

    // The plain, monospaced field the text and colour controls share.
    static QLineEdit *makeField(int pointSize);


private:
    PropertyTextControlLogic *m_logic;
    QLineEdit *m_field;
    bool m_shown = false;
};
