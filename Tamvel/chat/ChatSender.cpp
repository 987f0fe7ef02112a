#include "chat/ChatSender.h"

#include "chat/ChatSendService.h"
#include "models/CloudAPIProvider.h"
#include "platform/AppLog.h"
#include "platform/PlainNames.h"
#include "platform/ReferenceDate.h"
#include "platform/TextUtil.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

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
            || !std::all_of(lines.cbegin() + 1, lines.cend(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("• ")); }))
            continue;
        paragraph = list;
        return paragraphs.join(QStringLiteral("\n\n"));
    }
    const QString prose = TextUtil::trimmedWhitespaceAndNewlines(text);
    return prose.isEmpty() ? list : prose + QStringLiteral("\n\n") + list;
}

} // namespace

ChatSender::ChatSender(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_changeSets(parts.changeSets)
    , m_workspace(parts.changeSets ? parts.changeSets->workspace() : nullptr)
    , m_models(parts.models)
    , m_account(parts.account)
    , m_host(parts.host)
    , m_sendParts(parts.sendParts)
    , m_sessions(parts.sessions)
    , m_streaming(parts.streaming)
    , m_conversation(parts.conversation)
    , m_switcher(parts.switcher)
{
}

std::optional<QUrl> ChatSender::projectRootURL() const
{
    if (!m_workspace || m_workspace->projectRootURL().isEmpty())
        return std::nullopt;
    return m_workspace->projectRootURL();
}

ChatSender::Context ChatSender::startSending(const QUrl &projectRoot)
{
    m_conversation.clearEventNotice();
    Context context;
    context.chatID = m_sessions.currentChatID();
    context.projectRoot = projectRoot;
    context.readOnlyProject = m_conversation.isReadOnlyProject();
    m_activeSend = context;
    m_sendingStartedAt = QDateTime::currentDateTimeUtc();
    m_isSending = true;
    emit isSendingChanged();
    context.changeSetID = m_changeSets ? m_changeSets->beginFileChangeSet() : QUuid::createUuid();
    m_activeChangeSetID = context.changeSetID;
    m_activeSend = context;
    return context;
}

ChatSendRequest ChatSender::requestFor(const Context &context, const QString &prompt)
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

QCoro::Task<ChangeSetWrite> ChatSender::applyReplyFiles(Context context, ChatSendResult result, QString requestText)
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

QCoro::Task<> ChatSender::noteChangesBeingWritten(Context context, QString text, std::optional<QString> engineLabel)
{
    ChatSession chat;
    if (const SavedChatSwitcher::LeftChat *left = m_switcher.chatLeftDuringSend(context.chatID))
        chat = left->chat;
    else if (m_sessions.currentChatID() == context.chatID)
        chat = m_conversation.currentChat();
    else
        co_return;
    chat.updatedAt = QDateTime::currentDateTimeUtc();
    chat.messages.append(TarnChatMessage::make(TarnChatRole::assistant, text, {}, engineLabel));
    QCoro::Task<> saving = m_sessions.saveChatNow(chat, context.projectRoot);
    co_await std::move(saving);
}

void ChatSender::landReply(const Context &context, const TarnChatMessage &reply)
{
    if (m_changeSets)
        m_changeSets->finishFileChangeSet(context.changeSetID, reply.id);
    m_activeChangeSetID.reset();
    appendReply(context.chatID, reply);
    finishSending();
}

void ChatSender::send(const QString &prompt, const TarnChatMessage &userMessage, QList<TarnChatMessage> history)
{
    const std::optional<QUrl> root = projectRootURL();
    if (!root)
        return;
    // A page that isn't UTF-8 has no text a model could read or change: a
    // request about it would be answered for another page, or for an empty one.
    if (const std::optional<QString> reason = unreadablePageReason(prompt)) {
        m_conversation.setMessages(m_conversation.messages()
                                   + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::assistant, *reason)});
        return;
    }
    // Whatever a model wrote for an element the source doesn't hold would land elsewhere.
    if (m_host.isInspectedElementUnfound()) {
        m_conversation.setMessages(m_conversation.messages()
                                   + QList<TarnChatMessage>{TarnChatMessage::make(
                                       TarnChatRole::assistant,
                                       ChatVisualEditBatch::elementNotInSourceText()
                                           + QStringLiteral(" Pick another element, or turn Inspect off "
                                                            "for a request about the whole site."))});
        return;
    }
    runSend(startSending(*root), userMessage.attachments, userMessage, prompt, std::move(history));
}

std::optional<QString> ChatSender::unreadablePageReason(const QString &prompt) const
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

QCoro::Task<> ChatSender::runSend(Context context, QList<ChatAttachment> attachments, TarnChatMessage userMessage,
                                  QString prompt, QList<TarnChatMessage> history)
{
    QPointer<ChatSender> self(this);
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
        QList<TarnChatMessage> messages = m_conversation.messages();
        for (TarnChatMessage &message : messages)
            if (message.id == userMessage.id)
                message.attachments = imported;
        m_conversation.setMessages(messages);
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
        emit discoveryNotAllowed();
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
        stopSending(cancelNotice());
        co_return;
    }
    QString text =
        write.notes.isEmpty() ? withWrittenFiles(result.displayText, write.written) : notWrittenText(write.notes);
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

void ChatSender::finishSending()
{
    m_activeSend.reset();
    m_isSending = false;
    emit isSendingChanged();
    clearStreamingOutput();
    dropOpenTasks();
    m_switcher.forgetChatLeftDuringSend();
    emit sendEnded();
}

void ChatSender::clearStreamingOutput()
{
    m_streaming.setStreamingDisplayText(QString());
    m_streaming.setStreamingFileEvents({});
}

void ChatSender::appendReply(const QUuid &chatID, const TarnChatMessage &message)
{
    m_conversation.appendReply(chatID, message, m_switcher.chatLeftDuringSend(chatID));
}

void ChatSender::cancel()
{
    // The reply's files are being written: the write ends, with nothing
    // written, within moments, and the send ends with it.
    if (m_writingStop) {
        qCInfo(logChat) << "User stopped the writing of a reply's files";
        m_writingStop->cancel();
        return;
    }
    qCInfo(logChat) << "User cancelled an in-flight send";
    stopSending(cancelNotice());
}

void ChatSender::stopSending(const QString &notice)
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

void ChatSender::stopSendOfProjectLeft()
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
    m_conversation.setEventNotice(
        (wrote ? QStringLiteral("The reply in “%1” stopped when another project was opened. Edits "
                                "it had applied stay there; the rest were not written.")
               : QStringLiteral("The reply in “%1” stopped when another project was opened. "
                                "Nothing from it was written."))
            .arg(project));
}

void ChatSender::dropOpenTasks()
{
    // Completed tasks stay for their own short removal.
    QList<AITaskQueueItem> queue = m_streaming.taskQueue();
    if (queue.removeIf([](const AITaskQueueItem &item) { return item.status != AITaskQueueStatus::completed; }) > 0)
        m_streaming.setTaskQueue(queue);
}

QString ChatSender::cancelNoticeText(const QString &selectedModelID)
{
    if (selectedModelID == QStringLiteral("tamvel-ai") || parseCloudModelIdentifier(selectedModelID))
        return QStringLiteral("Cancelled. Tamvel stopped waiting for the reply, and nothing from it will be applied. "
                              "Send another prompt whenever you're ready.");
    return QStringLiteral("Cancelled. Ollama may still be finishing this in the background, but Tamvel has stopped "
                          "waiting on it. Send another prompt whenever you're ready.");
}

QString ChatSender::cancelNotice() const
{
    return cancelNoticeText(m_models ? m_models->selectedModelID() : QString());
}

// ---- The running send, for a batch ----
// A batch calls these only while its send runs uncancelled: m_activeSend is its send.

CancelToken ChatSender::startBatchSend() { return startSending(projectRootURL().value_or(QUrl())).cancel; }

ChatSendRequest ChatSender::requestForRunningSend(const QString &prompt) { return requestFor(*m_activeSend, prompt); }

QCoro::Task<> ChatSender::noteRunningSendBeingWritten(QString text, std::optional<QString> engineLabel)
{
    return noteChangesBeingWritten(*m_activeSend, std::move(text), std::move(engineLabel));
}

QCoro::Task<ChangeSetErrors> ChatSender::applyToRunningSend(ChatSendResult result, QString instruction)
{
    // One picked element's edit at a time: written before the next is asked for.
    if (!m_changeSets || (m_activeSend->readOnlyProject && result.fileOperations.isEmpty()))
        co_return ChangeSetErrors{};
    QPointer<ChatSender> self(this);
    const ChangeSetErrors notes = co_await m_changeSets->applyToChangeSet(
        m_activeSend->changeSetID, result.fileOperations,
        result.isElementEdit ? ChangeSetOrigin::elementEdit : ChangeSetOrigin::chatReply, instruction);
    if (self && m_activeSend && notes.isEmpty() && !result.fileOperations.isEmpty())
        m_activeSend->wroteFiles = true;
    co_return notes;
}

void ChatSender::landRunningSend(const TarnChatMessage &reply)
{
    const Context context = *m_activeSend;
    landReply(context, reply);
}
