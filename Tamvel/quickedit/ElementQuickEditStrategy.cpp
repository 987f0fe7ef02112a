/*
 * Tries a targeted edit of the inspected element and hands back a result only when it holds file
 * operations or the request was cancelled. A compact model that finds no change may be followed by
 * one retry with a stronger local model. In the remaining cases it returns none, leaving any reply
 * text in run.elementRefusal.
 */
#include "quickedit/ElementQuickEditStrategy.h"

#include "chat/ChatStreamingState.h"
#include "models/ModelDiscoveryController.h"
#include "platform/AppLog.h"
#include "quickedit/QuickEdit.h"

namespace {

// Streaming state is optional, so a null pointer skips the update; an empty status clears the one
// shown.
void setStatus(ChatStreamingState *streaming, const std::optional<QString> &status)
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

bool capable(const LocalAIModel &model) { return model.tier == LocalAIModelTier::capable; }

// A change the quick edit found: a result with file operations.
bool changes(const std::optional<ChatSendResult> &result) { return result && !result->fileOperations.isEmpty(); }

// Dereferences request.inspection, so it must be set before this is called.
QCoro::Task<std::optional<ChatSendResult>> quickEdit(const ChatRequest &request, const LocalAIModel &model)
{
    return InspectQuickEdit::runInspectQuickEdit(model.displayName, capable(model), request.prompt, *request.inspection,
                                                 request.projectFiles, request.fileContents, request.editIntent,
                                                 request.streaming, request.cancel);
}

} // namespace

QCoro::Task<std::optional<ChatSendResult>> ElementQuickEditStrategy::attempt(LocalRun &run)
{
    if (!run.elementEdit)
        co_return std::nullopt;
    const ChatRequest &request = run.request;
    ChatStreamingState *streaming = request.streaming;
    setStatus(streaming, QStringLiteral("Making a targeted edit to the selected element…"));
    auto firstTry = quickEdit(request, run.model);
    std::optional<ChatSendResult> edited = co_await std::move(firstTry);
    // Only the compact tier is retried, and not after a cancellation, which may have arrived while
    // the first try was awaited.
    if (!changes(edited) && !request.cancel.isCancelled() && run.model.tier == LocalAIModelTier::compact) {
        const std::optional<LocalAIModel> stronger =
            request.modelController ? request.modelController->strongestCapableLocalModel() : std::nullopt;
        // The same id would mean asking the same model again.
        if (stronger && stronger->id != run.model.id) {
            setStatus(streaming,
                      QStringLiteral("Retrying the targeted edit with ") + stronger->displayName + QStringLiteral("…"));
            auto retry = quickEdit(request, *stronger);
            std::optional<ChatSendResult> retried = co_await std::move(retry);
            // A retry without any result keeps the first reply, so its text can still become the
            // refusal below.
            if (retried)
                edited = std::move(retried);
        }
    }
    if (changes(edited)) {
        setStatus(streaming, std::nullopt);
        co_return edited;
    }
    // Here the result has no file operations, so only its text is worth keeping.
    if (edited)
        run.elementRefusal = edited->displayText;
    // A stopped request asks no further model.
    if (request.cancel.isCancelled()) {
        setStatus(streaming, std::nullopt);
        co_return ChatSendResult{
            QStringLiteral("The request was cancelled, so Tamvel did not modify the project."), {}, std::nullopt, {}};
    }
    qCInfo(logChat).noquote() << QStringLiteral(
        "Inspect quick edit could not produce a safe change; falling back to the full pipeline");
    co_return std::nullopt;
}
