#pragma once

#include <QString>

// A control that shows one CSS value of the element, as a definition row hands it over.
class PropertyValueView
{
public:
    virtual ~PropertyValueView() = default;
    // The row's current value; the first one shows the control, later ones follow the control's own rules.
    virtual void setCSSValue(const QString &cssValue) = 0;
    // The element's value again after the controller refused what was typed, shown even in a
    // focused field. Controls without a typed field have nothing to put back.
    virtual void showRefusedValue(const QString &) {}
};
