#include "chat/SavedChatSwitcher.h"

#include <QPointer>

SavedChatSwitcher::SavedChatSwitcher(ChatSessionController &sessions, SavedChatSwitcherHost &host, QObject *parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_host(host)
{
}

QString SavedChatSwitcher::interruptedReplyText()
{
    return QStringLiteral("Interrupted: Tamvel closed before this reply finished, so nothing from it was applied.");
}

void SavedChatSwitcher::showSavedChats()
{
    m_sessions.reloadChatHistory(m_host.projectRoot());
    m_sessions.setShowHistory(true);
}

void SavedChatSwitcher::startNewChat()
{
    m_host.saveCurrentChat();
    keepChatOfRunningSend();
    m_sessions.setCurrentChat(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    m_host.showChat({}, std::nullopt);
    m_host.clearPrompt();
}

void SavedChatSwitcher::openSavedChat(const ChatSession &session)
{
    m_host.saveCurrentChat();
    keepChatOfRunningSend();
    showSavedChat(session);
    // A chat read from a damaged file is saved, under its new id, at its first change.
    if (!session.recoveredFromFile)
        m_host.saveCurrentChat();
    m_sessions.setShowHistory(false);
}

void SavedChatSwitcher::showSavedChat(const ChatSession &session)
{
    // Never saved back over the damaged file it was read from.
    const QUuid id = session.recoveredFromFile ? QUuid::createUuid() : session.id;
    m_sessions.setCurrentChat(id, session.createdAt);
    QList<TarnChatMessage> messages = session.messages;
    const std::optional<SavedChatSwitcherHost::RunningSend> running = m_host.runningSend();
    const bool replyRunning = running && running->chatID == session.id;
    // A send still running for the chat being opened lands in it as the person left it.
    if (m_left && m_left->chat.id == session.id) {
        messages = std::exchange(m_left, std::nullopt)->chat.messages;
    } else {
        // Shown as its file was read: its saves may replace that version, and no other.
        if (!session.recoveredFromFile)
            m_sessions.readSavedChat(session.id);
        if (!replyRunning && !messages.isEmpty() && messages.last().role == TarnChatRole::user)
            messages.append(TarnChatMessage::make(TarnChatRole::assistant, interruptedReplyText()));
    }
    m_host.showChat(std::move(messages), session.lastUsedLocalModelID);
}

SavedChatSwitcher::LeftChat *SavedChatSwitcher::chatLeftDuringSend(const QUuid &chatID)
{
    return m_left && m_left->chat.id == chatID ? &*m_left : nullptr;
}

void SavedChatSwitcher::keepChatOfRunningSend()
{
    const std::optional<SavedChatSwitcherHost::RunningSend> running = m_host.runningSend();
    if (!running || running->chatID != m_sessions.currentChatID())
        return;
    m_left = LeftChat{m_host.currentChat(), running->projectRoot, running->readOnlyProject};
}

void SavedChatSwitcher::resetForNewProject()
{
    clearForAnotherProject();
}

void SavedChatSwitcher::clearForAnotherProject()
{
    // The chat left behind was saved at its last change; a running send
    // still lands its reply there.
    keepChatOfRunningSend();
    m_sessions.setCurrentChat(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    m_sessions.setAvailableSessions({});
    m_host.showChat({}, std::nullopt);
    m_host.clearPrompt();
    m_host.projectLeft();
}

void SavedChatSwitcher::loadChatsOfOpenedProject()
{
    clearForAnotherProject();
    auto task = openNewestSavedChat(m_host.projectRoot(), m_sessions.currentChatID());
}

QCoro::Task<> SavedChatSwitcher::openNewestSavedChat(QUrl projectRoot, QUuid placeholderChatID)
{
    QPointer<SavedChatSwitcher> self(this);
    QCoro::Task<> loading = m_sessions.reloadChatHistoryAsync(projectRoot);
    co_await std::move(loading);
    // Typing, sending, another chat or another project meanwhile wins.
    if (!self || m_sessions.currentChatID() != placeholderChatID || !m_host.currentChat().messages.isEmpty()
        || m_host.projectRoot() != projectRoot || m_sessions.availableSessions().isEmpty())
        co_return;
    showSavedChat(m_sessions.availableSessions().front());
}
