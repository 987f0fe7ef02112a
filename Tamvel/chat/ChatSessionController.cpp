#include "chat/ChatSessionController.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

ChatSessionController::ChatSessionController(QObject *parent)
    : QObject(parent)
{
}

void ChatSessionController::setCurrentChat(const QUuid &id, const QDateTime &createdAt)
{
    m_currentChatCreatedAt = createdAt;
    if (m_currentChatID == id)
        return;
    m_currentChatID = id;
    emit currentChatIDChanged();
}

void ChatSessionController::setAvailableSessions(QList<ChatSession> sessions)
{
    m_availableSessions = std::move(sessions);
    emit availableSessionsChanged();
}

void ChatSessionController::setShowHistory(bool show)
{
    if (m_showHistory == show)
        return;
    m_showHistory = show;
    emit showHistoryChanged();
}

void ChatSessionController::persistCurrentChat(const QList<TarnChatMessage> &messages, const QUrl &projectRoot,
                                               const std::optional<QString> &lastUsedLocalModelID)
{
    ChatSession session;
    session.id = m_currentChatID;
    session.createdAt = m_currentChatCreatedAt;
    session.updatedAt = QDateTime::currentDateTimeUtc();
    session.messages = messages;
    session.lastUsedLocalModelID = lastUsedLocalModelID;
    persistChat(session, projectRoot);
}

void ChatSessionController::persistChat(const ChatSession &chat, const QUrl &projectRoot)
{
    if (projectRoot.isEmpty())
        return;
    const bool hasUserMessage = std::any_of(chat.messages.begin(), chat.messages.end(),
                                            [](const TarnChatMessage &m) { return m.role == TarnChatRole::user; });
    if (!hasUserMessage)
        return;
    ChatSession session = chat;
    session.title = ChatSessionFiles::chatSessionTitle(session.messages);
    const quint64 sequence = ChatSessionFiles::nextSaveSequence();
    QThreadPool::globalInstance()->start(
        [session, projectRoot, sequence] { ChatSessionFiles::saveChatSession(session, projectRoot, sequence); },
        -1);
}

void ChatSessionController::reloadChatHistory(const QUrl &projectRoot)
{
    reloadChatHistoryAsync(projectRoot);
}

QCoro::Task<> ChatSessionController::reloadChatHistoryAsync(QUrl projectRoot)
{
    if (projectRoot.isEmpty()) {
        setAvailableSessions({});
        co_return;
    }
    QPointer<ChatSessionController> self(this);
    QFuture<QList<ChatSession>> loading =
        QtConcurrent::run([projectRoot] { return ChatSessionFiles::loadChatSessions(projectRoot); });
    QList<ChatSession> sessions = co_await loading;
    if (self)
        self->setAvailableSessions(std::move(sessions));
}
