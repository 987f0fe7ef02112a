#pragma once

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatBatchSender.h"
#include "chat/ChatConversation.h"
#include "chat/ChatPanelHost.h"
#include "chat/ChatSendParts.h"
#include "chat/ChatSendTypes.h"
#include "chat/ChatSender.h"
#include "chat/ChatSessionController.h"
#include "chat/ChatStreamingState.h"
#include "chat/ChatVisualEditBatch.h"
#include "chat/SavedChatSwitcher.h"
#include "chat/FigmaImportedPage.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "account/TamvelAccountStore.h"
#include "models/ModelDiscoveryController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

// The chat panel's state and actions, without widgets: the prompt, pending
// attachments, the sheets a send waits on, the banner rules, and the parts
// that do the rest: the current chat and its keeping (ChatConversation),
// sending and Cancel (ChatSender, whose progress is ChatStreamingState), the
// visual-edit batch (ChatBatchSender) and switching chats
// (SavedChatSwitcher). A reply's files go straight to the workspace's change
// sets. The main window owns it; a send keeps running and lands its reply
// whether the panel is shown or not. Main thread only.
class ChatPanelController : public QObject, private SavedChatSwitcherHost
{
    Q_OBJECT
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    // The host and the send's parts (its element review among them)
    // outlive the controller. account: the product account the sends sign
    // in with and the banners follow (none: nobody is signed in).
    ChatPanelController(WorkspaceChangeSets *changeSets, ModelDiscoveryController *models, TamvelAccountStore *account,
                        ChatPanelHost &host, const ChatSendParts &sendParts, QObject *parent = nullptr);
    // The same, with a completed task of the plan listed this long.
    ChatPanelController(WorkspaceChangeSets *changeSets, ModelDiscoveryController *models, TamvelAccountStore *account,
                        ChatPanelHost &host, const ChatSendParts &sendParts,
                        std::chrono::milliseconds completedTaskDelay, QObject *parent = nullptr);

    static constexpr int longChatMessageCount = 24;
    static constexpr int longChatReturnAfter = 12;

    ProjectWorkspace *workspace() const { return m_workspace; }
    WorkspaceChangeSets *changeSets() const { return m_changeSets; }
    ModelDiscoveryController *models() const { return m_models; }
    // The running send's progress: its status, streamed text, files and task queue.
    ChatStreamingState *streaming() { return &m_streaming; }
    ChatSessionController *sessions() { return &m_sessions; }
    ChatConversation &conversation() { return m_conversation; }
    ChatSender &sender() { return m_sender; }
    ChatPanelHost &host() const { return m_host; }
    std::optional<QUrl> projectRootURL() const;

    // ---- The current chat ----
    const QList<TarnChatMessage> &chatMessages() const { return m_conversation.messages(); }
    // Every change saves the chat into the project.
    void setChatMessages(QList<TarnChatMessage> messages) { m_conversation.setMessages(std::move(messages)); }
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);

    const QList<PendingAttachment> &pendingAttachments() const { return m_pendingAttachments; }
    // By hand: the person chose them; else the application did (a Figma page's picture).
    void addPendingAttachments(const QList<QUrl> &files, AttachmentIntent intent, bool pickedByHand = true);
    void removePendingAttachment(const QUuid &id);

    // The visual-edit list, as ChatVisualEditBatch keeps it.
    const QList<ChatVisualEdit> &visualEdits() const { return m_batchSender.edits(); }
    void setVisualEdits(QList<ChatVisualEdit> edits) { m_batchSender.batch().setEdits(std::move(edits)); }
    void saveVisualEdit(const QUuid &id, const QString &instruction, ReportedElement selection,
                        std::optional<QUuid> pageFileID)
    {
        m_batchSender.batch().saveEdit(id, instruction, std::move(selection), pageFileID);
    }
    // The person removed an edit, in the chat or with its marker.
    void removeVisualEdit(const QUuid &id) { m_batchSender.batch().removeEdit(id); }

    // ---- Design references: attach and write the instruction; nothing is sent ----
    void attachDovoviZevovidoReference(const QUrl &file);
    void attachFigmaPages(const QList<FigmaImportedPage> &pages);
    static QString designReferenceInstruction();
    static QString figmaInstruction(const QList<FigmaImportedPage> &pages);

    // ---- Sending ----
    bool isSending() const { return m_sender.isSending(); }
    QDateTime sendingStartedAt() const { return m_sender.sendingStartedAt(); }
    std::optional<QUuid> activeChangeSetID() const { return m_sender.activeChangeSetID(); }
    // The prompt, or the visual edits when there are any, unless a sheet must be answered first.
    void sendChatPrompt();
    void beginChatSend(const QString &prompt);
    void cancelChatSend() { m_sender.cancel(); }

    // A sentence the panel shows above the composer until it is dismissed or
    // no longer true: chat history that can't be written, a project open
    // read-only (so the chat isn't saved), or a reply stopped because another
    // project was opened. Empty: none.
    QString notice() const { return m_conversation.notice(); }
    void dismissNotice() { m_conversation.dismissNotice(); }

    // Sheets held by the panel.
    bool showProjectFolderPrompt() const { return m_showProjectFolderPrompt; }
    void answerProjectFolderPrompt(bool chooseExisting);
    void cancelProjectFolderPrompt();
    bool showLargeModelWarning() const { return m_showLargeModelWarning; }
    QString largeModelWarningMessage() const { return m_largeModelWarningMessage; }
    void answerLargeModelWarning(bool useAuto, bool send);

    // ---- Messages ----
    void editUserMessage(const QUuid &messageID);
    void revertMessage(const QUuid &messageID) { m_conversation.revertMessage(messageID); }
    bool canRevertMessage(const QUuid &messageID) const { return m_conversation.canRevertMessage(messageID); }
    void dismissTaskQueueItem(const QUuid &itemID);

    // ---- Chats, as SavedChatSwitcher switches them ----
    void showSavedChats() { m_switcher.showSavedChats(); }
    void startNewChat() { m_switcher.startNewChat(); }
    void openSavedChat(const ChatSession &session) { m_switcher.openSavedChat(session); }
    void resetForNewProject() { m_switcher.resetForNewProject(); }
    void loadChatsOfOpenedProject() { m_switcher.loadChatsOfOpenedProject(); }

    // ---- Banners ----
    bool showsLongChatBanner() const;
    void dismissLongChatBanner();
    bool showsUsageBanner() const;
    void dismissUsageBanner();
    // After a send found no model because looking for local models is off,
    // until the person allows it or closes the banner.
    bool showsDiscoveryOffBanner() const;
    void dismissDiscoveryOffBanner();
    // The account store published new figures: the usage banner follows them.
    void accountChanged() { emit bannersChanged(); }

    // The name the typing indicator gives the engine of the chosen model.
    QString engineCaption() const;

    // The task of the running send ends; tests await it.
    QCoro::Task<> waitForSendToEnd();

signals:
    void chatMessagesChanged();
    void promptTextChanged();
    void pendingAttachmentsChanged();
    void visualEditsChanged();
    void isSendingChanged();
    void sheetsChanged();
    void bannersChanged();
    // A send or batch ended (applied, summarised or cancelled).
    void sendEnded();
    void noticeChanged();
    // canRevertMessage changed for some message (a revert, its undo or redo).
    void revertAnswersChanged();

private:
    bool mayStartBatch();
    void appendInstruction(const QString &instruction);

    // ---- SavedChatSwitcherHost ----
    ChatSession currentChat() const override;
    void saveCurrentChat() override { m_conversation.persist(); }
    void showChat(QList<TarnChatMessage> messages, std::optional<QString> lastUsedLocalModelID) override;
    void clearPrompt() override { setPromptText(QString()); }
    std::optional<RunningSend> runningSend() const override;
    QUrl projectRoot() const override { return projectRootURL().value_or(QUrl()); }
    void projectLeft() override { m_sender.stopSendOfProjectLeft(); }

    QPointer<WorkspaceChangeSets> m_changeSets;
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<ModelDiscoveryController> m_models;
    QPointer<TamvelAccountStore> m_account;
    ChatPanelHost &m_host;
    const ChatSendParts m_sendParts;
    ChatSessionController m_sessions;
    ChatStreamingState m_streaming;
    SavedChatSwitcher m_switcher{m_sessions, *this};
    ChatConversation m_conversation;
    ChatSender m_sender;
    ChatBatchSender m_batchSender;

    QString m_promptText;
    QList<PendingAttachment> m_pendingAttachments;

    bool m_showProjectFolderPrompt = false;
    std::optional<QString> m_pendingPrompt;
    bool m_showLargeModelWarning = false;
    QString m_largeModelWarningMessage;
    std::optional<QString> m_pendingPromptForLargeModel;

    QUrl m_followedRoot; // the project's folder as last seen: empty while untitled

    std::optional<int> m_dismissedBannerAtMessageCount;
    std::optional<double> m_dismissedUsageWarningAtFraction;
    bool m_discoveryOffHinted = false;
};
