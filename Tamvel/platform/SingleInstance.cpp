#include "platform/SingleInstance.h"

#include "platform/AppLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SingleInstance {

namespace {
// An address longer than this is not a callback of ours.
constexpr qsizetype maxUrlBytes = 8192;
const QString socketName = QStringLiteral("com.kelvoran.Tamvel");
// Under the cache folder, when the session names no runtime folder.
const QString fallbackFolderName = QStringLiteral("com.kelvoran.Tamvel.runtime");

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

Result<void, Error> checkPrivateFolder(const QString &folder)
{
    const auto info = linkStatus(folder);
    if (!info)
        return Unexpected(Error(Error::Kind::unavailable, folder));
    if (info->st_uid != ::geteuid())
        return Unexpected(Error(Error::Kind::heldByAnotherUser, folder));
    // A link could be changed to lead elsewhere; only a real folder is checked once for good.
    if (!S_ISDIR(info->st_mode) || (info->st_mode & 077) != 0)
        return Unexpected(Error(Error::Kind::notPrivate, folder));
    return {};
}

// A socket file of another user's inside our folder: never ours to take over or talk to.
Result<void, Error> checkSocketFile(const QString &path)
{
    const auto info = linkStatus(path);
    if (info && info->st_uid != ::geteuid())
        return Unexpected(Error(Error::Kind::heldByAnotherUser, QFileInfo(path).path()));
    return {};
}

// Each instance's own socket: this prefix and its process id.
const QString instancePrefix = socketName + QStringLiteral(".instance-");
// A request or answer longer than this is none of ours.
constexpr qsizetype maxRequestBytes = 4096;

// Whether the process at the other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket &socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}
// The next connection from a process of this user's; any other is closed unread, saying so.
QLocalSocket *nextOwnConnection(QLocalServer *server, const char *refusal)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerIsThisUser(*socket))
            return socket;
        qCWarning(logNetwork, "%s", refusal);
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

// Listens at the name itself, so that a name in use fails instead of being
// replaced; the folder already keeps others out, the file's mode does as well.
QLocalServer *listenAt(const QString &path, QObject *parent, QString *problem)
{
    auto *server = new QLocalServer(parent);
    if (server->listen(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0)
        return server;
    *problem = server->errorString();
    delete server;
    return nullptr;
}

} // namespace

QString Error::description() const
{
    switch (m_kind) {
    case Kind::heldByAnotherUser:
        return QStringLiteral("Another user of this computer holds Tamvel's sign-in channel in %1, so a sign-in in "
                              "your browser can't reach Tamvel.")
            .arg(m_folder);
    case Kind::notPrivate:
        return QStringLiteral("Tamvel's sign-in channel would be in %1, which other users of this computer can open, "
                              "so a sign-in in your browser can't reach Tamvel. Make that folder yours alone "
                              "(mode 700).")
            .arg(m_folder);
    case Kind::unavailable:
        break;
    }
    return QStringLiteral("Tamvel couldn't open its sign-in channel in %1, so a sign-in in your browser can't reach "
                          "Tamvel.")
        .arg(m_folder);
}

Location location()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        folder = QDir::cleanPath(runtime);
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        folder = QDir::cleanPath(cache) + u'/' + fallbackFolderName;
        QDir().mkpath(cache);
        // Made closed to others from the start; one that is already there is checked like any other.
        if (cache.isEmpty() || (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST))
            return {QString(), Error(Error::Kind::unavailable, folder)};
    }
    if (const auto checked = checkPrivateFolder(folder); !checked)
        return {QString(), checked.error()};
    return {folder + u'/' + socketName, std::nullopt};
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

HandOffResult handOff(const QList<QUrl> &urls, int timeoutMs)
{
    using Outcome = HandOffResult::Outcome;
    const Location where = location();
    if (where.error) {
        // Without a folder of ours nobody of ours listens either: the application starts and says so.
        if (where.error->kind() == Error::Kind::unavailable)
            return {Outcome::noInstance, where.error};
        return {Outcome::refused, where.error};
    }
    if (const auto checked = checkSocketFile(where.socketPath); !checked)
        return {Outcome::refused, checked.error()};
    QLocalSocket socket;
    socket.connectToServer(where.socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return {Outcome::noInstance, std::nullopt};
    if (!peerIsThisUser(socket)) {
        socket.abort();
        qCWarning(logNetwork, "The sign-in hand-off socket is served by another user; nothing was sent");
        return {Outcome::refused, Error(Error::Kind::heldByAnotherUser, QFileInfo(where.socketPath).path())};
    }
    for (const QUrl &url : urls)
        socket.write(url.toEncoded() + '\n');
    // An empty line ends the hand-off.
    socket.write("\n");
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return {Outcome::noInstance, std::nullopt};
    }
    // The listener closes the connection once it has read every line.
    socket.waitForDisconnected(timeoutMs);
    return {Outcome::delivered, std::nullopt};
}

Listener::Listener(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    const Location where = location();
    if (where.error)
        m_error = where.error;
    else if (const auto listening = listen(where.socketPath); !listening)
        m_error = listening.error();
    if (m_error)
        qCWarning(logNetwork, "Sign-in callbacks can't reach this instance: %s", qUtf8Printable(m_error->description()));
}

Result<void, Error> Listener::listen(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    if (auto checked = checkSocketFile(path); !checked)
        return checked;
    if (linkStatus(path)) {
        // A socket left by a crashed instance answers nobody; a live one does.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            const bool ours = peerIsThisUser(probe);
            probe.abort();
            if (!ours)
                return Unexpected(Error(Error::Kind::heldByAnotherUser, folder));
            qCDebug(logNetwork, "Another Tamvel instance receives sign-in callbacks");
            return {};
        }
        QLocalServer::removeServer(path);
    }
    QString problem;
    m_server = listenAt(path, this, &problem);
    if (!m_server) {
        qCWarning(logNetwork, "Could not listen for sign-in callbacks: %s", qPrintable(problem));
        return Unexpected(Error(Error::Kind::unavailable, folder));
    }
    connect(m_server, &QLocalServer::newConnection, this, &Listener::accept);
    return {};
}

bool Listener::isListening() const
{
    return m_server && m_server->isListening();
}

InstanceChannel::InstanceChannel(InstanceRequestHandler &handler, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
{
    const Location where = location();
    if (where.error)
        return;
    const QString path = QFileInfo(where.socketPath).path() + u'/' + instancePrefix + QString::number(::getpid());
    // A socket of this name belongs to a process that has ended: ours is this one.
    if (!checkSocketFile(path))
        return;
    QLocalServer::removeServer(path);
    QString problem;
    m_server = listenAt(path, this, &problem);
    if (!m_server) {
        qCWarning(logNetwork, "Other Tamvel windows can't reach this one: %s", qPrintable(problem));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = nextOwnConnection(m_server, "Closed a request from another user's process unread")) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxRequestBytes)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(maxRequestBytes + 1).trimmed();
            socket->write(m_handler.handleInstanceRequest(request) ? "yes\n" : "no\n");
            socket->disconnectFromServer();
        });
    }
}

bool askOtherInstances(const QByteArray &request, int timeoutMs)
{
    const Location where = location();
    if (where.error)
        return false;
    const QDir folder = QFileInfo(where.socketPath).dir();
    const QString own = instancePrefix + QString::number(::getpid());
    for (const QString &name : folder.entryList({instancePrefix + u'*'}, QDir::System)) {
        const QString path = folder.filePath(name);
        if (name == own || !checkSocketFile(path))
            continue;
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(timeoutMs)) {
            // Left by an instance that ended without closing it.
            bool isNumber = false;
            const qint64 pid = name.mid(instancePrefix.size()).toLongLong(&isNumber);
            if (isNumber && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                QFile::remove(path);
            continue;
        }
        if (!peerIsThisUser(socket)) {
            socket.abort();
            continue;
        }
        socket.write(request + '\n');
        socket.flush();
        const QDeadlineTimer deadline(timeoutMs);
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            socket.waitForReadyRead(int(deadline.remainingTime()));
        const bool took = socket.canReadLine() && socket.readLine(maxRequestBytes).trimmed() == "yes";
        socket.abort();
        if (took)
            return true;
    }
    return false;
}

void Listener::accept()
{
    while (QLocalSocket *socket = nextOwnConnection(m_server, "Closed a sign-in hand-off from another user unread")) {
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
