#pragma once
// For benchmarks that build the application in their own process, as main()
// builds it: finding its preview (waitUntil comes with it), and the answers a returning
// person has already given.
#include "app/ui/MainWindow.h"
#include "platform/Settings.h"

#include "EventLoopWait.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <functional>

namespace InProcessApp {

inline qint64 nowNs()
{
    return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
}

// When the last preview build started and ended, read from its own log line
// by the handler `recordPreviewBuilds()` installs in front of the app's.
inline std::atomic<qint64> previewBuildStartNs{0}, previewBuildEndNs{0};

inline void recordPreviewBuilds()
{
    static QtMessageHandler appHandler = nullptr;
    appHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        static const QString marker = QStringLiteral("schedulePreviewUpdate.build finished in ");
        if (const qsizetype at = message.indexOf(marker); at >= 0) {
            const qint64 now = nowNs();
            const double seconds = message.mid(at + marker.size()).chopped(1).toDouble();
            previewBuildEndNs = now;
            previewBuildStartNs = now - qint64(seconds * 1e9);
        }
        if (appHandler)
            appHandler(type, context, message);
    });
}

// Sets the page's title to `marker` at its next animation frame after the
// coming one: once the title reads so, the page has been painted.
inline void titleAfterNextPaint(QWebEnginePage *page, const QString &marker)
{
    page->runJavaScript(
        QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => document.title = '%1'))").arg(marker));
}

// When a load of the page finished and when what it loaded was first painted
// (its title reads `marker` after the next frame). Loads that `ours` turns
// down are not the one timed. Watches from its making to its end.
class PaintedLoad
{
public:
    PaintedLoad(QWebEnginePage *page, QString marker, std::function<bool()> ours = {})
        : m_marker(std::move(marker))
    {
        m_onLoad = QObject::connect(page, &QWebEnginePage::loadFinished, [this, page, ours = std::move(ours)](bool) {
            if (ours && !ours())
                return;
            loadedAt = nowNs();
            titleAfterNextPaint(page, m_marker);
        });
        m_onTitle = QObject::connect(page, &QWebEnginePage::titleChanged, [this](const QString &title) {
            if (title == m_marker && !paintedAt)
                paintedAt = nowNs();
        });
    }
    ~PaintedLoad()
    {
        QObject::disconnect(m_onLoad);
        QObject::disconnect(m_onTitle);
    }
    PaintedLoad(const PaintedLoad &) = delete;
    PaintedLoad &operator=(const PaintedLoad &) = delete;

    qint64 loadedAt = 0, paintedAt = 0;

private:
    QString m_marker;
    QMetaObject::Connection m_onLoad, m_onTitle;
};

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
