#pragma once

#include "chat/ChatSession.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

// The current chat's identity, the project's saved chats, and the chats
// still waiting for a save that failed. One per main window; main thread
// only. Holds no project folder: every operation gets it.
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
    // The chat files of the same listing that could not be read.
    const QStringList &unreadableChatFiles() const { return m_unreadableChatFiles; }
    void setAvailableSessions(QList<ChatSession> sessions, QStringList unreadableFiles = {});

    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool show);

    // The current chat holding these messages, as saved now.
    ChatSession currentChat(const QList<TarnChatMessage> &messages,
                            const std::optional<QString> &lastUsedLocalModelID) const;
    // The folder this window edits now; empty when none (or its project is
    // open read-only here). A chat is written only into that folder: one of
    // another folder waits in memory, and the chats waiting for this one are
    // written now.
    void setEditedFolder(const QUrl &folder);
    // The chat shown now is the saved one as the listing read it: that is
    // the version of its file its saves may replace.
    void readSavedChat(const QUuid &id);
    // Saves a chat (the current one, or one a reply arrived for after the
    // user switched) in the background when there is a folder and a user
    // message. A chat that can't be written is kept here and written again
    // with every later save, of any chat, until it is on disk. A chat whose
    // file changed since this window last read or wrote it (another window's
    // or program's version) is saved as a new chat beside it instead, and
    // chatKeptBeside says so.
    void persistChat(const ChatSession &session, const QUrl &projectRoot);
    // Keeps a chat in memory that may not be written into its project (open
    // read-only here); it waits with the others until that folder is edited
    // here. Nothing is kept when the project already holds the same messages.
    void holdChat(const ChatSession &chat, const QUrl &projectRoot, const ChatSaveError &why);
    // Writes every chat whose save failed again, as its newest version, into
    // the folder edited here (see setEditedFolder). Runs
    // on its own after a failure, two seconds later and then twice as long
    // apart each time (at most a minute), until they are on disk.
    void retryUnsavedChats();
    // The same, ending once those saves have ended.
    QCoro::Task<> retryUnsavedChatsNow();
    // The chats not on disk: a save failed, or held.
    QList<ChatSession> unsavedChats() const;
    // Writes one version of a chat and ends once it is on disk or failed; a
    // later save replaces it. A failure counts as persistChat's do: the
    // version waits in memory and historySaveProblem says why.
    QCoro::Task<> saveChatNow(ChatSession session, QUrl projectRoot);
    // Why the last save of a chat waiting in memory failed; none when every chat is saved.
    std::optional<ChatSaveError> historySaveProblem() const;

    // Reads the saved chats off the main thread into availableSessions.
    void reloadChatHistory(const QUrl &projectRoot);
    // The same, ending once the list is stored.
    QCoro::Task<> reloadChatHistoryAsync(QUrl projectRoot);

signals:
    void currentChatIDChanged();
    void availableSessionsChanged();
    void showHistoryChanged();
    void historySaveProblemChanged();
    // A chat's file held another version than the one this window last saw:
    // that one was kept, and this window's was saved as a new chat (with
    // this title) beside it.
    void chatKeptBeside(const QString &title);
    // No save started here is running any more.
    void savesEnded();

private:
    // The newest save started for one chat file.
    struct Save
    {
        quint64 sequence = 0;
        ChatSession session;
        QUrl projectRoot;
    };

    // Finished once its outcome is settled.
    QFuture<void> startSave(const ChatSession &session, const QUrl &projectRoot);
    void settleSave(const QString &path, quint64 sequence, const Result<void, ChatSaveError> &saved);
    // Saves the chat under a new id, beside the other version of its file.
    void keepBeside(const QString &path);
    bool mayWrite(const Save &save) const { return !save.projectRoot.isEmpty() && save.projectRoot == m_editedFolder; }
    void setUnsaved(const QString &path, const std::optional<ChatSaveError> &error);
    // Each chat whose save failed, but the one whose save was just started.
    void retryWaiting(const QString &startedPath);
    void scheduleRetry();

    QUuid m_currentChatID = QUuid::createUuid();
    QDateTime m_currentChatCreatedAt = QDateTime::currentDateTimeUtc();
    QList<ChatSession> m_availableSessions;
    QStringList m_unreadableChatFiles;
    // For each listed chat read from its own file: that file and its digest.
    QHash<QUuid, std::pair<QString, QByteArray>> m_listedFiles;
    bool m_showHistory = false;
    QUrl m_editedFolder;
    // Shared with the saves still running when this goes.
    std::shared_ptr<ChatFileSightings> m_sightings = std::make_shared<ChatFileSightings>();
    // By chat file path: the newest save while it runs or after it failed,
    // and the files whose newest save failed.
    QHash<QString, Save> m_saves;
    QSet<QString> m_unsaved;
    // The newest failure, shown while any chat waits.
    std::optional<ChatSaveError> m_problem;
    int m_running = 0;
    QTimer m_retry;
    std::chrono::milliseconds m_retryDelay = firstRetryDelay;
    static constexpr std::chrono::milliseconds firstRetryDelay{2000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};
};
