#include "app/ui/MainscreenQuestions.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

int askQuestion(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                const QString &objectName, const QList<QuestionButton> &buttons, int defaultButton)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(objectName);
    QList<QPushButton *> added;
    for (const QuestionButton &button : buttons)
        added << box.addButton(button.text, button.role);
    box.setDefaultButton(added.value(defaultButton));
    box.setEscapeButton(added.last());
    box.exec();
    const qsizetype clicked = added.indexOf(static_cast<QPushButton *>(box.clickedButton()));
    return clicked >= 0 ? int(clicked) : int(added.size()) - 1;
}

namespace {
QString quotedNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QStringLiteral("“%1”").arg(path);
    return QLocale().createSeparatedList(names);
}
} // namespace

bool MainscreenQuestions::confirmOverwrite(const QStringList &paths, const QStringList &unsavedPaths)
{
    // Said as it is: typing that was saved since is lost all the same, from the disk too.
    QString what;
    if (unsavedPaths.size() == paths.size())
        what = QStringLiteral("You edited %1 after this change was made and haven't saved.").arg(quotedNames(paths));
    else if (unsavedPaths.isEmpty())
        what = QStringLiteral("You edited and saved %1 after this change was made.").arg(quotedNames(paths));
    else
        what = QStringLiteral("You edited %1 after this change was made; your edits to %2 aren't saved yet.")
                   .arg(quotedNames(paths), quotedNames(unsavedPaths));
    return askQuestion(dialogParent(), QMessageBox::Warning,
                       unsavedPaths.isEmpty() ? QStringLiteral("Discard Your Edits?")
                                              : QStringLiteral("Discard Your Unsaved Edits?"),
                       what + QStringLiteral(" Going on puts the change's text in place and your edits there are lost."),
                       QStringLiteral("discardTypedEditsQuestion"),
                       {{QStringLiteral("Discard Edits"), QMessageBox::DestructiveRole},
                        {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                       1)
        == 0;
}

bool MainscreenQuestions::confirmOverwriteChangedOnDisk(const QStringList &paths)
{
    return askQuestion(dialogParent(), QMessageBox::Warning, QStringLiteral("Replace Changes Made on Disk?"),
                       QStringLiteral("%1 changed on disk after this change was made: another program wrote, renamed "
                                      "or deleted it. Going on puts the change's text in place and what that program "
                                      "did there is lost.")
                           .arg(quotedNames(paths)),
                       QStringLiteral("replaceDiskChangesQuestion"),
                       {{QStringLiteral("Replace"), QMessageBox::DestructiveRole},
                        {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                       1)
        == 0;
}

std::optional<QString> MainscreenQuestions::chooseImageFile()
{
    const QString path = QFileDialog::getOpenFileName(
        dialogParent(), QStringLiteral("Choose an image"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.svg *.avif *.bmp *.ico)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
