#include "app/TamvelApp.h"

#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/AppTheme.h"
#include "app/AuxiliaryWindows.h"
#include "app/DesktopProjectPanels.h"
#include "app/MainWindow.h"
#include "app/Mainscreen.h"
#include "app/WebViewPrewarmer.h"
#include "app/WindowConfigurator.h"
#include "platform/AppLog.h"
#include "platform/AppNotifications.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowRegistry.h"
#include "workspace/ProjectWorkspace.h"

#include <QApplication>

void TamvelApp::configureProcess()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kelvoran.Tamvel"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AppLog::installMessageHandler();
}

TamvelApp::TamvelApp() = default;

void TamvelApp::start()
{
    AppTheme::applyDarkAppearance(*qApp);
    // Read now so a missing value counts as on; nothing is written at start.
    AutosaveSetting::isEnabled();
    MainThreadHangWatchdog::shared().startHangWatchdog();
    WebViewPrewarmer::prewarm();

    WindowRegistry &registry = WindowRegistry::shared();
    registerAuxiliaryWindows(registry);

    AppMenuHandlers handlers;
    handlers.openWindow = [&registry](const QString &id) { registry.open(id); };

    m_panels = std::make_unique<DesktopProjectPanels>();
    m_workspace = new ProjectWorkspace(m_panels.get(), this);
    m_workspace->setAutosaveEnabled(AutosaveSetting::isEnabled());
    m_workspace->startAutosaveTicker();
    auto *mainscreen = new Mainscreen(*m_workspace, MainscreenPanes{});
    mainscreen->openWindow = handlers.openWindow;
    m_mainWindow = new MainWindow(handlers, mainscreen);
    m_panels->setWindow(m_mainWindow);
    m_mainWindow->configurator()->configureWindow();
    m_mainWindow->show();
}

TamvelApp::~TamvelApp() = default;
