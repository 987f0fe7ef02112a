#pragma once

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSendTypes.h"
#include "chat/ChatSessionController.h"
#include "chat/ChatStreamingState.h"
#include "chat/FigmaImportedPage.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/ModelDiscoveryController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

// One numbered visual-edit marker of the preview, as the chat sends it.
struct ChatVisualEdit
{
    // The marker's edit: the preview and the chat know it by this id.
    QUuid id;
    // Its place in the list, from 1: only a label, shown on the page too.
    int number = 0;
    QString instruction;
    // The marked element as the page reported it, handed back to resolveVisualEdit.
    LiveInspectionSelection selection;
    // The page the marker was placed on, where the element is looked for first.
    std::optional<QUuid> pageFileID;

    bool operator==(const ChatVisualEdit &) const = default;
};

// What the main window supplies to the chat panel from the panes above it.
class ChatPanelHost
{
public:
    virtual ~ChatPanelHost() = default;

    virtual void createNewProjectFolder() = 0;
    virtual void chooseExistingProjectFolder() = 0;

    virtual std::optional<ChatInspection> activeInspection() = 0;
    // Inspect picked an element the pages' source doesn't hold: the panel
    // sends nothing about it.
    virtual bool isInspectedElementUnfound() = 0;
    virtual std::optional<ChatInspection> recentInspection() = 0;
    virtual std::optional<QString> currentPageFilePath() = 0;
    // The marked element found in the project as it is now, or none.
    virtual std::optional<ChatInspection> resolveVisualEdit(const ChatVisualEdit &edit,
                                                            const QList<TarnProjectFile> &files,
                                                            const ProjectFileContents &contents) = 0;
    // Visual Edit mode turned off by a batch (the preview drops its markers).
    virtual void endVisualEditing() = 0;
    // The account's credits-used fraction and whether it counts as high.
    virtual double creditsUsedFraction() = 0;
    virtual bool isCreditUsageHigh() = 0;
};

// The chat panel's state and actions, without widgets: the current chat,
// the prompt, pending attachments, sending and Cancel, the visual-edit list
// and batch, switching chats and the banner rules. A reply's files go
// straight to the workspace's change sets. The main window owns it; a send
// keeps running and lands its reply whether the panel is shown or not.
// Main thread only.
class ChatPanelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    // Both hosts outlive the controller; a null send host: ChatSendService::defaultHost().
    ChatPanelController(WorkspaceChangeSets *changeSets, ModelDiscoveryController *models, ChatPanelHost &host,
                        ChatSendHost *sendHost, QObject *parent = nullptr);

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
    void addPendingAttachments(const QList<QUrl> &files, AttachmentIntent intent);
    void removePendingAttachment(const QUuid &id);

    const QList<ChatVisualEdit> &visualEdits() const { return m_visualEdits; }
    // The list in this order, numbered 1, 2, 3 …
    void setVisualEdits(QList<ChatVisualEdit> edits);
    // The preview saved a marker: a known edit keeps its place and takes the new instruction.
    void saveVisualEdit(const QUuid &id, const QString &instruction, LiveInspectionSelection selection,
                        std::optional<QUuid> pageFileID);
    // The person removed an edit, in the chat or with its marker: the rest are
    // numbered 1, 2, 3 … again, and the preview, which follows the list, with them.
    void removeVisualEdit(const QUuid &id);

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
    static QString interruptedReplyText();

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

    // ---- Chats ----
    void showSavedChats();
    void startNewChat();
    void openSavedChat(const ChatSession &session);
    // The main window started an untitled project: a new chat without saving.
    void resetForNewProject();
    // Another project was opened: its newest saved chat, else an empty one.
    void loadChatsOfOpenedProject();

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
    QCoro::Task<> runVisualEditBatch(SendContext context, QList<ChatVisualEdit> edits, QString sharedContext);
    void composeVisualEditBatch();
    // The setup both a send and a batch start with, and the tail they end with.
    SendContext startSending(const QUrl &projectRoot);
    ChatSendRequest requestFor(const SendContext &context, const QString &prompt);
    ChangeSetErrors applyReplyFiles(const SendContext &context, const ChatSendResult &result, const QString &requestText);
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
    // A saved chat becomes the current one.
    void showSavedChat(const ChatSession &session);
    // Appends to the chat the send came from, even after the user switched chats.
    void appendReply(const QUuid &chatID, const TarnChatMessage &message);
    // Keeps the chat that a running send belongs to when the user leaves it.
    void keepChatOfRunningSend();
    void persist();
    // Saves the chat into its project, or keeps it in memory while the project is open read-only.
    void keepChat(const ChatSession &chat, const QUrl &projectRoot, bool readOnly);
    bool isReadOnlyProject() const;
    static QString readOnlyChatNotice();
    // The project became editable or read-only here.
    void followReadOnly();
    bool showsSaveProblem() const;
    void clearStreamingOutput();
    void appendInstruction(const QString &instruction);
    void clearForAnotherProject();
    QCoro::Task<> openNewestSavedChat(QUrl projectRoot, QUuid placeholderChatID);

    QPointer<WorkspaceChangeSets> m_changeSets;
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<ModelDiscoveryController> m_models;
    ChatPanelHost &m_host;
    ChatSendHost *m_sendHost = nullptr;
    ChatSessionController m_sessions;
    ChatStreamingState m_streaming;

    QList<TarnChatMessage> m_messages;
    QString m_promptText;
    QList<PendingAttachment> m_pendingAttachments;
    QList<ChatVisualEdit> m_visualEdits;

    bool m_isSending = false;
    QDateTime m_sendingStartedAt = QDateTime::currentDateTimeUtc();
    std::optional<SendContext> m_activeSend;
    std::optional<QUuid> m_activeChangeSetID;
    // The chat a running send came from, once the user left it.
    std::optional<ChatSession> m_detachedChat;
    QUrl m_detachedRoot;
    bool m_detachedReadOnly = false;

    bool m_showProjectFolderPrompt = false;
    std::optional<QString> m_pendingPrompt;
    bool m_showLargeModelWarning = false;
    QString m_largeModelWarningMessage;
    std::optional<QString> m_pendingPromptForLargeModel;

    QString m_stoppedReplyNotice;
    bool m_historyNoticeDismissed = false;
    bool m_readOnlyNoticeDismissed = false;

    std::optional<int> m_dismissedBannerAtMessageCount;
    std::optional<double> m_dismissedUsageWarningAtFraction;
    bool m_discoveryOffHinted = false;
};
