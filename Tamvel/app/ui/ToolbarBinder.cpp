/*
 * Collects what the bottom toolbar shows from the workspace, the toolbar actions, the properties
 * and the preview, and pushes it into the view. A full update() is started by the caller, who
 * brings the shown panes and the device mode; the workspace's countdown and save progress signals
 * refresh the autosave part by themselves. Both paths build that part with the same helper, so
 * they cannot disagree about it.
 */
#include "app/ui/ToolbarBinder.h"

#include "app/ui/BottomToolbar.h"
#include "app/ui/PreviewPaneBinder.h"
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ToolbarActions.h"

namespace {
// Read afresh from the workspace at each call and stored nowhere here, so there is no copy to keep
// in step.
BottomToolbar::AutosaveState autosaveState(const ProjectWorkspace &workspace)
{
    BottomToolbar::AutosaveState autosave;
    autosave.isOn = workspace.autosaveEnabled();
    autosave.secondsRemaining = workspace.secondsUntilNextAutosave();
    autosave.isShowingSavedFlash = workspace.isShowingSavedFlash();
    autosave.isShowingUnsavedEditsFlash = workspace.isShowingUnsavedEditsFlash();
    autosave.hasProject = !workspace.projectRootPath().isEmpty();
    autosave.isReadOnly = workspace.isReadOnly();
    // Asked for only when the project is read-only; otherwise the reason keeps its default.
    if (autosave.isReadOnly)
        autosave.readOnlyReason = workspace.readOnlyProjectReason();
    autosave.saveProgress = workspace.saveProgress();
    return autosave;
}
} // namespace

ToolbarBinder::ToolbarBinder(ProjectWorkspace &workspace, ToolbarActions &actions, PropertiesController &properties,
                             const PreviewPaneBinder &preview, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_actions(actions)
    , m_properties(properties)
    , m_preview(preview)
    , m_view(new BottomToolbar)
{
    // The countdown's tick: only the autosave control follows it.
    connect(&workspace, &ProjectWorkspace::secondsUntilNextAutosaveChanged, this, &ToolbarBinder::updateAutosave);
    // Save progress travels inside the autosave state, so it shares the countdown's slot. The
    // flashes and the read-only flag have no connection here: a change in them shows at the next
    // of these signals or the next update().
    connect(&workspace, &ProjectWorkspace::saveProgressChanged, this, &ToolbarBinder::updateAutosave);
}

void ToolbarBinder::update(const PanesShown &panes, PreviewDeviceMode deviceMode)
{
    BottomToolbarModel::State state;
    state.projectHasAnyContent = BottomToolbarModel::projectHasAnyContent(m_workspace.projectFiles(),
                                                                          m_workspace.fileContents());
    state.isPreviewPageShown = BottomToolbarModel::isPreviewPageShown(panes.preview, m_preview.shownPageFileID());
    state.canPreviewGoBack = m_preview.canGoBack();
    state.canPreviewGoForward = m_preview.canGoForward();
    state.canCleanUpSelectedFile = BottomToolbarModel::canCleanUpSelectedFile(m_workspace.selectedFile());
    state.isInspecting = m_actions.isInspecting();
    state.isVisualEditing = m_actions.isVisualEditing();
    state.isPropertiesEnabled = m_properties.isEnabled();
    state.cleanupFlash = m_actions.cleanupFlash();
    state.isExportingRenderPreview = m_actions.isExportingRenderPreview();
    state.renderPreviewStatus = m_actions.renderPreviewStatus();
    state.showProjectTree = panes.tree;
    state.showPreviewCanvas = panes.preview;
    state.showCodeEditor = panes.editor;
    state.showAIChat = panes.chat;
    // The autosave part goes along in this call, so no updateAutosave() is needed after it.
    m_view->setState(state, deviceMode, autosaveState(m_workspace));
}

void ToolbarBinder::updateAutosave()
{
    // Leaves out the look through project files and contents that update() makes, which would
    // otherwise be repeated at each countdown tick.
    m_view->setAutosave(autosaveState(m_workspace));
}
