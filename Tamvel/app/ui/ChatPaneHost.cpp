/*
 * Answers the chat's questions by asking the workspace, the inspection picks, the preview and the
 * account at each call, and passes its requests on to them. It stores no answers, only references,
 * so all of these must outlive it.
 */
#include "app/ui/ChatPaneHost.h"

#include <QPointer>

#include "account/TamvelAccountStore.h"
#include "app/InspectionPicks.h"
#include "app/ProjectLeaving.h"
#include "app/ui/PreviewPaneBinder.h"
#include "workspace/ElementLocator.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ToolbarActions.h"

ChatPaneHost::ChatPaneHost(ProjectWorkspace &workspace, ProjectLeaving &leaving, ToolbarActions &actions,
                           InspectionPicks &picks, const PreviewPaneBinder &preview, TamvelAccountStore &account)
    : m_workspace(workspace)
    , m_leaving(leaving)
    , m_actions(actions)
    , m_picks(picks)
    , m_preview(preview)
    , m_account(account)
{
}

void ChatPaneHost::createNewProjectFolder()
{
    m_workspace.createChatProjectFolder();
}

namespace {

// The folder chosen is the project the welcome card made way for.
QCoro::Task<> chooseFolderForTheChat(QPointer<ProjectWorkspace> workspace, QPointer<ProjectLeaving> leaving)
{
    // The workspace is used only before the wait. The welcome overlay's owner may be gone by the
    // time the user answers, so it is held by a QPointer and checked afterwards.
    auto choosing = workspace->chooseProjectFolder(ProjectFolderPurpose::buildSite);
    const bool chosen = co_await std::move(choosing);
    if (chosen && leaving)
        leaving->dismissWelcomeOverlay();
}

} // namespace

void ChatPaneHost::chooseExistingProjectFolder()
{
    // Nobody awaits the task: a QCoro task starts at once and runs on after its handle is dropped.
    chooseFolderForTheChat(&m_workspace, &m_leaving);
}

std::optional<PickedElement> ChatPaneHost::activeInspection()
{
    // A pick counts as active only while Inspect is on; recentInspection asks without that
    // condition.
    return m_actions.isInspecting() ? m_picks.followedActive() : std::nullopt;
}

bool ChatPaneHost::isInspectedElementUnfound()
{
    return m_actions.isInspecting() && m_picks.isActiveUnfound();
}

std::optional<PickedElement> ChatPaneHost::recentInspection()
{
    return m_picks.followedRecent();
}

std::optional<QString> ChatPaneHost::currentPageFilePath()
{
    // The page the preview shows, else the selected file.
    std::optional<QUuid> id = m_preview.shownPageFileID();
    // Used only when the preview shows no page of the project.
    if (!id && m_workspace.selectedFile())
        id = m_workspace.selectedFile()->id;
    if (!id)
        return std::nullopt;
    // The id may belong to no file in the workspace; then there is no path to give.
    if (const auto file = m_workspace.fileWithID(*id))
        return file->path;
    return std::nullopt;
}

std::optional<PickedElement> ChatPaneHost::resolveVisualEdit(const ChatVisualEdit &edit,
                                                             const QList<TarnProjectFile> &files,
                                                             const ProjectFileContents &texts)
{
    // Markers sit on the page shown: an element repeated on other pages is
    // the one on that page. Only the element itself: never a guess.
    return ElementLocator::resolve(edit.selection, files, texts, edit.pageFileID);
}

void ChatPaneHost::endVisualEditing()
{
    // The action is a toggle, so without this check ending a mode that is off would switch it on.
    if (m_actions.isVisualEditing())
        m_actions.toggleVisualEditMode();
}

double ChatPaneHost::creditsUsedFraction()
{
    return m_account.tamvelCreditsUsedFraction();
}

bool ChatPaneHost::isCreditUsageHigh()
{
    return m_account.isCreditUsageHigh();
}
