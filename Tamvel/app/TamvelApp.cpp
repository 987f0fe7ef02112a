#include "app/TamvelApp.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"

#include <QApplication>
#include <QMainWindow>

void TamvelApp::configureProcess()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamvel"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AppLog::installMessageHandler();
}

void TamvelApp::start()
{
    MainThreadHangWatchdog::shared().startHangWatchdog();
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Tamvel"));
    window->resize(1280, 800);
    window->show();
}
