#include "platform/DesktopServices.h"

#include "platform/AppLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace DesktopServices {

namespace {

bool openContainingFolder(const QString &path)
{
    return openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

bool openUrl(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool openUrlText(const QString &text)
{
    return openUrl(QUrl(text, QUrl::StrictMode));
}

void revealFile(const QString &path, QObject *context, std::function<void()> notShown)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QPointer<QObject> asker(context);
    const auto openFolder = [absolute, asker, notShown = std::move(notShown), hadAsker = context != nullptr] {
        if (openContainingFolder(absolute))
            return;
        qCInfo(logProjectIO) << "No file manager opened the folder either";
        if (notShown && (!hadAsker || asker))
            notShown();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder](QDBusPendingCallWatcher *finished) {
        if (finished->isError()) {
            qCInfo(logProjectIO) << "No file manager took the reveal request; opening the folder instead";
            openFolder();
        }
        finished->deleteLater();
    });
}

} // namespace DesktopServices
