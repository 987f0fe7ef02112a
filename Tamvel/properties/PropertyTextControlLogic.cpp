#include "properties/PropertyTextControlLogic.h"

#include <utility>

PropertyTextControlLogic::PropertyTextControlLogic(QString property, PropertyValuesReport report, QObject *parent)
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
{
}

void PropertyTextControlLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    m_baseline = cssValue;
    setText(cssValue);
}

void PropertyTextControlLogic::setCSSValue(const QString &cssValue)
{
    if (!holdValue(cssValue))
        return;
    if (isFocused() && m_text != m_baseline)
        return;
    m_baseline = cssValue;
    setText(cssValue);
}

void PropertyTextControlLogic::editText(const QString &text) { setText(text); }

void PropertyTextControlLogic::pressReturn() { report(); }

void PropertyTextControlLogic::setFocused(bool focused)
{
    if (!holdFocus(focused))
        return;
    if (focused)
        return;
    // Compared with what the field was given, not with a value that arrived
    // while it had focus: passing through never writes an old value over a
    // newer one.
    if (m_text != m_baseline) {
        report();
    } else if (m_text != cssValue()) {
        m_baseline = cssValue();
        setText(cssValue());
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
    sendValue(m_text, true);
}
