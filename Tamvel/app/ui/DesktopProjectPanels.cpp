#include "app/ui/DesktopProjectPanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QMessageBox>

std::unique_ptr<QDialog> DesktopProjectPanels::makeProjectFolderChooser(QWidget *parent)
{
    // The platform's folder dialog has no place for a message, so Qt's own
    // file view goes under a label in a dialog of ours.
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(QStringLiteral("Choose Project Folder"));
    auto *layout = new QVBoxLayout(dialog.get());
    auto *message = new QLabel(QStringLiteral("Choose the folder Tamvel should build this website in."), dialog.get());
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *files = new QFileDialog(dialog.get());
    files->setWindowFlags(Qt::Widget); // a part of this dialog, not a window of its own
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setFileMode(QFileDialog::Directory);
    files->setOption(QFileDialog::ShowDirsOnly);
    files->setDirectory(QDir::homePath());
    layout->addWidget(files);
    files->show(); // a dialog starts hidden
    QObject::connect(files, &QDialog::finished, dialog.get(), &QDialog::done);
    dialog->resize(720, 480);
    return dialog;
}

std::optional<QString> DesktopProjectPanels::chooseProjectFolder()
{
    const std::unique_ptr<QDialog> dialog = makeProjectFolderChooser(m_window);
    const QFileDialog *files = dialog->findChild<QFileDialog *>();
    if (dialog->exec() != QDialog::Accepted || files->selectedFiles().isEmpty())
        return std::nullopt;
    return files->selectedFiles().constFirst();
}

std::optional<QString> DesktopProjectPanels::chooseSaveLocation(const SavePanelRequest &request)
{
    QFileDialog dialog(m_window, request.title, QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, request.confirmButtonTitle);
    if (!request.nameFieldLabel.isEmpty())
        dialog.setLabelText(QFileDialog::FileName, request.nameFieldLabel);
    dialog.selectFile(request.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool DesktopProjectPanels::confirmReplace(const QString &path)
{
    return QMessageBox::question(m_window, QStringLiteral("Replace"),
                                 QStringLiteral("“%1” already exists. Do you want to replace it?")
                                     .arg(QFileInfo(path).fileName()))
        == QMessageBox::Yes;
}

void DesktopProjectPanels::terminateApplication()
{
    // quit() would first ask every window to close, and the main window turns
    // a close into the close request: with unsaved changes that asks again
    // instead of ending. The question has been answered by now.
    QCoreApplication::exit(0);
}
