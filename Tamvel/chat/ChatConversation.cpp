/*
 * Holds the current chat's messages and sends each change along one path: replace the list, tell
 * the panel, save. Saving ends in keepChat, which writes the chat or holds it in memory by the
 * read-only state it is given. The notice is not stored whole but worked out when asked for, from
 * the session's save problem, the project's read-only state and one event text. Two dismissal
 * flags and that text are shared by the notice methods, which must agree on their order.
 */
#include "chat/ChatConversation.h"

ChatConversation::ChatConversation(ChatSessionController &sessions, WorkspaceChangeSets *changeSets,
                                   ModelDiscoveryController *models, QObject *parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_changeSets(changeSets)
    , m_workspace(changeSets ? changeSets->workspace() : nullptr)
    , m_models(models)
{
    if (m_changeSets)
        connect(m_changeSets->changeHistory(), &ProjectChangeHistory::revertedMessagesChanged, this,
                &ChatConversation::revertAnswersChanged);
    // A dismissal covers only the problem that was showing; any change in the save problem brings
    // the notice back.
    connect(&m_sessions, &ChatSessionController::historySaveProblemChanged, this, [this] {
        m_historyNoticeDismissed = false;
        emit noticeChanged();
    });
    connect(&m_sessions, &ChatSessionController::chatKeptBeside, this, [this](const QString &title) {
        setEventNotice(QStringLiteral("“%1” changed in another window or program since this window last saved it. "
                                      "That version is kept as it is, and this window's is saved beside it as a new "
                                      "chat in Saved Chats.")
                           .arg(title));
    });
}

QUrl ChatConversation::projectRoot() const { return m_workspace ? m_workspace->projectRootURL() : QUrl(); }

void ChatConversation::setMessages(QList<TarnChatMessage> messages)
{
    // An equal list neither signals nor writes the chat again.
    if (messages == m_messages)
        return;
    m_messages = std::move(messages);
    emit messagesChanged();
    persist();
}

void ChatConversation::showMessages(QList<TarnChatMessage> messages)
{
    // Showing a chat is not a change to it, so this goes round setMessages and its save.
    m_messages = std::move(messages);
    emit messagesChanged();
}

ChatSession ChatConversation::currentChat() const
{
    return m_sessions.currentChat(m_messages, m_models ? m_models->lastUsedLocalModelID() : std::nullopt);
}

void ChatConversation::persist() { keepChat(currentChat(), projectRoot(), isReadOnlyProject()); }

void ChatConversation::keepChat(const ChatSession &chat, const QUrl &projectRoot, bool readOnly)
{
    // The held chat carries the readOnlyProject kind, which showsSaveProblem leaves out, so the
    // panel shows the read-only sentence with its own dismissal instead of a save failure.
    if (readOnly)
        m_sessions.holdChat(chat, projectRoot, {ChatSaveError::Kind::readOnlyProject, readOnlyChatNotice()});
    else
        m_sessions.persistChat(chat, projectRoot);
}

void ChatConversation::appendReply(const QUuid &chatID, const TarnChatMessage &message,
                                   SavedChatSwitcher::LeftChat *left)
{
    // Without a left chat the reply goes to the current one, even when the ids differ.
    if (chatID == m_sessions.currentChatID() || !left) {
        setMessages(m_messages + QList<TarnChatMessage>{message});
        return;
    }
    // A left chat is not on screen, so no signal is sent. Its time is set by hand, and it is saved
    // with the folder and read-only state recorded for it, not those of the project open now.
    left->chat.messages.append(message);
    left->chat.updatedAt = QDateTime::currentDateTimeUtc();
    keepChat(left->chat, left->projectRoot, left->readOnlyProject);
}

bool ChatConversation::isReadOnlyProject() const { return m_workspace && m_workspace->isReadOnly(); }

QString ChatConversation::readOnlyChatNotice() const
{
    return m_workspace->readOnlyProjectReason()
        + QStringLiteral(" Nothing is written into it from here, chats included: this chat is kept only while Tamvel "
                         "is open, and quitting asks about it first.");
}

void ChatConversation::followReadOnly()
{
    followEditedFolder();
    // A read-only sentence dismissed earlier must show again after the project or its state
    // changes.
    m_readOnlyNoticeDismissed = false;
    emit noticeChanged();
}

void ChatConversation::followEditedFolder()
{
    // Chats are written only into the folder this window edits.
    const QUrl root = projectRoot();
    m_sessions.setEditedFolder(!root.isEmpty() && !isReadOnlyProject() ? root : QUrl());
}

// ---- Messages ----

std::optional<QString> ChatConversation::editUserMessage(const QUuid &messageID)
{
    const auto it = std::find_if(m_messages.begin(), m_messages.end(), [&](const TarnChatMessage &m) {
        return m.id == messageID && m.role == TarnChatRole::user;
    });
    if (it == m_messages.end())
        return std::nullopt;
    // Copied before setMessages replaces the list the iterator points into.
    const QString text = it->text;
    // The edited message goes too: with five messages and a match at index 2, mid(0, 2) keeps the
    // first two.
    setMessages(m_messages.mid(0, it - m_messages.begin()));
    return text;
}

bool ChatConversation::canRevertMessage(const QUuid &messageID) const
{
    return m_changeSets && m_changeSets->canRevertChatMessage(messageID);
}

void ChatConversation::revertMessage(const QUuid &messageID)
{
    if (!m_changeSets) {
        emit messagesChanged();
        return;
    }
    // The message shows as reverted once its files are back.
    [](QPointer<ChatConversation> self, QUuid id) -> QCoro::Task<void> {
        // The pointer and id are parameters, which the coroutine keeps across the wait; captures
        // would end with the temporary lambda.
        co_await self->m_changeSets->revertChatMessageChanges(id);
        // The conversation may be gone by the time the revert finishes; the QPointer is then null.
        if (self)
            emit self->messagesChanged();
    }(this, messageID);
}

// One entry reads "You:", then "Attachments: a.png, b.pdf" if it has files, then the text; a blank
// line separates entries. Roles other than user are written as "Tamvel:".
QString ChatConversation::transcriptText(const QList<TarnChatMessage> &messages)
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

// ---- The notice ----

bool ChatConversation::showsSaveProblem() const
{
    const std::optional<ChatSaveError> problem = m_sessions.historySaveProblem();
    return problem && problem->kind != ChatSaveError::Kind::readOnlyProject && !m_historyNoticeDismissed;
}

QString ChatConversation::notice() const
{
    if (showsSaveProblem()) {
        const ChatSaveError problem = *m_sessions.historySaveProblem();
        // This message stands alone, without the promise of a later save added below.
        if (problem.kind == ChatSaveError::Kind::projectLeft)
            return problem.message;
        return problem.message
            + QStringLiteral(" The chat is kept while Tamvel is open and saved as soon as that works again.");
    }
    if (isReadOnlyProject() && !m_readOnlyNoticeDismissed)
        return readOnlyChatNotice();
    return m_eventNotice;
}

void ChatConversation::dismissNotice()
{
    // Tests in the same order as notice(), so the sentence on screen is the one dismissed. One
    // waiting behind it, such as an event under the read-only sentence, then appears.
    if (showsSaveProblem())
        m_historyNoticeDismissed = true;
    else if (isReadOnlyProject() && !m_readOnlyNoticeDismissed)
        m_readOnlyNoticeDismissed = true;
    else
        m_eventNotice.clear();
    emit noticeChanged();
}

void ChatConversation::setEventNotice(const QString &text)
{
    // Replaces an earlier event, and stays hidden while a save problem or read-only sentence is
    // showing.
    m_eventNotice = text;
    emit noticeChanged();
}

void ChatConversation::clearEventNotice()
{
    if (m_eventNotice.isEmpty())
        return;
    m_eventNotice.clear();
    emit noticeChanged();
}
