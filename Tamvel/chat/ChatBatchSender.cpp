/*
 * Runs a batch of visual edits inside the chat sender's running send. The batch's request is
 * posted to the conversation first; each edit then gets its own request, built from the running
 * send, sent through the stateless send call and reviewed against the files it touches.
 */
#include "chat/ChatBatchSender.h"

#include "chat/ChatSendService.h"

ChatBatchSender::ChatBatchSender(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

void ChatBatchSender::postBatchRequest(const QString &text)
{
    m_parts.conversation.setMessages(m_parts.conversation.messages()
                                     + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::user, text)});
    m_parts.clearPrompt();
}

ChatSendRequest ChatBatchSender::editRequest(const ChatVisualEdit &edit, const QString &prompt)
{
    ChatSendRequest request = m_parts.sender.requestForRunningSend(prompt);
    // Read again for each edit, so the history includes the posted batch request.
    request.history = m_parts.conversation.messages();
    // Resolved against this request's own files, so it must be filled in first.
    request.activeInspection = m_parts.host.resolveVisualEdit(edit, request.projectFiles, request.fileContents);
    return request;
}

QCoro::Task<ChatSendResult> ChatBatchSender::sendEditRequest(ChatSendRequest request)
{
    return ChatSendService::sendChatRequest(std::move(request));
}

ElementEditReview ChatBatchSender::reviewEdit(const PickedElement &element, const AIFileOperations &operations,
                                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                              const QString &instruction)
{
    return m_parts.sendParts.review.reviewElementEdit(element, operations, files, contents, instruction);
}
