#include "app/DesktopProjectPanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::optional<QString> DesktopProjectPanels::chooseProjectFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(m_window, QStringLiteral("Open Project Folder"),
                                                             QDir::homePath());
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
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
    QCoreApplication::quit();
}
