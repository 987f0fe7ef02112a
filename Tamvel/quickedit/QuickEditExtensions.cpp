#include "quickedit/QuickEditExtensions.h"

#include "quickedit/DirectTextReplacement.h"
#include "quickedit/ElementEditScope.h"
#include "quickedit/EditIntent.h"
#include "quickedit/QuickEdit.h"

namespace QuickEditExtensions {

ActiveInspectionContext activeInspection(const ChatInspection &inspection)
{
    if (inspection.source)
        return *inspection.source;
    ActiveInspectionContext context;
    context.fileID = inspection.fileID;
    context.filePath = inspection.filePath;
    context.selection.text = inspection.visibleText;
    return context;
}

QCoro::Task<std::optional<ChatSendResult>>
QuickEditSteps::runInspectQuickEdit(QString modelName, bool capableTier, QString prompt, ChatInspection inspection,
                                    QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
                                    std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
                                    CancelToken cancel)
{
    return InspectQuickEdit::runInspectQuickEdit(std::move(modelName), capableTier, std::move(prompt),
                                                 activeInspection(inspection), std::move(projectFiles),
                                                 std::move(fileContents), std::move(editIntent), streaming,
                                                 std::move(cancel));
}

} // namespace QuickEditExtensions

using QuickEditExtensions::activeInspection;

std::optional<ChatSendResult> QuickEditSendHost::applyDirectTextReplacement(const QString &prompt,
                                                                            const QList<TarnProjectFile> &files,
                                                                            const ProjectFileContents &contents,
                                                                            const std::optional<ChatInspection> &inspection)
{
    std::optional<ActiveInspectionContext> context;
    if (inspection)
        context = activeInspection(*inspection);
    return DirectTextReplacement::applyDirectTextReplacement(prompt, files, contents, context);
}

QString QuickEditSendHost::inspectionPrompt(const ChatInspection &inspection, const QList<TarnProjectFile> &files,
                                            const ProjectFileContents &contents)
{
    // Only an element the preview resolved has a block to show.
    return inspection.source ? buildInspectionPrompt(*inspection.source, files, contents) : QString();
}

QString QuickEditSendHost::describeSelectedElement(const ChatInspection &inspection)
{
    return EditIntent::describeSelectedElement(activeInspection(inspection));
}

QCoro::Task<std::optional<ResolvedEditIntent>> QuickEditSendHost::resolveEditIntent(QString request, QString descriptor,
                                                                                     QString visibleText)
{
    return EditIntent::resolveEditIntent(std::move(request), std::move(descriptor), std::move(visibleText), m_onDevice);
}

std::optional<ChatSendResult> QuickEditSendHost::applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                                     const ChatInspection &inspection,
                                                                     const QList<TarnProjectFile> &files,
                                                                     const ProjectFileContents &contents,
                                                                     const QString &request)
{
    return EditIntent::applyIntentTextSwap(oldText, newText, activeInspection(inspection), files, contents, request);
}

QCoro::Task<std::optional<ChatSendResult>> QuickEditSendHost::runLocalTargetedEdits(ChatRequest request,
                                                                                    LocalAIModel model)
{
    return LocalTargetedEdits::runLocalTargetedEdits(std::move(request), std::move(model), &m_steps);
}

ElementEditReview QuickEditSendHost::reviewElementEdit(const ChatInspection &element, const AIFileOperations &operations,
                                                       const QList<TarnProjectFile> &files,
                                                       const ProjectFileContents &contents, const QString &request)
{
    return ElementEditScope::review(activeInspection(element), operations, files, contents,
                                    ElementEditScope::asksForEveryElementOfKind(request), request);
}
