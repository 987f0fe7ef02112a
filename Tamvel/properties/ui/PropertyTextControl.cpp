/*
 * Builds one free-text field and ties it in both directions to a PropertyTextControlLogic. Typing,
 * Return and focus go from the field to the logic, and the logic's stateChanged carries its text
 * back. Values from outside enter through setCSSValue(), which calls show() the first time and
 * setCSSValue() on the logic after that.
 */
#include "properties/ui/PropertyTextControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QEvent>
#include <QLineEdit>

QLineEdit *PropertyTextControl::makeField(int pointSize)
{
    auto *field = new QLineEdit;
    field->setFrame(false);
    QFont font = Theme::font(pointSize, QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    return field;
}

PropertyTextControl::PropertyTextControl(const QString &property, const QString &placeholder,
                                         PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyTextControlLogic(property, std::move(report), this))
    , m_field(makeField(11))
{
    m_field->setPlaceholderText(placeholder);
    PropertyFieldBackground::fillControl(this, m_field, 190);

    PropertiesStyle::leaveUndoToProject(m_field);
    // The guarded pointer turns a focus change that arrives after the logic's deletion into a
    // no-op.
    PropertiesStyle::followFocus(m_field, [logic = QPointer(m_logic)](bool focused) {
        if (logic)
            logic->setFocused(focused);
    });
    // textEdited fires for typing but not for setText(), so the write-back below doesn't return as
    // an edit.
    connect(m_field, &QLineEdit::textEdited, m_logic, &PropertyTextControlLogic::editText);
    connect(m_field, &QLineEdit::returnPressed, m_logic, &PropertyTextControlLogic::pressReturn);
    connect(m_logic, &PropertyTextControlLogic::stateChanged, this, [this] {
        // Setting the same text again would still move the cursor to the end and drop the field's
        // undo history.
        if (m_field->text() != m_logic->text()) {
            m_field->setText(m_logic->text());
            if (!m_field->hasFocus())
                m_field->setCursorPosition(0); // shows a long value from its start
        }
    });
}

void PropertyTextControl::setCSSValue(const QString &cssValue)
{
    if (!m_shown) {
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}
