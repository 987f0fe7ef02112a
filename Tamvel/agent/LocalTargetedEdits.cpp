#include "agent/LocalTargetedEdits.h"

#include "agent/StructuredCodeAgent.h"
#include "chat/ChatStreamingState.h"
#include "chat/CorrectionPasses.h"
#include "models/ModelDiscoveryController.h"
#include "platform/AppLog.h"
#include "platform/TextUtil.h"

namespace LocalTargetedEdits {

InspectQuickEdit noQuickEdit()
{
    return [](QString, bool, QString, ChatInspection, QList<TarnProjectFile>, ProjectFileContents,
              std::optional<ResolvedEditIntent>, ChatStreamingState *,
              CancelToken) -> QCoro::Task<std::optional<ChatSendResult>> {
        co_return std::nullopt;
    };
}

namespace {

void setStatus(ChatStreamingState *streaming, const std::optional<QString> &status)
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

bool capable(const LocalAIModel &model) { return model.tier == LocalAIModelTier::capable; }

bool quickEditApplies(const ChatRequest &request)
{
    return request.inspection && !request.projectFiles.isEmpty()
           && TextUtil::graphemeCount(request.prompt) <= quickEditPromptLimit
           && (!request.editIntent
               || request.editIntent->scope != ResolvedEditIntent::Scope::broaderThanSelectedElement);
}

} // namespace

QCoro::Task<std::optional<ChatSendResult>> runLocalTargetedEdits(ChatRequest request, LocalAIModel model,
                                                                 Dependencies dependencies)
{
    if (!request.hasProjectFolder)
        co_return std::nullopt;
    ModelDiscoveryController *controller = request.modelController;
    ChatStreamingState *streaming = request.streaming;

    if (quickEditApplies(request)) {
        setStatus(streaming, QStringLiteral("Making a targeted edit to the selected element…"));
        auto firstTry = dependencies.runInspectQuickEdit(model.displayName, capable(model), request.prompt,
                                                         *request.inspection, request.projectFiles,
                                                         request.fileContents, request.editIntent, streaming,
                                                         request.cancel);
        std::optional<ChatSendResult> edited = co_await std::move(firstTry);
        if (!edited && !request.cancel.isCancelled() && model.tier == LocalAIModelTier::compact) {
            const std::optional<LocalAIModel> stronger =
                dependencies.strongestCapableLocalModel
                    ? dependencies.strongestCapableLocalModel(controller)
                    : (controller ? controller->strongestCapableLocalModel() : std::nullopt);
            if (stronger && stronger->id != model.id) {
                setStatus(streaming,
                          QStringLiteral("Retrying the targeted edit with ") + stronger->displayName + QStringLiteral("…"));
                auto retry = dependencies.runInspectQuickEdit(stronger->displayName, capable(*stronger), request.prompt,
                                                              *request.inspection, request.projectFiles,
                                                              request.fileContents, request.editIntent, streaming,
                                                              request.cancel);
                edited = co_await std::move(retry);
            }
        }
        if (edited) {
            setStatus(streaming, std::nullopt);
            co_return edited;
        }
        // A stopped request asks no further model.
        if (request.cancel.isCancelled()) {
            setStatus(streaming, std::nullopt);
            co_return ChatSendResult{
                QStringLiteral("The request was cancelled, so Tamvel did not modify the project."), {}, std::nullopt, {}};
        }
        qCInfo(logChat).noquote()
            << QStringLiteral("Inspect quick edit could not produce a safe change; falling back to the full pipeline");
    }

    if (request.projectFiles.isEmpty() || !CorrectionPasses::promptRequestsChange(request.requestText))
        co_return std::nullopt;

    if (streaming) {
        streaming->setStreamingDisplayText(QString());
        streaming->setStreamingFileEvents({});
    }
    const std::optional<QUuid> inspectedFileID =
        request.inspection ? std::optional<QUuid>(request.inspection->fileID) : std::nullopt;
    auto agent = dependencies.runStructuredCodeAgent
                     ? dependencies.runStructuredCodeAgent(model.displayName, model.tier, request.requestText,
                                                           request.history, request.projectFiles, request.fileContents,
                                                           inspectedFileID, streaming, request.cancel)
                     : StructuredCodeAgent::runStructuredCodeAgent(model.displayName, model.tier, request.requestText,
                                                                   request.history, request.projectFiles,
                                                                   request.fileContents, inspectedFileID, streaming,
                                                                   request.cancel);
    ChatSendResult result = co_await std::move(agent);
    setStatus(streaming, std::nullopt);
    co_return result;
}

std::function<QCoro::Task<std::optional<ChatSendResult>>(ChatRequest, LocalAIModel)>
makeLocalTargetedEditsExtension(Dependencies dependencies)
{
    return [dependencies](ChatRequest request, LocalAIModel model) {
        return runLocalTargetedEdits(std::move(request), std::move(model), dependencies);
    };
}

} // namespace LocalTargetedEdits
