// The commands that act on what the person typed and said: each first takes
// in the code editor's last keys, and quitting asks about chats that aren't
// on disk.
#include "app/ui/Mainscreen.h"

#include "app/ProjectLeaving.h"
#include "app/ui/EditorPaneBinder.h"

#include "chat/ChatPanelController.h"
#include "platform/ui/QuestionBox.h"
#include "workspace/ProjectWorkspace.h"

#include <QDir>
#include <QFileDialog>

// The command waits in the coroutine's own frame, because it is taken by value: the caller's
// function object may be gone by the time the editor has caught up.
QCoro::Task<> Mainscreen::afterEditorCaughtUp(std::function<void()> command)
{
    // The window can be destroyed while the task is suspended. The guard then drops the command,
    // so a command that captured the window never runs on a dead one.
    QPointer<Mainscreen> self(this);
    QCoro::Task<> catchingUp = m_editor->catchUp();
    co_await std::move(catchingUp);
    if (self)
        command();
}

void Mainscreen::updateEditorNote()
{
    // The note is worked out afresh from the selected file, the shown page and the project's
    // files. None of it is remembered here, so a change to one of them shows only after another
    // call.
    if (m_editor)
        m_editor->setPageNote(
            BottomToolbarModel::previewPageNote(m_workspace.selectedFile(), shownPageFileID(), m_workspace.projectFiles()));
}

// Runs in a fixed order: take in the last keys, retry the unsaved chats, ask about those that are
// left, then hand over to the project's own question. Each wait can outlive the window, so the
// guard is tested after each one before a member is touched.
QCoro::Task<> Mainscreen::requestClose()
{
    // A second Ctrl+Q while the first still asks is the same request.
    if (m_closing)
        co_return;
    // Set before the first wait, with no suspension since the test above, so a second request
    // can't slip in between.
    m_closing = true;
    QPointer<Mainscreen> self(this);
    QCoro::Task<> catchingUp = m_editor->catchUp();
    co_await std::move(catchingUp);
    // Returns without resetting the flag, since the flag went with the window.
    if (!self)
        co_return;
    // Whatever stopped a chat's save may be gone by now: one more try first.
    if (self && !m_chat->sessions()->unsavedChats().isEmpty()) {
        // The outcome isn't looked at here: letUnsavedChatsGo reads the list again and asks only
        // about what is still unsaved.
        QCoro::Task<> retrying = m_chat->sessions()->retryUnsavedChatsNow();
        co_await std::move(retrying);
    }
    if (!self)
        co_return;
    QCoro::Task<bool> asking = letUnsavedChatsGo();
    const bool goOn = co_await std::move(asking);
    if (!self)
        co_return;
    // Reset whatever the answer was, so that after Cancel a later close request asks again. It
    // comes before the hand-over, which may ask a question of its own.
    m_closing = false;
    if (goOn)
        m_leaving->handleCloseRequest();
}

QCoro::Task<bool> Mainscreen::letUnsavedChatsGo()
{
    // The list is a copy taken before the question, so the chats offered for saving are the ones
    // the question counted.
    const QList<ChatSession> chats = m_chat->sessions()->unsavedChats();
    const std::optional<ChatSaveError> problem = m_chat->sessions()->historySaveProblem();
    // The question needs a reason to give: the problem is dereferenced below, so an empty one has
    // to leave here.
    if (chats.isEmpty() || !problem)
        co_return true;
    const QString why = problem->kind == ChatSaveError::Kind::readOnlyProject
        ? QStringLiteral("The project is open read-only here, so Tamvel didn't save the chat in its folder.")
        : problem->message;
    // A single chat is named by its title, more are only counted: three chats read “Quitting now
    // loses 3 chats.”
    const QString what = chats.size() == 1
        ? QStringLiteral("Quitting now loses the chat “%1”.").arg(chats.constFirst().title)
        : QStringLiteral("Quitting now loses %1 chats.").arg(chats.size());
    const Question question{QMessageBox::Warning,
                            chats.size() == 1 ? QStringLiteral("This Chat Isn't Saved") : QStringLiteral("Chats Aren't Saved"),
                            why + QStringLiteral("\n\n") + what
                                + QStringLiteral(" Save it as a file in another folder, or quit anyway."),
                            {},
                            QStringLiteral("unsavedChatQuestion"),
                            {{QStringLiteral("Save Chat As…"), QMessageBox::AcceptRole},
                             {QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole},
                             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                            0};
    QPointer<Mainscreen> self(this);
    QCoro::Task<int> answering = QuestionBox::answerLater(question, window());
    const int answer = co_await std::move(answering);
    if (!self)
        co_return false;
    // The answer is the button's place in the list above: 0 saves, 1 quits, 2 cancels. Reordering
    // the buttons means changing these tests too.
    if (answer == 0) {
        QCoro::Task<bool> saving = saveChatsAs(chats);
        co_return co_await std::move(saving);
    }
    // Anything but 1 keeps the window open, so Cancel and any unexpected number count as staying.
    co_return answer == 1;
}

// Asks for a file for each chat in turn and stops at the first one cancelled or failed. With three
// chats, cancelling at the second leaves the first one's file written, never asks about the third
// and calls off quitting.
QCoro::Task<bool> Mainscreen::saveChatsAs(QList<ChatSession> chats)
{
    QPointer<Mainscreen> self(this);
    for (const ChatSession &chat : chats) {
        QString name = chat.title;
        // A slash in the title would be read as a folder in the suggested path: “a/b” is offered
        // as “a-b.json”.
        name.replace(u'/', u'-');
        QPointer<QFileDialog> dialog = new QFileDialog(window(), QStringLiteral("Save Chat As"),
                                                       QDir::home().filePath(name + QStringLiteral(".json")));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("Chats (*.json)"));
        dialog->setDefaultSuffix(QStringLiteral("json"));
        QCoro::Task<int> choosing = QuestionBox::resultLater(dialog);
        const int result = co_await std::move(choosing);
        // The dialog is a child of the window and can be destroyed with it during the wait, hence
        // the guarded pointer. The chosen files are read before the dialog is let go.
        const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
        if (dialog)
            dialog->deleteLater();
        if (!self || result != QDialog::Accepted || chosen.isEmpty())
            co_return false;
        if (const auto saved = ChatSessionFiles::saveChatSessionAs(chat, chosen.constFirst()); !saved) {
            QCoro::Task<int> telling = QuestionBox::answerLater(
                {QMessageBox::Warning,
                 QStringLiteral("Chat Not Saved"),
                 QStringLiteral("Tamvel couldn't save the chat “%1”: %2").arg(chat.title, saved.error()),
                 {},
                 QStringLiteral("chatNotSavedAlert"),
                 {{QStringLiteral("OK"), QMessageBox::AcceptRole}},
                 0},
                window());
            co_await std::move(telling);
            // A failed save counts as not going on, so the chat stays open in the window instead
            // of being lost.
            co_return false;
        }
    }
    co_return true;
}
