#pragma once

#include <QObject>

// Return and Enter press the button or tile that has the keyboard focus, in
// every window that is not a dialog (a dialog gives them to its default
// button), as Space does: a person who reached a control with Tab expects
// Return to act on it. Filters the application's key presses while it lives.
class ReturnKeyButtons : public QObject
{
    Q_OBJECT
public:
    explicit ReturnKeyButtons(QObject *parent = nullptr);
    ~ReturnKeyButtons() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
