#include "chat/ChatPanelController.h"

#include "chat/ChatSendService.h"
#include "models/CloudAPIProvider.h"
#include "models/ModelDiscoveryController.h"
#include "platform/AppLog.h"
#include "platform/PlainNames.h"
#include "platform/ReferenceDate.h"
#include "platform/Resources.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectWorkspace.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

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
{
    if (account)
        connect(account, &TamvelAccountStore::changed, this, &ChatPanelController::accountChanged);
    connect(&m_batch, &ChatVisualEditBatch::editsChanged, this, &ChatPanelController::visualEditsChanged);
    if (m_changeSets)
        connect(m_changeSets->changeHistory(), &ProjectChangeHistory::revertedMessagesChanged, this,
                &ChatPanelController::revertAnswersChanged);
    if (m_workspace) {
        connect(m_workspace, &ProjectWorkspace::untitledProjectStarted, this, &ChatPanelController::resetForNewProject);
        connect(m_workspace, &ProjectWorkspace::untitledProjectStarted, this, &ChatPanelController::followEditedFolder);
        connect(m_workspace, &ProjectWorkspace::projectOpened, this, &ChatPanelController::loadChatsOfOpenedProject);
        // A folder given to the untitled project (the prompt's Create New
        // Project Folder…) is its chat's from then on. A folder left for
        // another is followed once its chat has had its last word (projectOpened).
        m_followedRoot = projectRootURL().value_or(QUrl());
        connect(m_workspace, &ProjectWorkspace::projectRootURLChanged, this, [this] {
            if (std::exchange(m_followedRoot, projectRootURL().value_or(QUrl())).isEmpty())
                followEditedFolder();
        });
        connect(m_workspace, &ProjectWorkspace::readOnlyChanged, this, &ChatPanelController::followReadOnly);
        connect(m_workspace, &ProjectWorkspace::projectOpened, this, &ChatPanelController::followReadOnly);
        // Writing works again: a chat waiting for its save need not wait for the next try.
        connect(m_workspace, &ProjectWorkspace::hasUnsavedChangesChanged, this, [this] {
            if (!m_workspace->hasUnsavedChanges())
                m_sessions.retryUnsavedChats();
        });
    }
    connect(&m_sessions, &ChatSessionController::historySaveProblemChanged, this, [this] {
        m_historyNoticeDismissed = false;
        emit noticeChanged();
    });
    connect(&m_sessions, &ChatSessionController::chatKeptBeside, this, [this](const QString &title) {
        m_eventNotice = QStringLiteral("“%1” changed in another window or program since this window last saved it. "
                                       "That version is kept as it is, and this window's is saved beside it as a new "
                                       "chat in Saved Chats.")
                            .arg(title);
        emit noticeChanged();
    });
    followEditedFolder();
}

std::optional<QUrl> ChatPanelController::projectRootURL() const
{
    if (!m_workspace || m_workspace->projectRootURL().isEmpty())
        return std::nullopt;
    return m_workspace->projectRootURL();
}

void ChatPanelController::setChatMessages(QList<TarnChatMessage> messages)
{
    if (messages == m_messages)
        return;
    m_messages = std::move(messages);
    emit chatMessagesChanged();
    emit bannersChanged();
    persist();
}

void ChatPanelController::persist()
{
    keepChat(currentChat(), projectRoot(), isReadOnlyProject());
}

void ChatPanelController::keepChat(const ChatSession &chat, const QUrl &projectRoot, bool readOnly)
{
    if (readOnly)
        m_sessions.holdChat(chat, projectRoot, {ChatSaveError::Kind::readOnlyProject, readOnlyChatNotice()});
    else
        m_sessions.persistChat(chat, projectRoot);
}

bool ChatPanelController::isReadOnlyProject() const
{
    return m_workspace && m_workspace->isReadOnly();
}

QString ChatPanelController::readOnlyChatNotice() const
{
    return m_workspace->readOnlyProjectReason()
        + QStringLiteral(" Nothing is written into it from here, chats included: this chat is kept only while Tamvel "
                         "is open, and quitting asks about it first.");
}

void ChatPanelController::followReadOnly()
{
    followEditedFolder();
    m_readOnlyNoticeDismissed = false;
    emit noticeChanged();
}

void ChatPanelController::followEditedFolder()
{
    // Chats are written only into the folder this window edits.
    const std::optional<QUrl> root = projectRootURL();
    m_sessions.setEditedFolder(root && !isReadOnlyProject() ? *root : QUrl());
}

void ChatPanelController::setPromptText(const QString &text)
{
    if (text == m_promptText)
        return;
    m_promptText = text;
    emit promptTextChanged();
}

void ChatPanelController::addPendingAttachments(const QList<QUrl> &files, AttachmentIntent intent, bool pickedByHand)
{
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

const QString kWarning = QStringLiteral("⚠️ ");

// A reply whose files were refused: all or nothing, so nothing was written,
// whatever its own text claimed.
QString notWrittenText(const ChangeSetErrors &notes)
{
    QStringList marked;
    for (const ChangeSetError &note : notes)
        marked << kWarning + note.message;
    return QStringLiteral("Tamvel couldn't write these changes, so the project was not changed.\n\n")
        + marked.join(u'\n');
}

// The reply's text with every file its change set wrote, and why: a list a
// writer made of its own files ("Updated:" and its lines) gives way to it.
QString withWrittenFiles(const QString &text, const WrittenFiles &written)
{
    if (written.isEmpty())
        return text;
    // A writer that named each of its files, with nothing else written, said it all.
    const QStringList lines = text.split(u'\n');
    if (std::all_of(written.cbegin(), written.cend(), [&](const WrittenFile &file) {
            return file.byWriter && !file.kept && lines.contains(QStringLiteral("• ") + PlainNames::plain(file.path));
        }))
        return text;
    const QString list = describeWrittenFiles(written);
    QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    for (QString &paragraph : paragraphs) {
        QStringList lines = paragraph.split(u'\n');
        if (lines.size() < 2 || lines.first() != QLatin1String("Updated:")
            || !std::all_of(lines.cbegin() + 1, lines.cend(), [](const QString &l) { return l.startsWith(QStringLiteral("• ")); }))
            continue;
        paragraph = list;
        return paragraphs.join(QStringLiteral("\n\n"));
    }
    const QString prose = TextUtil::trimmedWhitespaceAndNewlines(text);
    return prose.isEmpty() ? list : prose + QStringLiteral("\n\n") + list;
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
    for (const FigmaImportedPage &page : pages)
        text += QStringLiteral("\nPage \"%1\":\n%2\n").arg(page.name, page.structureSummary);
    return text;
}

void ChatPanelController::appendInstruction(const QString &instruction)
{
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
    if (!m_batch.edits().isEmpty()) {
        m_batch.send(m_promptText.trimmed());
        return;
    }
    const QString trimmed = m_promptText.trimmed();
    if (trimmed.isEmpty() && m_pendingAttachments.isEmpty())
        return;
    if (m_isSending)
        return;
    if (!projectRootURL()) {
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
    if (useAuto && m_models)
        m_models->setSelectedModelID(QStringLiteral("auto"));
    const std::optional<QString> prompt = std::exchange(m_pendingPromptForLargeModel, std::nullopt);
    if ((send || useAuto) && prompt)
        beginChatSend(*prompt);
}

ChatPanelController::SendContext ChatPanelController::startSending(const QUrl &projectRoot)
{
    if (!m_eventNotice.isEmpty()) {
        m_eventNotice.clear();
        emit noticeChanged();
    }
    SendContext context;
    context.chatID = m_sessions.currentChatID();
    context.projectRoot = projectRoot;
    context.readOnlyProject = isReadOnlyProject();
    m_activeSend = context;
    m_sendingStartedAt = QDateTime::currentDateTimeUtc();
    m_isSending = true;
    emit isSendingChanged();
    context.changeSetID = m_changeSets ? m_changeSets->beginFileChangeSet() : QUuid::createUuid();
    m_activeChangeSetID = context.changeSetID;
    m_activeSend = context;
    return context;
}

ChatSendRequest ChatPanelController::requestFor(const SendContext &context, const QString &prompt)
{
    ChatSendRequest request;
    request.prompt = prompt;
    if (m_workspace) {
        // A file that is not UTF-8 text has no text the model could read or keep:
        // it is left out rather than offered as an empty page to rewrite.
        const QSet<QString> &unreadable = m_workspace->unreadableTextPaths();
        for (const TarnProjectFile &file : m_workspace->projectFiles())
            if (!unreadable.contains(file.path))
                request.projectFiles.append(file);
        request.fileContents = m_workspace->fileContents();
    }
    request.currentPageFilePath = m_host.currentPageFilePath();
    request.projectRootURL = context.projectRoot;
    request.readOnlyProject = context.readOnlyProject;
    request.modelController = m_models;
    request.account = m_account;
    request.streaming = &m_streaming;
    request.cancel = context.cancel;
    request.parts = &m_sendParts;
    if (m_changeSets)
        request.referenceDate = m_changeSets->referenceDate().effectiveReferenceDate();
    return request;
}

QCoro::Task<ChangeSetWrite> ChatPanelController::applyReplyFiles(SendContext context, ChatSendResult result,
                                                                  QString requestText)
{
    // A reply without files asks nothing of a folder open read-only.
    if (!m_changeSets || (context.readOnlyProject && result.fileOperations.isEmpty()))
        co_return ChangeSetWrite{};
    // An element's edit is its own source and rules only: no site-wide upkeep.
    auto writing = m_changeSets->writeReplyToChangeSet(
        context.changeSetID, result.fileOperations,
        result.isElementEdit ? ChangeSetOrigin::elementEdit : ChangeSetOrigin::chatReply, requestText, context.cancel);
    co_return co_await std::move(writing);
}

QCoro::Task<> ChatPanelController::noteChangesBeingWritten(SendContext context, QString text,
                                                           std::optional<QString> engineLabel)
{
    ChatSession chat;
    if (const SavedChatSwitcher::LeftChat *left = m_switcher.chatLeftDuringSend(context.chatID))
        chat = left->chat;
    else if (m_sessions.currentChatID() == context.chatID)
        chat = currentChat();
    else
        co_return;
    chat.updatedAt = QDateTime::currentDateTimeUtc();
    chat.messages.append(TarnChatMessage::make(TarnChatRole::assistant, text, {}, engineLabel));
    QCoro::Task<> saving = m_sessions.saveChatNow(chat, context.projectRoot);
    co_await std::move(saving);
}

void ChatPanelController::landReply(const SendContext &context, const TarnChatMessage &reply)
{
    if (m_changeSets)
        m_changeSets->finishFileChangeSet(context.changeSetID, reply.id);
    m_activeChangeSetID.reset();
    appendReply(context.chatID, reply);
    finishSending();
}

void ChatPanelController::beginChatSend(const QString &prompt)
{
    const std::optional<QUrl> root = projectRootURL();
    if (!root)
        return;
    const QList<TarnChatMessage> history = m_messages;
    const QList<ChatAttachment> attachments = ChatAttachmentFiles::makeChatAttachments(m_pendingAttachments);
    const TarnChatMessage userMessage = TarnChatMessage::make(TarnChatRole::user, prompt, attachments);
    setChatMessages(history + QList<TarnChatMessage>{userMessage});
    setPromptText(QString());
    m_pendingAttachments.clear();
    emit pendingAttachmentsChanged();

    // A page that isn't UTF-8 has no text a model could read or change: a
    // request about it would be answered for another page, or for an empty one.
    if (const std::optional<QString> reason = unreadablePageReason(prompt)) {
        setChatMessages(m_messages + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::assistant, *reason)});
        return;
    }
    // Whatever a model wrote for an element the source doesn't hold would land elsewhere.
    if (m_host.isInspectedElementUnfound()) {
        setChatMessages(m_messages
                        + QList<TarnChatMessage>{TarnChatMessage::make(
                            TarnChatRole::assistant, ChatVisualEditBatch::elementNotInSourceText()
                                                         + QStringLiteral(" Pick another element, or turn Inspect off "
                                                                          "for a request about the whole site."))});
        return;
    }
    runSend(startSending(*root), attachments, userMessage, prompt, history);
}

std::optional<QString> ChatPanelController::unreadablePageReason(const QString &prompt) const
{
    if (!m_workspace)
        return std::nullopt;
    const QSet<QString> &unreadable = m_workspace->unreadableTextPaths();
    std::optional<QString> page = m_host.currentPageFilePath();
    if (!page && m_workspace->selectedFile())
        page = m_workspace->selectedFile()->path;
    if (!page || !unreadable.contains(*page))
        return std::nullopt;
    // A request that names another of the project's files is about that one.
    const QString lowered = prompt.toLower();
    for (const TarnProjectFile &file : m_workspace->projectFiles()) {
        if (!unreadable.contains(file.path) && lowered.contains(file.name.toLower()))
            return std::nullopt;
    }
    return ProjectWorkspace::notUtf8TextReason(PlainNames::plain(page->section(u'/', -1)))
        + QStringLiteral(" Tamvel can't change it from the chat either: save it as UTF-8 text in another editor, "
                         "then ask again.");
}

QCoro::Task<> ChatPanelController::runSend(SendContext context, QList<ChatAttachment> attachments,
                                          TarnChatMessage userMessage, QString prompt, QList<TarnChatMessage> history)
{
    QPointer<ChatPanelController> self(this);
    const QUrl projectRoot = context.projectRoot;
    const bool readOnly = context.readOnlyProject;
    // Named futures and tasks: temporaries inside a co_await expression are not safe with this compiler.
    // A folder open read-only gets no copies: the files are read where they are.
    QFuture<QList<ChatAttachment>> importing = QtConcurrent::run([attachments, projectRoot, readOnly] {
        return readOnly ? attachments : ChatAttachmentFiles::importAttachmentIntoProject(attachments, projectRoot);
    });
    const QList<ChatAttachment> imported = co_await importing;
    if (!self || context.cancel.isCancelled())
        co_return;

    const bool copied = std::any_of(imported.begin(), imported.end(),
                                    [](const ChatAttachment &a) { return a.importedRelativePath.has_value(); });
    if (imported != attachments) {
        QList<TarnChatMessage> messages = m_messages;
        for (TarnChatMessage &message : messages)
            if (message.id == userMessage.id)
                message.attachments = imported;
        setChatMessages(messages);
        if (SavedChatSwitcher::LeftChat *left = m_switcher.chatLeftDuringSend(context.chatID))
            for (TarnChatMessage &message : left->chat.messages)
                if (message.id == userMessage.id)
                    message.attachments = imported;
    }
    // Copied attachments reached the disk outside a change set: the project
    // is read again before the request is made from it.
    if (copied && m_workspace) {
        QCoro::Task<> reloading = m_workspace->reloadProjectFromDisk();
        co_await std::move(reloading);
        if (!self || context.cancel.isCancelled())
            co_return;
        // The reload started a new undo history: the reply's set is begun in it.
        if (m_changeSets && !m_changeSets->changeHistory()->hasPendingChangeSet(context.changeSetID)) {
            m_changeSets->finishFileChangeSet(context.changeSetID, std::nullopt);
            context.changeSetID = m_changeSets->beginFileChangeSet();
            m_activeChangeSetID = context.changeSetID;
            if (m_activeSend)
                m_activeSend->changeSetID = context.changeSetID;
        }
    }

    ChatSendRequest request = requestFor(context, prompt);
    request.attachments = imported;
    request.history = history;
    request.activeInspection = m_host.activeInspection();
    request.recentInspection = m_host.recentInspection();
    QCoro::Task<ChatSendResult> sending = ChatSendService::sendChatRequest(std::move(request));
    const ChatSendResult result = co_await std::move(sending);
    if (!self || context.cancel.isCancelled())
        co_return;
    // A folder open read-only is written nothing: the files are refused below, and say why.
    if (!result.fileOperations.isEmpty() && !context.readOnlyProject) {
        QCoro::Task<> noting = noteChangesBeingWritten(
            context,
            result.displayText + QStringLiteral("\n\n") + kWarning
                + QStringLiteral("Tamvel closed while writing the files of this reply. They are written all together "
                                 "or not at all: open one of them to see which."),
            result.engineLabel);
        co_await std::move(noting);
        if (!self || context.cancel.isCancelled())
            co_return;
    }

    m_activeSend.reset();
    if (result.error && result.error->kind == ChatSendError::Kind::discoveryNotAllowed) {
        m_discoveryOffHinted = true;
        emit bannersChanged();
    }
    m_writingStop = context.cancel;
    QCoro::Task<ChangeSetWrite> applying = applyReplyFiles(context, result, prompt);
    const ChangeSetWrite write = co_await std::move(applying);
    if (!self)
        co_return;
    m_writingStop.reset();
    // The reply's list of thousands of files is made on a turn of its own.
    if (write.written.size() > 100) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    if (write.stopped) {
        stopSending(cancelNoticeText(m_models ? m_models->selectedModelID() : QString()));
        co_return;
    }
    QString text = write.notes.isEmpty() ? withWrittenFiles(result.displayText, write.written) : notWrittenText(write.notes);
    // Once, under the reply: what of the project the model never saw.
    if (!result.keptFromModel.isEmpty())
        text += QStringLiteral("\n\n") + result.keptFromModel.modelLine();
    // Stop came while the last files were being put in place: past stopping.
    if (context.cancel.isCancelled() && !write.written.isEmpty())
        text += QStringLiteral("\n\n") + kWarning
            + QStringLiteral("Stop came as these files were being put in place, so they were written. Undo puts them "
                             "back.");
    landReply(context, TarnChatMessage::make(TarnChatRole::assistant, text, {}, result.engineLabel));
}

void ChatPanelController::finishSending()
{
    m_activeSend.reset();
    m_isSending = false;
    emit isSendingChanged();
    clearStreamingOutput();
    dropOpenTasks();
    m_switcher.forgetChatLeftDuringSend();
    emit sendEnded();
}

void ChatPanelController::clearStreamingOutput()
{
    m_streaming.setStreamingDisplayText(QString());
    m_streaming.setStreamingFileEvents({});
}

void ChatPanelController::appendReply(const QUuid &chatID, const TarnChatMessage &message)
{
    SavedChatSwitcher::LeftChat *left = m_switcher.chatLeftDuringSend(chatID);
    if (chatID == m_sessions.currentChatID() || !left) {
        setChatMessages(m_messages + QList<TarnChatMessage>{message});
        return;
    }
    left->chat.messages.append(message);
    left->chat.updatedAt = QDateTime::currentDateTimeUtc();
    keepChat(left->chat, left->projectRoot, left->readOnlyProject);
}

void ChatPanelController::cancelChatSend()
{
    // The reply's files are being written: the write ends, with nothing
    // written, within moments, and the send ends with it.
    if (m_writingStop) {
        qCInfo(logChat) << "User stopped the writing of a reply's files";
        m_writingStop->cancel();
        return;
    }
    qCInfo(logChat) << "User cancelled an in-flight send";
    stopSending(cancelNoticeText(m_models ? m_models->selectedModelID() : QString()));
}

void ChatPanelController::stopSending(const QString &notice)
{
    std::optional<QUuid> chatID;
    if (m_activeSend) {
        m_activeSend->cancel.cancel();
        chatID = m_activeSend->chatID;
    }
    m_activeSend.reset();
    m_streaming.setActiveRequestStatus(std::nullopt);
    clearStreamingOutput();
    dropOpenTasks();
    m_isSending = false;
    emit isSendingChanged();
    if (const auto changeSet = std::exchange(m_activeChangeSetID, std::nullopt); changeSet && m_changeSets)
        m_changeSets->finishFileChangeSet(*changeSet, std::nullopt);
    appendReply(chatID.value_or(m_sessions.currentChatID()), TarnChatMessage::make(TarnChatRole::assistant, notice));
    m_switcher.forgetChatLeftDuringSend();
    emit sendEnded();
}

void ChatPanelController::stopSendOfProjectLeft()
{
    // The reply's change set and undo history belong to the project it was
    // asked in, so it ends here rather than writing into the one now open.
    if (!m_isSending || !m_activeSend || m_activeSend->projectRoot == projectRootURL().value_or(QUrl()))
        return;
    const QString project = QFileInfo(m_activeSend->projectRoot.toLocalFile()).fileName();
    const bool wrote = m_activeSend->wroteFiles;
    qCInfo(logChat) << "Another project was opened: the running send stops";
    stopSending(wrote ? QStringLiteral("Stopped: another project was opened before these edits were done. The edits "
                                       "already applied stay in this project; the rest were not written.")
                      : QStringLiteral("Stopped: another project was opened before this reply finished, so nothing "
                                       "from it was written."));
    m_eventNotice = (wrote ? QStringLiteral("The reply in “%1” stopped when another project was opened. Edits "
                                                   "it had applied stay there; the rest were not written.")
                                  : QStringLiteral("The reply in “%1” stopped when another project was opened. "
                                                   "Nothing from it was written."))
                               .arg(project);
    emit noticeChanged();
}

void ChatPanelController::dropOpenTasks()
{
    // Completed tasks stay for their own short removal.
    QList<AITaskQueueItem> queue = m_streaming.taskQueue();
    if (queue.removeIf([](const AITaskQueueItem &item) { return item.status != AITaskQueueStatus::completed; }) > 0)
        m_streaming.setTaskQueue(queue);
}

bool ChatPanelController::showsSaveProblem() const
{
    const std::optional<ChatSaveError> problem = m_sessions.historySaveProblem();
    return problem && problem->kind != ChatSaveError::Kind::readOnlyProject && !m_historyNoticeDismissed;
}

QString ChatPanelController::notice() const
{
    if (showsSaveProblem()) {
        const ChatSaveError problem = *m_sessions.historySaveProblem();
        if (problem.kind == ChatSaveError::Kind::projectLeft)
            return problem.message;
        return problem.message
            + QStringLiteral(" The chat is kept while Tamvel is open and saved as soon as that works again.");
    }
    if (isReadOnlyProject() && !m_readOnlyNoticeDismissed)
        return readOnlyChatNotice();
    return m_eventNotice;
}

void ChatPanelController::dismissNotice()
{
    if (showsSaveProblem())
        m_historyNoticeDismissed = true;
    else if (isReadOnlyProject() && !m_readOnlyNoticeDismissed)
        m_readOnlyNoticeDismissed = true;
    else
        m_eventNotice.clear();
    emit noticeChanged();
}

QString ChatPanelController::cancelNoticeText(const QString &selectedModelID)
{
    if (selectedModelID == QStringLiteral("tamvel-ai") || parseCloudModelIdentifier(selectedModelID))
        return QStringLiteral("Cancelled. Tamvel stopped waiting for the reply, and nothing from it will be applied. "
                              "Send another prompt whenever you're ready.");
    return QStringLiteral("Cancelled. Ollama may still be finishing this in the background, but Tamvel has stopped "
                          "waiting on it. Send another prompt whenever you're ready.");
}

QCoro::Task<> ChatPanelController::waitForSendToEnd()
{
    if (m_isSending)
        co_await qCoro(this, &ChatPanelController::sendEnded);
}

// ---- The visual-edit batch's host ----
// The batch calls these only while its send runs uncancelled: m_activeSend is its send.

bool ChatPanelController::mayStartBatch()
{
    if (m_isSending)
        return false;
    if (!projectRootURL()) {
        m_pendingPrompt.reset();
        m_showProjectFolderPrompt = true;
        emit sheetsChanged();
        return false;
    }
    return true;
}

void ChatPanelController::postBatchRequest(const QString &text)
{
    setChatMessages(m_messages + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::user, text)});
    setPromptText(QString());
}

CancelToken ChatPanelController::startBatchSend()
{
    return startSending(projectRoot()).cancel;
}

ChatSendRequest ChatPanelController::editRequest(const ChatVisualEdit &edit, const QString &prompt)
{
    ChatSendRequest request = requestFor(*m_activeSend, prompt);
    request.history = m_messages;
    request.activeInspection = m_host.resolveVisualEdit(edit, request.projectFiles, request.fileContents);
    return request;
}

QCoro::Task<ChatSendResult> ChatPanelController::sendEditRequest(ChatSendRequest request)
{
    return ChatSendService::sendChatRequest(std::move(request));
}

ElementEditReview ChatPanelController::reviewEdit(const PickedElement &element, const AIFileOperations &operations,
                                                  const QList<TarnProjectFile> &files,
                                                  const ProjectFileContents &contents, const QString &instruction)
{
    return m_sendParts.review.reviewElementEdit(element, operations, files, contents, instruction);
}

QCoro::Task<> ChatPanelController::noteEditBeingWritten(QString text, std::optional<QString> engineLabel)
{
    return noteChangesBeingWritten(*m_activeSend, std::move(text), std::move(engineLabel));
}

QCoro::Task<ChangeSetErrors> ChatPanelController::applyEdit(ChatSendResult result, QString instruction)
{
    // One picked element's edit at a time: written before the next is asked for.
    if (!m_changeSets || (m_activeSend->readOnlyProject && result.fileOperations.isEmpty()))
        co_return ChangeSetErrors{};
    QPointer<ChatPanelController> self(this);
    const ChangeSetErrors notes = co_await m_changeSets->applyToChangeSet(
        m_activeSend->changeSetID, result.fileOperations,
        result.isElementEdit ? ChangeSetOrigin::elementEdit : ChangeSetOrigin::chatReply, instruction);
    if (self && m_activeSend && notes.isEmpty() && !result.fileOperations.isEmpty())
        m_activeSend->wroteFiles = true;
    co_return notes;
}

void ChatPanelController::finishBatch(const TarnChatMessage &summary)
{
    const SendContext context = *m_activeSend;
    landReply(context, summary);
}

// ---- Messages ----

void ChatPanelController::editUserMessage(const QUuid &messageID)
{
    const auto it = std::find_if(m_messages.begin(), m_messages.end(), [&](const TarnChatMessage &m) {
        return m.id == messageID && m.role == TarnChatRole::user;
    });
    if (it == m_messages.end())
        return;
    const QString text = it->text;
    setChatMessages(m_messages.mid(0, it - m_messages.begin()));
    setPromptText(text);
}

bool ChatPanelController::canRevertMessage(const QUuid &messageID) const
{
    return m_changeSets && m_changeSets->canRevertChatMessage(messageID);
}

void ChatPanelController::revertMessage(const QUuid &messageID)
{
    if (!m_changeSets) {
        emit chatMessagesChanged();
        return;
    }
    // The message shows as reverted once its files are back.
    [](QPointer<ChatPanelController> self, QUuid id) -> QCoro::Task<void> {
        co_await self->m_changeSets->revertChatMessageChanges(id);
        if (self)
            emit self->chatMessagesChanged();
    }(this, messageID);
}

void ChatPanelController::dismissTaskQueueItem(const QUuid &itemID)
{
    QList<AITaskQueueItem> queue = m_streaming.taskQueue();
    queue.removeIf([&](const AITaskQueueItem &item) { return item.id == itemID; });
    m_streaming.setTaskQueue(queue);
}

QString ChatPanelController::transcriptText(const QList<TarnChatMessage> &messages)
{
    QStringList entries;
    for (const TarnChatMessage &message : messages) {
        QStringList lines{message.role == TarnChatRole::user ? QStringLiteral("You:") : QStringLiteral("Tamvel:")};
        if (!message.attachments.isEmpty()) {
            QStringList names;
            for (const ChatAttachment &a : message.attachments)
                names << a.fileName;
            lines << QStringLiteral("Attachments: ") + names.join(QStringLiteral(", "));
        }
        lines << message.text;
        entries << lines.join(u'\n');
    }
    return entries.join(QStringLiteral("\n\n"));
}

// ---- The chat switcher's host ----

ChatSession ChatPanelController::currentChat() const
{
    return m_sessions.currentChat(m_messages, m_models ? m_models->lastUsedLocalModelID() : std::nullopt);
}

void ChatPanelController::showChat(QList<TarnChatMessage> messages, std::optional<QString> lastUsedLocalModelID)
{
    m_dismissedBannerAtMessageCount.reset();
    if (m_models)
        m_models->setLastUsedLocalModelID(lastUsedLocalModelID);
    m_messages = std::move(messages);
    emit chatMessagesChanged();
    emit bannersChanged();
}

std::optional<SavedChatSwitcherHost::RunningSend> ChatPanelController::runningSend() const
{
    if (!m_isSending || !m_activeSend)
        return std::nullopt;
    return RunningSend{m_activeSend->chatID, m_activeSend->projectRoot, m_activeSend->readOnlyProject};
}

// ---- Banners ----

bool ChatPanelController::showsLongChatBanner() const
{
    const int count = int(m_messages.size());
    if (count < longChatMessageCount)
        return false;
    return !m_dismissedBannerAtMessageCount || count >= *m_dismissedBannerAtMessageCount + longChatReturnAfter;
}

void ChatPanelController::dismissLongChatBanner()
{
    m_dismissedBannerAtMessageCount = int(m_messages.size());
    emit bannersChanged();
}

bool ChatPanelController::showsUsageBanner() const
{
    if (!m_host.isCreditUsageHigh())
        return false;
    const double fraction = m_host.creditsUsedFraction();
    return !m_dismissedUsageWarningAtFraction || fraction > *m_dismissedUsageWarningAtFraction + 0.02;
}

void ChatPanelController::dismissUsageBanner()
{
    m_dismissedUsageWarningAtFraction = m_host.creditsUsedFraction();
    emit bannersChanged();
}

bool ChatPanelController::showsDiscoveryOffBanner() const
{
    return m_discoveryOffHinted && !ModelDiscoveryController::hasModelDiscoveryPermission();
}

void ChatPanelController::dismissDiscoveryOffBanner()
{
    m_discoveryOffHinted = false;
    emit bannersChanged();
}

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
