/*
 * Asks questions and shows dialogs from coroutines without a nested event loop. The wait goes
 * through a QuestionAnswer in the coroutine's own frame, fed by both the dialog's finished and its
 * destroyed signal, so the coroutine resumes even when a parent deletes the dialog. The wait is
 * set up before the dialog is shown, and a QPointer tells afterwards whether the dialog may still
 * be touched.
 */
#include "platform/ui/QuestionBox.h"

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace {

// What the awaiting coroutine holds on to: the box's own signals would
// resume it through the box, which may be gone by then.
class QuestionAnswer : public QObject
{
    Q_OBJECT
signals:
    void given(int answer);
};

} // namespace

QuestionBox::QuestionBox(const ::Question &question, QWidget *parent)
    : QMessageBox(question.icon, question.title, question.text, QMessageBox::NoButton, parent)
{
    setObjectName(question.objectName);
    if (!question.informativeText.isEmpty())
        setInformativeText(question.informativeText);
    for (const QuestionButton &button : question.buttons)
        m_buttons << addButton(button.text, button.role);
    const int count = int(m_buttons.size());
    // An index outside the list falls back to the last button: with three buttons, -1 and 7 both
    // give 2. With no buttons this is -1, and value() below yields null.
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
    // The cast serves only the pointer comparison; with no clicked button the search gives -1 and
    // the cancel index is returned.
    const qsizetype index = m_buttons.indexOf(static_cast<QPushButton *>(clickedButton()));
    return index >= 0 ? int(index) : m_cancel;
}

QCoro::Task<int> QuestionBox::answerLater(::Question question, QWidget *parent)
{
    QuestionAnswer answered;
    QPointer<QuestionBox> box = new QuestionBox(question, parent);
    // Copied now because destroyed is emitted when the QuestionBox part, m_cancel with it, is
    // already gone.
    const int cancel = box->m_cancel;
    QObject::connect(box.data(), &QDialog::finished, &answered, [&answered, box] { emit answered.given(box->answer()); });
    QObject::connect(box.data(), &QObject::destroyed, &answered, [&answered, cancel] { emit answered.given(cancel); });
    // QCoro tasks start when created, so this already listens before show() can lead to an answer.
    QCoro::Task<int> given = qCoro(&answered, &QuestionAnswer::given);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    const int answer = co_await std::move(given);
    if (box) {
        box->disconnect(&answered);
        box->deleteLater();
    }
    co_return answer;
}

QCoro::Task<int> QuestionBox::resultLater(QDialog *dialog)
{
    QuestionAnswer answered;
    QPointer<QDialog> shown = dialog;
    QObject::connect(dialog, &QDialog::finished, &answered, [&answered](int result) { emit answered.given(result); });
    QObject::connect(dialog, &QObject::destroyed, &answered,
                     [&answered] { emit answered.given(QDialog::Rejected); });
    QCoro::Task<int> given = qCoro(&answered, &QuestionAnswer::given);
    // A modality the caller has chosen, such as window-modal, is kept.
    if (dialog->windowModality() == Qt::NonModal)
        dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    const int result = co_await std::move(given);
    if (shown)
        shown->disconnect(&answered);
    co_return result;
}

QCoro::Task<std::optional<QString>> QuestionBox::firstChosenLater(QFileDialog *dialog)
{
    QPointer<QFileDialog> shown = dialog;
    QCoro::Task<int> answering = resultLater(dialog);
    const int result = co_await std::move(answering);
    if (!shown)
        co_return std::nullopt;
    // Read while the panel still exists; it is then deleted whether it was accepted or cancelled.
    const QStringList chosen = shown->selectedFiles();
    shown->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

#include "QuestionBox.moc"
