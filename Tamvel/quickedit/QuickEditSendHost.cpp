/*
 * Connects the chat send path to the element edit functions by forwarding each interface method to
 * the function that does the work. The host keeps no state of its own between these calls apart
 * from the on-device model reference and the strategies it owns.
 */
#include "quickedit/QuickEditSendHost.h"

#include "preview/InspectionContext.h"
#include "quickedit/DirectTextReplacement.h"
#include "quickedit/EditIntent.h"
#include "workspace/ElementEditScope.h"

std::optional<ChatSendResult>
QuickEditSendHost::applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                              const ProjectFileContents &contents,
                                              const std::optional<PickedElement> &inspection)
{
    // The argument order differs from the function's usual neighbours here: the optional element
    // comes last.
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
    // Hands back the task itself instead of awaiting it, so this method is no coroutine. The
    // strings are moved on, while the model goes along as the member reference set in the
    // constructor, which must still be alive when the task runs.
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

ElementEditReview QuickEditSendHost::reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                                       const QList<TarnProjectFile> &files,
                                                       const ProjectFileContents &contents, const QString &request)
{
    // The flag for a request about every element of a kind is worked out from the request here, so
    // callers pass only the text. The quick edit's own review passes false instead, since it has
    // already turned such requests away.
    return ElementEditScope::review(element, operations, files, contents,
                                    ElementEditScope::asksForEveryElementOfKind(request), request);
}
