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

bool MainscreenQuestions::confirmOverwrite(const QStringList &paths)
{
    return askQuestion(dialogParent(), QMessageBox::Warning, QStringLiteral("Discard Your Unsaved Edits?"),
                       QStringLiteral("You edited %1 after this change was made and haven't saved. Going on puts the "
                                      "change's text in place and your edits there are lost.")
                           .arg(quotedNames(paths)),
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
