#include "app/ui/MainscreenQuestions.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

bool MainscreenQuestions::confirmOverwrite(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QStringLiteral("“%1”").arg(path);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Discard Your Unsaved Edits?"),
                    QStringLiteral("You edited %1 after this change was made and haven't saved. Going on puts the "
                                   "change's text in place and your edits there are lost.")
                        .arg(QLocale().createSeparatedList(names)),
                    QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("discardTypedEditsQuestion"));
    QPushButton *discard = box.addButton(QStringLiteral("Discard Edits"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == discard;
}

bool MainscreenQuestions::confirmOverwriteChangedOnDisk(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QStringLiteral("“%1”").arg(path);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Replace Changes Made on Disk?"),
                    QStringLiteral("%1 changed on disk after this change was made: another program wrote, renamed "
                                   "or deleted it. Going on puts the change's text in place and what that program "
                                   "did there is lost.")
                        .arg(QLocale().createSeparatedList(names)),
                    QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("replaceDiskChangesQuestion"));
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == replace;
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
