#pragma once

#include "chat/ChatSendTypes.h"

// Answers a request with a local model served by Ollama: frees memory, warms
// the model up, tries the host's strategies in turn (LocalStrategy), then
// streams a free-form reply with at most two follow-up passes; the picked
// element's own edit, whichever of them made it, then passes the element
// review. Never throws; main thread.
namespace LocalEngine {

inline constexpr qint64 kMaxReplyTokens = 32768;

QCoro::Task<ChatSendResult> runLocalModelRequest(LocalAIModel model, ChatRequest request);

// The streamed generation and its passes alone.
QCoro::Task<ChatSendResult> runLocalGeneration(LocalAIModel model, ChatRequest request);

} // namespace LocalEngine
