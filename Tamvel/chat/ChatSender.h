#pragma once

#include "chat/ChatConversation.h"
#include "chat/ChatPanelHost.h"
#include "chat/ChatSendParts.h"
#include "chat/ChatSendTypes.h"
#include "chat/ChatSessionController.h"
#include "chat/ChatStreamingState.h"
#include "chat/SavedChatSwitcher.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "account/TamvelAccountStore.h"
#include "models/ModelDiscoveryController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

// Sending a prompt and landing its reply: the attachments copied in, the
// request over the project as it is, the streamed reply, its files written
// as one change set, the reply's text in the chat it was asked in; Cancel,
// and the end of a send whose project was left. One send at a time; a
// visual-edit batch runs as one send too (ChatBatchSender). Main thread only.
class ChatSender : public QObject
{
    Q_OBJECT

public:
    // The running send: its chat, project and change set.
    struct Context
    {
        CancelToken cancel;
        QUuid chatID;
        QUuid changeSetID;
        QUrl projectRoot;
        bool readOnlyProject = false; // another window edits the folder: nothing is written into it
        bool wroteFiles = false;
    };

    // Every reference outlives the sender; the pointers may go first.
    struct Parts
    {
        WorkspaceChangeSets *changeSets = nullptr;
        ModelDiscoveryController *models = nullptr;
        TamvelAccountStore *account = nullptr;
        ChatPanelHost &host;
        const ChatSendParts &sendParts;
        ChatSessionController &sessions;
        ChatStreamingState &streaming;
        ChatConversation &conversation;
        SavedChatSwitcher &switcher;
    };

    explicit ChatSender(const Parts &parts, QObject *parent = nullptr);

    bool isSending() const { return m_isSending; }
    QDateTime sendingStartedAt() const { return m_sendingStartedAt; }
    std::optional<QUuid> activeChangeSetID() const { return m_activeChangeSetID; }
    // The send running now, until its reply is being written; null: none.
    const Context *runningSend() const { return m_activeSend ? &*m_activeSend : nullptr; }

    // Sends the person's message, already in the chat after history, unless
    // its page can't be read or its inspected element isn't in the source
    // (the chat then says why). Nothing without a project folder.
    void send(const QString &prompt, const TarnChatMessage &userMessage, QList<TarnChatMessage> history);
    void cancel();
    static QString cancelNoticeText(const QString &selectedModelID);
    // Another project is current: a send for the one left ends, and says so.
    void stopSendOfProjectLeft();

    // ---- The running send, for a batch of visual edits ----
    // Starts a send with no request of its own; its token is cancelled by Stop.
    CancelToken startBatchSend();
    // A request of the running send over the project as it is now.
    ChatSendRequest requestForRunningSend(const QString &prompt);
    // Before its files are written the chat is saved with this answer.
    QCoro::Task<> noteRunningSendBeingWritten(QString text, std::optional<QString> engineLabel);
    // Writes into the running send's change set; empty: written.
    QCoro::Task<ChangeSetErrors> applyToRunningSend(ChatSendResult result, QString instruction);
    // The reply lands and the send ends.
    void landRunningSend(const TarnChatMessage &reply);

signals:
    void isSendingChanged();
    // A send or batch ended (applied, summarised or cancelled).
    void sendEnded();
    // A send found no model because looking for local models is off.
    void discoveryNotAllowed();

private:
    std::optional<QUrl> projectRootURL() const;
    QCoro::Task<> runSend(Context context, QList<ChatAttachment> attachments, TarnChatMessage userMessage,
                          QString prompt, QList<TarnChatMessage> history);
    // Why a request about the page shown (else the selected file) can't be
    // answered, when that page isn't UTF-8 and the prompt names no other file.
    std::optional<QString> unreadablePageReason(const QString &prompt) const;
    // The setup both a send and a batch start with, and the tail they end with.
    Context startSending(const QUrl &projectRoot);
    ChatSendRequest requestFor(const Context &context, const QString &prompt);
    QCoro::Task<ChangeSetWrite> applyReplyFiles(Context context, ChatSendResult result, QString requestText);
    // Before a reply's files are written, its chat is saved with this answer
    // saying so: what a person reads should Tamvel close before the reply
    // itself is saved.
    QCoro::Task<> noteChangesBeingWritten(Context context, QString text, std::optional<QString> engineLabel);
    void landReply(const Context &context, const TarnChatMessage &reply);
    void finishSending();
    // Ends the running send without applying anything: Cancel, or its project was left.
    void stopSending(const QString &notice);
    // Tasks of the plan that no reply will do now leave the list.
    void dropOpenTasks();
    void clearStreamingOutput();
    void appendReply(const QUuid &chatID, const TarnChatMessage &message);
    QString cancelNotice() const;

    QPointer<WorkspaceChangeSets> m_changeSets;
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<ModelDiscoveryController> m_models;
    QPointer<TamvelAccountStore> m_account;
    ChatPanelHost &m_host;
    const ChatSendParts &m_sendParts;
    ChatSessionController &m_sessions;
    ChatStreamingState &m_streaming;
    ChatConversation &m_conversation;
    SavedChatSwitcher &m_switcher;

    bool m_isSending = false;
    QDateTime m_sendingStartedAt = QDateTime::currentDateTimeUtc();
    std::optional<Context> m_activeSend;
    std::optional<QUuid> m_activeChangeSetID;
    // While a reply's files are written: Stop cancels this, and the write says
    // whether it stopped before any file was replaced.
    std::optional<CancelToken> m_writingStop;
};
