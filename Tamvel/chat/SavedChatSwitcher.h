#pragma once

#include "chat/ChatSession.h"
#include "chat/ChatSessionController.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// What switching chats needs from the chat panel it switches.
class SavedChatSwitcherHost
{
public:
    // The send running now: the chat and the project it belongs to.
    struct RunningSend
    {
        QUuid chatID;
        QUrl projectRoot;
        bool readOnlyProject = false;
    };

    virtual ~SavedChatSwitcherHost() = default;

    // The current chat as it would be saved now.
    virtual ChatSession currentChat() const = 0;
    virtual void saveCurrentChat() = 0;
    // Another chat's messages and model become the current ones, unsaved;
    // the long-chat banner starts over.
    virtual void showChat(QList<TarnChatMessage> messages, std::optional<QString> lastUsedLocalModelID) = 0;
    virtual void clearPrompt() = 0;
    virtual std::optional<RunningSend> runningSend() const = 0;
    // The open project's folder; empty: none.
    virtual QUrl projectRoot() const = 0;
    // Another project is current now: a send for the one left ends.
    virtual void projectLeft() = 0;
};

// Switching between the project's saved chats, a new chat and the chats of
// another project. A chat left while its reply runs is kept here, so the
// reply lands in it. Main thread only.
class SavedChatSwitcher : public QObject
{
    Q_OBJECT

public:
    // A chat left while its send ran, as it was left.
    struct LeftChat
    {
        ChatSession chat;
        QUrl projectRoot;
        bool readOnlyProject = false;
    };

    // Both outlive the switcher.
    SavedChatSwitcher(ChatSessionController &sessions, SavedChatSwitcherHost &host, QObject *parent = nullptr);

    // Lists the project's saved chats and shows the list.
    void showSavedChats();
    void startNewChat();
    void openSavedChat(const ChatSession &session);
    // The main window started an untitled project: a new chat without saving.
    void resetForNewProject();
    // Another project was opened: its newest saved chat, else an empty one.
    void loadChatsOfOpenedProject();

    // The chat of the running send when the person left it; null: it is
    // the current one, or no send left one.
    LeftChat *chatLeftDuringSend(const QUuid &chatID);
    // The send ended: a chat it left is no longer kept here.
    void forgetChatLeftDuringSend() { m_left.reset(); }

    // Under a question whose reply never came (Tamvel closed while it ran).
    static QString interruptedReplyText();

private:
    // A saved chat becomes the current one.
    void showSavedChat(const ChatSession &session);
    // Keeps the chat that a running send belongs to when the person leaves it.
    void keepChatOfRunningSend();
    void clearForAnotherProject();
    QCoro::Task<> openNewestSavedChat(QUrl projectRoot, QUuid placeholderChatID);

    ChatSessionController &m_sessions;
    SavedChatSwitcherHost &m_host;
    std::optional<LeftChat> m_left;
};
