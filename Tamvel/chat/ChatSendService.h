#pragma once

#include "chat/ChatSendTypes.h"
#include "models/ResolvedAIModel.h"

#include <QUrl>

// The chat request pipeline's entry: from one prompt to one ChatSendResult,
// with progress published on the request's streaming state.
namespace ChatSendService {

// Never throws. Cancelling the request's token stops the running model
// request; the caller drops the result of a cancelled send.
QCoro::Task<ChatSendResult> sendChatRequest(ChatSendRequest send);

bool isFollowUpComplaint(const QString &prompt);

// The text that stands for the person's turn: the prompt, the element's
// context and the attachments' text, a blank line apart.
QString composeRequestText(const QString &prompt, const std::optional<ChatInspection> &inspection,
                           const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                           const QString &promptAddendum);

// Runs the engine path and labels its result.
QCoro::Task<ChatSendResult> routeChatRequest(ResolvedAIModel engine, ChatRequest request);

QString engineProviderName(CloudAPIProvider provider);
QString engineLabel(const ResolvedAIModel &engine);

// The later subsystems' parts; installed once by the application, replaced by tests.
void setExtensions(ChatSendExtensions extensions);
const ChatSendExtensions &extensions();

} // namespace ChatSendService
