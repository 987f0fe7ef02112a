#pragma once

#include "agent/AgentRecords.h"
#include "agent/AgentRunContext.h"
#include "chat/ChatRecords.h"
#include "models/LocalAIModel.h"
#include "platform/HttpCancelToken.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QCoro/QCoroTask>

#include <QUuid>

#include <optional>

class ChatStreamingState;

// Carries out a change request with a local model step by step: a plan
// under a JSON schema, then each planned file in checked, retried attempts.
// Returns every file operation of the request or none; never throws.
namespace StructuredCodeAgent {

// `request` is what the model reads; `ownWords`, the person's own words in
// it, is what the rules choosing its targets read (empty: the request).
// Publishes its status texts on the given streaming state (none: silent).
// The files it writes are dated by the reference date.
// Cancelling aborts the running model request and ends the run before the
// next one. A plan of more targets than the limits allow changes nothing; a
// run past its requests or time stops and says which bound stopped it.
QCoro::Task<ChatSendResult> runStructuredCodeAgent(QString modelName, LocalAIModelTier tier, QString request,
                                                   QString ownWords, QList<TarnChatMessage> history, QList<TarnProjectFile> projectFiles,
                                                   ProjectFileContents fileContents,
                                                   std::optional<QUuid> inspectedFileID, ChatStreamingState *streaming,
                                                   QDateTime referenceDate,
                                                   CancelToken cancel = {}, RunLimits limits = {});

extern const QString planFailureText;
extern const QString noTargetsText;
extern const QString cancelledText;

} // namespace StructuredCodeAgent
