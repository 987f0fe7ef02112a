/*
 * Joins the chat's send path to the element edits by forwarding each call to the code that does
 * the work. Nothing is decided here: arguments go on as they came, apart from the few that the
 * host adds from its own members or works out from the request. The calls that return a task hand
 * back the inner task without awaiting it, so these functions are not coroutines themselves.
 */
#include "quickedit/QuickEditExtensions.h"

#include "quickedit/DirectTextReplacement.h"
#include "quickedit/EditIntent.h"
#include "quickedit/QuickEdit.h"
#include "workspace/ElementEditScope.h"

namespace QuickEditExtensions {

QCoro::Task<std::optional<ChatSendResult>>
QuickEditSteps::runInspectQuickEdit(QString modelName, bool capableTier, QString prompt, PickedElement inspection,
                                    QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
                                    std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
                                    CancelToken cancel)
{
    // The arguments are handed over by value, so the task does not refer to this call's parameters
    // after it returns. The streaming pointer is passed as it is, and what it points to must
    // outlive the task.
    return InspectQuickEdit::runInspectQuickEdit(std::move(modelName), capableTier, std::move(prompt), inspection,
                                                 std::move(projectFiles), std::move(fileContents),
                                                 std::move(editIntent), streaming, std::move(cancel));
}

} // namespace QuickEditExtensions

std::optional<ChatSendResult>
QuickEditSendHost::applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                              const ProjectFileContents &contents,
                                              const std::optional<PickedElement> &inspection)
{
    // The inspection stays optional on the way through, so this can be called with no element
    // picked.
    return DirectTextReplacement::applyDirectTextReplacement(prompt, files, contents, inspection);
}

QString QuickEditSendHost::inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                            const ProjectFileContents &contents)
{
    return buildInspectionPrompt(inspection, files, contents);
}

QString QuickEditSendHost::describeSelectedElement(const PickedElement &inspection)
{
    return EditIntent::describeSelectedElement(inspection);
}

QCoro::Task<std::optional<ResolvedEditIntent>> QuickEditSendHost::resolveEditIntent(QString request, QString descriptor,
                                                                                     QString visibleText)
{
    // The strings are moved into the call, since this function returns before the task has to be
    // finished; m_onDevice comes from the host.
    return EditIntent::resolveEditIntent(std::move(request), std::move(descriptor), std::move(visibleText), m_onDevice);
}

std::optional<ChatSendResult> QuickEditSendHost::applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                                     const PickedElement &inspection,
                                                                     const QList<TarnProjectFile> &files,
                                                                     const ProjectFileContents &contents,
                                                                     const QString &request)
{
    return EditIntent::applyIntentTextSwap(oldText, newText, inspection, files, contents, request);
}

QCoro::Task<std::optional<ChatSendResult>> QuickEditSendHost::runLocalTargetedEdits(ChatRequest request,
                                                                                    LocalAIModel model)
{
    // The steps go in as a pointer to a member of this host, so the host must stay alive until the
    // returned task has finished.
    return LocalTargetedEdits::runLocalTargetedEdits(std::move(request), std::move(model), &m_steps);
}

ElementEditReview QuickEditSendHost::reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                                       const QList<TarnProjectFile> &files,
                                                       const ProjectFileContents &contents, const QString &request)
{
    // Whether the request asks for every element of the kind is worked out from its text alone,
    // and the review receives that answer together with the request itself.
    return ElementEditScope::review(element, operations, files, contents,
                                    ElementEditScope::asksForEveryElementOfKind(request), request);
}
