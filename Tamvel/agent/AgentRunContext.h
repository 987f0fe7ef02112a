#pragma once

#include "agent/AgentRecords.h"
#include "chat/ChatRecords.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "models/LocalAIModel.h"
#include "platform/HttpCancelToken.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ChatStreamingState;

namespace StructuredCodeAgent {

// The bounds of one run. A plan of more targets is refused whole; a run
// that has made its requests or spent its time stops where it is.
struct RunLimits
{
    int maxTargets = 40;
    // The plan's three tries and up to six requests for each target, with room.
    int maxModelRequests = 3 + 40 * 6;
    std::chrono::milliseconds maxDuration = std::chrono::hours(3);
};

// What one run may still spend. Shared by the run's stages; once spent it
// stays spent, with the sentence that says why the run stopped.
class RunBudget
{
public:
    explicit RunBudget(const RunLimits &limits);

    const RunLimits &limits() const { return m_limits; }
    // Counts one more model request and gives the time it may take; none
    // when the run must stop before it.
    std::optional<std::chrono::milliseconds> takeRequest();
    // After a request that ran past `limit`, the time takeRequest gave it:
    // that was the run's own time.
    void noteTimeOut(std::chrono::milliseconds limit);
    const std::optional<QString> &stopReason() const { return m_stopReason; }

private:
    void stopForTime();

    RunLimits m_limits;
    QDeadlineTimer m_deadline;
    int m_requests = 0;
    std::optional<QString> m_stopReason;
};

// A model's answer, or the rejection that stands for a failed request.
struct ModelAnswer
{
    std::optional<QString> text;
    QString failure; // when there is no text
};

// The state of one agent run that its stages share. Lives only for the run.
struct RunContext
{
    QString modelName;
    LocalAIModelTier tier = LocalAIModelTier::compact;
    QString request;
    // The person's own words in the request: what the target rules read.
    QString ownWords;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    QString conversationText;
    QString coordinatedPlanText;
    AIFileOperations stagedOperations;
    ChatStreamingState *streaming = nullptr;
    // The date the files it writes carry.
    QDateTime referenceDate;
    CancelToken cancel;
    std::shared_ptr<RunBudget> budget = std::make_shared<RunBudget>(RunLimits{});

    void setStatus(const QString &status) const;
    bool isCancelled() const { return cancel.isCancelled(); }
    // The sentence of the bound that stopped the run, once one has.
    const std::optional<QString> &stopReason() const { return budget->stopReason(); }
};

// One structured request with a system and a user message. No text when the
// request failed, or when the run was cancelled or stopped before it could
// be sent; the failure is the schema rejection, or what bounded the answer.
QCoro::Task<ModelAnswer> askModel(const RunContext &run, QString systemMessage, QString userMessage, QJsonObject schema,
                                  qint64 outputTokenLimit);

extern const QString schemaRejection;

bool isPagePath(const QString &path);
bool hasSuffixIgnoringCase(const QString &path, const QString &suffix);

} // namespace StructuredCodeAgent
