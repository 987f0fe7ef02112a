/*
 * Turns the chats of a project into JSON files and back, and settles when a file on disk may be
 * replaced. A save serialises the chat, then under one process-wide lock checks its sequence,
 * whether what lies at its place reads as a chat and whether that is a version the caller has
 * seen, and only then writes. Loading lists the folder and decodes each file strictly, trying
 * recovery where that fails. The strict decoder thus decides both which chats are shown whole and
 * which files a save refuses to touch.
 */
#include "chat/ChatSession.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/JsonUtil.h"
#include "platform/PrivateFiles.h"
#include "platform/ProjectPathSafety.h"
#include "platform/TextUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>

#include <atomic>

namespace {

const QString chatsFolder = QStringLiteral(".tamvel/chats");

// Dates written by the program carry whole seconds and "Z"; anything else makes the file unreadable.
std::optional<QDateTime> strictDate(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Only the layout is checked here: "2024-05-01T10:00:00.250Z" fails, while
    // "2024-13-01T10:00:00Z" passes and is left to parseIsoDate.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(value.toString()).hasMatch())
        return std::nullopt;
    return JsonUtil::parseIsoDate(value.toString());
}

// Guards writtenSequences and is held through a save's checks and its write, for the files of all
// projects in this process.
QMutex &writtenLock()
{
    static QMutex lock;
    return lock;
}

// By chat file path, the sequence of the last numbered save that was written. Callers hold
// writtenLock.
QHash<QString, quint64> &writtenSequences()
{
    static QHash<QString, quint64> sequences;
    return sequences;
}

// A folder, or a file that does not read as a chat, at the chat's place:
// someone else's or a damaged one, never written over.
bool holdsDamagedChat(const QString &root, const QString &relative)
{
    const std::optional<QString> place = ProjectPathSafety::confinedPath(root, relative);
    // False only says that this check found nothing to protect; the write still goes through
    // writeConfinedFile, whose failure is reported as writeFailed.
    if (!place)
        return false;
    const QFileInfo info(*place);
    if (info.isSymLink() || !info.exists())
        return false;
    if (info.isDir())
        return true;
    QFile file(*place);
    // A file that can't be opened counts as damaged, since nobody can tell what a write would
    // destroy. So does one that only recoverChatSessionFile can read: its lost part may still be
    // of use to the person.
    return !file.open(QIODevice::ReadOnly) || !ChatSessionFiles::decodeChatSessionFile(file.readAll());
}

// A digest of what the chat's place holds now; null when it holds no file inside the project.
QByteArray digestAtPlace(const QString &root, const QString &relative)
{
    const std::optional<QString> place = ProjectPathSafety::confinedExistingFile(root, relative);
    QFile file(place.value_or(QString()));
    // Null stands for no file; an empty file still has a digest of 32 bytes, so the two can't be
    // confused.
    if (!place || !file.open(QIODevice::ReadOnly))
        return {};
    return ChatSessionFiles::chatFileDigest(file.readAll());
}

// Logs the reason as it came, then fits it into a sentence: "Permission denied." loses its full
// stop and its capital and ends up as "…chat history: permission denied." A reason such as "IO
// error" keeps its capitals, because its second letter is not a small one.
ChatSaveError saveError(ChatSaveError::Kind kind, QString reason)
{
    qCCritical(logProjectIO).noquote() << "Tamvel couldn't save chat history:" << reason;
    if (reason.endsWith(u'.'))
        reason.chop(1);
    // "Permission denied" reads on after the colon as "permission denied".
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return {kind, QStringLiteral("Tamvel couldn't save the chat history: %1.").arg(reason)};
}

// A chat file whose end was cut off, closed right after its last whole
// message; none when no message is whole or nothing was cut.
std::optional<QByteArray> closedAfterLastMessage(const QByteArray &text)
{
    QByteArray open; // the brackets not yet closed, outermost first
    bool inString = false;
    bool escaped = false;
    qsizetype lastMessageEnd = -1;
    // Going byte by byte is enough for UTF-8: the bytes of a longer character never equal a quote,
    // a backslash or a bracket.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.append(c);
        } else if (c == '}' || c == ']') {
            if (open.isEmpty())
                return std::nullopt;
            // Whether the bracket kinds match is not checked; the JSON parser judges the result
            // later. After the chop, the end of a message leaves "{[", while an object nested in a
            // message leaves something longer.
            open.chop(1);
            // A message is an object in the one array of the chat object.
            if (c == '}' && open == "{[")
                lastMessageEnd = i;
        }
    }
    // With every bracket closed nothing was cut off, so the damage is of another kind and closing
    // the text again wouldn't help.
    if (open.isEmpty() || lastMessageEnd < 0)
        return std::nullopt;
    // Drops the comma or half message that follows: {"messages":[{A},{"da becomes
    // {"messages":[{A}]}.
    return text.left(lastMessageEnd + 1) + "]}";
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
    // Left out rather than written as null, because fromJson takes a key that is there without a
    // string as malformed.
    if (lastUsedLocalModelID)
        object.insert(QStringLiteral("lastUsedLocalModelID"), *lastUsedLocalModelID);
    return object;
}

// All or nothing: a single malformed message rejects the whole chat. Returning a shorter chat
// instead would let saveChatSession take the file for a readable one and write over it.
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

void ChatFileSightings::remember(const QString &path, const QByteArray &digest)
{
    QMutexLocker locker(&m_lock);
    m_digests.insert(path, digest);
}

QByteArray ChatFileSightings::lastSeen(const QString &path) const
{
    QMutexLocker locker(&m_lock);
    // An unknown path gives a null digest, which equals no file's digest, so saveChatSession
    // treats an existing file this window hasn't seen as someone else's.
    return m_digests.value(path);
}

namespace ChatSessionFiles {

QByteArray chatFileDigest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString chatSessionTitle(const QList<TarnChatMessage> &messages)
{
    const auto first = std::find_if(messages.begin(), messages.end(),
                                    [](const TarnChatMessage &message) { return message.role == TarnChatRole::user; });
    if (first == messages.end())
        return QStringLiteral("New Chat");
    // Only the first user message counts: if it is blank the title is "New Chat", even when later
    // ones have text.
    const QString trimmed = first->text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("New Chat");
    // Counted in graphemes, so the cut can't split an emoji or an accented letter. A text of 141
    // becomes its first 140 and the ellipsis.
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

// The path follows from the project and the chat's id alone. It is also the key for sequences,
// sightings and file digests, so all of them must build it the same way.
QString chatFilePath(const QString &projectRoot, const QUuid &chatID)
{
    return QDir(chatsFolderPath(projectRoot)).filePath(JsonUtil::uuidText(chatID) + QStringLiteral(".json"));
}

quint64 nextSaveSequence()
{
    static std::atomic<quint64> counter{0};
    // The first number is 1, which leaves 0 to mean a save outside the ordering.
    return ++counter;
}

Result<void, ChatSaveError> saveChatSession(const ChatSession &session, const QUrl &projectRoot, quint64 sequence,
                                            ChatFileSightings *sightings)
{
    const auto started = activityNow();
    const QString root = projectRoot.toLocalFile();
    const QString path = chatFilePath(root, session.id);
    const QString relative = chatsFolder + u'/' + QFileInfo(path).fileName();
    // Serialised before the lock is taken, so other saves don't wait for it.
    const QByteArray data = JsonUtil::prettySorted(session.toJson());

    // The check and the rename happen under one lock so that saves of the same file stay in order.
    QMutexLocker locker(&writtenLock());
    // If saves 7 and 8 of one chat run at once and 8 is written first, 7 finds 8 here and ends as
    // a success without writing.
    if (sequence != 0 && writtenSequences().value(path, 0) > sequence)
        return {};
    // Comes before the comparison of digests, so that a damaged file is reported as damaged and
    // not as changed elsewhere.
    if (holdsDamagedChat(root, relative))
        return Unexpected(saveError(ChatSaveError::Kind::damagedFile,
                                    QStringLiteral("%1 is damaged, and Tamvel doesn't write over it").arg(relative)));
    // Looked at right before the write: another window's or program's version
    // is theirs. A file gone is nothing to write over.
    const QByteArray written = chatFileDigest(data);
    if (sightings) {
        const QByteArray there = digestAtPlace(root, relative);
        // The write goes on in three cases: no file is there, the file is the version last seen,
        // or it already holds exactly these bytes, so nothing would be lost. The lock orders this
        // process's saves; the digest also notices what another program has written.
        if (!there.isNull() && there != sightings->lastSeen(path) && there != written)
            return Unexpected(
                saveError(ChatSaveError::Kind::changedElsewhere,
                          QStringLiteral("%1 changed since this window last read or wrote it, and Tamvel doesn't "
                                         "write over it")
                              .arg(relative)));
    }
    // The person's words are theirs: folders made, or narrowed, before the file is written in them.
    const PrivateFiles::Sharing sharing = PrivateFiles::projectSharing(root);
    // If the app folder can't be made, the write below is still tried, and its failure is what the
    // person gets to read.
    if (PrivateFiles::makeProjectAppFolder(root))
        if (const std::optional<QString> folder = ProjectPathSafety::confinedPath(root, chatsFolder))
            PrivateFiles::makeFolder(*folder, sharing);
    if (const auto saved = ProjectPathSafety::writeConfinedFile(root, relative, data); !saved)
        return Unexpected(saveError(ChatSaveError::Kind::writeFailed, saved.error().reason));
    PrivateFiles::setFileMode(path, sharing);
    // Noted only once the file is written: a failed save 8 must not make a save 7 that is still
    // waiting drop itself.
    if (sequence != 0)
        writtenSequences().insert(path, sequence);
    // Still under the lock, so the next save of this chat compares with these bytes and doesn't
    // take our own write for another window's.
    if (sightings)
        sightings->remember(path, written);
    locker.unlock();
    qCInfo(logProjectIO).noquote() << QStringLiteral("Chat history saved in %1s: %2")
                                          .arg(AppLog::seconds(activitySecondsSince(started), 2),
                                               QFileInfo(path).fileName());
    return {};
}

// An export outside the project's bookkeeping: no sequence, sightings or check for a damaged file.
// QSaveFile replaces the chosen file only on commit, so a failure leaves the earlier one as it
// was.
Result<void, QString> saveChatSessionAs(const ChatSession &session, const QString &filePath)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected(file.errorString());
    // The result needn't be looked at here: QSaveFile remembers a failed write, and commit then
    // fails.
    file.write(JsonUtil::prettySorted(session.toJson()));
    if (!file.commit())
        return Unexpected(file.errorString());
    return {};
}

ChatHistory loadChatHistory(const QUrl &projectRoot)
{
    const auto started = activityNow();
    const QString root = projectRoot.toLocalFile();
    // A chats folder that leads out of the project is not read.
    const std::optional<QString> folderPath = ProjectPathSafety::confinedPath(root, chatsFolder);
    // An empty URL gives an empty root, which QDir would take as the working directory. A project
    // without a chats folder simply has no history.
    if (projectRoot.isEmpty() || !folderPath || !QFileInfo(*folderPath).isDir())
        return {};
    ChatHistory history;
    // Folders, hidden and system entries are asked for as well, so that a folder or a broken link
    // named like a chat is reported as unreadable and doesn't just go missing.
    const QFileInfoList entries = QDir(*folderPath).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().toLower() != QStringLiteral("json"))
            continue;
        const std::optional<QString> path = ProjectPathSafety::confinedExistingFile(root, chatsFolder + u'/' + entry.fileName());
        QFile file(path.value_or(QString()));
        // A folder, a link that leads out and a file that can't be opened are named, never skipped silently.
        if (!path || !file.open(QIODevice::ReadOnly)) {
            history.unreadableFiles << entry.fileName();
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Keyed by the path as chatFilePath spells it, not by the confined one, so a lookup by
        // chat id finds it. A file whose name is not its chat's id, such as "copy.json", is not
        // found that way.
        history.fileDigests.insert(QDir(chatsFolderPath(root)).filePath(entry.fileName()), chatFileDigest(bytes));
        if (auto session = decodeChatSessionFile(bytes)) {
            history.sessions.append(std::move(*session));
        } else if (auto recovered = recoverChatSessionFile(bytes)) {
            // Marks the chat as incomplete; reloadChatHistoryAsync keeps no digest for a marked
            // chat.
            recovered->recoveredFromFile = entry.fileName();
            history.sessions.append(std::move(*recovered));
        } else {
            history.unreadableFiles << entry.fileName();
        }
    }
    // Dates carry whole seconds, so ties do happen; the stable sort leaves those in order of file
    // name.
    std::stable_sort(history.sessions.begin(), history.sessions.end(),
                     [](const ChatSession &a, const ChatSession &b) { return a.updatedAt > b.updatedAt; });
    for (const ChatSession &session : std::as_const(history.sessions))
        if (session.recoveredFromFile)
            qCWarning(logProjectIO).noquote() << "Chat file partly read:" << *session.recoveredFromFile;
    if (!history.unreadableFiles.isEmpty())
        qCWarning(logProjectIO).noquote() << "Chat files that couldn't be read:" << history.unreadableFiles.join(QStringLiteral(", "));
    qCInfo(logProjectIO).noquote() << QStringLiteral("Chat history loaded in %1s: %2 sessions")
                                          .arg(AppLog::seconds(activitySecondsSince(started), 2))
                                          .arg(history.sessions.size());
    return history;
}

QList<ChatSession> loadChatSessions(const QUrl &projectRoot)
{
    return loadChatHistory(projectRoot).sessions;
}

std::optional<ChatSession> decodeChatSessionFile(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Bytes that are not JSON give a null document, which is no object either.
    if (!document.isObject())
        return std::nullopt;
    return ChatSession::fromJson(document.object());
}

std::optional<ChatSession> recoverChatSessionFile(const QByteArray &bytes)
{
    // There and back through QString turns invalid bytes into replacement characters; Qt's JSON
    // parser would refuse the text with them in it.
    const QByteArray text = QString::fromUtf8(bytes).toUtf8();
    QJsonDocument document = QJsonDocument::fromJson(text);
    // The text is only cut when it doesn't parse. If bad bytes or a missing title were the sole
    // fault, no message is lost.
    if (!document.isObject()) {
        const std::optional<QByteArray> closed = closedAfterLastMessage(text);
        if (!closed)
            return std::nullopt;
        document = QJsonDocument::fromJson(*closed);
    }
    QJsonObject object = document.object();
    const QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
    // Also the way out when the closed text still doesn't parse, as its object is then empty.
    if (messages.isEmpty())
        return std::nullopt;
    // QJsonObject keeps its keys sorted, so createdAt and id stand before messages and survive a
    // cut behind them, while title and updatedAt are lost. The last message's date stands in for
    // updatedAt and must still pass strictDate.
    if (!object.contains(QStringLiteral("updatedAt")))
        object.insert(QStringLiteral("updatedAt"), messages.last().toObject().value(QStringLiteral("date")));
    // An empty title gets the object past fromJson; the real one is made below from the messages
    // that were read.
    if (!object.contains(QStringLiteral("title")))
        object.insert(QStringLiteral("title"), QString());
    std::optional<ChatSession> session = ChatSession::fromJson(object);
    if (session && session->title.isEmpty())
        session->title = chatSessionTitle(session->messages);
    return session;
}

} // namespace ChatSessionFiles
