/*
 * Answers a change request by running the structured code agent over the project's files. Requests
 * without a project folder, without files or without a wish for a change get no result, which is
 * distinct from a result that holds only text. Otherwise the streaming state is cleared, the agent
 * is awaited and its status is taken down. The run is held by reference across that wait, so it
 * must outlive the task.
 */
#include "agent/StructuredAgentStrategy.h"

#include "agent/StructuredCodeAgent.h"
#include "chat/ChatStreamingState.h"
#include "chat/CorrectionPasses.h"

namespace {

const QString kElementEditNotMade =
    QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.");

} // namespace

QCoro::Task<std::optional<ChatSendResult>> StructuredAgentStrategy::attempt(LocalRun &run)
{
    const ChatRequest &request = run.request;
    if (!request.hasProjectFolder || request.projectFiles.isEmpty()
        || !CorrectionPasses::promptRequestsChange(request.requestText))
        co_return std::nullopt;
    ChatStreamingState *streaming = request.streaming;
    if (streaming) {
        streaming->setStreamingDisplayText(QString());
        // Text and file events of an earlier attempt must not stay on show while the agent works.
        streaming->setStreamingFileEvents({});
    }
    const std::optional<QUuid> inspectedFileID =
        request.inspection ? std::optional<QUuid>(request.inspection->fileID) : std::nullopt;
    // Without the person's own words, the whole prompt stands in for them, as the agent's target
    // rules need some text to read.
    auto agent = StructuredCodeAgent::runStructuredCodeAgent(
        run.model.displayName, run.model.tier, request.requestText,
        request.ownWords.isEmpty() ? request.prompt : request.ownWords, request.history, request.projectFiles,
        request.fileContents, inspectedFileID, streaming, request.referenceDate, request.cancel);
    ChatSendResult result = co_await std::move(agent);
    if (streaming)
        streaming->setActiveRequestStatus(std::nullopt);
    // The element's edit that no strategy made is told in its own terms, not
    // by the wider attempt's failure over files the person never touched.
    if (run.elementEdit && result.fileOperations.isEmpty() && !request.cancel.isCancelled())
        result.displayText = run.elementRefusal.isEmpty() ? kElementEditNotMade : run.elementRefusal;
    co_return result;
}
