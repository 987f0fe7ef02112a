#include "properties/PropertyColorControlLogic.h"

#include <QMetaObject>

#include <utility>

using namespace CssValueCodecs;

PropertyColorControlLogic::PropertyColorControlLogic(QStringList properties, PropertyValuesReport report,
                                                     QObject *parent)
    : PropertyControlLogic(std::move(properties), std::move(report), parent)
{
}

void PropertyColorControlLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    load();
}

void PropertyColorControlLogic::setCSSValue(const QString &cssValue)
{
    if (!isShown()) {
        show(cssValue);
        return;
    }
    if (!holdValue(cssValue))
        return;
    // A focused field still follows the element (an undo, say) until the
    // user types in it.
    if (!isFocused() || !m_isEdited)
        load();
}

void PropertyColorControlLogic::load()
{
    beginLoading();
    const std::optional<CSSColor> parsed = parseCSSColor(cssValue());
    m_color = parsed.value_or(transparent());
    // A value the codecs cannot read (var(--brand), oklch(...)) is shown as
    // it is, so confirming the field never turns it into a transparent colour.
    if (cssValue().trimmed().isEmpty())
        m_hexText.clear();
    else
        m_hexText = parsed ? cssColorText(m_color) : cssValue().trimmed();
    m_isEdited = false;
    emit stateChanged();
}

void PropertyColorControlLogic::pickColor(const CSSColor &color) { changeColor(color); }

void PropertyColorControlLogic::editText(const QString &text)
{
    if (text == m_hexText)
        return;
    m_hexText = text;
    m_isEdited = true;
    emit stateChanged();
}

void PropertyColorControlLogic::setFocused(bool focused)
{
    if (!holdFocus(focused))
        return;
    // Only an edit is applied on leaving: passing through the field writes
    // nothing, least of all a canonical form of a value it could not read.
    if (!focused && m_isEdited)
        applyHexText();
}

void PropertyColorControlLogic::makeTransparent() { reportColor(QStringLiteral("transparent"), true); }

void PropertyColorControlLogic::applyHexText()
{
    if (isLoading())
        return;
    const QString typed = m_hexText.trimmed();
    if (typed.isEmpty()) {
        load();
        emit emptied();
        return;
    }
    m_isEdited = false;
    const std::optional<CSSColor> parsed = parseCSSColor(typed);
    if (!parsed) {
        // Written as typed; the well can only show it as transparent. Set
        // before the report: a refusal answered at once shows the element's
        // colour again, well and field alike.
        if (m_color != transparent()) {
            m_color = transparent();
            emit stateChanged();
        }
        reportColor(typed, true);
        return;
    }
    reportColor(typed, true);
    // The canonical text follows as a preview, which the controller writes
    // after its pause; a text already canonical is not written twice.
    if (*parsed != m_color && cssColorText(*parsed) != typed) {
        changeColor(*parsed);
    } else if (*parsed != m_color) {
        m_color = *parsed;
        m_hexText = typed;
        emit stateChanged();
    }
}

void PropertyColorControlLogic::changeColor(const CSSColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_hexText = cssColorText(color);
    m_isEdited = false;
    emit stateChanged();
    reportColor(m_hexText, false);
}

void PropertyColorControlLogic::reportColor(const QString &value, bool commitNow)
{
    if (isLoading())
        return;
    QMap<QString, QString> values;
    for (const QString &property : properties())
        values.insert(property, value);
    sendValues(values, commitNow);
}
