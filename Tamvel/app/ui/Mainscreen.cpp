/*
 * Assembles the main screen from its panes and passes commands and state between them. Toolbar
 * clicks and named notifications lead to the same action objects; their signals come back here and
 * refresh the toolbar and the preview's modes. An element picked in the preview is resolved to a
 * place in a file, which is then selected and revealed in the editor, and the picks are shared
 * with the chat. Construction order matters, since later parts take references to earlier ones.
 */
#include "app/ui/Mainscreen.h"

#include "app/AppCommands.h"
#include "app/ui/AppServices.h"
#include "app/ui/BottomToolbar.h"
#include "app/ui/ChatPaneBinder.h"
#include "app/ui/ChatPaneHost.h"
#include "app/ui/EditorPaneBinder.h"
#include "app/ui/EditorPreviewColumn.h"
#include "app/MainscreenLayout.h"
#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "app/ui/MainscreenQuestions.h"
#include "app/ui/ProjectSheets.h"
#include "app/ui/PreviewPaneBinder.h"
#include "app/ui/ProjectAlerts.h"
#include "app/ui/TamvelResizeHandle.h"
#include "app/ui/ToolbarBinder.h"
#include "app/ui/TreePaneBinder.h"
#include "app/ui/WelcomeBinder.h"
#include "account/TamvelAccountStore.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "chat/ChatPanelController.h"
#include "editor/CodeEditorCoordinator.h"
#include "editor/ui/CodeEditorView.h"
#include "models/ModelDiscoveryController.h"
#include "filetree/ui/DirectoryMoveSheet.h"
#include "platform/ui/LayoutUtil.h"
#include "platform/ui/Theme.h"
#include "platform/AppLog.h"
#include "platform/DesktopServices.h"
#include "preview/ui/CanvasLivePreview.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "properties/PropertiesController.h"
#include "publish/ProjectZipExporter.h"
#include "publish/ui/RenderPreviewExporter.h"
#include "workspace/ElementLocator.h"
#include "workspace/ToolbarActions.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

using BottomToolbarModel::Command;


Mainscreen::Mainscreen(ProjectWorkspace &workspace, const AppServices &services, const ChatSendParts &chatSend,
                       QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(services)
    , m_picks(workspace)
{
    // These helpers come before the panes because the binders below take references to them. Each
    // has this screen as its QObject parent, which deletes it.
    m_leaving = new ProjectLeaving(workspace, workspace.panels(), this);
    m_newFile = new NewFilePanel(workspace, this);
    auto *questions = new MainscreenQuestions(this);
    m_changeSets = new WorkspaceChangeSets(&workspace, services.referenceDate, this);
    // Undo and redo of applied change sets are the Edit menu's, at Ctrl+Z and Ctrl+Shift+Z.
    // A step that would write over text typed since is asked about first:
    // the typing lives nowhere else until it is saved.
    m_changeSets->setOverwriteQuestion(questions);
    m_actions = new ToolbarActions(&workspace, *this, services.clock, this);
    m_properties = new PropertiesController(&workspace, m_changeSets, services.clock, questions, this);
    // Fires when a mode goes off as well as on, so Properties is turned off only if one of the two
    // modes is now on. togglePropertiesInspector relies on this when it ends both modes before
    // enabling the panel.
    connect(m_actions, &ToolbarActions::modesChanged, this, [this] {
        // Inspect, Visual Edit and Properties are never on together.
        if (m_actions->isInspecting() || m_actions->isVisualEditing())
            m_properties->setPropertiesInspectorEnabled(false);
        updateToolbar();
        syncPreview();
    });
    connect(m_properties, &PropertiesController::enabledChanged, this, &Mainscreen::updateToolbar);
    connect(m_actions, &ToolbarActions::cleanupFlashChanged, this, &Mainscreen::updateToolbar);
    connect(m_actions, &ToolbarActions::exportStateChanged, this, &Mainscreen::updateToolbar);
    new ProjectAlertsBinder(workspace, *m_changeSets, *m_actions, this, this);

    // The main window takes its own minimum from its content's size hint, so this also limits how
    // small the window can get.
    setMinimumSize(1100, 700);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tree = new TreePaneBinder(workspace, *m_leaving, this);
    m_treePane = m_tree->view();
    m_treeHandle = new TamvelResizeHandle(TamvelResizeHandle::Axis::vertical);
    // MainscreenLayout turns the drag into a width, applied here at once; updatePanes later asks
    // it for the width again, so the two must agree on the stored value.
    connect(m_treeHandle, &TamvelResizeHandle::dragged, this, [this](QSizeF change) {
        m_treePane->setFixedWidth(int(MainscreenLayout::resizeTreePane(change.width())));
    });
    m_previewPane = new PreviewPaneBinder(workspace, *m_properties, services.clock, this);
    connect(m_previewPane, &PreviewPaneBinder::stateChanged, this, &Mainscreen::updateToolbar);
    // What Inspect picks is this screen's: the chat and the properties panel ask it.
    connect(m_previewPane->view(), &CanvasLivePreview::inspectSelected, this, &Mainscreen::handleInspectSelection);
    connect(m_previewPane, &PreviewPaneBinder::referenceIssueTapped, this, &Mainscreen::revealReferenceIssueSource);
    m_preview = m_previewPane->view();
    m_editor = new EditorPaneBinder(workspace, *m_changeSets, this);
    new ProjectSheetsBinder(*m_leaving, *m_newFile, *m_editor, this, this);
    connect(m_editor, &EditorPaneBinder::commandRun, this, &Mainscreen::runEditorCommand);
    // The column's constructor makes itself the parent of both views, so from here on it owns them
    // as widgets.
    m_column = new EditorPreviewColumn(m_preview, m_editor->view());
    m_chatHandle = new TamvelResizeHandle(TamvelResizeHandle::Axis::vertical);
    // m_chatPane is assigned further down; the handler reads it when a drag happens, not when it
    // is connected.
    connect(m_chatHandle, &TamvelResizeHandle::dragged, this, [this](QSizeF change) {
        m_chatPane->setFixedWidth(int(MainscreenLayout::resizeChatPane(change.width())));
    });
    // Made before the chat binder, which takes a reference to it.
    m_chatHost = std::make_unique<ChatPaneHost>(workspace, *m_leaving, *m_actions, m_picks, *m_previewPane,
                                                services.account);
    auto *chat = new ChatPaneBinder(*m_changeSets, services, *m_chatHost, chatSend, *m_previewPane, this);
    connect(chat, &ChatPaneBinder::snakeGameRequested, this, [this] { emit windowRequested(WindowIds::snakeGame); });
    m_chat = &chat->controller();
    m_chatPane = chat->view();
    row->addWidget(m_treePane);
    row->addWidget(m_treeHandle);
    // The stretch of 1 gives the column whatever width the fixed-width tree and chat panes leave.
    row->addWidget(m_column, 1);
    row->addWidget(m_chatHandle);
    row->addWidget(m_chatPane);
    root->addLayout(row, 1);

    m_toolbarPane = new ToolbarBinder(workspace, *m_actions, *m_properties, *m_previewPane, this);
    m_toolbar = m_toolbarPane->view();
    connect(m_toolbar, &BottomToolbar::commandIssued, this, &Mainscreen::handleToolbarCommand);
    // The new mode is stored before the refreshes, which read m_deviceMode. Choosing the current
    // mode again leaves the breakpoint scope alone but still refreshes the toolbar and preview.
    connect(m_toolbar, &BottomToolbar::deviceModeChosen, this, [this](PreviewDeviceMode mode) {
        const PreviewDeviceMode previous = m_deviceMode;
        m_deviceMode = mode;
        if (previous != mode)
            handleBreakpointScopeChange(previous, mode);
        updateToolbar();
        syncPreview();
    });
    root->addWidget(m_toolbar);

    for (auto signal : {&ProjectWorkspace::selectedFileChanged, &ProjectWorkspace::projectRootURLChanged,
                        &ProjectWorkspace::autosaveEnabledChanged, &ProjectWorkspace::isShowingSavedFlashChanged,
                        &ProjectWorkspace::readOnlyChanged})
        connect(&workspace, signal, this, &Mainscreen::updateToolbar);
    for (auto signal : {&ProjectWorkspace::projectFilesChanged, &ProjectWorkspace::fileContentsChanged})
        connect(&workspace, signal, this, &Mainscreen::updateToolbar);

    connect(&workspace, &ProjectWorkspace::previewNavigationResetRequested, this, [this] {
        if (m_previewPane)
            m_previewPane->navigate(PreviewNavigationCommand::Kind::reset);
    });
    // Starting an untitled project and opening one both replace the files, so either signal drops
    // what was tied to the old page.
    connect(&workspace, &ProjectWorkspace::untitledProjectStarted, this, &Mainscreen::leaveProjectElements);
    connect(&workspace, &ProjectWorkspace::projectOpened, this, &Mainscreen::leaveProjectElements);

    // The first pass over panes, preview and toolbar can run before m_welcome exists: updatePanes
    // asks m_leaving whether the welcome card shows, not the binder.
    observeCommands();
    updatePanes();
    syncPreview();
    updateToolbar();
    // Takes the toolbar as an argument, so it has to come after the toolbar is made.
    m_welcome = new WelcomeBinder(*m_leaving, workspace, services.account, this, m_toolbar, this);
    connect(m_welcome, &WelcomeBinder::changed, this, &Mainscreen::updatePanes);
    connect(m_welcome, &WelcomeBinder::windowRequested, this, &Mainscreen::windowRequested);
}

// Subscribes to the commands that arrive by name through the default notification center. This
// screen is passed along as the observer with each handler.
void Mainscreen::observeCommands()
{
    using namespace AppNotifications;
    auto &center = NotificationCenter::defaultCenter();
    const auto on = [this, &center](const QString &name, std::function<void(const QVariant &)> handler) {
        center.observe(name, this, std::move(handler));
    };
    // Save, Save As, New and Open go through afterEditorCaughtUp, because the workspace's text can
    // lag behind the last keys typed in the editor page. Called directly, they could act on text
    // without those keys.
    on(tamvelSaveProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_workspace.saveProject(); }); });
    on(tamvelSaveProjectAs, [this](const QVariant &) { afterEditorCaughtUp([this] { m_workspace.saveProjectAs(); }); });
    on(tamvelRequestClose, [this](const QVariant &) { requestClose(); });
    on(tamvelNewProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_leaving->requestNewProject(); }); });
    on(tamvelOpenProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_leaving->requestOpenProject(); }); });
    on(tamvelTriggerNewFile, [this](const QVariant &) { m_newFile->presentNewFileSheet(); });
    on(tamvelToggleInspect, [this](const QVariant &) { m_actions->toggleInspectMode(); });
    on(tamvelToggleVisualEdit, [this](const QVariant &) { m_actions->toggleVisualEditMode(); });
    on(tamvelToggleProperties, [this](const QVariant &) { togglePropertiesInspector(); });
    on(tamvelTriggerCleanup, [this](const QVariant &) { m_actions->cleanUpSelectedFile(); });
    on(tamvelExportZIP, [this](const QVariant &) { m_actions->runZipExport(); });
    on(tamvelOpenProjectAtURL, [this](const QVariant &object) { m_leaving->openProjectAtURL(object); });
}

// This body runs before QWidget's destructor deletes the child objects, so the preview binder can
// still be called here.
Mainscreen::~Mainscreen()
{
    // The controller goes before the pane's web view, which must not call it then.
    if (m_previewPane)
        m_previewPane->releaseProperties();
}

bool Mainscreen::isInspecting() const
{
    return m_actions->isInspecting();
}

bool Mainscreen::isVisualEditing() const
{
    return m_actions->isVisualEditing();
}

// Flips the pane's flag rather than setting it: a caller that wants a pane shown must check the
// flag first, as revealReferenceIssueSource does. Other commands return before any layout work.
void Mainscreen::setPaneShown(Command toggle)
{
    switch (toggle) {
    case Command::toggleTree: m_showProjectTree = !m_showProjectTree; break;
    case Command::togglePreview: m_showPreviewCanvas = !m_showPreviewCanvas; break;
    case Command::toggleEditor: m_showCodeEditor = !m_showCodeEditor; break;
    case Command::toggleChat: m_showAIChat = !m_showAIChat; break;
    default: return;
    }
    updatePanes();
    updateToolbar();
}

void Mainscreen::handleToolbarCommand(Command command)
{
    switch (command) {
    case Command::newFile: m_newFile->presentNewFileSheet(); break;
    case Command::inspect: m_actions->toggleInspectMode(); break;
    case Command::visualEdit: m_actions->toggleVisualEditMode(); break;
    case Command::properties: togglePropertiesInspector(); break;
    case Command::cleanup: m_actions->cleanUpSelectedFile(); break;
    case Command::toggleTree:
    case Command::togglePreview:
    case Command::toggleEditor:
    case Command::toggleChat: setPaneShown(command); break;
    case Command::home:
    case Command::back:
    case Command::forward:
        // Forward is what remains after the tests for home and back, so another command added to
        // these cases would also navigate forward unless it gets its own test.
        if (m_previewPane)
            m_previewPane->navigate(command == Command::home   ? PreviewNavigationCommand::Kind::home
                                    : command == Command::back ? PreviewNavigationCommand::Kind::back
                                                               : PreviewNavigationCommand::Kind::forward);
        break;
    case Command::models: emit windowRequested(WindowIds::modelManagement); break;
    // No refresh is needed here, as autosaveEnabledChanged is connected to updateToolbar.
    case Command::autosave: m_workspace.setAutosaveEnabled(!m_workspace.autosaveEnabled()); break;
    case Command::stopSaving: m_workspace.cancelSave(); break;
    case Command::stopRenderPreview: m_actions->stopRenderPreviewExport(); break;
    case Command::renderPreview: m_actions->startRenderPreviewExport(); break;
    default: break;
    }
}

// Applies the pane flags and the stored widths to the widgets. It sets everything from current
// state, so it can be called again after any change; a handle shows and hides together with the
// pane it resizes.
void Mainscreen::updatePanes()
{
    m_treePane->setVisible(m_showProjectTree);
    m_treeHandle->setVisible(m_showProjectTree);
    m_treePane->setFixedWidth(int(MainscreenLayout::treeWidth()));
    // The column hides only when both of its panes are off. With one on, that pane fills the
    // column's height.
    m_column->setVisible(m_showPreviewCanvas || m_showCodeEditor);
    // The web views paint above sibling widgets, the welcome card included.
    m_column->setCovered(m_leaving->showWelcomeOverlay());
    m_column->setPanesShown(m_showPreviewCanvas, m_showCodeEditor);
    m_chatHandle->setVisible(m_showAIChat);
    m_chatPane->setVisible(m_showAIChat);
    m_chatPane->setFixedWidth(int(MainscreenLayout::chatWidth()));
}

void Mainscreen::updateToolbar()
{
    // The flags go by position: tree, preview, editor, chat. Swapping two would still compile and
    // show the wrong state on the toolbar.
    m_toolbarPane->update({m_showProjectTree, m_showPreviewCanvas, m_showCodeEditor, m_showAIChat}, m_deviceMode);
    // Follows the selection and the preview's page, as the toolbar does.
    updateEditorNote();
}

// Null until the constructor reaches the welcome binder near its end.
WelcomeOverlayView *Mainscreen::welcomeOverlay() const
{
    return m_welcome ? m_welcome->overlay() : nullptr;
}

bool Mainscreen::focusNextPrevChild(bool next)
{
    // Tab goes through the panes as they read, whenever their views were made:
    // the files, the preview above the editor, the chat, the toolbar.
    return LayoutUtil::moveFocusAlong(LayoutUtil::tabStops({m_treePane, m_column, m_chatPane, m_toolbar}), next)
        || QWidget::focusNextPrevChild(next);
}

// Empty when no page file is known. handleInspectSelection then falls back to the selected file.
std::optional<QUuid> Mainscreen::shownPageFileID() const
{
    return m_previewPane ? m_previewPane->shownPageFileID() : std::nullopt;
}

CodeEditor Mainscreen::codeEditorState() const
{
    return m_editor->state();
}

CodeEditorHost &Mainscreen::codeEditorHost()
{
    return m_editor->host();
}

// Sends both modes and the device together, so the preview gets one consistent set. Called after a
// change of mode or device, not for pane toggles.
void Mainscreen::syncPreview()
{
    if (m_previewPane)
        m_previewPane->setModes(m_actions->isInspecting(), m_actions->isVisualEditing(), m_deviceMode);
}

// Ends the modes and clears picks, chat edits and the properties selection when the project
// changes. The modes are toggled only if they are on, because toggling flips them: an
// unconditional call would switch on a mode that was off.
void Mainscreen::leaveProjectElements()
{
    // Picked elements belong to the page of the project they were picked in:
    // carried over, they would describe an element the new project lacks to
    // every request, and property edits would have nowhere to go.
    if (m_actions->isInspecting())
        m_actions->toggleInspectMode();
    m_picks.clear();
    if (m_actions->isVisualEditing())
        m_actions->toggleVisualEditMode();
    // m_chat is set partway through the constructor, so it is checked before use.
    if (m_chat)
        m_chat->setVisualEdits({});
    // Values not yet written were meant for the old project's files.
    m_properties->clearPropertiesSelection();
    m_properties->setPropertiesInspectorEnabled(false);
}

// Turns an element reported by the page into a selected file and a place in the editor. The file
// of the shown page is tried as the preferred one, then the selected file; if the pick can't be
// resolved, selection and editor stay as they are.
void Mainscreen::handleInspectSelection(const ReportedElement &selection)
{
    const auto &selected = m_workspace.selectedFile();
    std::optional<QUuid> preferred = shownPageFileID();
    if (!preferred && selected)
        preferred = selected->id;
    // The element itself, or nothing: a guess would send the request to another element.
    const std::optional<PickedElement> found = m_picks.pick(selection, preferred);
    if (!found)
        return;
    const PickedElement &context = *found;
    // The file is selected before the reveal below, since the matched text is to be found in the
    // file the editor then shows. The pick may lie in a file other than the preferred one.
    if (const auto file = m_workspace.fileWithID(context.fileID))
        m_workspace.selectInspectedFile(*file);
    // With the editor hidden, the pick and the file selection still stand; only the reveal is
    // skipped.
    if (!m_showCodeEditor)
        return;
    m_editor->reveal(context.place.matchText, int(context.place.occurrenceIndex));
}

void Mainscreen::revealReferenceIssueSource(const QString &original)
{
    // The editor is opened only if the workspace reports success and the pane is hidden. Without
    // the second test, the toggle would close an editor already on screen.
    if (m_workspace.revealReferenceIssueSource(original) && !m_showCodeEditor)
        setPaneShown(Command::toggleEditor);
    m_editor->reveal(original, 0);
}


// MARK: properties inspector

void Mainscreen::togglePropertiesInspector()
{
    // A shown page is needed to turn the panel on, not to turn it off: with the preview hidden, an
    // open panel can still be closed, while a closed one stays closed.
    const bool pageShown = BottomToolbarModel::isPreviewPageShown(m_showPreviewCanvas, shownPageFileID());
    if (!pageShown && !m_properties->isEnabled())
        return;
    // Worked out once, before the mode toggles below, whose modesChanged handler can itself change
    // whether the panel is enabled. The inspected element is also taken now, as a shared pointer,
    // so it outlives the clearing of the picks.
    const bool on = !m_properties->isEnabled();
    // The element being inspected is the one the panel opens with.
    const std::shared_ptr<const PickedElement> inspected =
        on && m_actions->isInspecting() ? m_picks.active() : nullptr;
    if (on) {
        // Turning the other two modes off clears the inspected element and the markers.
        if (m_actions->isInspecting())
            m_actions->toggleInspectMode();
        if (m_actions->isVisualEditing())
            m_actions->toggleVisualEditMode();
    }
    // Comes after the modes are off: a modesChanged that arrives while either is still on would
    // disable the panel again.
    m_properties->setPropertiesInspectorEnabled(on);
    // Once Inspect has let the element go in the page (its call goes on the
    // next turn), so the panel reads the element as the page wrote it.
    if (inspected)
        QTimer::singleShot(0, this, [this, inspected] {
            // The panel may have been closed before this turn of the event loop, so it is checked
            // again. With this screen as the timer's context, Qt drops the call if the screen is
            // gone.
            if (m_properties->isEnabled())
                m_properties->selectPickedElement(inspected->reported);
        });
}

// Makes style edits follow the previewed device: tablet and mobile each map to their own scope,
// and any other mode to the scope for all. The previous mode is not used.
void Mainscreen::handleBreakpointScopeChange(PreviewDeviceMode, PreviewDeviceMode mode)
{
    const PropertyBreakpointScope scope = mode == PreviewDeviceMode::tablet   ? PropertyBreakpointScope::tablet
                                          : mode == PreviewDeviceMode::mobile ? PropertyBreakpointScope::mobile
                                                                              : PropertyBreakpointScope::all;
    m_properties->styleEdits().setBreakpointScope(scope);
}
