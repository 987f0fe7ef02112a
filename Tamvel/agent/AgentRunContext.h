#pragma once

#include "agent/AgentRecords.h"
#include "chat/ChatRecords.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "models/LocalAIModel.h"
#include "platform/HttpCancelToken.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ChatStreamingState;

namespace StructuredCodeAgent {


// The state of one agent run that its stages share. Lives only for the run.
struct RunContext
{
    QString modelName;
    LocalAIModelTier tier = LocalAIModelTier::compact;
    QString request;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    QString conversationText;
    QString coordinatedPlanText;
    AIFileOperations stagedOperations;
    ChatStreamingState *streaming = nullptr;
    CancelToken cancel;

    void setStatus(const QString &status) const;
    bool isCancelled() const { return cancel.isCancelled(); }
};

// One structured request with a system and a user message. None when the
// request failed, or when the run was cancelled before it could be sent.
QCoro::Task<std::optional<QString>> askModel(const RunContext &run, QString systemMessage, QString userMessage,
                                             QJsonObject schema, qint64 outputTokenLimit);


bool isPagePath(const QString &path);
bool hasSuffixIgnoringCase(const QString &path, const QString &suffix);

} // namespace StructuredCodeAgent
