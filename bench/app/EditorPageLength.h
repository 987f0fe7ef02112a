#pragma once
// Waits for the code editor page to hold a text, for the benchmarks that
// open a file in the application in their own process.
#include "editor/ui/CodeEditorView.h"
#include "platform/ui/PageBridge.h"

#include "EventLoopWait.h"

#include <QWebEngineView>

// The length of the editor page's text, asked again until it is the one wanted.
inline bool waitForPageLength(CodeEditorView *editor, qsizetype length)
{
    qsizetype seen = -1;
    bool asking = false;
    return waitUntil(
        [&] {
            if (seen == length && !editor->coordinator()->isSendingValue())
                return true;
            if (!asking) {
                asking = true;
                PageBridge::runJavaScript(editor->webView()->page(),
                                          QStringLiteral("window.TamvelEditor ? window.TamvelEditor.getValue().length : -1"),
                                          [&](const QVariant &value) {
                                              seen = value.toLongLong();
                                              asking = false;
                                          });
            }
            return false;
        },
        120000);
}
