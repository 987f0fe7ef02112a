#pragma once

#include "chat/ChatSession.h"
#include "chat/ChatSessionController.h"
#include "chat/SavedChatSwitcher.h"

#include <QObject>
#include <QPointer>

#include "models/ModelDiscoveryController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

// The current chat's messages and their keeping: every change saves the
// chat into its project (or holds it while the project is open read-only),
// a message is edited or its files reverted, and the sentence the panel
// shows about keeping chats. A reply lands in the chat it was asked in.
// Main thread only.
class ChatConversation : public QObject
{
    Q_OBJECT

public:
    // The sessions outlive the conversation; the change sets and models may go first.
    ChatConversation(ChatSessionController &sessions, WorkspaceChangeSets *changeSets, ModelDiscoveryController *models,
                     QObject *parent = nullptr);

    const QList<TarnChatMessage> &messages() const { return m_messages; }
    // Every change saves the chat into the project.
    void setMessages(QList<TarnChatMessage> messages);
    // Another chat's messages become the current ones, unsaved.
    void showMessages(QList<TarnChatMessage> messages);
    // The current chat as it would be saved now.
    ChatSession currentChat() const;
    void persist();
    // Saves the chat into its project, or keeps it in memory while the project is open read-only.
    void keepChat(const ChatSession &chat, const QUrl &projectRoot, bool readOnly);
    // Appends to the chat the reply was asked in: the current one, or the
    // one left while it ran (left: that chat, else null).
    void appendReply(const QUuid &chatID, const TarnChatMessage &message, SavedChatSwitcher::LeftChat *left);

    // ---- Messages ----
    // Drops the message and all after it; its text, for the prompt. None: no such message of the person's.
    std::optional<QString> editUserMessage(const QUuid &messageID);
    void revertMessage(const QUuid &messageID);
    bool canRevertMessage(const QUuid &messageID) const;
    static QString transcriptText(const QList<TarnChatMessage> &messages);

    // ---- The sentence above the composer ----
    // Chat history that can't be written, a project open read-only (so the
    // chat isn't saved), or an event told once. Empty: none.
    QString notice() const;
    void dismissNotice();
    // Told once, until dismissed or the next send.
    void setEventNotice(const QString &text);
    void clearEventNotice();

    bool isReadOnlyProject() const;
    // The project became editable or read-only here.
    void followReadOnly();
    void followEditedFolder();

signals:
    void messagesChanged();
    void noticeChanged();
    // canRevertMessage changed for some message (a revert, its undo or redo).
    void revertAnswersChanged();

private:
    QString readOnlyChatNotice() const;
    bool showsSaveProblem() const;
    QUrl projectRoot() const;

    ChatSessionController &m_sessions;
    QPointer<WorkspaceChangeSets> m_changeSets;
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<ModelDiscoveryController> m_models;

    QList<TarnChatMessage> m_messages;
    QString m_eventNotice;
    bool m_historyNoticeDismissed = false;
    bool m_readOnlyNoticeDismissed = false;
};
