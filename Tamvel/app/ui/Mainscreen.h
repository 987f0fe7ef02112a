#pragma once

#include "app/BottomToolbarModel.h"
#include "app/InspectionPicks.h"
#include "editor/CodeEditorCoordinator.h"
#include "workspace/AIFileOperation.h"
#include "workspace/ToolbarActions.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

struct AppServices;
class BottomToolbar;
class ChatPaneHost;
class ChatPanelController;
struct ChatSession;
struct ChatSendParts;
struct PickedElement;
class CanvasLivePreview;
class CodeEditorView;
class PreviewPaneBinder;
class TreePaneBinder;
struct ReportedElement;
class WorkspaceChangeSets;
class EditorPaneBinder;
class EditorPreviewColumn;
class NewFilePanel;
class ProjectLeaving;
class ProjectWorkspace;
class RenderPreviewExporter;
class PropertiesController;
class QHBoxLayout;
class QMessageBox;
class TamvelResizeHandle;
class ToolbarBinder;
class WelcomeBinder;
class WelcomeOverlayView;


// The main window's content: file tree, editor and preview column, chat
// panel, bottom toolbar, sheets, and the observers of the menu commands.
// It lays the panes out (each wired by its binder) and is the host of the
// toolbar actions and the welcome overlay.
class Mainscreen : public QWidget, private ToolbarActionsHost
{
    Q_OBJECT
public:
    // The panes are made with the app's services (which outlive the window);
    // the chat's sends are given chatSend's parts, its element review among
    // them (kept alive by the caller).
    Mainscreen(ProjectWorkspace &workspace, const AppServices &services, const ChatSendParts &chatSend,
               QWidget *parent = nullptr);
    ~Mainscreen() override;

    ProjectWorkspace &workspace() const { return m_workspace; }
    // The questions asked before the project is left.
    ProjectLeaving &leaving() const { return *m_leaving; }
    // The New File sheet's state.
    NewFilePanel &newFilePanel() const { return *m_newFile; }

    bool showProjectTree() const { return m_showProjectTree; }
    bool showPreviewCanvas() const { return m_showPreviewCanvas; }
    bool showCodeEditor() const { return m_showCodeEditor; }
    bool showAIChat() const { return m_showAIChat; }
    bool isInspecting() const;
    bool isVisualEditing() const;
    WorkspaceChangeSets &changeSets() const { return *m_changeSets; }
    ToolbarActions &actions() const { return *m_actions; }
    ChatPanelController &chat() const { return *m_chat; }
    CanvasLivePreview *preview() const { return m_preview; }
    PropertiesController &properties() const { return *m_properties; }
    void togglePropertiesInspector();
    // The code editor's settings from the current state.
    CodeEditor codeEditorState() const;
    // The code editor's bindings, as the editor sees them.
    CodeEditorHost &codeEditorHost();
    PreviewDeviceMode previewDeviceMode() const { return m_deviceMode; }
    BottomToolbar *toolbar() const { return m_toolbar; }
    WelcomeOverlayView *welcomeOverlay() const;
    std::shared_ptr<const PickedElement> activeInspection() const { return m_picks.active(); }
    std::shared_ptr<const PickedElement> recentInspection() const { return m_picks.recent(); }

    void setPaneShown(BottomToolbarModel::Command toggle);

signals:
    // An auxiliary window to open, by identifier.
    void windowRequested(const QString &identifier);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // ToolbarActionsHost
    std::optional<QString> formatForCleanup(const QString &text, TarnProjectLanguage language) override;
    void clearActiveInspection() override;
    void clearVisualEditAnnotations() override;
    bool isPreviewPageShown() const override;
    void revealInFileManager(const QString &path) override;
    void exportProjectZip(const QString &folder, std::function<void(const ZipExportResult &)> completion) override;
    void exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &folder,
                                const QHash<QUuid, QString> &fileContents,
                                const QSet<QString> &nonUtf8Paths,
                                std::function<void(const RenderPreviewProgress &)> progress,
                                std::function<void(const RenderPreviewExportResult &)> completion) override;
    void stopRenderPreviewExport() override;
    // The commands of the editor page's own shortcuts.
    void runEditorCommand(CodeEditorCommand command);

    void observeCommands();
    // A command that acts on what was typed runs once the code editor's last keys are in the project.
    QCoro::Task<> afterEditorCaughtUp(std::function<void()> command);
    // The editor's corner, when the window waits for nothing: which page the preview shows.
    void updateEditorNote();
    // Ctrl+Q and the window's close button: the editor's last keys, then the
    // chats not on disk, then the project's own question.
    QCoro::Task<> requestClose();
    // Asks before quitting loses chats that aren't on disk; true: quitting goes on.
    QCoro::Task<bool> letUnsavedChatsGo();
    QCoro::Task<bool> saveChatsAs(QList<ChatSession> chats);
    void handleToolbarCommand(BottomToolbarModel::Command command);
    void updatePanes();
    void updateToolbar();
    // The project file of the page the preview shows; none before one is.
    std::optional<QUuid> shownPageFileID() const;
    void syncPreview();
    void handleInspectSelection(const ReportedElement &selection);
    // Another project is opened or started: Inspect, Visual Edit and Properties end with their selections.
    void leaveProjectElements();
    void handleBreakpointScopeChange(PreviewDeviceMode previous, PreviewDeviceMode mode);
    void revealReferenceIssueSource(const QString &original);

    ProjectWorkspace &m_workspace;
    ProjectLeaving *m_leaving = nullptr;
    NewFilePanel *m_newFile = nullptr;
    WorkspaceChangeSets *m_changeSets = nullptr;
    ToolbarActions *m_actions = nullptr;
    QWidget *m_treePane = nullptr;
    TamvelResizeHandle *m_treeHandle = nullptr;
    EditorPreviewColumn *m_column = nullptr;
    TamvelResizeHandle *m_chatHandle = nullptr;
    QWidget *m_chatPane = nullptr;
    ToolbarBinder *m_toolbarPane = nullptr;
    BottomToolbar *m_toolbar = nullptr;
    WelcomeBinder *m_welcome = nullptr;
    bool m_closing = false;
    QPointer<RenderPreviewExporter> m_renderExport; // the running render, for its Stop

    bool m_showProjectTree = true;
    bool m_showPreviewCanvas = true;
    bool m_showCodeEditor = true;
    bool m_showAIChat = true;
    PreviewDeviceMode m_deviceMode = PreviewDeviceMode::desktop;
    TreePaneBinder *m_tree = nullptr;
    PreviewPaneBinder *m_previewPane = nullptr;
    CanvasLivePreview *m_preview = nullptr;
    EditorPaneBinder *m_editor = nullptr;
    ChatPanelController *m_chat = nullptr;
    std::unique_ptr<ChatPaneHost> m_chatHost;
    const AppServices &m_services;
    PropertiesController *m_properties = nullptr;
    InspectionPicks m_picks;
};
