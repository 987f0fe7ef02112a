#pragma once

#include "chat/ChatSession.h"

#include <QObject>

#include <qcoro/qcorotask.h>

// The current chat's identity and the project's saved chats. One per main
// window; main thread only. Holds no project folder: every operation gets it.
class ChatSessionController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid currentChatID READ currentChatID NOTIFY currentChatIDChanged)
    Q_PROPERTY(bool showHistory READ showHistory WRITE setShowHistory NOTIFY showHistoryChanged)

public:
    explicit ChatSessionController(QObject *parent = nullptr);

    QUuid currentChatID() const { return m_currentChatID; }
    QDateTime currentChatCreatedAt() const { return m_currentChatCreatedAt; }
    // A new chat or an opened one becomes current.
    void setCurrentChat(const QUuid &id, const QDateTime &createdAt);

    const QList<ChatSession> &availableSessions() const { return m_availableSessions; }
    void setAvailableSessions(QList<ChatSession> sessions);

    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool show);

    // Saves the current chat in the background when there is a folder and a user message.
    void persistCurrentChat(const QList<TarnChatMessage> &messages, const QUrl &projectRoot,
                            const std::optional<QString> &lastUsedLocalModelID);
    // Saves a chat that is not the current one (a reply that arrived after the user switched).
    static void persistChat(const ChatSession &session, const QUrl &projectRoot);
    // Reads the saved chats off the main thread into availableSessions.
    void reloadChatHistory(const QUrl &projectRoot);
    // The same, ending once the list is stored.
    QCoro::Task<> reloadChatHistoryAsync(QUrl projectRoot);

signals:
    void currentChatIDChanged();
    void availableSessionsChanged();
    void showHistoryChanged();

private:
    QUuid m_currentChatID = QUuid::createUuid();
    QDateTime m_currentChatCreatedAt = QDateTime::currentDateTimeUtc();
    QList<ChatSession> m_availableSessions;
    bool m_showHistory = false;
};
