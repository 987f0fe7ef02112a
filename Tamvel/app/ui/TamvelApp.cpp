#include "app/ui/TamvelApp.h"

#include "app/AppCommands.h"
#include "app/ui/AppMenus.h"
#include "platform/ui/Theme.h"
#include "app/ui/AuxiliaryWindows.h"
#include "app/ui/DesktopProjectPanels.h"
#include "app/HelpLinks.h"
#include "app/RecentProjects.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ReturnKeyButtons.h"
#include "filetree/DirectoryOrder.h"
#include "app/ui/SceneGraphChoice.h"
#include "app/ui/Mainscreen.h"
#include "chat/ChatPanelController.h"
#include "app/ui/WindowConfigurator.h"
#include "account/ProductChatClient.h"
#include "account/TamvelAccountStore.h"
#include "account/AccountServiceClient.h"
#include "account/ProductSession.h"
#include "figma/FigmaOAuth.h"
#include "platform/Clock.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/HostingTokens.h"
#include "workspace/ProjectContext.h"
#include "platform/AppLog.h"
#include "platform/DesktopServices.h"
#include "platform/FreedMemory.h"
#include "platform/ui/OwnerAuthenticationDialog.h"
#include "platform/UpdateChecker.h"
#include "platform/ui/QuestionBox.h"
#include "platform/ui/UpdateNotice.h"
#include "platform/AppNotifications.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"
#include "platform/ui/WindowRegistry.h"
#include "models/ModelDiscoveryController.h"
#include "quickedit/QuickEditSendHost.h"
#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSendService.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/Settings.h"
#include "preview/ui/PreviewUrlSchemeHandler.h"
#include "workspace/ProjectChangeHistory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "workspace/ui/SaveAsProgressView.h"

#include <QAction>
#include <QMessageBox>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QEvent>
#include <QTimer>
#include <QThreadPool>

#include <chrono>

namespace {
// Sees the first paint of any widget of one window, then calls back once the
// event loop is free again: by then the frame has been flushed to the screen.
// A window that is never painted (started minimised) is given five seconds.
class FirstFrameWatcher : public QObject
{
public:
    FirstFrameWatcher(QWidget *window, std::function<void()> painted)
        : QObject(window)
        , m_window(window)
        , m_painted(std::move(painted))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(5000, this, [this] { finish(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { finish(); });
        }
        return false;
    }

private:
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        qApp->removeEventFilter(this);
        m_painted();
        deleteLater();
    }

    QWidget *m_window;
    std::function<void()> m_painted;
    bool m_finished = false;
};

// Starts a coroutine whose result nobody awaits; it finishes on its own.
void detach(QCoro::Task<void> task)
{
    Q_UNUSED(task);
}
} // namespace

void TamvelApp::configureProcess()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAMVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kelvoran.Tamvel"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AppLog::installMessageHandler();
    // Web page schemes must be known before the application object exists.
    CodeEditorView::registerEditorScheme();
    PreviewUrlSchemeHandler::registerScheme();
}

namespace {

// A send's attachments, read by the chat's own reader.
class AttachmentFilesReader : public AttachmentReader
{
public:
    AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) override
    {
        return ChatAttachmentFiles::buildAttachmentContext(attachments);
    }
};

} // namespace

TamvelApp::TamvelApp(Clock *clock, const ProjectPathSafety::WriteFaults *writeFaults)
    : m_writeFaults(writeFaults)
    , m_systemClock(clock ? nullptr : std::make_unique<SystemClock>())
    , m_clock(clock ? *clock : *m_systemClock)
{
}

void TamvelApp::start()
{
    SceneGraphChoice::chooseForRenderer();
    // The application ends only through its close request (Ctrl+Q, the main
    // window's close button), which asks about unsaved changes first. Qt's
    // own quit when no window is left visible would end it without that
    // question, silently, whenever a dialog closes at such a moment.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
    Theme::applyDarkAppearance(*qApp);
    new ReturnKeyButtons(this);
    // Every window carries the application's icon (the desktop entry names the same one).
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/app/com.kelvoran.Tamvel.svg")));
    Settings::keepToolkitHistoryPrivate();
    MainThreadHangWatchdog::shared().startHangWatchdog();
    m_project = new ProjectContext(this);
    m_accountClient = new AccountServiceClient(this);
    m_accountClient->configure(AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier));
    m_account = new TamvelAccountStore(*m_accountClient, m_clock, this);
    m_productSession = std::make_unique<AccountProductSession>(*m_account);
    m_models = new ModelDiscoveryController(this);
    m_figma = new FigmaAuthSession(*m_productSession, this);
    // Browser sign-in callbacks from later launches (the last session comes back after the first frame).
    const auto *callbacks = new SingleInstance::Listener([](const QUrl &url) { WebAuthSession::deliverCallback(url); }, this);
    // Another Tamvel that found a folder edited here asks this window forward.
    new SingleInstance::InstanceChannel(*this, this);
    // A sign-in started now would hand its code to nobody, or to another user: it says so instead.
    if (const auto &error = callbacks->error())
        WebAuthSession::setCallbacksUnreachable(error->description());
    m_onDeviceModel = std::make_shared<SystemOnDeviceModel>();
    m_quickEdit = std::make_unique<QuickEditSendHost>(*m_onDeviceModel);
    m_attachmentReader = std::make_unique<AttachmentFilesReader>();
    m_chatSend.emplace(m_quickEdit->sendParts(m_attachmentReader.get()));
    m_ownerAuthentication = std::make_unique<SystemOwnerAuthentication>();
    m_updateChecker = new UpdateChecker(QCoreApplication::applicationVersion(), this);
    UpdateNotice::attach(m_updateChecker, QCoreApplication::applicationVersion());

    WindowRegistry &registry = WindowRegistry::shared();

    m_panels = std::make_unique<DesktopProjectPanels>();
    m_workspace = new ProjectWorkspace(m_panels.get(), this, m_writeFaults, m_project, &m_clock);
    QObject::connect(m_workspace, &ProjectWorkspace::recentProjectRecorded, m_workspace,
                     [](const QString &folder) { RecentProjects::recordRecentProject(folder); });
    // What a project let go stays with the allocator: once every pane has
    // taken the new one (the rest of this event), it goes back to the system,
    // so a project opened again costs what it cost the first time.
    QObject::connect(m_workspace, &ProjectWorkspace::projectReplaced, m_workspace,
                     [workspace = m_workspace] { QTimer::singleShot(0, workspace, &FreedMemory::giveBack); });
    // A folder is recent from the moment it is open (an empty one included),
    // not from its first save: a crash or kill before then keeps it listed.
    QObject::connect(m_workspace, &ProjectWorkspace::projectOpened, m_workspace, [workspace = m_workspace] {
        if (!workspace->projectRootPath().isEmpty())
            RecentProjects::recordRecentProject(workspace->projectRootPath());
    });
    m_workspace->startAutosaveTicker();
    m_hostingTokens = new HostingTokens(this);
    m_hostingSites = new HostingSiteSettings(this);
    m_hostingSignIn = new HostingOAuthSession(this);
    m_hosting.emplace(HostingStores{*m_hostingTokens, *m_hostingSites, *m_hostingSignIn, *m_productSession, *m_project,
                                    m_clock});
    m_services.emplace(AppServices{m_clock, m_referenceDate, *m_project, *m_accountClient, *m_account, *m_models, *m_figma, *m_hosting});
    auto *mainscreen = new Mainscreen(*m_workspace, *m_services, *m_chatSend);
    m_mainscreen = mainscreen;
    connect(mainscreen, &Mainscreen::windowRequested, this, &TamvelApp::openWindow);
    registerAuxiliaryWindows(registry, *m_ownerAuthentication, m_onDeviceModel, *m_services, mainscreen->chat().streaming());
    m_mainWindow = new MainWindow(this, mainscreen);
    m_panels->setWindow(m_mainWindow);
    new SaveAsProgressView(*m_workspace, m_mainWindow);
    if (QAction *check = m_mainWindow->checkForUpdatesAction()) {
        check->setEnabled(m_updateChecker->canCheckForUpdates());
        connect(m_updateChecker, &UpdateChecker::canCheckForUpdatesChanged, check, &QAction::setEnabled);
    }
    m_mainWindow->configurator()->configureWindow();
    new FirstFrameWatcher(m_mainWindow, [this] { afterFirstFrame(); });
    m_mainWindow->show();
}

void TamvelApp::openWindow(const QString &identifier)
{
    WindowRegistry::shared().open(identifier);
}

void TamvelApp::openHelpPage(const QString &path)
{
    DesktopServices::openUrl(HelpLinks::productPage(path));
}

void TamvelApp::openSupportPage(const QString &path)
{
    DesktopServices::openUrl(HelpLinks::makerPage(path));
}

void TamvelApp::composeFeedback()
{
    const TamvelAccountStore &store = *m_account;
    QString accountLine = QStringLiteral("Not signed in");
    if (const auto &account = store.account())
        accountLine = account->email.value_or(QStringLiteral("Unknown email")) + QStringLiteral(" (")
            + planDisplayName(parseAccountPlan(account->plan.toLower())) + QStringLiteral(" plan)");
    DesktopServices::openUrl(HelpLinks::feedbackMailURL(HelpLinks::currentDiagnostics(accountLine)));
}

void TamvelApp::checkForUpdates()
{
    m_updateChecker->checkForUpdates();
}

void TamvelApp::setAutosaveEnabled(bool on)
{
    m_workspace->setAutosaveEnabled(on);
}

void TamvelApp::stepChangeSet(bool forward)
{
    if (!m_mainscreen)
        return;
    if (forward)
        m_mainscreen->changeSets().redo();
    else
        m_mainscreen->changeSets().undo();
}

bool TamvelApp::canStepChangeSet(bool forward) const
{
    if (!m_mainscreen)
        return false;
    const ProjectChangeHistory *history = m_mainscreen->changeSets().changeHistory();
    return forward ? history->canRedo() : history->canUndo();
}

void TamvelApp::showAbout()
{
    // Told, not asked: nothing waits for it to close.
    auto *box = new QuestionBox({QMessageBox::Information,
                                 QStringLiteral("About Tamvel"),
                                 QStringLiteral("Tamvel %1").arg(QCoreApplication::applicationVersion()),
                                 {},
                                 QStringLiteral("aboutBox"),
                                 {{QStringLiteral("OK"), QMessageBox::AcceptRole}},
                                 0},
                                m_mainWindow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool TamvelApp::handleInstanceRequest(const QByteArray &request)
{
    const auto folderAndAround = DesktopProjectPanels::folderOfShowWindowRequest(request);
    if (!folderAndAround || !m_workspace || !m_workspace->keepsOthersFrom(*folderAndAround))
        return false;
    bringWindowForward();
    return true;
}

void TamvelApp::bringWindowForward()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void TamvelApp::afterFirstFrame()
{
    // The steady clock is the system's monotonic clock: a launcher can set it
    // against the moment it started the process.
    const double monotonic =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    qCInfo(logHangWatchdog, "Main window painted its first frame (monotonic clock %s s)",
           qPrintable(QString::number(monotonic, 'f', 6)));
    // Orders an earlier version kept in the settings leave them once, so
    // that no later write of a setting writes them again.
    DirectoryOrder::moveOrdersOutOfSettings();
    // Nothing below may delay the first frame: each answers later, on its own.
    // The last session comes back from the keyring, which starts its own
    // threads and often the keyring service itself; the account it restores
    // is shown only after the service answers anyway.
    detach(m_accountClient->restoreSession());
    // The backend's clock dates prompts and copyright years.
    detach(m_referenceDate.fetchReferenceDate(TamvelAIClient::tamvelServiceBaseURL()));
    detach(m_models->loadConfiguredCloudProviders());
    detach(HostingTokens::dropRetiredSignIns());
    m_updateChecker->checkInBackground();
}

TamvelApp::~TamvelApp()
{
    // Every web page goes before the profiles it uses, which the web engine
    // releases when the application object ends.
    delete m_mainWindow;
    WindowRegistry::shared().closeAll();
    // Each window's own workers ended with it (a preview build is awaited by
    // its builder). What is left on the shared pool may still use a service
    // made here (the chat's attachment reader) or the clock: it ends before
    // they go, not in the application object's end after them.
    QThreadPool::globalInstance()->waitForDone();
}
