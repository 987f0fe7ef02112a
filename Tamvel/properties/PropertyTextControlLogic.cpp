#include "properties/PropertyTextControlLogic.h"

#include <utility>

PropertyTextControlLogic::PropertyTextControlLogic(QString property, PropertyValuesReport report, QObject *parent)
    : QObject(parent)
    , m_property(std::move(property))
    , m_report(std::move(report))
{
}

void PropertyTextControlLogic::show(const QString &cssValue)
{
    m_cssValue = cssValue;
    m_baseline = cssValue;
    setText(cssValue);
}

void PropertyTextControlLogic::setCSSValue(const QString &cssValue)
{
    if (cssValue == m_cssValue)
        return;
    m_cssValue = cssValue;
    if (m_isFocused && m_text != m_baseline)
        return;
    m_baseline = cssValue;
    setText(cssValue);
}

void PropertyTextControlLogic::editText(const QString &text) { setText(text); }

void PropertyTextControlLogic::pressReturn() { report(); }

void PropertyTextControlLogic::setFocused(bool focused)
{
    if (focused == m_isFocused)
        return;
    m_isFocused = focused;
    if (focused)
        return;
    // Compared with what the field was given, not with a value that arrived
    // while it had focus: passing through never writes an old value over a
    // newer one.
    if (m_text != m_baseline) {
        report();
    } else if (m_text != m_cssValue) {
        m_baseline = m_cssValue;
        setText(m_cssValue);
    }
}

void PropertyTextControlLogic::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit stateChanged();
}

void PropertyTextControlLogic::report()
{
    m_baseline = m_text;
    if (m_report)
        m_report({{m_property, m_text}}, true);
}
