/*
 * An application-wide event filter turns a plain Return or Enter on a focused button into a click
 * and swallows the key.
 */
#include "app/ui/ReturnKeyButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

ReturnKeyButtons::ReturnKeyButtons(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

ReturnKeyButtons::~ReturnKeyButtons()
{
    qApp->removeEventFilter(this);
}

bool ReturnKeyButtons::eventFilter(QObject *watched, QEvent *event)
{
    // One key press passes here for its window and again for widgets, so only the focus widget's
    // turn counts.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad Enter carries KeypadModifier, so that one is masked out; Shift+Return is left alone,
    // and a held key clicks once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) || key->isAutoRepeat())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->isEnabled() || !button->isVisible() || qobject_cast<QDialog *>(button->window()))
        return false;
    button->click();
    return true;
}
