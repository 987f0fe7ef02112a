#include "agent/LocalTargetedEdits.h"

#include "agent/StructuredCodeAgent.h"
#include "chat/CorrectionPasses.h"
#include "models/ModelDiscoveryController.h"
#include "platform/AppLog.h"
#include "platform/TextUtil.h"

namespace LocalTargetedEdits {

InspectQuickEdit noQuickEdit()
{
    return [](QString, bool, QString, ChatInspection, QList<TarnProjectFile>, ProjectFileContents,
              std::optional<ResolvedEditIntent>, ModelDiscoveryController *,
              CancelToken) -> QCoro::Task<std::optional<ChatSendResult>> {
        co_return std::nullopt;
    };
}

namespace {

void setStatus(ModelDiscoveryController *controller, const std::optional<QString> &status)
{
    if (controller && controller->streaming())
        controller->streaming()->setActiveRequestStatus(status);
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

    if (quickEditApplies(request)) {
        setStatus(controller, QStringLiteral("Making a targeted edit to the selected element…"));
        auto firstTry = dependencies.runInspectQuickEdit(model.displayName, capable(model), request.prompt,
                                                         *request.inspection, request.projectFiles,
                                                         request.fileContents, request.editIntent, controller,
                                                         request.cancel);
        std::optional<ChatSendResult> edited = co_await std::move(firstTry);
        if (!edited && !request.cancel.isCancelled() && model.tier == LocalAIModelTier::compact) {
            const std::optional<LocalAIModel> stronger =
                dependencies.strongestCapableLocalModel
                    ? dependencies.strongestCapableLocalModel(controller)
                    : (controller ? controller->strongestCapableLocalModel() : std::nullopt);
            if (stronger && stronger->id != model.id) {
                setStatus(controller,
                          QStringLiteral("Retrying the targeted edit with ") + stronger->displayName + QStringLiteral("…"));
                auto retry = dependencies.runInspectQuickEdit(stronger->displayName, capable(*stronger), request.prompt,
                                                              *request.inspection, request.projectFiles,
                                                              request.fileContents, request.editIntent, controller,
                                                              request.cancel);
                edited = co_await std::move(retry);
            }
        }
        if (edited) {
            setStatus(controller, std::nullopt);
            co_return edited;
        }
        // A stopped request asks no further model.
        if (request.cancel.isCancelled()) {
            setStatus(controller, std::nullopt);
            co_return ChatSendResult{
                QStringLiteral("The request was cancelled, so Tamvel did not modify the project."), {}, std::nullopt, {}};
        }
        qCInfo(logChat).noquote()
            << QStringLiteral("Inspect quick edit could not produce a safe change; falling back to the full pipeline");
    }

    if (request.projectFiles.isEmpty() || !CorrectionPasses::promptRequestsChange(request.requestText))
        co_return std::nullopt;

    if (controller && controller->streaming()) {
        controller->streaming()->setStreamingDisplayText(QString());
        controller->streaming()->setStreamingFileEvents({});
    }
    const std::optional<QUuid> inspectedFileID =
        request.inspection ? std::optional<QUuid>(request.inspection->fileID) : std::nullopt;
    auto agent = dependencies.runStructuredCodeAgent
                     ? dependencies.runStructuredCodeAgent(model.displayName, model.tier, request.requestText,
                                                           request.history, request.projectFiles, request.fileContents,
                                                           inspectedFileID, controller, request.cancel)
                     : StructuredCodeAgent::runStructuredCodeAgent(model.displayName, model.tier, request.requestText,
                                                                   request.history, request.projectFiles,
                                                                   request.fileContents, inspectedFileID, controller,
                                                                   request.cancel);
    ChatSendResult result = co_await std::move(agent);
    setStatus(controller, std::nullopt);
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
