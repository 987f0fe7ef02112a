#pragma once

#include "chat/ChatConversation.h"
#include "chat/ChatPanelHost.h"
#include "chat/ChatSendParts.h"
#include "chat/ChatSender.h"
#include "chat/ChatStreamingState.h"
#include "chat/ChatVisualEditBatch.h"

#include <QObject>

#include <functional>

// The chat's visual edits and their batch: the list the preview's markers
// follow, and each edit's request sent as part of one send of the chat's
// sender, reviewed as its element's own edit and written into the send's
// change set before the next is asked for. Main thread only.
class ChatBatchSender : public QObject, private ChatVisualEditBatchHost
{
    Q_OBJECT

public:
    // Every reference outlives the batch sender.
    struct Parts
    {
        ChatSender &sender;
        ChatConversation &conversation;
        ChatPanelHost &host;
        ChatStreamingState &streaming;
        const ChatSendParts &sendParts;
        // False when no batch may start now (the composer then says why or asks for a folder).
        std::function<bool()> mayStart;
        // The batch's request was posted: the prompt empties.
        std::function<void()> clearPrompt;
    };

    explicit ChatBatchSender(Parts parts, QObject *parent = nullptr);

    ChatVisualEditBatch &batch() { return m_batch; }
    const QList<ChatVisualEdit> &edits() const { return m_batch.edits(); }

private:
    // ---- ChatVisualEditBatchHost ----
    bool mayStartBatch() override { return m_parts.mayStart(); }
    void postBatchRequest(const QString &text) override;
    void endVisualEditing() override { m_parts.host.endVisualEditing(); }
    CancelToken startBatchSend() override { return m_parts.sender.startBatchSend(); }
    void setBatchStatus(const std::optional<QString> &status) override
    {
        m_parts.streaming.setActiveRequestStatus(status);
    }
    ChatSendRequest editRequest(const ChatVisualEdit &edit, const QString &prompt) override;
    QCoro::Task<ChatSendResult> sendEditRequest(ChatSendRequest request) override;
    ElementEditReview reviewEdit(const PickedElement &element, const AIFileOperations &operations,
                                 const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                 const QString &instruction) override;
    QCoro::Task<> noteEditBeingWritten(QString text, std::optional<QString> engineLabel) override
    {
        return m_parts.sender.noteRunningSendBeingWritten(std::move(text), std::move(engineLabel));
    }
    QCoro::Task<ChangeSetErrors> applyEdit(ChatSendResult result, QString instruction) override
    {
        return m_parts.sender.applyToRunningSend(std::move(result), std::move(instruction));
    }
    void finishBatch(const TarnChatMessage &summary) override { m_parts.sender.landRunningSend(summary); }

    Parts m_parts;
    ChatVisualEditBatch m_batch{*this};
};
