#pragma once
// For benchmarks that build the application in their own process, as main()
// builds it: finding its preview (waitUntil comes with it), and the answers a returning
// person has already given.
#include "app/ui/MainWindow.h"
#include "platform/Settings.h"

#include "EventLoopWait.h"

#include <QWebEngineView>

namespace InProcessApp {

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
