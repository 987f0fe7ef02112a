#include "app/TamvelApp.h"

#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/AppTheme.h"
#include "app/AuxiliaryWindows.h"
#include "app/MainWindow.h"
#include "app/WebViewPrewarmer.h"
#include "app/WindowConfigurator.h"
#include "platform/AppLog.h"
#include "platform/AppNotifications.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowRegistry.h"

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

    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    m_mainWindow = new MainWindow(handlers, content);
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_mainWindow->configurator()->configureWindow();
    m_mainWindow->show();

    // Until the main screen handles it, a close request ends the application.
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelRequestClose, this,
                                                [](const QVariant &) { QCoreApplication::quit(); });
}
