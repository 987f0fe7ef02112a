/*
 * Asks the person before edits, changes on disk or protected files are overwritten, and lets them
 * pick an image. Each confirmation words a Question from the paths it is given and hands it to one
 * shared coroutine, which shows it and turns the pressed button into a yes or no. Nothing is
 * written to a file here: the caller awaits the answer and acts on it.
 */
#include "app/ui/MainscreenQuestions.h"

#include "platform/ui/QuestionBox.h"

#include <QFileDialog>
#include <QLocale>
#include <QPointer>

namespace {
QString quotedNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QStringLiteral("“%1”").arg(path);
    return QLocale().createSeparatedList(names);
}

// Shown over the window as it goes on; true once its first button was pressed.
QCoro::Task<bool> answeredYes(Question question, QWidget *parent)
{
    // The answer is the button's index, so any other button, or a number outside the list, counts
    // as no.
    const int answer = co_await QuestionBox::answerLater(std::move(question), parent);
    co_return answer == 0;
}
} // namespace

QCoro::Task<bool> MainscreenQuestions::confirmOverwrite(QStringList paths, QStringList unsavedPaths)
{
    // Said as it is: typing that was saved since is lost all the same, from the disk too.
    QString what;
    // Only the sizes are compared, which relies on the unsaved paths being some of the paths. With
    // two edited files, two unsaved take the first wording, none the second and one the third,
    // which names both groups.
    if (unsavedPaths.size() == paths.size())
        what = QStringLiteral("You edited %1 after this change was made and haven't saved.").arg(quotedNames(paths));
    else if (unsavedPaths.isEmpty())
        what = QStringLiteral("You edited and saved %1 after this change was made.").arg(quotedNames(paths));
    else
        what = QStringLiteral("You edited %1 after this change was made; your edits to %2 aren't saved yet.")
                   .arg(quotedNames(paths), quotedNames(unsavedPaths));
    // The button that goes on must stay first, because answeredYes takes index 0 as the yes.
    const Question question{
        QMessageBox::Warning,
        unsavedPaths.isEmpty() ? QStringLiteral("Discard Your Edits?") : QStringLiteral("Discard Your Unsaved Edits?"),
        what + QStringLiteral(" Going on puts the change's text in place and your edits there are lost."),
        {},
        QStringLiteral("discardTypedEditsQuestion"),
        {{QStringLiteral("Discard Edits"), QMessageBox::DestructiveRole}, {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
        1};
    // This function isn't a coroutine and its local question ends on return; the task goes on with
    // the copy that answeredYes took by value.
    return answeredYes(question, dialogParent());
}

QCoro::Task<bool> MainscreenQuestions::confirmOverwriteChangedOnDisk(QStringList paths)
{
    // Names every path it is given, with no split into saved and unsaved as in confirmOverwrite.
    const Question question{
        QMessageBox::Warning, QStringLiteral("Replace Changes Made on Disk?"),
        QStringLiteral("%1 changed on disk after this change was made: another program wrote, renamed or deleted it. "
                       "Going on puts the change's text in place and what that program did there is lost.")
            .arg(quotedNames(paths)),
        {},
        QStringLiteral("replaceDiskChangesQuestion"),
        {{QStringLiteral("Replace"), QMessageBox::DestructiveRole}, {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
        1};
    return answeredYes(question, dialogParent());
}

Question replaceProtectedFilesQuestion(const QList<ProtectedFile> &files)
{
    // The description has one line per entry, and the line breaks become “;” plus a break. Two
    // lines “a” and “b” read “a;” and then “b.”, the full stop coming from the text around them.
    return Question{
        QMessageBox::Warning, QStringLiteral("Replace Protected Files?"),
        QStringLiteral("%1.\n\nGoing on writes the new text in their place: a read-only file stays read-only, and a "
                       "file's other names keep the old text.")
            .arg(describeProtectedFiles(files).replace(u'\n', QStringLiteral(";\n"))),
        {},
        QStringLiteral("replaceProtectedFilesQuestion"),
        {{QStringLiteral("Replace Anyway"), QMessageBox::DestructiveRole}, {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
        1};
}

QCoro::Task<bool> MainscreenQuestions::confirmReplaceProtected(QList<ProtectedFile> files)
{
    return answeredYes(replaceProtectedFilesQuestion(files), dialogParent());
}

QCoro::Task<std::optional<QString>> MainscreenQuestions::chooseImageFile()
{
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent(), QStringLiteral("Choose an image"), QString(),
                                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.svg *.avif "
                                                                  "*.bmp *.ico)"));
    // Limits the choice to a single file that already exists, so a typed name for a new file isn't
    // accepted.
    dialog->setFileMode(QFileDialog::ExistingFile);
    QCoro::Task<std::optional<QString>> choosing = QuestionBox::firstChosenLater(dialog);
    co_return co_await std::move(choosing);
}
