#include "chat/ChatSession.h"

#include "platform/AppLog.h"
#include "platform/JsonUtil.h"
#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <atomic>

namespace {

const QString chatsFolder = QStringLiteral(".tamvel/chats");

// Dates written by the program carry whole seconds and "Z"; anything else makes the file unreadable.
std::optional<QDateTime> strictDate(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(value.toString()).hasMatch())
        return std::nullopt;
    return JsonUtil::parseIsoDate(value.toString());
}

QMutex &writtenLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, quint64> &writtenSequences()
{
    static QHash<QString, quint64> sequences;
    return sequences;
}

} // namespace

QJsonObject ChatSession::toJson() const
{
    QJsonArray messageArray;
    for (const TarnChatMessage &message : messages)
        messageArray.append(message.toJson());
    QJsonObject object{{QStringLiteral("createdAt"), JsonUtil::isoDate(createdAt)},
                       {QStringLiteral("id"), JsonUtil::uuidText(id)},
                       {QStringLiteral("messages"), messageArray},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("updatedAt"), JsonUtil::isoDate(updatedAt)}};
    if (lastUsedLocalModelID)
        object.insert(QStringLiteral("lastUsedLocalModelID"), *lastUsedLocalModelID);
    return object;
}

std::optional<ChatSession> ChatSession::fromJson(const QJsonObject &object)
{
    ChatSession session;
    const auto createdAt = strictDate(object.value(QStringLiteral("createdAt")));
    const auto updatedAt = strictDate(object.value(QStringLiteral("updatedAt")));
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    const auto id = idValue.isString() ? JsonUtil::parseUuid(idValue.toString()) : std::nullopt;
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue messages = object.value(QStringLiteral("messages"));
    if (!createdAt || !updatedAt || !id || !title.isString() || !messages.isArray())
        return std::nullopt;
    if (object.contains(QStringLiteral("lastUsedLocalModelID"))) {
        const QJsonValue model = object.value(QStringLiteral("lastUsedLocalModelID"));
        if (!model.isString())
            return std::nullopt;
        session.lastUsedLocalModelID = model.toString();
    }
    for (const QJsonValue &value : messages.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject messageObject = value.toObject();
        // Message dates follow the same strict form as the chat's own.
        if (!strictDate(messageObject.value(QStringLiteral("date"))))
            return std::nullopt;
        auto message = TarnChatMessage::fromJson(messageObject);
        if (!message)
            return std::nullopt;
        session.messages.append(*message);
    }
    session.id = *id;
    session.title = title.toString();
    session.createdAt = *createdAt;
    session.updatedAt = *updatedAt;
    return session;
}

namespace ChatSessionFiles {

QString chatSessionTitle(const QList<TarnChatMessage> &messages)
{
    const auto first = std::find_if(messages.begin(), messages.end(),
                                    [](const TarnChatMessage &message) { return message.role == TarnChatRole::user; });
    if (first == messages.end())
        return QStringLiteral("New Chat");
    const QString trimmed = first->text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("New Chat");
    if (TextUtil::graphemeCount(trimmed) <= 140)
        return trimmed;
    QString head = TextUtil::graphemePrefix(trimmed, 140);
    // Trim blanks but keep line breaks at the cut.
    static const QRegularExpression edges(QStringLiteral("^[^\\S\\n\\r]+|[^\\S\\n\\r]+$"));
    head.remove(edges);
    return head + QChar(0x2026);
}

QString chatsFolderPath(const QString &projectRoot)
{
    return QDir(projectRoot).filePath(chatsFolder);
}

QString chatFilePath(const QString &projectRoot, const QUuid &chatID)
{
    return QDir(chatsFolderPath(projectRoot)).filePath(JsonUtil::uuidText(chatID) + QStringLiteral(".json"));
}

quint64 nextSaveSequence()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

void saveChatSession(const ChatSession &session, const QUrl &projectRoot, quint64 sequence)
{
    QElapsedTimer timer;
    timer.start();
    const QString root = projectRoot.toLocalFile();
    const QString path = chatFilePath(root, session.id);
    const QString relative = chatsFolder + u'/' + QFileInfo(path).fileName();
    const QByteArray data = JsonUtil::prettySorted(session.toJson());

    // The check and the rename happen under one lock so that saves of the same file stay in order.
    QMutexLocker locker(&writtenLock());
    if (sequence != 0 && writtenSequences().value(path, 0) > sequence)
        return;
    if (const std::optional<QString> error = ProjectPathSafety::writeConfinedFile(root, relative, data)) {
        qCCritical(logProjectIO).noquote() << "Tamvel couldn't save chat history:" << *error;
        return;
    }
    if (sequence != 0)
        writtenSequences().insert(path, sequence);
    locker.unlock();
    qCInfo(logProjectIO).noquote() << QStringLiteral("Chat history saved in %1s: %2")
                                          .arg(AppLog::seconds(timer.nsecsElapsed() / 1e9, 2),
                                               QFileInfo(path).fileName());
}

QList<ChatSession> loadChatSessions(const QUrl &projectRoot)
{
    QElapsedTimer timer;
    timer.start();
    const QString root = projectRoot.toLocalFile();
    // A chats folder that leads out of the project is not read.
    const std::optional<QString> folderPath = ProjectPathSafety::confinedPath(root, chatsFolder);
    if (projectRoot.isEmpty() || !folderPath || !QFileInfo(*folderPath).isDir())
        return {};
    QList<ChatSession> sessions;
    const QFileInfoList entries = QDir(*folderPath).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().toLower() != QStringLiteral("json"))
            continue;
        const std::optional<QString> path = ProjectPathSafety::confinedExistingFile(root, chatsFolder + u'/' + entry.fileName());
        if (!path)
            continue;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto session = decodeChatSessionFile(file.readAll()))
            sessions.append(std::move(*session));
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const ChatSession &a, const ChatSession &b) { return a.updatedAt > b.updatedAt; });
    qCInfo(logProjectIO).noquote() << QStringLiteral("Chat history loaded in %1s: %2 sessions")
                                          .arg(AppLog::seconds(timer.nsecsElapsed() / 1e9, 2))
                                          .arg(sessions.size());
    return sessions;
}

std::optional<ChatSession> decodeChatSessionFile(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return ChatSession::fromJson(document.object());
}

} // namespace ChatSessionFiles
