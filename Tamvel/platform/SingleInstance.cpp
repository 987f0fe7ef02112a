#include "platform/SingleInstance.h"

#include "platform/AppLog.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace SingleInstance {

namespace {
// An address longer than this is not a callback of ours.
constexpr qsizetype maxUrlBytes = 8192;
} // namespace

QString serverName()
{
    return QStringLiteral("com.kelvoran.Tamvel.%1").arg(::getuid());
}

QList<QUrl> schemeArguments(const QStringList &arguments, const QString &scheme)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0)
            urls.append(url);
    }
    return urls;
}

bool handOff(const QList<QUrl> &urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    for (const QUrl &url : urls)
        socket.write(url.toEncoded() + '\n');
    // An empty line ends the hand-off.
    socket.write("\n");
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    // The listener closes the connection once it has read every line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

Listener::Listener(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName())) {
        // A socket left by a crashed instance answers nobody; a live one does.
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(500)) {
            qCDebug(logNetwork, "Another Tamvel instance receives sign-in callbacks");
            delete server;
            return;
        }
        QLocalServer::removeServer(serverName());
        if (!server->listen(serverName())) {
            qCWarning(logNetwork, "Could not listen for sign-in callbacks: %s", qPrintable(server->errorString()));
            delete server;
            return;
        }
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &Listener::accept);
}

bool Listener::isListening() const
{
    return m_server && m_server->isListening();
}

void Listener::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(maxUrlBytes + 1).trimmed();
                if (line.isEmpty()) {
                    socket->disconnectFromServer();
                    return;
                }
                const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                if (url.isValid() && m_receiver)
                    m_receiver(url);
            }
            if (socket->bytesAvailable() > maxUrlBytes)
                socket->abort();
        });
    }
}

} // namespace SingleInstance
