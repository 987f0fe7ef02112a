#include "quickedit/QuickEditExtensions.h"

#include "quickedit/DirectTextReplacement.h"
#include "quickedit/EditIntent.h"
#include "quickedit/QuickEdit.h"

namespace QuickEditExtensions {

ActiveInspectionContext activeInspection(const ChatInspection &inspection)
{
    if (const auto *context = inspection.source.get<ActiveInspectionContext>())
        return *context;
    ActiveInspectionContext context;
    context.fileID = inspection.fileID;
    context.filePath = inspection.filePath;
    context.selection.text = inspection.visibleText;
    return context;
}

LocalTargetedEdits::InspectQuickEdit quickEdit()
{
    return [](QString modelName, bool capableTier, QString prompt, ChatInspection inspection,
              QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
              std::optional<ResolvedEditIntent> editIntent, ChatStreamingState *streaming,
              CancelToken cancel) {
        return InspectQuickEdit::runInspectQuickEdit(std::move(modelName), capableTier, std::move(prompt),
                                                     activeInspection(inspection), std::move(projectFiles),
                                                     std::move(fileContents), std::move(editIntent), streaming,
                                                     std::move(cancel));
    };
}

void install(ChatSendExtensions &extensions)
{
    extensions.applyDirectTextReplacement = [](const QString &prompt, const QList<TarnProjectFile> &files,
                                               const ProjectFileContents &contents,
                                               const std::optional<ChatInspection> &inspection) {
        std::optional<ActiveInspectionContext> context;
        if (inspection)
            context = activeInspection(*inspection);
        return DirectTextReplacement::applyDirectTextReplacement(prompt, files, contents, context);
    };
    extensions.describeSelectedElement = [](const ChatInspection &inspection) {
        return EditIntent::describeSelectedElement(activeInspection(inspection));
    };
    extensions.resolveEditIntent = [](QString request, QString description, QString visibleText) {
        return EditIntent::resolveEditIntent(std::move(request), std::move(description), std::move(visibleText));
    };
    extensions.applyIntentTextSwap = [](const QString &oldText, const QString &newText, const ChatInspection &inspection,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) {
        return EditIntent::applyIntentTextSwap(oldText, newText, activeInspection(inspection), files, contents, request);
    };
    LocalTargetedEdits::Dependencies dependencies;
    dependencies.runInspectQuickEdit = quickEdit();
    extensions.runLocalTargetedEdits = LocalTargetedEdits::makeLocalTargetedEditsExtension(dependencies);
}

} // namespace QuickEditExtensions
