#pragma once

#include "chat/ChatRecords.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMutex>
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
    // The damaged file this chat was partly read from; such a chat is never
    // saved back over it. Not saved.
    std::optional<QString> recoveredFromFile;

    bool operator==(const ChatSession &) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing or a value is malformed.
    static std::optional<ChatSession> fromJson(const QJsonObject &object);
};

// Why a chat was not saved; the sentence is for the person.
struct ChatSaveError
{
    enum class Kind {
        writeFailed, // the chats folder or the chat's file could not be written
        damagedFile, // a file that is no readable chat holds the chat's place; it is kept as it is
        readOnlyProject, // the project is open read-only here: nothing is written into it
        projectLeft, // this window no longer edits the chat's project: nothing is written into it
        changedElsewhere, // the file is no longer the version this window read or wrote; it is kept as it is
    };
    Kind kind;
    QString message;

    bool operator==(const ChatSaveError &) const = default;
};

// The saved chats of a project and the chat files that could not be read.
struct ChatHistory
{
    QList<ChatSession> sessions; // newest updatedAt first
    QStringList unreadableFiles; // names in .tamvel/chats, in listing order
    // By chat file path: a digest of the bytes each session was read from.
    QHash<QString, QByteArray> fileDigests;

    bool operator==(const ChatHistory &) const = default;
};

// The version of each chat file that one window last read into a chat it
// shows or wrote itself (a digest of its bytes), so that it never writes over
// a version it hasn't seen. Any thread.
class ChatFileSightings
{
public:
    void remember(const QString &path, const QByteArray &digest);
    // Null when this window hasn't seen the file: a new chat's isn't there yet.
    QByteArray lastSeen(const QString &path) const;

private:
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_digests;
};

namespace ChatSessionFiles {

// The first user message, trimmed, cut to 140 characters with "…"; else "New Chat".
QString chatSessionTitle(const QList<TarnChatMessage> &messages);

QString chatsFolderPath(const QString &projectRoot);
QString chatFilePath(const QString &projectRoot, const QUuid &chatID);

// Writes the whole file through a temporary file and a rename; a file in
// its place that is no readable chat is never replaced. A save that was
// started (sequence) before the last one written for the same file is
// dropped, so an older save never replaces a newer one (no error). With
// sightings, a file that is not the version they last saw is not replaced
// either (changedElsewhere), and what is written becomes that version.
// Failures are logged. Any thread.
Result<void, ChatSaveError> saveChatSession(const ChatSession &session, const QUrl &projectRoot, quint64 sequence = 0,
                                            ChatFileSightings *sightings = nullptr);
// The digest ChatFileSightings and ChatHistory keep of a file's bytes.
QByteArray chatFileDigest(const QByteArray &bytes);
// Every file of .tamvel/chats named *.json: read whole, partly read
// (recoveredFromFile) or listed as unreadable; nothing is written. A chats
// folder or file that leads out of the project is never read or written.
// Any thread.
ChatHistory loadChatHistory(const QUrl &projectRoot);
QList<ChatSession> loadChatSessions(const QUrl &projectRoot);
// One saved chat file's bytes; none when they are not a chat.
std::optional<ChatSession> decodeChatSessionFile(const QByteArray &bytes);
// What can still be read of a damaged chat file: bytes that are not UTF-8
// read as replacement characters, a file cut off after its last whole
// message; title and dates the cut took are made again. None when not even
// one message can be read.
std::optional<ChatSession> recoverChatSessionFile(const QByteArray &bytes);

// Writes a chat, as its project keeps it, to a file the person chose (any
// folder); the reason when it can't. Any thread.
Result<void, QString> saveChatSessionAs(const ChatSession &session, const QString &filePath);

// A rising number for ordering saves; main thread.
quint64 nextSaveSequence();

} // namespace ChatSessionFiles
