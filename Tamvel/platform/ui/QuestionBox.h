#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QDialog;
class QFileDialog;
class QPushButton;
class QWidget;

// One button of a question, in the order shown.
struct QuestionButton
{
    QString text;
    QMessageBox::ButtonRole role;
};

// A question the application asks. From the keyboard: the default button
// has the first focus and Return presses it; Escape and the window's close
// button press the cancel button. Neither may be one that loses work.
struct Question
{
    QMessageBox::Icon icon = QMessageBox::Question;
    QString title;
    QString text;
    QString informativeText;
    QString objectName;
    QList<QuestionButton> buttons;
    int defaultButton = 0;
    int cancelButton = -1; // -1: the last button
};

// The message box of one question, named after it.
class QuestionBox : public QMessageBox
{
    Q_OBJECT
public:
    QuestionBox(const ::Question &question, QWidget *parent);
    // The index of the button pressed, in the order given; the cancel button's for any other end.
    int answer() const;
    // Asks from a coroutine, with no event loop of its own: the box is
    // application-modal, and the task ends with the answer once the box has
    // closed. It stays alive until the await has resumed; a box that
    // goes with its parent first answers with the cancel button.
    static QCoro::Task<int> answerLater(::Question question, QWidget *parent);

    // Shows a dialog of another kind (a file panel) the same way and ends
    // with its result once it has closed, or rejected when it goes first.
    static QCoro::Task<int> resultLater(QDialog *dialog);

    // A file panel shown the same way: the first path chosen, or nothing when
    // it was cancelled, chose no path or went first. The panel is deleted after.
    static QCoro::Task<std::optional<QString>> firstChosenLater(QFileDialog *dialog);

private:
    QList<QPushButton *> m_buttons;
    int m_cancel = 0;
};
