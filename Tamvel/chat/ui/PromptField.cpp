#include "chat/ui/PromptField.h"

#include <QKeyEvent>
#include <QTextDocument>

#include <algorithm>

namespace {
constexpr int maximumLines = 160;
}

PromptField::PromptField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setPlaceholderText(placeholder());
    setAccessibleName(QStringLiteral("Prompt"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setMinimumHeight(64);
    setMaximumHeight(maximumLines);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255,255,255,230); font-size: 13pt; }"));
}

QString PromptField::placeholder()
{
    return QStringLiteral("Describe the website you want to build. Include its purpose, pages or sections, and any style, "
                          "color, or brand preferences. If you're unsure, Tamvel can suggest them.");
}

int PromptField::placeholderHeight() const
{
    const int margin = int(document()->documentMargin());
    const int width = std::max(1, viewport()->width() - 2 * margin);
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, placeholderText());
    return needed.height() + 2 * margin;
}

// The placeholder wraps to more lines than the smallest box holds in a narrow panel.
void PromptField::fitPlaceholder()
{
    const int needed = placeholderHeight() + height() - viewport()->height();
    setMaximumHeight(std::max(maximumLines, needed));
    setMinimumHeight(std::max(64, needed));
    // A new minimum resizes the field inside this resize, and the viewport
    // is left at the height it had before: lay it out again.
    if (viewport()->height() != contentsRect().height() - viewportMargins().top() - viewportMargins().bottom())
        setViewportMargins(viewportMargins());
}

void PromptField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitPlaceholder();
}

void PromptField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitPlaceholder();
}

void PromptField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    if (isReturn && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
