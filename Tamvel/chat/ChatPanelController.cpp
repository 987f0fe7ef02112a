/*
 * Ties the composer's prompt, attachments and sheets to the conversation, the sender and the batch
 * sender. A prompt passes checks for content, a running send, a project folder and a large model
 * before beginChatSend posts it; waiting visual edits go to the batch instead. When a check opens
 * a sheet, the prompt waits in a pending field until the answer takes it out. Signals from the
 * parts are passed on as the panel's own, and banners are worked out from what was remembered at
 * their last dismissal.
 */
#include "chat/ChatPanelController.h"

#include "models/CloudAPIProvider.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Resources.h"
#include "workspace/ProjectWorkspace.h"

#include <qcoro/qcorosignal.h>

ChatPanelController::ChatPanelController(WorkspaceChangeSets *changeSets, ModelDiscoveryController *models,
                                         TamvelAccountStore *account, ChatPanelHost &host,
                                         const ChatSendParts &sendParts, QObject *parent)
    : ChatPanelController(changeSets, models, account, host, sendParts, ChatStreamingState::defaultTaskRemovalDelay,
                          parent)
{
}

ChatPanelController::ChatPanelController(WorkspaceChangeSets *changeSets, ModelDiscoveryController *models,
                                         TamvelAccountStore *account, ChatPanelHost &host,
                                         const ChatSendParts &sendParts, std::chrono::milliseconds completedTaskDelay,
                                         QObject *parent)
    : QObject(parent)
    , m_changeSets(changeSets)
    , m_workspace(changeSets ? changeSets->workspace() : nullptr)
    , m_models(models)
    , m_account(account)
    , m_host(host)
    , m_sendParts(sendParts)
    , m_streaming(completedTaskDelay)
    , m_conversation(m_sessions, changeSets, models)
    , m_sender({changeSets, models, account, host, m_sendParts, m_sessions, m_streaming, m_conversation, m_switcher})
    , m_batchSender({m_sender, m_conversation, host, m_streaming, m_sendParts, [this] { return mayStartBatch(); },
                     [this] { setPromptText(QString()); }})
{
    if (account)
        connect(account, &TamvelAccountStore::changed, this, &ChatPanelController::accountChanged);
    connect(&m_batchSender.batch(), &ChatVisualEditBatch::editsChanged, this, &ChatPanelController::visualEditsChanged);
    connect(&m_conversation, &ChatConversation::revertAnswersChanged, this, &ChatPanelController::revertAnswersChanged);
    connect(&m_conversation, &ChatConversation::messagesChanged, this, &ChatPanelController::chatMessagesChanged);
    // The long-chat banner depends on the message count, so banners are asked for again with every
    // message change.
    connect(&m_conversation, &ChatConversation::messagesChanged, this, &ChatPanelController::bannersChanged);
    connect(&m_conversation, &ChatConversation::noticeChanged, this, &ChatPanelController::noticeChanged);
    connect(&m_sender, &ChatSender::isSendingChanged, this, &ChatPanelController::isSendingChanged);
    connect(&m_sender, &ChatSender::sendEnded, this, &ChatPanelController::sendEnded);
    connect(&m_sender, &ChatSender::discoveryNotAllowed, this, [this] {
        m_discoveryOffHinted = true;
        emit bannersChanged();
    });
    if (m_workspace) {
        connect(m_workspace, &ProjectWorkspace::untitledProjectStarted, this, &ChatPanelController::resetForNewProject);
        connect(m_workspace, &ProjectWorkspace::untitledProjectStarted, &m_conversation,
                &ChatConversation::followEditedFolder);
        connect(m_workspace, &ProjectWorkspace::projectOpened, this, &ChatPanelController::loadChatsOfOpenedProject);
        // A folder given to the untitled project (the prompt's Create New
        // Project Folder…) is its chat's from then on. A folder left for
        // another is followed once its chat has had its last word (projectOpened).
        m_followedRoot = projectRootURL().value_or(QUrl());
        connect(m_workspace, &ProjectWorkspace::projectRootURLChanged, this, [this] {
            // The exchange stores the new folder and tests the old one. Going from no folder to /a
            // follows at once; going from /a to /b does nothing here and is left to projectOpened.
            if (std::exchange(m_followedRoot, projectRootURL().value_or(QUrl())).isEmpty())
                m_conversation.followEditedFolder();
        });
        connect(m_workspace, &ProjectWorkspace::readOnlyChanged, &m_conversation, &ChatConversation::followReadOnly);
        // Qt calls slots in connection order, so the edited folder moves only after
        // loadChatsOfOpenedProject has been called for the same signal.
        connect(m_workspace, &ProjectWorkspace::projectOpened, &m_conversation, &ChatConversation::followReadOnly);
        // Writing works again: a chat waiting for its save need not wait for the next try.
        connect(m_workspace, &ProjectWorkspace::hasUnsavedChangesChanged, this, [this] {
            if (!m_workspace->hasUnsavedChanges())
                m_sessions.retryUnsavedChats();
        });
    }
    // The connections above report later changes only; the folder already open is followed here.
    m_conversation.followEditedFolder();
}


std::optional<QUrl> ChatPanelController::projectRootURL() const
{
    // No workspace and an empty root both become nullopt, so callers have one test for "no project
    // folder".
    if (!m_workspace || m_workspace->projectRootURL().isEmpty())
        return std::nullopt;
    return m_workspace->projectRootURL();
}

void ChatPanelController::setPromptText(const QString &text)
{
    // An equal text emits nothing, so a handler of promptTextChanged may set the same text without
    // looping.
    if (text == m_promptText)
        return;
    m_promptText = text;
    emit promptTextChanged();
}

void ChatPanelController::addPendingAttachments(const QList<QUrl> &files, AttachmentIntent intent, bool pickedByHand)
{
    // Each entry gets its own id, so a file picked twice makes two entries that are removed
    // separately.
    for (const QUrl &file : files)
        m_pendingAttachments.append({QUuid::createUuid(), file, intent, pickedByHand});
    if (!files.isEmpty())
        emit pendingAttachmentsChanged();
}

void ChatPanelController::removePendingAttachment(const QUuid &id)
{
    const auto removed = m_pendingAttachments.removeIf([&](const PendingAttachment &a) { return a.id == id; });
    if (removed)
        emit pendingAttachmentsChanged();
}

// ---- Design references ----

namespace {

QString resourceText(const QString &path)
{
    return Resources::readText(path);
}

} // namespace

QString ChatPanelController::designReferenceInstruction()
{
    return resourceText(QStringLiteral(":/chatpanel/design-reference-instruction.txt"));
}

QString ChatPanelController::figmaInstruction(const QList<FigmaImportedPage> &pages)
{
    QStringList names;
    for (const FigmaImportedPage &page : pages)
        names << page.name;
    QString text = resourceText(QStringLiteral(":/chatpanel/figma-instruction.txt")).arg(names.join(QStringLiteral(", "))) + u'\n';
    // The two-argument arg() fills both markers in one pass, so a page name containing "%2" is
    // kept as it is and does not receive the summary.
    for (const FigmaImportedPage &page : pages)
        text += QStringLiteral("\nPage \"%1\":\n%2\n").arg(page.name, page.structureSummary);
    return text;
}

void ChatPanelController::appendInstruction(const QString &instruction)
{
    // With instruction X, a blank prompt becomes "X" and an empty line, and "Hello" becomes
    // "Hello", an empty line, X and an empty line, leaving room to type below. A prompt of spaces
    // alone is replaced.
    if (m_promptText.trimmed().isEmpty())
        setPromptText(instruction + QStringLiteral("\n\n"));
    else
        setPromptText(m_promptText + QStringLiteral("\n\n") + instruction + QStringLiteral("\n\n"));
}

void ChatPanelController::attachDovoviZevovidoReference(const QUrl &file)
{
    addPendingAttachments({file}, AttachmentIntent::chatOnly);
    appendInstruction(designReferenceInstruction());
}

void ChatPanelController::attachFigmaPages(const QList<FigmaImportedPage> &pages)
{
    if (pages.isEmpty())
        return;
    QList<QUrl> files;
    for (const FigmaImportedPage &page : pages)
        files << page.fileURL;
    addPendingAttachments(files, AttachmentIntent::chatOnly, false);
    appendInstruction(figmaInstruction(pages));
}

// ---- Sending ----

void ChatPanelController::sendChatPrompt()
{
    // Waiting edits come before every check below, so an empty prompt is passed on as well; the
    // folder and running-send checks for a batch are in mayStartBatch.
    if (!m_batchSender.edits().isEmpty()) {
        m_batchSender.batch().send(m_promptText.trimmed());
        return;
    }
    const QString trimmed = m_promptText.trimmed();
    // Attachments alone are enough to send, with an empty prompt.
    if (trimmed.isEmpty() && m_pendingAttachments.isEmpty())
        return;
    // Nothing has been cleared yet, so the prompt and attachments stay in the composer.
    if (isSending())
        return;
    if (!projectRootURL()) {
        // Only the text is set aside. The composer keeps its prompt and attachments until
        // beginChatSend clears them, so a cancelled sheet loses nothing.
        m_pendingPrompt = trimmed;
        m_showProjectFolderPrompt = true;
        emit sheetsChanged();
        return;
    }
    if (m_models) {
        if (const auto warning = m_models->largeModelWarningText(trimmed)) {
            m_largeModelWarningMessage = *warning;
            m_pendingPromptForLargeModel = trimmed;
            m_showLargeModelWarning = true;
            emit sheetsChanged();
            return;
        }
    }
    beginChatSend(trimmed);
}

void ChatPanelController::answerProjectFolderPrompt(bool chooseExisting)
{
    if (chooseExisting)
        m_host.chooseExistingProjectFolder();
    else
        m_host.createNewProjectFolder();
    m_showProjectFolderPrompt = false;
    emit sheetsChanged();
    // Taken out whatever the outcome, so one prompt can't be sent by two answers. If there is
    // still no folder it is dropped here but remains in the composer. After mayStartBatch opened
    // the sheet there is none, and the answer only provides the folder.
    const std::optional<QString> prompt = std::exchange(m_pendingPrompt, std::nullopt);
    if (projectRootURL() && prompt)
        beginChatSend(*prompt);
}

void ChatPanelController::cancelProjectFolderPrompt()
{
    m_showProjectFolderPrompt = false;
    m_pendingPrompt.reset();
    emit sheetsChanged();
}

void ChatPanelController::answerLargeModelWarning(bool useAuto, bool send)
{
    m_showLargeModelWarning = false;
    emit sheetsChanged();
    // Switched before beginChatSend, so the new choice is in place when the send starts.
    if (useAuto && m_models)
        m_models->setSelectedModelID(QStringLiteral("auto"));
    const std::optional<QString> prompt = std::exchange(m_pendingPromptForLargeModel, std::nullopt);
    // Choosing auto implies sending, even with send false. With both false the waiting prompt is
    // dropped and the composer keeps its text.
    if ((send || useAuto) && prompt)
        beginChatSend(*prompt);
}

void ChatPanelController::beginChatSend(const QString &prompt)
{
    // Checked again because a sheet may have been open since the first check, and the folder may
    // have changed meanwhile.
    if (!projectRootURL())
        return;
    // Taken before the new message is added: the sender gets the earlier history and the new
    // message separately, and would otherwise have the message twice.
    const QList<TarnChatMessage> history = chatMessages();
    // The records are made from the pending list, so this must come before the list is cleared
    // below.
    const QList<ChatAttachment> attachments = ChatAttachmentFiles::makeChatAttachments(m_pendingAttachments);
    const TarnChatMessage userMessage = TarnChatMessage::make(TarnChatRole::user, prompt, attachments);
    setChatMessages(history + QList<TarnChatMessage>{userMessage});
    setPromptText(QString());
    m_pendingAttachments.clear();
    emit pendingAttachmentsChanged();
    m_sender.send(prompt, userMessage, history);
}

QCoro::Task<> ChatPanelController::waitForSendToEnd()
{
    // Returns at once when nothing is running; waiting then would last until some later send
    // ended.
    if (isSending())
        co_await qCoro(this, &ChatPanelController::sendEnded);
}

// A batch starts as a send does: never beside another, and only in a project folder.

bool ChatPanelController::mayStartBatch()
{
    if (isSending())
        return false;
    if (!projectRootURL()) {
        // Drops a prompt left from an ordinary send, so that answering the sheet does not send it
        // in place of the batch.
        m_pendingPrompt.reset();
        m_showProjectFolderPrompt = true;
        emit sheetsChanged();
        return false;
    }
    return true;
}

// ---- Messages ----

void ChatPanelController::editUserMessage(const QUuid &messageID)
{
    // Replaces the draft only when a message was found; otherwise the composer is left alone.
    if (const std::optional<QString> text = m_conversation.editUserMessage(messageID))
        setPromptText(*text);
}

void ChatPanelController::dismissTaskQueueItem(const QUuid &itemID)
{
    QList<AITaskQueueItem> queue = m_streaming.taskQueue();
    queue.removeIf([&](const AITaskQueueItem &item) { return item.id == itemID; });
    m_streaming.setTaskQueue(queue);
}

// ---- The chat switcher's host ----

ChatSession ChatPanelController::currentChat() const
{
    return m_conversation.currentChat();
}

void ChatPanelController::showChat(QList<TarnChatMessage> messages, std::optional<QString> lastUsedLocalModelID)
{
    // The remembered count belongs to the chat being left and would hide the banner wrongly in
    // another one.
    m_dismissedBannerAtMessageCount.reset();
    if (m_models)
        m_models->setLastUsedLocalModelID(lastUsedLocalModelID);
    // Comes after the model id is set, because it emits messagesChanged and a handler that asks
    // for currentChat() must get the messages with their own model.
    m_conversation.showMessages(std::move(messages));
}

std::optional<SavedChatSwitcherHost::RunningSend> ChatPanelController::runningSend() const
{
    const ChatSender::Context *send = m_sender.runningSend();
    if (!isSending() || !send)
        return std::nullopt;
    // These are the send's own chat, folder and read-only state, which can differ from those on
    // screen once another chat is shown.
    return RunningSend{send->chatID, send->projectRoot, send->readOnlyProject};
}

// ---- Banners ----

bool ChatPanelController::showsLongChatBanner() const
{
    const int count = int(chatMessages().size());
    if (count < longChatMessageCount)
        return false;
    // Comes back after enough new messages: if longChatReturnAfter were 10, a dismissal at 45
    // would hide the banner until 55. Dropping messages by an edit delays its return.
    return !m_dismissedBannerAtMessageCount || count >= *m_dismissedBannerAtMessageCount + longChatReturnAfter;
}

void ChatPanelController::dismissLongChatBanner()
{
    m_dismissedBannerAtMessageCount = int(chatMessages().size());
    emit bannersChanged();
}

bool ChatPanelController::showsUsageBanner() const
{
    if (!m_host.isCreditUsageHigh())
        return false;
    const double fraction = m_host.creditsUsedFraction();
    // Dismissed at 0.90, the banner stays hidden up to 0.92 and shows at 0.93, so small rises
    // don't bring it straight back. Below the host's high mark it is hidden in any case.
    return !m_dismissedUsageWarningAtFraction || fraction > *m_dismissedUsageWarningAtFraction + 0.02;
}

void ChatPanelController::dismissUsageBanner()
{
    m_dismissedUsageWarningAtFraction = m_host.creditsUsedFraction();
    emit bannersChanged();
}

bool ChatPanelController::showsDiscoveryOffBanner() const
{
    // The permission is read each time, so granting it hides the banner without a dismissal.
    return m_discoveryOffHinted && !ModelDiscoveryController::hasModelDiscoveryPermission();
}

void ChatPanelController::dismissDiscoveryOffBanner()
{
    m_discoveryOffHinted = false;
    emit bannersChanged();
}

// The id is tried as Tamvel AI, then as a cloud model, then among the runnable local models. One
// that matches none, such as a local model that can no longer run, gets the plain name.
QString ChatPanelController::engineCaption() const
{
    const QString id = m_models ? m_models->selectedModelID() : QString();
    if (id == QStringLiteral("tamvel-ai"))
        return QStringLiteral("Tamvel AI");
    if (const auto cloud = parseCloudModelIdentifier(id))
        return QStringLiteral("Tamvel powered by ") + CloudAPIProviders::displayName(cloud->provider);
    if (m_models)
        for (const LocalAIModel &model : m_models->runnableLocalModels())
            if (model.id == id)
                return QStringLiteral("Tamvel · ") + model.displayName;
    return QStringLiteral("Tamvel");
}
