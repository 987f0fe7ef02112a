#include "chat/ChatSessionController.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <qcoro/qcorofuture.h>

namespace {

bool hasUserMessage(const ChatSession &chat)
{
    return std::any_of(chat.messages.begin(), chat.messages.end(),
                       [](const TarnChatMessage &m) { return m.role == TarnChatRole::user; });
}

ChatSession titled(ChatSession chat)
{
    chat.title = ChatSessionFiles::chatSessionTitle(chat.messages);
    return chat;
}

QFuture<std::optional<ChatSaveError>> saveInBackground(const ChatSession &session, const QUrl &projectRoot,
                                                       quint64 sequence)
{
    return QtConcurrent::task([session, projectRoot, sequence] {
               return ChatSessionFiles::saveChatSession(session, projectRoot, sequence);
           })
        .withPriority(-1)
        .spawn();
}

} // namespace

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

void ChatSessionController::setAvailableSessions(QList<ChatSession> sessions, QStringList unreadableFiles)
{
    m_availableSessions = std::move(sessions);
    m_unreadableChatFiles = std::move(unreadableFiles);
    emit availableSessionsChanged();
}

void ChatSessionController::setShowHistory(bool show)
{
    if (m_showHistory == show)
        return;
    m_showHistory = show;
    emit showHistoryChanged();
}

ChatSession ChatSessionController::currentChat(const QList<TarnChatMessage> &messages,
                                               const std::optional<QString> &lastUsedLocalModelID) const
{
    ChatSession session;
    session.id = m_currentChatID;
    session.createdAt = m_currentChatCreatedAt;
    session.updatedAt = QDateTime::currentDateTimeUtc();
    session.messages = messages;
    session.lastUsedLocalModelID = lastUsedLocalModelID;
    return session;
}

void ChatSessionController::persistCurrentChat(const QList<TarnChatMessage> &messages, const QUrl &projectRoot,
                                               const std::optional<QString> &lastUsedLocalModelID)
{
    persistChat(currentChat(messages, lastUsedLocalModelID), projectRoot);
}

void ChatSessionController::persistChat(const ChatSession &chat, const QUrl &projectRoot)
{
    if (projectRoot.isEmpty() || !hasUserMessage(chat))
        return;
    const ChatSession session = titled(chat);
    const QString path = ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), session.id);
    startSave(session, projectRoot);
    // Whatever stopped the earlier saves may be gone now: each waiting chat
    // is written again, as its newest version.
    for (const QString &waiting : QSet<QString>(m_unsaved))
        if (waiting != path)
            startSave(m_saves.value(waiting).session, m_saves.value(waiting).projectRoot);
}

void ChatSessionController::startSave(const ChatSession &session, const QUrl &projectRoot)
{
    const QString path = ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), session.id);
    const quint64 sequence = ChatSessionFiles::nextSaveSequence();
    m_saves.insert(path, {sequence, session, projectRoot});
    saveInBackground(session, projectRoot, sequence)
        .then(this, [this, path, sequence](const std::optional<ChatSaveError> &error) { settleSave(path, sequence, error); });
}

void ChatSessionController::settleSave(const QString &path, quint64 sequence, const std::optional<ChatSaveError> &error)
{
    // A newer save of the same file was started: its outcome is the one that counts.
    if (m_saves.value(path).sequence != sequence)
        return;
    const std::optional<ChatSaveError> before = historySaveProblem();
    if (error) {
        m_unsaved.insert(path);
        m_problem = error;
    } else {
        m_saves.remove(path);
        m_unsaved.remove(path);
        if (m_unsaved.isEmpty())
            m_problem.reset();
    }
    if (historySaveProblem() != before)
        emit historySaveProblemChanged();
}

std::optional<ChatSaveError> ChatSessionController::historySaveProblem() const
{
    return m_unsaved.isEmpty() ? std::nullopt : m_problem;
}

QCoro::Task<> ChatSessionController::saveChatNow(ChatSession session, QUrl projectRoot)
{
    if (projectRoot.isEmpty() || !hasUserMessage(session))
        co_return;
    QFuture<std::optional<ChatSaveError>> saving
        = saveInBackground(titled(std::move(session)), projectRoot, ChatSessionFiles::nextSaveSequence());
    co_await saving;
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
    QFuture<ChatHistory> loading =
        QtConcurrent::run([projectRoot] { return ChatSessionFiles::loadChatHistory(projectRoot); });
    ChatHistory history = co_await loading;
    if (self)
        self->setAvailableSessions(std::move(history.sessions), std::move(history.unreadableFiles));
}
