#include "platform/DesktopServices.h"

#include "platform/AppLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace DesktopServices {

namespace {

// The desktop's opener with the folder holding path; done(false) when it
// couldn't start or said it failed (no program for folders: a desktop without
// a file manager), as a started opener alone shows nothing. One that keeps
// running is taken as shown.
void openContainingFolder(const QString &path, std::function<void(bool)> done)
{
    auto *opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QFileInfo(path).absolutePath()});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, done](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        done(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        done(false);
    });
    opener->start();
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
        openContainingFolder(absolute, [asker, notShown, hadAsker](bool opened) {
            if (opened)
                return;
            qCInfo(logProjectIO) << "No file manager opened the folder either";
            if (notShown && (!hadAsker || asker))
                notShown();
        });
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
