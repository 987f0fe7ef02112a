#pragma once

#include "chat/ChatRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One saved chat of a project: `.tamvel/chats/<UUID>.json`.
struct ChatSession
{
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<TarnChatMessage> messages;
    std::optional<QString> lastUsedLocalModelID;

    bool operator==(const ChatSession &) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing or a value is malformed.
    static std::optional<ChatSession> fromJson(const QJsonObject &object);
};

namespace ChatSessionFiles {

// The first user message, trimmed, cut to 140 characters with "…"; else "New Chat".
QString chatSessionTitle(const QList<TarnChatMessage> &messages);

QString chatsFolderPath(const QString &projectRoot);
QString chatFilePath(const QString &projectRoot, const QUuid &chatID);

// Writes the whole file through a temporary file and a rename. A save that
// was started (sequence) before the last one written for the same file is
// dropped, so an older save never replaces a newer one. Failures are logged.
// Any thread.
void saveChatSession(const ChatSession &session, const QUrl &projectRoot, quint64 sequence = 0);
// Newest updatedAt first; unreadable files are skipped. A chats folder or
// file that leads out of the project is never read or written. Any thread.
QList<ChatSession> loadChatSessions(const QUrl &projectRoot);
// One saved chat file's bytes; none when they are not a chat.
std::optional<ChatSession> decodeChatSessionFile(const QByteArray &bytes);

// A rising number for ordering saves; main thread.
quint64 nextSaveSequence();

} // namespace ChatSessionFiles
