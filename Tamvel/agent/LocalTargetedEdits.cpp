/*
 * Tries the local model's targeted routes in order and reports through an optional result whether
 * one of them answered. An element edit goes to the quick edit first, with one possible retry on a
 * stronger model; if that yields no file operations, or the request isn't an element edit, a
 * change request on a project with files goes to the structured agent. Cancellation is checked
 * between these steps, and the streaming state, when there is one, carries the progress text. The
 * model work goes through Steps, so the order of the routes stays separate from how each is
 * carried out.
 */
#include "agent/LocalTargetedEdits.h"

#include "agent/StructuredCodeAgent.h"
#include "chat/ChatSendService.h"
#include "chat/ChatStreamingState.h"
#include "chat/CorrectionPasses.h"
#include "models/ModelDiscoveryController.h"
#include "platform/AppLog.h"

namespace LocalTargetedEdits {

QCoro::Task<std::optional<ChatSendResult>>
DefaultSteps::runInspectQuickEdit(QString, bool, QString, PickedElement, QList<TarnProjectFile>, ProjectFileContents,
                                  std::optional<ResolvedEditIntent>, ChatStreamingState *, CancelToken)
{
    // With no result here, runLocalTargetedEdits carries on to the structured agent if the request
    // qualifies.
    co_return std::nullopt;
}

std::optional<LocalAIModel> DefaultSteps::strongestCapableLocalModel(ModelDiscoveryController *controller)
{
    return controller ? controller->strongestCapableLocalModel() : std::nullopt;
}

QCoro::Task<ChatSendResult> DefaultSteps::runStructuredCodeAgent(QString modelName, LocalAIModelTier tier,
                                                                 QString requestText, QList<TarnChatMessage> history,
                                                                 QList<TarnProjectFile> projectFiles,
                                                                 ProjectFileContents fileContents,
                                                                 std::optional<QUuid> inspectedFileID,
                                                                 ChatStreamingState *streaming, CancelToken cancel)
{
    // Not a coroutine itself: it hands the agent's task straight to the caller, so the arguments
    // are moved into that call.
    return StructuredCodeAgent::runStructuredCodeAgent(std::move(modelName), tier, std::move(requestText),
                                                       std::move(history), std::move(projectFiles),
                                                       std::move(fileContents), inspectedFileID, streaming,
                                                       std::move(cancel));
}

namespace {

const QString kElementEditNotMade =
    QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.");

// Passing std::nullopt clears the status; without a streaming state the call does nothing.
void setStatus(ChatStreamingState *streaming, const std::optional<QString> &status)
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

bool capable(const LocalAIModel &model) { return model.tier == LocalAIModelTier::capable; }

// A change the quick edit found: a result with file operations.
bool changes(const std::optional<ChatSendResult> &result)
{
    // A result without file operations counts as no change, though its display text may still
    // explain why.
    return result && !result->fileOperations.isEmpty();
}

} // namespace

QCoro::Task<std::optional<ChatSendResult>> runLocalTargetedEdits(ChatRequest request, LocalAIModel model,
                                                                 Steps *steps)
{
    if (!request.hasProjectFolder)
        co_return std::nullopt;
    ModelDiscoveryController *controller = request.modelController;
    ChatStreamingState *streaming = request.streaming;

    const bool elementEdit = ChatSendService::isElementEditRequest(request);
    // Why the element's own edit wasn't made, once its attempts ended without one.
    QString refusal;
    if (elementEdit) {
        setStatus(streaming, QStringLiteral("Making a targeted edit to the selected element…"));
        auto firstTry = steps->runInspectQuickEdit(model.displayName, capable(model), request.prompt,
                                                         *request.inspection, request.projectFiles,
                                                         request.fileContents, request.editIntent, streaming,
                                                         request.cancel);
        std::optional<ChatSendResult> edited = co_await std::move(firstTry);
        // Only a compact model gets a second try, and only while the request is still running.
        if (!changes(edited) && !request.cancel.isCancelled() && model.tier == LocalAIModelTier::compact) {
            const std::optional<LocalAIModel> stronger = steps->strongestCapableLocalModel(controller);
            // Comparing ids avoids repeating the same attempt on the same model.
            if (stronger && stronger->id != model.id) {
                setStatus(streaming,
                          QStringLiteral("Retrying the targeted edit with ") + stronger->displayName + QStringLiteral("…"));
                auto retry = steps->runInspectQuickEdit(stronger->displayName, capable(*stronger), request.prompt,
                                                              *request.inspection, request.projectFiles,
                                                              request.fileContents, request.editIntent, streaming,
                                                              request.cancel);
                std::optional<ChatSendResult> retried = co_await std::move(retry);
                // A retry that returns nothing leaves the first result in place, so an explanation
                // from the first try survives to become the refusal below. A retry that returns a
                // result replaces it, even one without file operations.
                if (retried)
                    edited = std::move(retried);
            }
        }
        // Checked before cancellation, so an edit that was already found is returned even if the
        // request was cancelled meanwhile.
        if (changes(edited)) {
            setStatus(streaming, std::nullopt);
            co_return edited;
        }
        // Here the result has no file operations, so its display text is the reason to show if the
        // agent makes nothing either.
        if (edited)
            refusal = edited->displayText;
        // A stopped request asks no further model.
        if (request.cancel.isCancelled()) {
            setStatus(streaming, std::nullopt);
            co_return ChatSendResult{
                QStringLiteral("The request was cancelled, so Tamvel did not modify the project."), {}, std::nullopt, {}};
        }
        qCInfo(logChat).noquote()
            << QStringLiteral("Inspect quick edit could not produce a safe change; falling back to the full pipeline");
    }

    // The quick edit works from request.prompt, while this check and the agent use
    // request.requestText.
    if (request.projectFiles.isEmpty() || !CorrectionPasses::promptRequestsChange(request.requestText))
        co_return std::nullopt;

    // Empties the streamed text and file events so that nothing shown during the quick edit mixes
    // with the agent's output.
    if (streaming) {
        streaming->setStreamingDisplayText(QString());
        streaming->setStreamingFileEvents({});
    }
    const std::optional<QUuid> inspectedFileID =
        request.inspection ? std::optional<QUuid>(request.inspection->fileID) : std::nullopt;
    // The agent runs on the model passed in, even when the quick edit was retried on a stronger
    // one.
    auto agent = steps->runStructuredCodeAgent(model.displayName, model.tier, request.requestText, request.history,
                                               request.projectFiles, request.fileContents, inspectedFileID, streaming,
                                               request.cancel);
    ChatSendResult result = co_await std::move(agent);
    setStatus(streaming, std::nullopt);
    // The element's edit that no route made is told in its own terms, not by
    // the wider attempt's failure over files the person never touched.
    if (elementEdit && result.fileOperations.isEmpty() && !request.cancel.isCancelled())
        result.displayText = refusal.isEmpty() ? kElementEditNotMade : refusal;
    // The result is returned even without file operations, so once the agent has run the caller
    // gets a reply and not std::nullopt. For a cancelled request the agent's own display text is
    // kept.
    co_return result;
}

} // namespace LocalTargetedEdits
