#include "app/ui/MainscreenQuestions.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

bool MainscreenQuestions::confirmOverwrite(const QStringList &paths, const QStringList &unsavedPaths)
{
    const auto quoted = [](const QStringList &list) {
        QStringList names;
        for (const QString &path : list)
            names << QStringLiteral("“%1”").arg(path);
        return QLocale().createSeparatedList(names);
    };
    // Said as it is: typing that was saved since is lost all the same, from the disk too.
    QString what;
    if (unsavedPaths.size() == paths.size())
        what = QStringLiteral("You edited %1 after this change was made and haven't saved.").arg(quoted(paths));
    else if (unsavedPaths.isEmpty())
        what = QStringLiteral("You edited and saved %1 after this change was made.").arg(quoted(paths));
    else
        what = QStringLiteral("You edited %1 after this change was made; your edits to %2 aren't saved yet.")
                   .arg(quoted(paths), quoted(unsavedPaths));
    QMessageBox box(QMessageBox::Warning,
                    unsavedPaths.isEmpty() ? QStringLiteral("Discard Your Edits?") : QStringLiteral("Discard Your Unsaved Edits?"),
                    what + QStringLiteral(" Going on puts the change's text in place and your edits there are lost."),
                    QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("discardTypedEditsQuestion"));
    QPushButton *discard = box.addButton(QStringLiteral("Discard Edits"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == discard;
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
