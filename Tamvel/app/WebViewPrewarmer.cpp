#include "app/WebViewPrewarmer.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"

#include <QList>
#include <QWebEngineView>

#include <chrono>

namespace WebViewPrewarmer {

namespace {
QList<QWebEngineView *> &views()
{
    static QList<QWebEngineView *> list;
    return list;
}
} // namespace

void prewarm()
{
    if (!views().isEmpty())
        return;
    const QString activity = QStringLiteral("WebViewPrewarmer.prewarm");
    beginTrackedActivity(activity);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        auto *view = new QWebEngineView;
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setHtml(QString());
        views().append(view);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qCInfo(logPreview, "Web view prewarm finished in %ss", qPrintable(AppLog::seconds(elapsed, 2)));
    endTrackedActivity(activity);
}

void release()
{
    qDeleteAll(views());
    views().clear();
}

int prewarmedViewCount()
{
    return int(views().size());
}

} // namespace WebViewPrewarmer
