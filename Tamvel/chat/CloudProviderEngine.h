#pragma once

#include "chat/ChatSendTypes.h"
#include "models/CloudAPIProvider.h"

// Answers a request with a cloud provider and the person's own key, with at
// most two follow-up passes. Never throws; main thread.
namespace CloudProviderEngine {

// The key, and the address it is sent to, come from the request's host.
QCoro::Task<ChatSendResult> runCloudProviderRequest(CloudAPIProvider provider, QString modelID, ChatRequest request);

} // namespace CloudProviderEngine
