#pragma once

#include "chat/ChatSendParts.h"
#include "models/ResolvedAIModel.h"

#include <QUrl>

// The chat request pipeline's entry: from one prompt to one ChatSendResult,
// with progress published on the request's streaming state.
namespace ChatSendService {

// Never throws. The request's parts are required. Cancelling the request's
// token stops the running model request; the caller drops the result of a
// cancelled send.
QCoro::Task<ChatSendResult> sendChatRequest(ChatSendRequest send);

bool isFollowUpComplaint(const QString &prompt);

inline constexpr qsizetype quickEditPromptLimit = 400;

// Whether a local request is the picked element's own edit: the element
// quick edit takes it, and whichever strategy answers it in the end, its
// result passes the element review before anything is written.
bool isElementEditRequest(const ChatRequest &request);

// The text that stands for the person's turn: the prompt, the element's
// context (from the parts' element prompt) and the attachments' text, a
// blank line apart.
QString composeRequestText(const ChatSendParts &parts, const QString &prompt,
                           const std::optional<PickedElement> &inspection, const QList<TarnProjectFile> &projectFiles,
                           const ProjectFileContents &fileContents, const QString &promptAddendum);

// Runs the engine path and labels its result.
QCoro::Task<ChatSendResult> routeChatRequest(ResolvedAIModel engine, ChatRequest request);

QString engineProviderName(CloudAPIProvider provider);
QString engineLabel(const ResolvedAIModel &engine);

// The product's service, signed in with the request's account: the engine
// of a send whose parts name none.
QCoro::Task<ChatSendResult> runProductServiceRequest(ChatRequest request);

} // namespace ChatSendService
