#pragma once

#include "chat/ChatSendTypes.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The local engine's narrower answers, tried after the model is loaded and
// before it may write free-form files: the element quick edit for a request
// about a selected element, then the structured code agent for a change
// request on a project with files. None lets the streamed generation answer.
namespace LocalTargetedEdits {

// The element quick edit: a result, or none when it made no safe change.
using InspectQuickEdit = std::function<QCoro::Task<std::optional<ChatSendResult>>(
    QString modelName, bool capableTier, QString prompt, ChatInspection inspection, QList<TarnProjectFile> projectFiles,
    ProjectFileContents fileContents, std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
    CancelToken cancel)>;

// A quick edit that never finds a change, until the real one is installed.
InspectQuickEdit noQuickEdit();

struct Dependencies
{
    InspectQuickEdit runInspectQuickEdit = noQuickEdit();
    // By default the controller's strongest runnable capable model.
    std::function<std::optional<LocalAIModel>(ModelDiscoveryController *)> strongestCapableLocalModel;
    // By default StructuredCodeAgent::runStructuredCodeAgent.
    std::function<QCoro::Task<ChatSendResult>(QString modelName, LocalAIModelTier tier, QString requestText,
                                              QList<TarnChatMessage> history, QList<TarnProjectFile> projectFiles,
                                              ProjectFileContents fileContents,
                                              std::optional<QUuid> inspectedFileID, ChatStreamingState *streaming,
                                              CancelToken cancel)>
        runStructuredCodeAgent;
};

inline constexpr qsizetype quickEditPromptLimit = 400;

QCoro::Task<std::optional<ChatSendResult>> runLocalTargetedEdits(ChatRequest request, LocalAIModel model,
                                                                 Dependencies dependencies = {});

// What the pipeline installs as ChatSendExtensions::runLocalTargetedEdits.
std::function<QCoro::Task<std::optional<ChatSendResult>>(ChatRequest, LocalAIModel)>
makeLocalTargetedEditsExtension(Dependencies dependencies = {});

} // namespace LocalTargetedEdits
