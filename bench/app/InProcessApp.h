#pragma once
// For benchmarks that build the application in their own process, as main()
// builds it: waiting on it, finding its preview, and the answers a returning
// person has already given.
#include "app/ui/MainWindow.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>

#include <functional>

namespace InProcessApp {

// Runs the event loop until `done`, sleeping between events rather than
// spinning, so the wait takes no time from the work it waits for.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The main window's shown preview, once there is one.
inline QWebEngineView *previewView(MainWindow *window)
{
    for (QWebEngineView *view : window->findChildren<QWebEngineView *>())
        if (view->isVisible() && view->inherits("CanvasPreviewWebView"))
            return view;
    return nullptr;
}

// A person who has answered the first look for local models: no sheet waits.
inline void answerModelDiscovery()
{
    Settings::setValue(QStringLiteral("TamvelModelDiscoveryPermissionAsked"), true);
    Settings::setValue(QStringLiteral("TamvelModelDiscoveryPermissionGranted"), false);
}

} // namespace InProcessApp
