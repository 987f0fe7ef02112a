#include "app/ui/Mainscreen.h"

#include "app/AppCommands.h"
#include "app/ui/AppServices.h"
#include "app/ui/BottomToolbar.h"
#include "app/ui/ChatPaneBinder.h"
#include "app/ui/EditorPaneBinder.h"
#include "app/ui/EditorPreviewColumn.h"
#include "app/MainscreenLayout.h"
#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "app/ui/MainscreenQuestions.h"
#include "app/ui/MainscreenSheets.h"
#include "app/ui/PreviewPaneBinder.h"
#include "app/ui/TamvelResizeHandle.h"
#include "app/ui/ToolbarBinder.h"
#include "app/ui/TreePaneBinder.h"
#include "app/ui/WelcomeOverlay.h"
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


namespace {
std::optional<PickedElement> chatInspection(const std::shared_ptr<const PickedElement> &element)
{
    return element ? std::optional(*element) : std::nullopt;
}
} // namespace

// What the panes above the chat tell it.
class Mainscreen::ChatHost : public ChatPanelHost
{
public:
    explicit ChatHost(Mainscreen &screen)
        : m_screen(screen)
    {
    }

    void createNewProjectFolder() override { m_screen.m_workspace.createChatProjectFolder(); }
    void chooseExistingProjectFolder() override
    {
        // The folder chosen is the project the welcome card made way for.
        if (m_screen.m_workspace.chooseProjectFolder(ProjectFolderPurpose::buildSite))
            m_screen.m_leaving->dismissWelcome();
    }
    std::optional<PickedElement> activeInspection() override
    {
        return m_screen.m_actions->isInspecting() ? chatInspection(m_screen.followedInspection(m_screen.m_activeInspection))
                                                  : std::nullopt;
    }
    bool isInspectedElementUnfound() override
    {
        if (!m_screen.m_actions->isInspecting())
            return false;
        // A pick whose page changed since is found again or let go.
        if (m_screen.m_activeInspection && !m_screen.followedInspection(m_screen.m_activeInspection))
            m_screen.m_inspectedElementUnfound = true;
        return m_screen.m_inspectedElementUnfound;
    }
    std::optional<PickedElement> recentInspection() override
    {
        return chatInspection(m_screen.followedInspection(m_screen.m_recentInspection));
    }
    std::optional<QString> currentPageFilePath() override { return m_screen.currentPreviewPagePath(); }
    std::optional<PickedElement> resolveVisualEdit(const ChatVisualEdit &edit, const QList<TarnProjectFile> &files,
                                                   const ProjectFileContents &texts) override
    {
        // Markers sit on the page shown: an element repeated on other pages is
        // the one on that page. Only the element itself: never a guess.
        return ElementLocator::resolve(edit.selection, files, texts, edit.pageFileID);
    }
    void endVisualEditing() override
    {
        if (m_screen.m_actions->isVisualEditing())
            m_screen.m_actions->toggleVisualEditMode();
    }
    double creditsUsedFraction() override { return m_screen.m_services.account.tamvelCreditsUsedFraction(); }
    bool isCreditUsageHigh() override { return m_screen.m_services.account.isCreditUsageHigh(); }

private:
    Mainscreen &m_screen;
};

Mainscreen::Mainscreen(ProjectWorkspace &workspace, const AppServices &services, const ChatSendParts &chatSend,
                       QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(services)
{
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
    connect(m_actions, &ToolbarActions::modesChanged, this, [this] {
        // Inspect, Visual Edit and Properties are never on together.
        if (m_actions->isInspecting() || m_actions->isVisualEditing())
            m_properties->setPropertiesInspectorEnabled(false);
        updateToolbar();
        syncPreview();
    });
    connect(m_properties, &PropertiesController::enabledChanged, this, &Mainscreen::updateToolbar);
    connect(m_actions, &ToolbarActions::cleanupFlashChanged, this, &Mainscreen::updateToolbar);
    connect(m_actions, &ToolbarActions::exportStateChanged, this, [this] {
        updateToolbar();
        if (!m_actions->renderPreviewErrorMessage().isEmpty()) {
            QMessageBox *box = showAlert(QStringLiteral("Export Failed"), m_actions->renderPreviewErrorMessage());
            connect(box, &QMessageBox::finished, m_actions, &ToolbarActions::dismissExportFailure);
        }
        const QString leftOut = QStringLiteral("renderPreviewNotice");
        if (!m_actions->renderPreviewNotice().isEmpty() && !window()->findChild<QMessageBox *>(leftOut)) {
            QMessageBox *box = showAlert(QStringLiteral("Render Preview"), m_actions->renderPreviewNotice());
            box->setObjectName(leftOut);
            connect(box, &QMessageBox::finished, m_actions, &ToolbarActions::dismissRenderPreviewNotice);
        }
    });
    connect(m_changeSets, &WorkspaceChangeSets::changeSetFailed, this,
            [this](const QString &message) { showAlert(QStringLiteral("Tamvel"), message); });
    connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight, this,
            [this](const QString &message, const QStringList &keptFolders) {
                QMessageBox *box = showAlert(QStringLiteral("Tamvel"), message);
                box->setObjectName(QStringLiteral("interruptedChangeAlert"));
                // The old texts wait in the app's hidden folder, which the tree never shows.
                if (!keptFolders.isEmpty()) {
                    QPushButton *show = box->addButton(QStringLiteral("Show Kept Files"), QMessageBox::ActionRole);
                    show->setObjectName(QStringLiteral("showKeptFilesButton"));
                    box->setDefaultButton(QMessageBox::Ok);
                    connect(show, &QPushButton::clicked, this, [folder = keptFolders.front()] {
                        DesktopServices::openUrl(QUrl::fromLocalFile(folder));
                    });
                }
            });
    connect(&workspace, &ProjectWorkspace::saveFailed, this, [this](const QList<SaveFailure> &failures) {
        showAlert(saveFailureTitle(), saveFailureMessage(failures))
            ->setObjectName(QStringLiteral("saveFailedAlert"));
    });
    connect(&workspace, &ProjectWorkspace::saveStopped, this, [this](int saved, const QStringList &unsaved) {
        showAlert(saveStoppedTitle(), saveStoppedMessage(saved, unsaved))
            ->setObjectName(QStringLiteral("saveStoppedAlert"));
    });

    setMinimumSize(1100, 700);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tree = new TreePaneBinder(workspace, this);
    m_treePane = m_tree->view();
    m_treeHandle = new TamvelResizeHandle(TamvelResizeHandle::Axis::vertical);
    connect(m_treeHandle, &TamvelResizeHandle::dragged, this, [this](QSizeF change) {
        m_treePane->setFixedWidth(int(MainscreenLayout::resizeTreePane(change.width())));
    });
    m_previewPane = new PreviewPaneBinder(workspace, *m_properties, services.clock, this);
    connect(m_previewPane, &PreviewPaneBinder::stateChanged, this, &Mainscreen::updateToolbar);
    connect(m_previewPane, &PreviewPaneBinder::inspectSelected, this, &Mainscreen::handleInspectSelection);
    connect(m_previewPane, &PreviewPaneBinder::visualEditSaved, this,
            [this](const QUuid &id, const QString &instruction, const ReportedElement &selection) {
                if (m_chat)
                    m_chat->saveVisualEdit(id, instruction, selection, m_previewPane->shownPageFileID());
            });
    connect(m_previewPane, &PreviewPaneBinder::visualEditDeleted, this, [this](const QUuid &id) {
        if (m_chat)
            m_chat->removeVisualEdit(id);
    });
    connect(m_previewPane, &PreviewPaneBinder::referenceIssueTapped, this, &Mainscreen::revealReferenceIssueSource);
    m_preview = m_previewPane->view();
    m_editor = new EditorPaneBinder(workspace, *m_changeSets, this);
    connect(m_editor, &EditorPaneBinder::commandRun, this, &Mainscreen::runEditorCommand);
    m_column = new EditorPreviewColumn(m_preview, m_editor->view());
    m_chatHandle = new TamvelResizeHandle(TamvelResizeHandle::Axis::vertical);
    connect(m_chatHandle, &TamvelResizeHandle::dragged, this, [this](QSizeF change) {
        m_chatPane->setFixedWidth(int(MainscreenLayout::resizeChatPane(change.width())));
    });
    m_chatHost = std::make_unique<ChatHost>(*this);
    auto *chat = new ChatPaneBinder(*m_changeSets, services, *m_chatHost, chatSend, *m_previewPane, this);
    connect(chat, &ChatPaneBinder::snakeGameRequested, this, [this] { emit windowRequested(WindowIds::snakeGame); });
    m_chat = &chat->controller();
    m_chatPane = chat->view();
    row->addWidget(m_treePane);
    row->addWidget(m_treeHandle);
    row->addWidget(m_column, 1);
    row->addWidget(m_chatHandle);
    row->addWidget(m_chatPane);
    root->addLayout(row, 1);

    m_toolbarPane = new ToolbarBinder(workspace, *m_actions, *m_properties, *m_previewPane, this);
    m_toolbar = m_toolbarPane->view();
    connect(m_toolbar, &BottomToolbar::commandIssued, this, &Mainscreen::handleToolbarCommand);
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
    connect(m_leaving, &ProjectLeaving::promptsChanged, this, &Mainscreen::updateSheets);
    connect(m_newFile, &NewFilePanel::changed, this, &Mainscreen::updateSheets);
    connect(m_leaving, &ProjectLeaving::welcomeChanged, this, &Mainscreen::updateWelcomeOverlay);
    connect(&workspace, &ProjectWorkspace::projectRootURLChanged, this, &Mainscreen::updateWelcomeOverlay);

    connect(&workspace, &ProjectWorkspace::previewNavigationResetRequested, this, [this] {
        if (m_previewPane)
            m_previewPane->navigate(PreviewNavigationCommand::Kind::reset);
    });
    connect(&workspace, &ProjectWorkspace::untitledProjectStarted, this, &Mainscreen::leaveProjectElements);
    connect(&workspace, &ProjectWorkspace::projectOpened, this, &Mainscreen::leaveProjectElements);

    observeCommands();
    updatePanes();
    syncPreview();
    updateToolbar();
    updateWelcomeOverlay();
}

void Mainscreen::observeCommands()
{
    using namespace AppNotifications;
    auto &center = NotificationCenter::defaultCenter();
    const auto on = [this, &center](const QString &name, std::function<void(const QVariant &)> handler) {
        center.observe(name, this, std::move(handler));
    };
    on(tamvelSaveProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_workspace.saveProject(); }); });
    on(tamvelSaveProjectAs, [this](const QVariant &) { afterEditorCaughtUp([this] { m_workspace.saveProjectAs(); }); });
    on(tamvelRequestClose, [this](const QVariant &) { requestClose(); });
    on(tamvelNewProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_leaving->requestNewProject(); }); });
    on(tamvelOpenProject, [this](const QVariant &) { afterEditorCaughtUp([this] { m_leaving->requestOpenProject(); }); });
    on(tamvelTriggerNewFile, [this](const QVariant &) { m_newFile->present(); });
    on(tamvelToggleInspect, [this](const QVariant &) { m_actions->toggleInspectMode(); });
    on(tamvelToggleVisualEdit, [this](const QVariant &) { m_actions->toggleVisualEditMode(); });
    on(tamvelToggleProperties, [this](const QVariant &) { togglePropertiesInspector(); });
    on(tamvelTriggerCleanup, [this](const QVariant &) { m_actions->cleanUpSelectedFile(); });
    on(tamvelExportZIP, [this](const QVariant &) { m_actions->runZipExport(); });
    on(tamvelOpenProjectAtURL, [this](const QVariant &object) { m_leaving->openProjectAtURL(object); });
}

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

QMessageBox *Mainscreen::showAlert(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return box;
}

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
    case Command::newFile: m_newFile->present(); break;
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
        if (m_previewPane)
            m_previewPane->navigate(command == Command::home   ? PreviewNavigationCommand::Kind::home
                                    : command == Command::back ? PreviewNavigationCommand::Kind::back
                                                               : PreviewNavigationCommand::Kind::forward);
        break;
    case Command::models: emit windowRequested(WindowIds::modelManagement); break;
    case Command::autosave: m_workspace.setAutosaveEnabled(!m_workspace.autosaveEnabled()); break;
    case Command::stopSaving: m_workspace.cancelSave(); break;
    case Command::stopRenderPreview: m_actions->stopRenderPreviewExport(); break;
    case Command::renderPreview: m_actions->startRenderPreviewExport(); break;
    default: break;
    }
}

void Mainscreen::updatePanes()
{
    m_treePane->setVisible(m_showProjectTree);
    m_treeHandle->setVisible(m_showProjectTree);
    m_treePane->setFixedWidth(int(MainscreenLayout::treeWidth()));
    m_column->setVisible(m_showPreviewCanvas || m_showCodeEditor);
    // The web views paint above sibling widgets, the welcome card included.
    m_column->setCovered(m_leaving->showWelcome());
    m_column->setPanesShown(m_showPreviewCanvas, m_showCodeEditor);
    m_chatHandle->setVisible(m_showAIChat);
    m_chatPane->setVisible(m_showAIChat);
    m_chatPane->setFixedWidth(int(MainscreenLayout::chatWidth()));
}

void Mainscreen::updateToolbar()
{
    m_toolbarPane->update({m_showProjectTree, m_showPreviewCanvas, m_showCodeEditor, m_showAIChat}, m_deviceMode);
    // Follows the selection and the preview's page, as the toolbar does.
    updateEditorNote();
}

void Mainscreen::updateSheets()
{
    // The three unsaved-changes questions share one sheet; the flag decides
    // which. After a failed save the close question offers Save As (4).
    int kind = m_leaving->showCloseWarning() ? (m_leaving->closeWarningOffersSaveAs() ? 4 : 1)
        : m_leaving->showNewProjectWarning() ? 2
        : m_leaving->showOpenProjectWarning() ? 3
                                              : 0;
    if (kind != m_warningKind) {
        if (m_warningSheet) {
            m_warningSheet->disconnect(this);
            m_warningSheet->hide();
            m_warningSheet->deleteLater();
        }
        m_warningKind = kind;
        using Sheet = UnsavedChangesWarningSheet;
        const auto warn = [this](const QString &title, const QString &message, const QString &destructive,
                                 QCoro::Task<> (ProjectLeaving::*save)(), void (ProjectLeaving::*cancel)(),
                                 void (ProjectLeaving::*discard)()) {
            auto *sheet = new Sheet(title, message, destructive, window());
            // Keys still on their way to the editor belong in this save too.
            connect(sheet, &Sheet::saveChosen, m_leaving,
                    [this, save] { afterEditorCaughtUp([this, save] { (m_leaving->*save)(); }); });
            connect(sheet, &Sheet::cancelChosen, m_leaving, cancel);
            connect(sheet, &Sheet::destructiveChosen, m_leaving, discard);
            return sheet;
        };
        if (kind == 1)
            m_warningSheet = warn(ProjectLeaving::closeWarningTitle(), ProjectLeaving::closeWarningMessage(),
                                  QStringLiteral("Close Without Saving"), &ProjectLeaving::saveAndQuit,
                                  &ProjectLeaving::cancelCloseWarning, &ProjectLeaving::quitWithoutSaving);
        else if (kind == 2)
            m_warningSheet = warn(ProjectLeaving::newProjectWarningTitle(), ProjectLeaving::newProjectWarningMessage(),
                                  QStringLiteral("Discard Changes"), &ProjectLeaving::saveThenShowWelcome,
                                  &ProjectLeaving::cancelNewProjectWarning, &ProjectLeaving::discardThenShowWelcome);
        else if (kind == 3)
            m_warningSheet = warn(ProjectLeaving::openProjectWarningTitle(), ProjectLeaving::openProjectWarningMessage(),
                                  QStringLiteral("Discard Changes"), &ProjectLeaving::saveThenChooseFolder,
                                  &ProjectLeaving::cancelOpenProjectWarning, &ProjectLeaving::discardThenChooseFolder);
        else if (kind == 4) {
            m_warningSheet = new Sheet(saveFailureTitle(), m_leaving->closeWarningFailureMessage(),
                                       QStringLiteral("Close Without Saving"), window(),
                                       QStringLiteral("Save Project As…"));
            connect(m_warningSheet, &Sheet::saveChosen, m_leaving,
                    [this] { afterEditorCaughtUp([this] { m_leaving->saveAsAndQuit(); }); });
            connect(m_warningSheet, &Sheet::cancelChosen, m_leaving, &ProjectLeaving::cancelCloseWarning);
            connect(m_warningSheet, &Sheet::destructiveChosen, m_leaving, &ProjectLeaving::quitWithoutSaving);
        }
        if (m_warningSheet)
            m_warningSheet->show();
    }

    if (m_newFile->isShown()) {
        if (!m_newFileSheet) {
            m_newFileSheet = new NewFileSheet(window());
            connect(m_newFileSheet, &NewFileSheet::nameEdited, m_newFile, &NewFilePanel::setFileName);
            connect(m_newFileSheet, &NewFileSheet::cancelChosen, m_newFile, &NewFilePanel::cancel);
            connect(m_newFileSheet, &NewFileSheet::createChosen, m_newFile, &NewFilePanel::create);
            m_newFileSheet->show();
        }
        m_newFileSheet->setFileName(m_newFile->fileName());
        m_newFileSheet->setCollisionMessage(m_newFile->collisionMessage());
    } else if (m_newFileSheet) {
        m_newFileSheet->disconnect(this);
        m_newFileSheet->hide();
        m_newFileSheet->deleteLater();
    }
}

void Mainscreen::updateWelcomeOverlay()
{
    if (m_leaving->showWelcome()) {
        if (!m_welcomeOverlay) {
            // A fresh overlay at every showing: the recent list is read again.
            m_welcomeOverlay = new WelcomeOverlay(*this, m_services.account, this);
            // Its choices go the ways the menu's go, asking what those ask.
            ProjectLeaving *l = m_leaving;
            connect(m_welcomeOverlay, &WelcomeOverlay::openProjectRequested, l, &ProjectLeaving::openRecentProject);
            connect(m_welcomeOverlay, &WelcomeOverlay::openOtherProjectRequested, l, &ProjectLeaving::requestOpenProject);
            connect(m_welcomeOverlay, &WelcomeOverlay::newProjectRequested, l, &ProjectLeaving::startNewProject);
            connect(m_welcomeOverlay, &WelcomeOverlay::dismissRequested, l, &ProjectLeaving::dismissWelcome);
            connect(m_welcomeOverlay, &WelcomeOverlay::windowRequested, this, &Mainscreen::windowRequested);
            m_welcomeOverlay->setGeometry(welcomeOverlayRect());
            m_welcomeOverlay->show();
            m_welcomeOverlay->raise();
            m_welcomeOverlay->setFocus();
        } else {
            m_welcomeOverlay->updateDismissability();
        }
    } else if (m_welcomeOverlay) {
        m_welcomeOverlay->hide();
        m_welcomeOverlay->deleteLater();
    }
    updatePanes();
}

QRect Mainscreen::welcomeOverlayRect() const
{
    // The bottom toolbar stays reachable: its always-enabled controls
    // (Models among them) work while no project is open.
    QRect area = rect();
    area.setHeight(qMax(0, area.height() - m_toolbar->height()));
    return area;
}

bool Mainscreen::focusNextPrevChild(bool next)
{
    // Tab goes through the panes as they read, whenever their views were made:
    // the files, the preview above the editor, the chat, the toolbar.
    return LayoutUtil::moveFocusAlong(LayoutUtil::tabStops({m_treePane, m_column, m_chatPane, m_toolbar}), next)
        || QWidget::focusNextPrevChild(next);
}

void Mainscreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_welcomeOverlay)
        m_welcomeOverlay->setGeometry(welcomeOverlayRect());
}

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

void Mainscreen::syncPreview()
{
    if (m_previewPane)
        m_previewPane->setModes(m_actions->isInspecting(), m_actions->isVisualEditing(), m_deviceMode);
}

void Mainscreen::leaveProjectElements()
{
    // Picked elements belong to the page of the project they were picked in:
    // carried over, they would describe an element the new project lacks to
    // every request, and property edits would have nowhere to go.
    if (m_actions->isInspecting())
        m_actions->toggleInspectMode();
    m_activeInspection.reset();
    m_recentInspection.reset();
    m_inspectedElementUnfound = false;
    if (m_actions->isVisualEditing())
        m_actions->toggleVisualEditMode();
    if (m_chat)
        m_chat->setVisualEdits({});
    // Values not yet written were meant for the old project's files.
    m_properties->clearPropertiesSelection();
    m_properties->setPropertiesInspectorEnabled(false);
}

void Mainscreen::handleInspectSelection(const ReportedElement &selection)
{
    const auto &selected = m_workspace.selectedFile();
    std::optional<QUuid> preferred = shownPageFileID();
    if (!preferred && selected)
        preferred = selected->id;
    // The element itself, or nothing: a guess would send the request to another element.
    const std::optional<PickedElement> found =
        ElementLocator::resolve(selection, m_workspace.projectFiles(), m_workspace.fileContents(), preferred);
    m_inspectedElementUnfound = !found;
    if (!found) {
        m_activeInspection.reset();
        return;
    }
    const PickedElement context = *found;
    m_activeInspection = std::make_shared<const PickedElement>(context);
    m_recentInspection = m_activeInspection;
    if (const auto file = m_workspace.fileWithID(context.fileID))
        m_workspace.selectInspectedFile(*file);
    if (!m_showCodeEditor)
        return;
    m_editor->reveal(context.place.matchText, int(context.place.occurrenceIndex));
}

std::shared_ptr<const PickedElement> &Mainscreen::followedInspection(std::shared_ptr<const PickedElement> &picked)
{
    if (!picked)
        return picked;
    const auto file = m_workspace.fileWithID(picked->fileID);
    const std::optional<PickedElement> now =
        file ? ElementLocator::followed(*picked, currentTextOf(*file, m_workspace.fileContents())) : std::nullopt;
    const bool recent = m_recentInspection == picked;
    if (!now)
        picked.reset();
    else if (!(*now == *picked))
        picked = std::make_shared<const PickedElement>(*now);
    if (recent)
        m_recentInspection = picked;
    return picked;
}

void Mainscreen::revealReferenceIssueSource(const QString &original)
{
    if (m_workspace.revealReferenceIssueSource(original) && !m_showCodeEditor)
        setPaneShown(Command::toggleEditor);
    m_editor->reveal(original, 0);
}


std::optional<QString> Mainscreen::currentPreviewPagePath() const
{
    std::optional<QUuid> id = shownPageFileID();
    if (!id && m_workspace.selectedFile())
        id = m_workspace.selectedFile()->id;
    if (!id)
        return std::nullopt;
    if (const auto file = m_workspace.fileWithID(*id))
        return file->path;
    return std::nullopt;
}

// MARK: properties inspector

void Mainscreen::togglePropertiesInspector()
{
    const bool pageShown = BottomToolbarModel::isPreviewPageShown(m_showPreviewCanvas, shownPageFileID());
    if (!pageShown && !m_properties->isEnabled())
        return;
    const bool on = !m_properties->isEnabled();
    // The element being inspected is the one the panel opens with.
    const std::shared_ptr<const PickedElement> inspected =
        on && m_actions->isInspecting() ? m_activeInspection : nullptr;
    if (on) {
        // Turning the other two modes off clears the inspected element and the markers.
        if (m_actions->isInspecting())
            m_actions->toggleInspectMode();
        if (m_actions->isVisualEditing())
            m_actions->toggleVisualEditMode();
    }
    m_properties->setPropertiesInspectorEnabled(on);
    // Once Inspect has let the element go in the page (its call goes on the
    // next turn), so the panel reads the element as the page wrote it.
    if (inspected)
        QTimer::singleShot(0, this, [this, inspected] {
            if (m_properties->isEnabled())
                m_properties->selectPickedElement(inspected->reported);
        });
}

void Mainscreen::handleBreakpointScopeChange(PreviewDeviceMode, PreviewDeviceMode mode)
{
    const PropertyBreakpointScope scope = mode == PreviewDeviceMode::tablet   ? PropertyBreakpointScope::tablet
                                          : mode == PreviewDeviceMode::mobile ? PropertyBreakpointScope::mobile
                                                                              : PropertyBreakpointScope::all;
    m_properties->styleEdits().setBreakpointScope(scope);
}
