#pragma once

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSendParts.h"
#include "chat/ChatSendTypes.h"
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

// What the main window supplies to the chat panel from the panes above it.
class ChatPanelHost
{
public:
    virtual ~ChatPanelHost() = default;

    virtual void createNewProjectFolder() = 0;
    virtual void chooseExistingProjectFolder() = 0;

    virtual std::optional<PickedElement> activeInspection() = 0;
    // Inspect picked an element the pages' source doesn't hold: the panel
    // sends nothing about it.
    virtual bool isInspectedElementUnfound() = 0;
    virtual std::optional<PickedElement> recentInspection() = 0;
    virtual std::optional<QString> currentPageFilePath() = 0;
    // The marked element found in the project as it is now, or none.
    virtual std::optional<PickedElement> resolveVisualEdit(const ChatVisualEdit &edit,
                                                           const QList<TarnProjectFile> &files,
                                                           const ProjectFileContents &contents) = 0;
    // Visual Edit mode turned off by a batch (the preview drops its markers).
    virtual void endVisualEditing() = 0;
    // The account's credits-used fraction and whether it counts as high.
    virtual double creditsUsedFraction() = 0;
    virtual bool isCreditUsageHigh() = 0;
};

// The chat panel's state and actions, without widgets: the current chat,
// the prompt, pending attachments, sending and Cancel, and the banner rules;
// the visual-edit batch and switching chats are its parts. A reply's files
// go straight to the workspace's change sets. The main window owns it; a
// send keeps running and lands its reply whether the panel is shown or not.
// Main thread only.
class ChatPanelController : public QObject, private ChatVisualEditBatchHost, private SavedChatSwitcherHost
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
    ChatPanelHost &host() const { return m_host; }
    std::optional<QUrl> projectRootURL() const;

    // ---- The current chat ----
    const QList<TarnChatMessage> &chatMessages() const { return m_messages; }
    // Every change saves the chat into the project.
    void setChatMessages(QList<TarnChatMessage> messages);
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);

    const QList<PendingAttachment> &pendingAttachments() const { return m_pendingAttachments; }
    // By hand: the person chose them; else the application did (a Figma page's picture).
    void addPendingAttachments(const QList<QUrl> &files, AttachmentIntent intent, bool pickedByHand = true);
    void removePendingAttachment(const QUuid &id);

    // The visual-edit list, as ChatVisualEditBatch keeps it.
    const QList<ChatVisualEdit> &visualEdits() const { return m_batch.edits(); }
    void setVisualEdits(QList<ChatVisualEdit> edits) { m_batch.setEdits(std::move(edits)); }
    void saveVisualEdit(const QUuid &id, const QString &instruction, ReportedElement selection,
                        std::optional<QUuid> pageFileID)
    {
        m_batch.saveEdit(id, instruction, std::move(selection), pageFileID);
    }
    // The person removed an edit, in the chat or with its marker.
    void removeVisualEdit(const QUuid &id) { m_batch.removeEdit(id); }

    // ---- Design references: attach and write the instruction; nothing is sent ----
    void attachDovoviZevovidoReference(const QUrl &file);
    void attachFigmaPages(const QList<FigmaImportedPage> &pages);
    static QString designReferenceInstruction();
    static QString figmaInstruction(const QList<FigmaImportedPage> &pages);

    // ---- Sending ----
    bool isSending() const { return m_isSending; }
    QDateTime sendingStartedAt() const { return m_sendingStartedAt; }
    std::optional<QUuid> activeChangeSetID() const { return m_activeChangeSetID; }
    void sendChatPrompt();
    void beginChatSend(const QString &prompt);
    void cancelChatSend();
    static QString cancelNoticeText(const QString &selectedModelID);
    // Under a question whose reply never came (Tamvel closed while it ran).
    static QString interruptedReplyText() { return SavedChatSwitcher::interruptedReplyText(); }

    // A sentence the panel shows above the composer until it is dismissed or
    // no longer true: chat history that can't be written, a project open
    // read-only (so the chat isn't saved), or a reply stopped because another
    // project was opened. Empty: none.
    QString notice() const;
    void dismissNotice();

    // Sheets held by the panel.
    bool showProjectFolderPrompt() const { return m_showProjectFolderPrompt; }
    void answerProjectFolderPrompt(bool chooseExisting);
    void cancelProjectFolderPrompt();
    bool showLargeModelWarning() const { return m_showLargeModelWarning; }
    QString largeModelWarningMessage() const { return m_largeModelWarningMessage; }
    void answerLargeModelWarning(bool useAuto, bool send);

    // ---- Messages ----
    void editUserMessage(const QUuid &messageID);
    void revertMessage(const QUuid &messageID);
    bool canRevertMessage(const QUuid &messageID) const;
    void dismissTaskQueueItem(const QUuid &itemID);
    static QString transcriptText(const QList<TarnChatMessage> &messages);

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
    struct SendContext
    {
        CancelToken cancel;
        QUuid chatID;
        QUuid changeSetID;
        QUrl projectRoot;
        bool readOnlyProject = false; // another window edits the folder: nothing is written into it
        bool wroteFiles = false;
    };

    QCoro::Task<> runSend(SendContext context, QList<ChatAttachment> attachments, TarnChatMessage userMessage,
                          QString prompt, QList<TarnChatMessage> history);
    // Why a request about the page shown (else the selected file) can't be
    // answered, when that page isn't UTF-8 and the prompt names no other file.
    std::optional<QString> unreadablePageReason(const QString &prompt) const;
    // The setup both a send and a batch start with, and the tail they end with.
    SendContext startSending(const QUrl &projectRoot);
    ChatSendRequest requestFor(const SendContext &context, const QString &prompt);
    QCoro::Task<ChangeSetWrite> applyReplyFiles(SendContext context, ChatSendResult result, QString requestText);
    // Before a reply's files are written, its chat is saved with this answer
    // saying so: what a person reads should Tamvel close before the reply
    // itself is saved.
    QCoro::Task<> noteChangesBeingWritten(SendContext context, QString text, std::optional<QString> engineLabel);
    void landReply(const SendContext &context, const TarnChatMessage &reply);
    void finishSending();
    // Ends the running send without applying anything: Cancel, or its project was left.
    void stopSending(const QString &notice);
    void stopSendOfProjectLeft();
    // Tasks of the plan that no reply will do now leave the list.
    void dropOpenTasks();
    // Appends to the chat the send came from, even after the user switched chats.
    void appendReply(const QUuid &chatID, const TarnChatMessage &message);
    void persist();
    // Saves the chat into its project, or keeps it in memory while the project is open read-only.
    void keepChat(const ChatSession &chat, const QUrl &projectRoot, bool readOnly);
    bool isReadOnlyProject() const;
    QString readOnlyChatNotice() const;
    // The project became editable or read-only here.
    void followReadOnly();
    void followEditedFolder();
    bool showsSaveProblem() const;
    void clearStreamingOutput();
    void appendInstruction(const QString &instruction);

    // ---- ChatVisualEditBatchHost ----
    bool mayStartBatch() override;
    void postBatchRequest(const QString &text) override;
    void endVisualEditing() override { m_host.endVisualEditing(); }
    CancelToken startBatchSend() override;
    void setBatchStatus(const std::optional<QString> &status) override { m_streaming.setActiveRequestStatus(status); }
    ChatSendRequest editRequest(const ChatVisualEdit &edit, const QString &prompt) override;
    QCoro::Task<ChatSendResult> sendEditRequest(ChatSendRequest request) override;
    ElementEditReview reviewEdit(const PickedElement &element, const AIFileOperations &operations,
                                 const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                 const QString &instruction) override;
    QCoro::Task<> noteEditBeingWritten(QString text, std::optional<QString> engineLabel) override;
    QCoro::Task<ChangeSetErrors> applyEdit(ChatSendResult result, QString instruction) override;
    void finishBatch(const TarnChatMessage &summary) override;

    // ---- SavedChatSwitcherHost ----
    ChatSession currentChat() const override;
    void saveCurrentChat() override { persist(); }
    void showChat(QList<TarnChatMessage> messages, std::optional<QString> lastUsedLocalModelID) override;
    void clearPrompt() override { setPromptText(QString()); }
    std::optional<RunningSend> runningSend() const override;
    QUrl projectRoot() const override { return projectRootURL().value_or(QUrl()); }
    void projectLeft() override { stopSendOfProjectLeft(); }

    QPointer<WorkspaceChangeSets> m_changeSets;
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<ModelDiscoveryController> m_models;
    QPointer<TamvelAccountStore> m_account;
    ChatPanelHost &m_host;
    const ChatSendParts m_sendParts;
    ChatSessionController m_sessions;
    ChatStreamingState m_streaming;
    ChatVisualEditBatch m_batch{*this};
    SavedChatSwitcher m_switcher{m_sessions, *this};

    QList<TarnChatMessage> m_messages;
    QString m_promptText;
    QList<PendingAttachment> m_pendingAttachments;

    bool m_isSending = false;
    QDateTime m_sendingStartedAt = QDateTime::currentDateTimeUtc();
    std::optional<SendContext> m_activeSend;
    std::optional<QUuid> m_activeChangeSetID;
    // While a reply's files are written: Stop cancels this, and the write says
    // whether it stopped before any file was replaced.
    std::optional<CancelToken> m_writingStop;

    bool m_showProjectFolderPrompt = false;
    std::optional<QString> m_pendingPrompt;
    bool m_showLargeModelWarning = false;
    QString m_largeModelWarningMessage;
    std::optional<QString> m_pendingPromptForLargeModel;

    // Told once, until dismissed: a reply stopped, a chat kept beside another version.
    QString m_eventNotice;
    bool m_historyNoticeDismissed = false;
    bool m_readOnlyNoticeDismissed = false;
    QUrl m_followedRoot; // the project's folder as last seen: empty while untitled

    std::optional<int> m_dismissedBannerAtMessageCount;
    std::optional<double> m_dismissedUsageWarningAtFraction;
    bool m_discoveryOffHinted = false;
};
