/*
 * Asks the user the questions that opening and saving a project raise, and turns each answer into
 * a value for the caller. The methods are coroutines that show a dialog on the main window and
 * wait without blocking, so the window can change or close in the meantime. Questions are answered
 * by the index of the button in their list, which ties the order of the buttons to the comparisons
 * below them. Two functions also write and read the message by which one Tamvel process asks
 * another to bring forward the window that edits a folder.
 */
#include "app/ui/DesktopProjectPanels.h"

#include "app/ui/MainscreenQuestions.h"
#include "platform/ui/QuestionBox.h"
#include "platform/SingleInstance.h"
#include "workspace/ProjectSaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>


// Builds the chooser without showing it. The file view is a child of the returned dialog, where
// chooseProjectFolder finds it again by type.
std::unique_ptr<QDialog> DesktopProjectPanels::makeProjectFolderChooser(QWidget *parent, ProjectFolderPurpose purpose)
{
    // The platform's folder dialog has no place for a message, so Qt's own
    // file view goes under a label in a dialog of ours.
    auto dialog = std::make_unique<QDialog>(parent);
    // The purpose changes only the accept button's label.
    const bool open = purpose == ProjectFolderPurpose::openProject;
    dialog->setWindowTitle(QStringLiteral("Choose Project Folder"));
    auto *layout = new QVBoxLayout(dialog.get());
    auto *message = new QLabel(QStringLiteral("Choose the folder Tamvel should build this website in."), dialog.get());
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *files = new QFileDialog(dialog.get());
    files->setWindowFlags(Qt::Widget); // a part of this dialog, not a window of its own
    // A native dialog would open as a window of its own and could not be laid out below the
    // message.
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setFileMode(QFileDialog::Directory);
    files->setOption(QFileDialog::ShowDirsOnly);
    files->setDirectory(QDir::homePath());
    files->setLabelText(QFileDialog::Accept, open ? QStringLiteral("Open") : QStringLiteral("Choose"));
    layout->addWidget(files);
    files->show(); // a dialog starts hidden
    // Passes the file view's result on, so accepting or cancelling it closes the outer dialog with
    // the same code.
    QObject::connect(files, &QDialog::finished, dialog.get(), &QDialog::done);
    dialog->resize(720, 480);
    return dialog;
}

QCoro::Task<std::optional<QString>> DesktopProjectPanels::chooseProjectFolder(ProjectFolderPurpose purpose)
{
    // The unique_ptr gives up the dialog and the window owns it from here. If the window is
    // destroyed during the wait, the dialog goes too and the QPointer turns null.
    QPointer<QDialog> dialog = makeProjectFolderChooser(m_window, purpose).release();
    QCoro::Task<int> answering = QuestionBox::resultLater(dialog);
    const int result = co_await std::move(answering);
    if (!dialog)
        co_return std::nullopt;
    const QFileDialog *files = dialog->findChild<QFileDialog *>();
    // Read while the dialog still exists; the list is a copy and outlasts it.
    const QStringList chosen = files ? files->selectedFiles() : QStringList();
    dialog->deleteLater();
    // A cancelled dialog can still have a folder selected, so the result is checked as well as the
    // list.
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

QCoro::Task<std::optional<QString>> DesktopProjectPanels::chooseSaveLocation(SavePanelRequest request)
{
    // Shown and awaited: the save that asked goes on once it is answered.
    QPointer<QFileDialog> dialog = new QFileDialog(m_window, request.title, QDir::homePath());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, request.confirmButtonTitle);
    // An empty label keeps Qt's own wording for the name field.
    if (!request.nameFieldLabel.isEmpty())
        dialog->setLabelText(QFileDialog::FileName, request.nameFieldLabel);
    dialog->selectFile(request.suggestedName);
    QCoro::Task<std::optional<QString>> choosing = QuestionBox::firstChosenLater(dialog);
    co_return co_await std::move(choosing);
}

QCoro::Task<bool> DesktopProjectPanels::confirmReplace(QString path)
{
    const Question question{QMessageBox::Warning,
                            QStringLiteral("Replace"),
                            QStringLiteral("“%1” already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()),
                            {},
                            QStringLiteral("replaceQuestion"),
                            {{QStringLiteral("Replace"), QMessageBox::DestructiveRole},
                             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                            1};
    // Only the first button, Replace, gives true; any other answer leaves the file alone.
    co_return co_await QuestionBox::answerLater(question, m_window) == 0;
}

// exit() makes the event loop return with code 0 once control is back in it, so code after this
// call still runs.
void DesktopProjectPanels::terminateApplication()
{
    // quit() would first ask every window to close, and the main window turns
    // a close into the close request: with unsaved changes that asks again
    // instead of ending. The question has been answered by now.
    QCoreApplication::exit(0);
}

// Lists every conflict in a single question, so one answer holds for all the files in it.
QCoro::Task<DiskConflictAnswer> DesktopProjectPanels::resolveDiskConflicts(QList<DiskConflict> conflicts)
{
    // One phrase for each file, joined by a semicolon and a line break; the question's text adds
    // the closing full stop.
    QStringList lines;
    for (const DiskConflict &conflict : conflicts) {
        const QString name = QStringLiteral("“%1”").arg(conflict.path);
        switch (conflict.kind) {
        case DiskConflict::Kind::changed: lines << name + QStringLiteral(" was changed by another program"); break;
        case DiskConflict::Kind::removed:
            lines << name + QStringLiteral(" was deleted or renamed by another program");
            break;
        case DiskConflict::Kind::created: lines << name + QStringLiteral(" was created by another program"); break;
        }
    }
    const Question question{
        QMessageBox::Warning, QStringLiteral("Files Changed on Disk"),
        QStringLiteral("While you had unsaved changes here:\n%1.\n\nKeep your changes (what the other program did to "
                       "these files is replaced), or use the files as they are on disk (your unsaved changes to them "
                       "are dropped)?")
            .arg(lines.join(QStringLiteral(";\n"))),
        {},
        QStringLiteral("diskConflictQuestion"),
        {{QStringLiteral("Keep My Changes"), QMessageBox::DestructiveRole},
         {QStringLiteral("Use the Disk's Version"), QMessageBox::DestructiveRole},
         {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
        2};
    // Asked with no event loop of its own: the save looks at the disk again once it is answered.
    const int answer = co_await QuestionBox::answerLater(question, m_window);
    // 0 and 1 are the two ways of keeping a version; anything else cancels, so neither version is
    // dropped without a clear choice.
    co_return answer == 0 ? DiskConflictAnswer::keepProjectText
        : answer == 1     ? DiskConflictAnswer::keepDiskText
                          : DiskConflictAnswer::cancel;
}

QCoro::Task<bool> DesktopProjectPanels::confirmReplaceProtected(QList<ProtectedFile> files)
{
    // Relies on the replacing answer being the first button of the question made by
    // replaceProtectedFilesQuestion.
    co_return co_await QuestionBox::answerLater(replaceProtectedFilesQuestion(files), m_window) == 0;
}

namespace {
// The first word of the request, shared by its writer and its reader so that the two agree.
const QByteArray showWindowVerb = QByteArrayLiteral("show-window-editing");
} // namespace

// Writes the verb and then device:inode for each folder. Folders 5:42 and 5:7 give
// "show-window-editing 5:42 5:7". folderOfShowWindowRequest reads this format back, so the two
// must change together.
QByteArray DesktopProjectPanels::showWindowRequest(const QList<ProjectFolderLock::Identity> &folderAndAround)
{
    QByteArray request = showWindowVerb;
    for (const ProjectFolderLock::Identity &folder : folderAndAround)
        request += ' ' + QByteArray::number(folder.device) + ':' + QByteArray::number(folder.inode);
    return request;
}

// Reads such a request back, in the same order. One malformed word rejects the whole request, so
// the caller never gets part of a list.
std::optional<QList<ProjectFolderLock::Identity>> DesktopProjectPanels::folderOfShowWindowRequest(const QByteArray &request)
{
    const QList<QByteArray> words = request.split(' ');
    // A verb without folders is refused too, which is what showWindowRequest makes of an empty
    // list.
    if (words.size() < 2 || words.constFirst() != showWindowVerb)
        return std::nullopt;
    QList<ProjectFolderLock::Identity> folders;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QList<QByteArray> numbers = words.at(i).split(':');
        bool device = false, inode = false;
        // value() gives an empty array for a missing part, and that fails to convert. So "5" is
        // refused for its missing inode, and "5:42:9" by the count of parts below.
        folders.append({numbers.value(0).toULongLong(&device), numbers.value(1).toULongLong(&inode)});
        if (numbers.size() != 2 || !device || !inode)
            return std::nullopt;
    }
    return folders;
}

// Offers what is possible for the window that holds the project. Another user's window leaves
// read-only or cancel; otherwise switching is offered too, and the question comes back if the
// switch fails.
QCoro::Task<ProjectInUseAnswer> DesktopProjectPanels::answerProjectInUse(QString folder, ProjectFolderLock::Holder holder)
{
    const QString name = QFileInfo(folder).fileName();
    const QString editing = QStringLiteral("Another Tamvel window is editing “%1”. Two windows saving the same files would "
                                           "overwrite each other's work, so one edits it at a time.")
                                .arg(name);
    // Another user's window can't be brought forward from here: only reading is offered.
    if (holder.kind == ProjectFolderLock::Holder::Kind::otherUser) {
        // The lock's holder may come without a user name, so there is a wording for that case.
        const QString whose = holder.userName.isEmpty()
            ? QStringLiteral(" That window is another user's of this computer, so it can't be brought forward from here.")
            : QStringLiteral(" That window is %1's, another user of this computer, so it can't be brought forward from "
                             "here.")
                  .arg(holder.userName);
        const Question question{QMessageBox::Information,
                                QStringLiteral("Project Open in Another Window"),
                                editing + whose + QStringLiteral("\n\nOpen the project here read-only?"),
                                {},
                                QStringLiteral("projectInUseQuestion"),
                                {{QStringLiteral("Open Read-Only"), QMessageBox::AcceptRole},
                                 {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                0};
        QCoro::Task<int> answering = QuestionBox::answerLater(question, m_window);
        co_return co_await std::move(answering) == 0 ? ProjectInUseAnswer::openReadOnly : ProjectInUseAnswer::cancel;
    }
    // Empty the first time; after a failed switch it opens the next question with the reason it is
    // being asked again.
    QString unanswered;
    // Left only by a return: read-only, cancel, or a switch that another instance has confirmed.
    for (;;) {
        const Question question{
            QMessageBox::Information, QStringLiteral("Project Open in Another Window"),
            unanswered + editing + QStringLiteral("\n\nSwitch to that window, or open the project here read-only."),
            {},
            QStringLiteral("projectInUseQuestion"),
            {{QStringLiteral("Switch to Other Window"), QMessageBox::AcceptRole},
             {QStringLiteral("Open Read-Only"), QMessageBox::ActionRole},
             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
            0};
        QCoro::Task<int> answering = QuestionBox::answerLater(question, m_window);
        const int answer = co_await std::move(answering);
        if (answer == 1)
            co_return ProjectInUseAnswer::openReadOnly;
        if (answer != 0)
            co_return ProjectInUseAnswer::cancel;
        // The window that holds the folder's lock, whichever Tamvel it is in.
        const QList<ProjectFolderLock::Identity> folderAndAround = ProjectFolderLock::identitiesOf(folder);
        // The identities are read anew at each try. With none to name, no request is sent and the
        // user is asked again, just as when no instance answers.
        if (!folderAndAround.isEmpty() && SingleInstance::askOtherInstances(showWindowRequest(folderAndAround)))
            co_return ProjectInUseAnswer::switchToOther;
        unanswered = QStringLiteral("Tamvel couldn't reach the window editing “%1”: it didn't answer in time.\n\n").arg(name);
    }
}

// True only for the first button, Open for Editing; any other answer keeps the project read-only.
// It only reports the choice, and opening the project is up to the caller.
QCoro::Task<bool> DesktopProjectPanels::offerEditing(QString folder)
{
    const Question question{QMessageBox::Question,
                            QStringLiteral("Project Free to Edit"),
                            QStringLiteral("The Tamvel window that was editing “%1” has closed it, so it can be edited "
                                           "here now.\n\nOpen it for editing here, or keep it read-only?")
                                .arg(QFileInfo(folder).fileName()),
                            {},
                            QStringLiteral("editingOfferQuestion"),
                            {{QStringLiteral("Open for Editing"), QMessageBox::AcceptRole},
                             {QStringLiteral("Keep Read-Only"), QMessageBox::RejectRole}},
                            0};
    QCoro::Task<int> answering = QuestionBox::answerLater(question, m_window);
    co_return co_await std::move(answering) == 0;
}
