#include "platform/ui/QuestionBox.h"

#include <QPushButton>

QuestionBox::QuestionBox(const ::Question &question, QWidget *parent)
    : QMessageBox(question.icon, question.title, question.text, QMessageBox::NoButton, parent)
{
    setObjectName(question.objectName);
    if (!question.informativeText.isEmpty())
        setInformativeText(question.informativeText);
    for (const QuestionButton &button : question.buttons)
        m_buttons << addButton(button.text, button.role);
    const int count = int(m_buttons.size());
    m_cancel = question.cancelButton >= 0 && question.cancelButton < count ? question.cancelButton : count - 1;
    setEscapeButton(m_buttons.value(m_cancel));
    if (QPushButton *chosen = m_buttons.value(question.defaultButton)) {
        setDefaultButton(chosen);
        // Unless told, a dialog focuses its first button, which may be the one that loses work.
        chosen->setFocus();
    }
}

int QuestionBox::answer() const
{
    const qsizetype index = m_buttons.indexOf(static_cast<QPushButton *>(clickedButton()));
    return index >= 0 ? int(index) : m_cancel;
}

int QuestionBox::ask(const ::Question &question, QWidget *parent)
{
    QuestionBox box(question, parent);
    box.exec();
    return box.answer();
}
