/*
 * Saves chats on worker threads and keeps those that didn't reach the disk until they do.
 * startSave records the newest version of each chat file in m_saves and hands it to a worker; the
 * outcome returns to settleSave, which forgets the chat, gives it a new id or marks it unsaved for
 * the retry timer. Only the outcome of the latest save of a file counts. Reloading replaces the
 * list of saved chats, and readSavedChat must follow when one of them is opened, so that its file
 * counts as seen.
 */
#include "chat/ChatSessionController.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace {

// A chat in which the person hasn't written anything is neither saved nor held.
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

QFuture<Result<void, ChatSaveError>> saveInBackground(const ChatSession &session, const QUrl &projectRoot,
                                                      quint64 sequence, std::shared_ptr<ChatFileSightings> sightings)
{
    // The task owns copies of what it needs and shares the sightings, so it can finish after the
    // controller is gone. Priority -1 puts it behind default tasks in the thread pool. Two saves
    // of one chat may overlap, which is why each carries a sequence.
    return QtConcurrent::task([session, projectRoot, sequence, sightings] {
               return ChatSessionFiles::saveChatSession(session, projectRoot, sequence, sightings.get());
           })
        .withPriority(-1)
        .spawn();
}

} // namespace

ChatSessionController::ChatSessionController(QObject *parent)
    : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ChatSessionController::retryUnsavedChats);
}

void ChatSessionController::setCurrentChat(const QUuid &id, const QDateTime &createdAt)
{
    // Taken over even when the id stays the same; only a new id is announced.
    m_currentChatCreatedAt = createdAt;
    if (m_currentChatID == id)
        return;
    m_currentChatID = id;
    emit currentChatIDChanged();
}

void ChatSessionController::setAvailableSessions(QList<ChatSession> sessions, QStringList unreadableFiles)
{
    // The digests belong to the list being replaced; reloadChatHistoryAsync sets the new ones
    // afterwards.
    m_listedFiles.clear();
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
    // Stamped anew on each call, which is what puts the chat used last at the top. The title stays
    // empty until titled fills it in for a save.
    session.updatedAt = QDateTime::currentDateTimeUtc();
    session.messages = messages;
    session.lastUsedLocalModelID = lastUsedLocalModelID;
    return session;
}

void ChatSessionController::setEditedFolder(const QUrl &folder)
{
    if (folder == m_editedFolder)
        return;
    m_editedFolder = folder;
    // Chats held back because their project wasn't the edited one may be writable now.
    retryUnsavedChats();
}

// Listing a file doesn't count as seeing it. If it did, a window showing an older version of the
// chat could write over a newer one it had merely listed.
void ChatSessionController::readSavedChat(const QUuid &id)
{
    if (const auto listed = m_listedFiles.find(id); listed != m_listedFiles.end())
        m_sightings->remember(listed->first, listed->second);
}

void ChatSessionController::persistChat(const ChatSession &chat, const QUrl &projectRoot)
{
    if (projectRoot.isEmpty() || !hasUserMessage(chat))
        return;
    const ChatSession session = titled(chat);
    startSave(session, projectRoot);
    // Whatever stopped the earlier saves may be gone now.
    retryWaiting(ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), session.id));
}

void ChatSessionController::holdChat(const ChatSession &chat, const QUrl &projectRoot, const ChatSaveError &why)
{
    if (projectRoot.isEmpty() || !hasUserMessage(chat))
        return;
    const QString path = ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), chat.id);
    const bool onDisk = std::any_of(m_availableSessions.begin(), m_availableSessions.end(), [&](const ChatSession &saved) {
        return saved.id == chat.id && saved.messages == chat.messages;
    });
    // The listed version has the same messages and no save of it is outstanding, so there is
    // nothing to hold.
    if (onDisk && !m_unsaved.contains(path))
        return;
    // A newer sequence: a save of an older version still running doesn't count.
    m_saves.insert(path, {ChatSessionFiles::nextSaveSequence(), titled(chat), projectRoot});
    setUnsaved(path, why);
}

void ChatSessionController::retryUnsavedChats()
{
    retryWaiting(QString());
}

void ChatSessionController::retryWaiting(const QString &startedPath)
{
    // Walks a copy, because startSave can reach setUnsaved, which changes m_unsaved.
    for (const QString &waiting : QSet<QString>(m_unsaved)) {
        const Save save = m_saves.value(waiting);
        if (mayWrite(save) && waiting != startedPath)
            startSave(save.session, save.projectRoot);
    }
}

QCoro::Task<> ChatSessionController::retryUnsavedChatsNow()
{
    retryUnsavedChats();
    // savesEnded comes only when a running save ends; with none running the wait would last its
    // full ten seconds.
    if (m_running > 0) {
        auto ending = qCoro(this, &ChatSessionController::savesEnded, std::chrono::seconds(10));
        co_await std::move(ending);
    }
}

QList<ChatSession> ChatSessionController::unsavedChats() const
{
    QList<ChatSession> chats;
    for (const QString &path : m_unsaved)
        chats << m_saves.value(path).session;
    std::sort(chats.begin(), chats.end(), [](const ChatSession &a, const ChatSession &b) { return a.updatedAt > b.updatedAt; });
    return chats;
}

QFuture<void> ChatSessionController::startSave(const ChatSession &session, const QUrl &projectRoot)
{
    const QString path = ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), session.id);
    const quint64 sequence = ChatSessionFiles::nextSaveSequence();
    const Save save{sequence, session, projectRoot};
    // Recorded before the check below, so a chat that may not be written yet is kept for later,
    // and an older save still running no longer counts.
    m_saves.insert(path, save);
    // A folder this window left may be another's now: the chat waits here for it.
    if (!mayWrite(save)) {
        const QString project = QFileInfo(projectRoot.toLocalFile()).fileName();
        setUnsaved(path, ChatSaveError{ChatSaveError::Kind::projectLeft,
                                       QStringLiteral("“%1” is no longer open in this window, so a chat of it couldn't "
                                                      "be saved there; it waits until that project is open here again.")
                                           .arg(project)});
        // Already finished, so that saveChatNow, which awaits it, goes on at once.
        return QtFuture::makeReadyFuture();
    }
    ++m_running;
    return saveInBackground(session, projectRoot, sequence, m_sightings)
        .then(this, [this, path, sequence](const Result<void, ChatSaveError> &saved) {
            // Counted down before settling, because keepBeside may start another save: the count
            // then goes 1, 0, 1, and savesEnded waits for the copy as well.
            --m_running;
            settleSave(path, sequence, saved);
            if (m_running == 0)
                emit savesEnded();
        });
}

void ChatSessionController::settleSave(const QString &path, quint64 sequence, const Result<void, ChatSaveError> &saved)
{
    // A newer save of the same file was started: its outcome is the one that counts.
    if (m_saves.value(path).sequence != sequence)
        return;
    if (saved) {
        m_saves.remove(path);
        setUnsaved(path, std::nullopt);
        return;
    }
    if (saved.error().kind == ChatSaveError::Kind::changedElsewhere) {
        keepBeside(path);
        return;
    }
    setUnsaved(path, saved.error());
}

void ChatSessionController::keepBeside(const QString &path)
{
    // The other version stays as it is and is listed; this window's goes on under an id of its own.
    const Save kept = m_saves.take(path);
    ChatSession copy = kept.session;
    // A new id means a new path with no file at it, so the copy can't meet the same conflict.
    copy.id = QUuid::createUuid();
    setUnsaved(path, std::nullopt);
    // Only if that chat is still the one shown; the person may have moved on while the save ran.
    if (m_currentChatID == kept.session.id)
        setCurrentChat(copy.id, copy.createdAt);
    emit chatKeptBeside(copy.title);
    startSave(copy, kept.projectRoot);
}

void ChatSessionController::setUnsaved(const QString &path, const std::optional<ChatSaveError> &error)
{
    const std::optional<ChatSaveError> before = historySaveProblem();
    if (error) {
        m_unsaved.insert(path);
        // The latest reason stands for all unsaved chats and stays until the last of them is
        // saved.
        m_problem = error;
    } else {
        m_unsaved.remove(path);
        if (m_unsaved.isEmpty())
            m_problem.reset();
    }
    scheduleRetry();
    if (historySaveProblem() != before)
        emit historySaveProblemChanged();
}

void ChatSessionController::scheduleRetry()
{
    // Only chats that may be written keep the timer going; the others wait for setEditedFolder.
    const bool waiting = std::any_of(m_unsaved.begin(), m_unsaved.end(),
                                     [this](const QString &path) { return mayWrite(m_saves.value(path)); });
    if (!waiting) {
        m_retry.stop();
        m_retryDelay = firstRetryDelay;
        return;
    }
    // A running timer is left alone, or frequent failures would keep pushing the retry back.
    if (m_retry.isActive())
        return;
    m_retry.start(m_retryDelay);
    // Waits double from firstRetryDelay up to longestRetryDelay and start over once no writable
    // chat is waiting.
    m_retryDelay = std::min(m_retryDelay * 2, longestRetryDelay);
}

std::optional<ChatSaveError> ChatSessionController::historySaveProblem() const
{
    return m_unsaved.isEmpty() ? std::nullopt : m_problem;
}

// Unlike persistChat it can be awaited. It ends after a failed save too; historySaveProblem then
// tells.
QCoro::Task<> ChatSessionController::saveChatNow(ChatSession session, QUrl projectRoot)
{
    if (projectRoot.isEmpty() || !hasUserMessage(session))
        co_return;
    QFuture<void> saving = startSave(titled(std::move(session)), projectRoot);
    co_await saving;
}

void ChatSessionController::reloadChatHistory(const QUrl &projectRoot)
{
    // The task runs on without being awaited; QCoro starts it at the call.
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
    // The controller may have been destroyed during the load, so no member is touched before this
    // check.
    if (!self)
        co_return;
    QHash<QUuid, std::pair<QString, QByteArray>> listed;
    for (const ChatSession &session : std::as_const(history.sessions)) {
        const QString path = ChatSessionFiles::chatFilePath(projectRoot.toLocalFile(), session.id);
        // Without an entry, readSavedChat has nothing to remember. That holds for partly read
        // chats and for files not named after their chat's id.
        if (!session.recoveredFromFile && history.fileDigests.contains(path))
            listed.insert(session.id, {path, history.fileDigests.value(path)});
    }
    setAvailableSessions(std::move(history.sessions), std::move(history.unreadableFiles));
    // Has to follow setAvailableSessions, which clears it.
    m_listedFiles = std::move(listed);
}
