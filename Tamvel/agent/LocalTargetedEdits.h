#pragma once

#include "chat/ChatSendTypes.h"

#include <QCoro/QCoroTask>

#include <optional>

// The local engine's narrower answers, tried after the model is loaded and
// before it may write free-form files: the element quick edit for a request
// about a selected element, then the structured code agent for a change
// request on a project with files. None lets the streamed generation answer.
// What answers an element's edit after the quick edit is still that edit:
// the send service reviews it, and when nothing was made the reply says why
// in the element's terms.
namespace LocalTargetedEdits {

// The steps the targeted edits take; tests replace them.
class Steps
{
public:
    virtual ~Steps() = default;
    // The element quick edit: a result with the change; one without file
    // operations saying why, when every change it found reached past the
    // element; none when it found no change.
    virtual QCoro::Task<std::optional<ChatSendResult>>
    runInspectQuickEdit(QString modelName, bool capableTier, QString prompt, PickedElement inspection,
                        QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
                        std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
                        CancelToken cancel) = 0;
    virtual std::optional<LocalAIModel> strongestCapableLocalModel(ModelDiscoveryController *controller) = 0;
    virtual QCoro::Task<ChatSendResult>
    runStructuredCodeAgent(QString modelName, LocalAIModelTier tier, QString requestText,
                           QList<TarnChatMessage> history, QList<TarnProjectFile> projectFiles,
                           ProjectFileContents fileContents, std::optional<QUuid> inspectedFileID,
                           ChatStreamingState *streaming, CancelToken cancel) = 0;
};

// A quick edit that never finds a change (until a host overrides it), the
// controller's strongest runnable capable model and the structured code agent.
class DefaultSteps : public Steps
{
public:
    QCoro::Task<std::optional<ChatSendResult>>
    runInspectQuickEdit(QString modelName, bool capableTier, QString prompt, PickedElement inspection,
                        QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
                        std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
                        CancelToken cancel) override;
    std::optional<LocalAIModel> strongestCapableLocalModel(ModelDiscoveryController *controller) override;
    QCoro::Task<ChatSendResult> runStructuredCodeAgent(QString modelName, LocalAIModelTier tier, QString requestText,
                                                       QList<TarnChatMessage> history,
                                                       QList<TarnProjectFile> projectFiles,
                                                       ProjectFileContents fileContents,
                                                       std::optional<QUuid> inspectedFileID,
                                                       ChatStreamingState *streaming, CancelToken cancel) override;
};

// What a send host answers for ChatSendHost::runLocalTargetedEdits; the steps outlive the task.
QCoro::Task<std::optional<ChatSendResult>> runLocalTargetedEdits(ChatRequest request, LocalAIModel model,
                                                                 Steps *steps);

} // namespace LocalTargetedEdits
