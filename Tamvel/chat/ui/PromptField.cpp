#include "chat/ui/PromptField.h"

#include <QKeyEvent>

PromptField::PromptField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setPlaceholderText(placeholder());
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setMinimumHeight(64);
    setMaximumHeight(160);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255,255,255,230); font-size: 13pt; }"));
}

QString PromptField::placeholder()
{
    return QStringLiteral("Describe the website you want to build. Include its purpose, pages or sections, and any style, "
                          "color, or brand preferences. If you're unsure, Tamvel can suggest them.");
}

void PromptField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    if (isReturn && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (onSubmit)
            onSubmit();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
