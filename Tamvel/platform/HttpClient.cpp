#include "platform/HttpClient.h"
#include "platform/HttpConnectivity.h"
#include "platform/HttpSecrets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <coroutine>
#include <utility>

#include <sys/stat.h>

HttpRequest::HttpRequest(QUrl address, qsizetype maxResponseBytes)
    : url(std::move(address))
    , maxResponseBytes(maxResponseBytes)
{
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::setJsonBody(const QJsonDocument &document)
{
    body = document.toJson(QJsonDocument::Compact);
    setHeader("Content-Type", "application/json");
}

void HttpRequest::setInactivityTimeout(double seconds)
{
    inactivityTimeout = std::chrono::milliseconds(qMax<qint64>(1, qRound64(seconds * 1000.0)));
}

static QByteArray findHeader(const HttpHeaderList &headers, QByteArrayView name)
{
    for (const auto &header : headers) {
        if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

namespace {

// Exchanges are read here, on the calling thread, straight off the socket:
// the socket takes no more from the system than this much while it waits
// unread, and the body is decoded into at most this much more before the
// reader takes it, so what one exchange holds is about the reader's own
// bound however the answer is cut and whatever the thread is doing
// meanwhile (Qt's network access manager read on a thread of its own,
// whose cap on what it hands over can arrive after the answer started, and
// then held whatever came).
constexpr qint64 socketBufferBytes = 64 * 1024;
constexpr qsizetype decodedAheadBytes = 64 * 1024;
// A status line and headers longer than this are no answer of a server we talk to.
constexpr qsizetype maximumHeadBytes = 64 * 1024;
// A chunk's size line, or a trailer line.
constexpr qsizetype maximumLineBytes = 8 * 1024;
// Body bytes queued on the socket at a time: a large upload is copied in pieces.
constexpr qint64 writeAheadBytes = 256 * 1024;
// A file body is read this much at a time.
constexpr qint64 filePieceBytes = 64 * 1024;
// An idle connection kept for the next request to its origin.
constexpr int idleConnectionsPerOrigin = 6;
constexpr int idleConnectionSeconds = 30;

QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::UnknownNetworkError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QString originKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + u':'
        + QString::number(url.port(scheme == u"https" ? 443 : 80));
}

// The sockets of this thread: the idle ones by origin, and every one still
// open, so that those of the application's thread close while the
// application is still there, not after it let its event dispatcher go.
struct Sockets
{
    QHash<QString, QList<QPointer<QAbstractSocket>>> idle;
    QList<QPointer<QAbstractSocket>> open;
    bool routineAdded = false;
};

Sockets &socketsOfThisThread()
{
    thread_local Sockets sockets;
    return sockets;
}

void closeApplicationThreadSockets()
{
    Sockets &sockets = socketsOfThisThread();
    sockets.idle.clear();
    const QList<QPointer<QAbstractSocket>> open = std::exchange(sockets.open, {});
    for (const QPointer<QAbstractSocket> &socket : open) {
        if (socket) {
            socket->abort();
            delete socket.data();
        }
    }
}

void noteOpen(QAbstractSocket *socket)
{
    Sockets &sockets = socketsOfThisThread();
    sockets.open.removeIf([](const QPointer<QAbstractSocket> &known) { return known.isNull(); });
    sockets.open.append(socket);
    QCoreApplication *app = QCoreApplication::instance();
    if (!sockets.routineAdded && app && app->thread() == QThread::currentThread()) {
        sockets.routineAdded = true;
        qAddPostRoutine(closeApplicationThreadSockets);
    }
}

void discard(QAbstractSocket *socket)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->abort();
    socket->deleteLater();
}

// An idle connection to the origin that is still open and holds nothing unread.
QAbstractSocket *takeIdle(const QString &key)
{
    QList<QPointer<QAbstractSocket>> &idle = socketsOfThisThread().idle[key];
    while (!idle.isEmpty()) {
        QPointer<QAbstractSocket> socket = idle.takeLast();
        if (!socket)
            continue;
        QObject::disconnect(socket, nullptr, socket, nullptr);
        delete socket->findChild<QTimer *>(QStringLiteral("idle"), Qt::FindDirectChildrenOnly);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        discard(socket);
    }
    return nullptr;
}

void keepIdle(const QString &key, QAbstractSocket *socket)
{
    QList<QPointer<QAbstractSocket>> &idle = socketsOfThisThread().idle[key];
    idle.removeIf([](const QPointer<QAbstractSocket> &kept) { return kept.isNull(); });
    if (idle.size() >= idleConnectionsPerOrigin) {
        discard(socket);
        return;
    }
    QObject::disconnect(socket, nullptr, socket, nullptr);
    // Whatever an idle connection hears (the server's close, stray bytes) ends it.
    QObject::connect(socket, &QAbstractSocket::readyRead, socket, [socket] { discard(socket); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [socket] { discard(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { discard(socket); });
    auto *expiry = new QTimer(socket);
    expiry->setObjectName(QStringLiteral("idle"));
    expiry->setSingleShot(true);
    QObject::connect(expiry, &QTimer::timeout, socket, [socket] { discard(socket); });
    expiry->start(std::chrono::seconds(idleConnectionSeconds));
    idle.append(socket);
}

bool isTokenCharacter(char c)
{
    return c > 0x20 && c < 0x7f && !QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c);
}

bool isHeaderSafe(const QByteArray &name, const QByteArray &value)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isTokenCharacter) && !value.contains('\r')
        && !value.contains('\n') && !value.contains('\0');
}

} // namespace

struct HttpStream::Driver : QObject
{
    enum class Phase { connecting, sending, head, body, complete, failed };
    enum class Framing { none, length, chunked, close };
    enum class ChunkStep { size, data, dataEnd, trailers };

    // The whole exchange, over every redirect it follows.
    QTimer inactivity;
    QTimer total;
    CancelToken::Subscription cancelSubscription;
    bool timedOut = false;
    bool cancelled = false;
    bool overBound = false; // stopped at the bound, before it was read
    std::chrono::milliseconds totalLimit{0}; // set when the total time ran out
    qsizetype maxBytes;
    QDeadlineTimer deadline;
    QString purpose;
    std::coroutine_handle<> waiter;
    bool wakeQueued = false;

    // The exchange with one address.
    QPointer<QAbstractSocket> socket;
    QString poolKey;
    bool reused = false;   // the connection served an answer before
    bool heardBack = false; // a byte of this answer arrived
    QUrl url;
    QByteArray method;
    QByteArray body;
    std::optional<HttpFileBody> fileBody; // instead of `body`
    std::optional<QCryptographicHash> fileDigest; // of what was sent of it so far
    HttpHeaderList requestHeaders;
    QByteArray head;
    bool headWritten = false;
    qsizetype bodyWritten = 0;
    Phase phase = Phase::connecting;
    std::optional<HttpError> failure;
    bool announcesNoBody = false; // a HEAD's length is the body it doesn't send
    qsizetype headBytes = 0;
    bool statusRead = false;
    int headStatus = 0;
    int minorVersion = 1;
    HttpHeaderList headHeaders;
    Framing framing = Framing::none;
    qint64 remaining = 0; // of a body with a length, or of the current chunk
    ChunkStep chunkStep = ChunkStep::size;
    qsizetype trailerBytes = 0;
    bool keepAlive = false;
    QByteArray pending; // decoded, not yet handed to the reader
    qsizetype received = 0; // handed to the reader

    Driver(const HttpRequest &request, const QDeadlineTimer &deadline)
        : maxBytes(std::max<qsizetype>(1, request.maxResponseBytes))
        , deadline(deadline)
        , purpose(request.purpose)
    {
        if (request.inactivityTimeout.count() > 0) {
            inactivity.setSingleShot(true);
            inactivity.setInterval(request.inactivityTimeout);
            connect(&inactivity, &QTimer::timeout, this, [this] {
                if (!cancelled)
                    timedOut = true;
                stop();
            });
        }
        if (!deadline.isForever()) {
            total.setSingleShot(true);
            connect(&total, &QTimer::timeout, this, [this, limit = request.totalTimeout] {
                if (!cancelled) {
                    timedOut = true;
                    totalLimit = limit;
                }
                stop();
            });
        }
        cancelSubscription = request.cancel.onCancel([this] {
            if (!timedOut)
                cancelled = true;
            stop();
        });
    }

    ~Driver() override { release(); }

    // Sends the request to the address: over an idle connection to its
    // origin when there is one (and `mayReuse`), else over a new one.
    void start(const QUrl &address, const QByteArray &verb, const QByteArray &content, const HttpHeaderList &headers,
               bool mayReuse = true)
    {
        dropSocket();
        url = address;
        method = verb;
        body = content;
        requestHeaders = headers;
        headWritten = false;
        bodyWritten = 0;
        failure.reset();
        announcesNoBody = method == "HEAD";
        resetHead();
        pending.clear();
        received = 0;
        overBound = false;
        heardBack = false;
        if (inactivity.interval() > 0)
            inactivity.start();
        if (!deadline.isForever())
            total.start(std::max<qint64>(0, deadline.remainingTime()));
        const QString scheme = url.scheme().toLower();
        if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
            fail(HttpError(HttpError::Kind::transport, QStringLiteral("Tamvel reads only http and https addresses."),
                           QNetworkReply::ProtocolUnknownError));
            return;
        }
        if (!buildHead()) {
            fail(HttpError(HttpError::Kind::transport, QStringLiteral("The request couldn't be sent as it stands."),
                           QNetworkReply::ProtocolInvalidOperationError));
            return;
        }
        if (fileBody) {
            // Looked at again right before sending: a file whose size changed
            // since it was read is no longer the body the request names.
            if (!fileBody->file || !fileBody->file->isOpen() || fileSizeNow() != fileBody->size) {
                fail(HttpError::bodyChanged());
                return;
            }
            fileDigest.emplace(fileBody->algorithm);
        }
        poolKey = purpose + u'|' + originKey(url);
        if (QAbstractSocket *idle = mayReuse ? takeIdle(poolKey) : nullptr) {
            reused = true;
            attach(idle);
            phase = Phase::sending;
            writeMore();
            return;
        }
        reused = false;
        const quint16 port = quint16(url.port(scheme == u"https" ? 443 : 80));
        phase = Phase::connecting;
        if (scheme == u"https") {
            auto *secure = new QSslSocket;
            attach(secure);
            connect(secure, &QSslSocket::encrypted, this, [this] { connected(); });
            secure->setPeerVerifyName(url.host());
            secure->connectToHostEncrypted(url.host(), port);
        } else {
            auto *plain = new QTcpSocket;
            attach(plain);
            connect(plain, &QTcpSocket::connected, this, [this] { connected(); });
            plain->connectToHost(url.host(), port);
        }
    }

    void attach(QAbstractSocket *connection)
    {
        socket = connection;
        noteOpen(connection);
        connection->setReadBufferSize(socketBufferBytes);
        connect(connection, &QAbstractSocket::readyRead, this, [this] { readable(); });
        connect(connection, &QAbstractSocket::bytesWritten, this, [this] {
            activity();
            writeMore();
        });
        connect(connection, &QAbstractSocket::disconnected, this, [this] { closedByPeer(); });
        connect(connection, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            socketFailed(error);
        });
        connect(connection, &QObject::destroyed, this, [this] {
            // Gone with the application's end while still in use.
            if (phase != Phase::complete && phase != Phase::failed)
                fail(HttpError(HttpError::Kind::transport, QStringLiteral("The connection was closed."),
                               QNetworkReply::RemoteHostClosedError));
        });
    }

    bool buildHead()
    {
        if (method.isEmpty() || !std::all_of(method.begin(), method.end(), isTokenCharacter))
            return false;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        head = method + ' ' + target + " HTTP/1.1\r\nHost: "
            + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        bool agent = false;
        for (const auto &[name, value] : std::as_const(requestHeaders)) {
            if (!isHeaderSafe(name, value))
                return false;
            const QByteArray lowered = name.toLower();
            // The framing of the exchange is ours to say.
            if (lowered == "host" || lowered == "content-length" || lowered == "transfer-encoding"
                || lowered == "connection" || lowered == "keep-alive" || lowered == "te" || lowered == "upgrade")
                continue;
            agent = agent || lowered == "user-agent";
            head += name + ": " + value + "\r\n";
        }
        if (!agent)
            head += "User-Agent: Mozilla/5.0\r\n";
        if (bodyLength() > 0 || method == "POST" || method == "PUT" || method == "PATCH")
            head += "Content-Length: " + QByteArray::number(bodyLength()) + "\r\n";
        head += "\r\n";
        return true;
    }

    void resetHead()
    {
        headBytes = 0;
        statusRead = false;
        headStatus = 0;
        minorVersion = 1;
        headHeaders.clear();
        framing = Framing::none;
        remaining = 0;
        chunkStep = ChunkStep::size;
        trailerBytes = 0;
        keepAlive = false;
    }

    void connected()
    {
        activity();
        if (phase == Phase::connecting) {
            phase = Phase::sending;
            writeMore();
        }
    }

    // The head, then the body a piece at a time as the socket takes it.
    void writeMore()
    {
        if (!socket || phase == Phase::connecting || phase == Phase::complete || phase == Phase::failed)
            return;
        if (!headWritten) {
            headWritten = true;
            socket->write(head);
        }
        if (fileBody) {
            if (!writeFilePieces())
                return;
        } else {
            while (bodyWritten < body.size() && socket->bytesToWrite() < writeAheadBytes) {
                const qsizetype piece = std::min<qsizetype>(body.size() - bodyWritten, 64 * 1024);
                socket->write(body.constData() + bodyWritten, piece);
                bodyWritten += piece;
            }
        }
        if (phase == Phase::sending && bodyWritten == bodyLength())
            phase = Phase::head;
    }

    qint64 bodyLength() const { return fileBody ? fileBody->size : body.size(); }

    qint64 fileSizeNow() const
    {
        struct stat status;
        return ::fstat(fileBody->file->fd(), &status) == 0 ? qint64(status.st_size) : -1;
    }

    // The file body's next pieces, read as the socket takes them. The last
    // piece goes only once the file is still as named, so a body that
    // changed on its way never arrives whole. False when the exchange ended.
    bool writeFilePieces()
    {
        const FileHandle &file = *fileBody->file;
        while (bodyWritten < fileBody->size && socket->bytesToWrite() < writeAheadBytes) {
            const qint64 want = std::min(fileBody->size - bodyWritten, filePieceBytes);
            QByteArray piece(want, Qt::Uninitialized);
            const qint64 got = file.readAt(piece.data(), want, bodyWritten);
            if (got < 0) {
                fail(HttpError(HttpError::Kind::transport, QStringLiteral("The file being sent couldn't be read."),
                               QNetworkReply::ProtocolFailure));
                return false;
            }
            if (got == 0) { // shorter than it was
                fail(HttpError::bodyChanged());
                return false;
            }
            piece.truncate(got);
            fileDigest->addData(piece);
            if (bodyWritten + got == fileBody->size && !fileStillAsNamed()) {
                fail(HttpError::bodyChanged());
                return false;
            }
            socket->write(piece);
            bodyWritten += got;
        }
        return true;
    }

    bool fileStillAsNamed()
    {
        char past = 0;
        if (fileSizeNow() != fileBody->size || fileBody->file->readAt(&past, 1, fileBody->size) != 0)
            return false;
        return fileBody->digest.isEmpty() || fileDigest->result() == fileBody->digest;
    }

    void readable()
    {
        if (!socket)
            return;
        heardBack = heardBack || socket->bytesAvailable() > 0;
        activity();
        if (phase == Phase::sending || phase == Phase::head)
            readHead();
        if (phase == Phase::body)
            pull();
        wake();
    }

    void readHead()
    {
        while (socket && (phase == Phase::sending || phase == Phase::head)) {
            if (!socket->canReadLine()) {
                if (headBytes + socket->bytesAvailable() >= maximumHeadBytes)
                    fail(unreadable());
                return;
            }
            QByteArray line = socket->readLine(maximumHeadBytes);
            headBytes += line.size();
            if (headBytes > maximumHeadBytes) {
                fail(unreadable());
                return;
            }
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (!statusRead) {
                if (!readStatusLine(line)) {
                    fail(unreadable());
                    return;
                }
                continue;
            }
            if (!line.isEmpty()) {
                if ((line.startsWith(' ') || line.startsWith('\t')) && !headHeaders.isEmpty()) {
                    headHeaders.last().second += ' ' + line.trimmed();
                    continue;
                }
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon);
                if (colon <= 0 || !std::all_of(name.begin(), name.end(), isTokenCharacter)) {
                    fail(unreadable());
                    return;
                }
                headHeaders.append({name, line.mid(colon + 1).trimmed()});
                continue;
            }
            // The head's end. An interim answer (100 Continue) is followed by the real one.
            if (headStatus >= 100 && headStatus < 200 && headStatus != 101) {
                resetHead();
                continue;
            }
            if (!chooseFraming())
                return;
            // The rest of the body may still be going out; the answer is what counts.
            phase = Phase::body;
            if (framing == Framing::none)
                finishBody();
            return;
        }
    }

    bool readStatusLine(const QByteArray &line)
    {
        // "HTTP/1.1 200 OK"
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
            return false;
        const char minor = line.at(7);
        if (minor != '0' && minor != '1')
            return false;
        bool ok = false;
        const int status = line.mid(9, 3).toInt(&ok);
        if (!ok || status < 100 || status > 999 || (line.size() > 12 && line.at(12) != ' '))
            return false;
        minorVersion = minor - '0';
        headStatus = status;
        statusRead = true;
        return true;
    }

    QList<QByteArray> headerTokens(QByteArrayView name) const
    {
        QList<QByteArray> tokens;
        for (const auto &[headerName, value] : headHeaders)
            if (QByteArrayView(headerName).compare(name, Qt::CaseInsensitive) == 0)
                for (const QByteArray &token : value.split(','))
                    if (const QByteArray trimmed = token.trimmed().toLower(); !trimmed.isEmpty())
                        tokens.append(trimmed);
        return tokens;
    }

    // How the body ends, as HTTP/1.1 says.
    bool chooseFraming()
    {
        const QList<QByteArray> connection = headerTokens("Connection");
        keepAlive = minorVersion == 1 ? !connection.contains("close") : connection.contains("keep-alive");
        if (announcesNoBody || headStatus == 204 || headStatus == 304 || headStatus < 200) {
            framing = Framing::none;
            return true;
        }
        const QList<QByteArray> coding = headerTokens("Transfer-Encoding");
        if (!coding.isEmpty()) {
            if (coding.last() == "chunked") {
                framing = Framing::chunked;
                chunkStep = ChunkStep::size;
            } else {
                framing = Framing::close;
                keepAlive = false;
            }
            return true;
        }
        const QList<QByteArray> lengths = headerTokens("Content-Length");
        if (lengths.isEmpty()) {
            framing = Framing::close;
            keepAlive = false;
            return true;
        }
        bool ok = false;
        const qint64 length = lengths.first().toLongLong(&ok);
        if (!ok || length < 0 || std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray &other) { return other != lengths.first(); })) {
            fail(unreadable());
            return false;
        }
        framing = length == 0 ? Framing::none : Framing::length;
        remaining = length;
        return true;
    }

    static HttpError unreadable()
    {
        return HttpError(HttpError::Kind::transport, QStringLiteral("The server's answer couldn't be read as HTTP."),
                         QNetworkReply::ProtocolFailure);
    }

    // Decodes what the socket holds into `pending`, up to what may be
    // decoded ahead of the reader and one byte past the bound at most.
    void pull()
    {
        while (phase == Phase::body && socket) {
            const qsizetype room = std::min<qsizetype>(decodedAheadBytes - pending.size(),
                                                       maxBytes + 1 - received - pending.size());
            if (room <= 0)
                break;
            const qint64 available = socket->bytesAvailable();
            const bool ended = socket->state() != QAbstractSocket::ConnectedState && available == 0;
            if (framing == Framing::length || framing == Framing::close
                || (framing == Framing::chunked && chunkStep == ChunkStep::data)) {
                qint64 take = std::min<qint64>(room, available);
                if (framing != Framing::close)
                    take = std::min(take, remaining);
                if (take <= 0) {
                    if (ended)
                        endedEarly();
                    break;
                }
                pending += socket->read(take);
                if (framing == Framing::close)
                    continue;
                remaining -= take;
                if (remaining > 0)
                    continue;
                if (framing == Framing::length)
                    finishBody();
                else
                    chunkStep = ChunkStep::dataEnd;
                continue;
            }
            // A chunk's size, the line end after its data, or a trailer.
            if (!socket->canReadLine()) {
                if (available >= maximumLineBytes)
                    fail(unreadable());
                else if (ended)
                    endedEarly();
                break;
            }
            QByteArray line = socket->readLine(maximumLineBytes);
            const qsizetype lineBytes = line.size();
            line = line.trimmed();
            if (chunkStep == ChunkStep::size) {
                bool ok = false;
                const qsizetype extensions = line.indexOf(';');
                const QByteArray digits = (extensions < 0 ? line : line.left(extensions)).trimmed();
                const qint64 size = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
                if (!ok || size < 0) {
                    fail(unreadable());
                    break;
                }
                remaining = size;
                chunkStep = size == 0 ? ChunkStep::trailers : ChunkStep::data;
            } else if (chunkStep == ChunkStep::dataEnd) {
                if (!line.isEmpty()) {
                    fail(unreadable());
                    break;
                }
                chunkStep = ChunkStep::size;
            } else {
                trailerBytes += lineBytes;
                if (trailerBytes > maximumHeadBytes)
                    fail(unreadable());
                else if (line.isEmpty())
                    finishBody();
            }
        }
        if (phase != Phase::failed && received + pending.size() > maxBytes) {
            overBound = true;
            dropSocket();
            stopTimers();
        }
    }

    void endedEarly()
    {
        if (framing == Framing::close)
            finishBody();
        else
            fail(HttpError(HttpError::Kind::transport,
                           QStringLiteral("The server closed the connection before its whole answer came."),
                           QNetworkReply::RemoteHostClosedError));
    }

    // The body came whole: the connection serves the next request to its
    // origin when the server keeps it open.
    void finishBody()
    {
        phase = Phase::complete;
        stopTimers();
        if (socket && keepAlive && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            QAbstractSocket *connection = socket;
            disconnect(connection, nullptr, this, nullptr);
            socket = nullptr;
            keepIdle(poolKey, connection);
        } else {
            dropSocket();
        }
        wake();
    }

    void closedByPeer()
    {
        if (phase == Phase::body) {
            pull();
        } else if (phase != Phase::complete && phase != Phase::failed) {
            readHead();
            if (phase != Phase::body && phase != Phase::complete && phase != Phase::failed)
                fail(HttpError(HttpError::Kind::transport, QStringLiteral("The server closed the connection without answering."),
                               QNetworkReply::RemoteHostClosedError));
        }
        wake();
    }

    void socketFailed(QAbstractSocket::SocketError error)
    {
        if (!socket)
            return;
        // The server's close is an answer's end or the case above.
        if (error == QAbstractSocket::RemoteHostClosedError && (phase == Phase::body || phase == Phase::head)) {
            closedByPeer();
            return;
        }
        fail(HttpError(HttpError::Kind::transport, socket->errorString(), networkErrorOf(error)));
    }

    void fail(HttpError error)
    {
        if (phase == Phase::complete || phase == Phase::failed)
            return;
        // A kept connection the server had closed meanwhile: the request goes again over a new one.
        if (reused && !heardBack && !cancelled && !timedOut
            && (error.networkError() == QNetworkReply::RemoteHostClosedError || error.networkError() == QNetworkReply::UnknownNetworkError)) {
            const HttpHeaderList headers = requestHeaders;
            QMetaObject::invokeMethod(this, [this, address = url, verb = method, content = body, headers] {
                if (phase != Phase::failed && !cancelled && !timedOut)
                    start(address, verb, content, headers, false);
            }, Qt::QueuedConnection);
            dropSocket();
            reused = false;
            return;
        }
        failure = std::move(error);
        phase = Phase::failed;
        dropSocket();
        stopTimers();
        wake();
    }

    // Ends the exchange: the time ran out, or the person stopped it.
    void stop()
    {
        dropSocket();
        stopTimers();
        wake();
    }

    void stopTimers()
    {
        inactivity.stop();
        total.stop();
    }

    void dropSocket()
    {
        if (socket) {
            disconnect(socket, nullptr, this, nullptr);
            discard(socket);
            socket = nullptr;
        }
    }

    // Drops the connection: nothing more is read and no signal reaches us.
    void release()
    {
        cancelSubscription.reset();
        stopTimers();
        dropSocket();
    }

    void activity()
    {
        if (inactivity.interval() > 0 && phase != Phase::complete && phase != Phase::failed)
            inactivity.start();
    }

    // Resumes the waiting coroutine from the event loop, never from inside a
    // signal of the socket.
    void wake()
    {
        if (!waiter || wakeQueued)
            return;
        wakeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                wakeQueued = false;
                if (auto handle = std::exchange(waiter, nullptr))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    struct NextEvent
    {
        Driver *driver;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { driver->waiter = handle; }
        void await_resume() const noexcept {}
    };
    NextEvent nextEvent() { return NextEvent{this}; }

    bool headDone() const { return phase == Phase::body || phase == Phase::complete; }

    // Throws when the exchange ended without its answer: stopped, past its
    // bound or its time, or broken.
    void throwIfBroken()
    {
        if (cancelled)
            throw HttpError::cancelled();
        if (overBound) {
            release();
            throw HttpError::tooLarge(maxBytes);
        }
        if (timedOut)
            throw totalLimit.count() > 0 ? HttpError::totalTimeExceeded(totalLimit) : HttpError::timedOut();
        if (failure)
            throw *failure;
    }

    // A head that announces a body past the bound is refused before any of
    // the body is read.
    void throwIfAnnouncedTooLarge()
    {
        const QByteArray length = findHeader(headHeaders, "Content-Length");
        if (!announcesNoBody && !length.isEmpty() && length.trimmed().toLongLong() > maxBytes) {
            release();
            throw HttpError::tooLarge(maxBytes);
        }
    }
};

void HttpStream::DriverDeleter::operator()(Driver *driver) const
{
    // Deferred: the driver may be the context of the queued call that is
    // running right now.
    driver->release();
    driver->deleteLater();
}

HttpStream::HttpStream(std::unique_ptr<Driver, DriverDeleter> driver)
    : d(std::move(driver))
{
}

HttpStream::HttpStream() = default;
HttpStream::HttpStream(HttpStream &&other) noexcept = default;
HttpStream &HttpStream::operator=(HttpStream &&other) noexcept = default;
HttpStream::~HttpStream() = default;

int HttpStream::status() const
{
    return d ? d->headStatus : 0;
}

HttpHeaderList HttpStream::headers() const
{
    return d ? d->headHeaders : HttpHeaderList{};
}

QByteArray HttpStream::header(QByteArrayView name) const
{
    return findHeader(headers(), name);
}

QCoro::Task<void> HttpStream::readChunks(std::function<bool(QByteArrayView chunk)> onChunk)
{
    Driver *driver = d.get();
    if (!driver)
        co_return;
    for (;;) {
        // What fits within the bound is handed; the piece that crosses it never is.
        if (const qsizetype fits = driver->maxBytes - driver->received; !driver->pending.isEmpty() && fits > 0) {
            QByteArray chunk;
            if (driver->pending.size() <= fits) {
                chunk = std::exchange(driver->pending, {});
            } else {
                chunk = driver->pending.left(fits);
                driver->pending.remove(0, fits);
            }
            driver->received += chunk.size();
            driver->activity();
            if (!onChunk(chunk)) {
                driver->release();
                co_return;
            }
            continue;
        }
        if (driver->cancelled || driver->timedOut || driver->overBound || driver->failure)
            driver->throwIfBroken();
        if (driver->phase == Driver::Phase::complete)
            co_return;
        driver->pull();
        if (!driver->pending.isEmpty() || driver->phase == Driver::Phase::complete || driver->overBound || driver->failure)
            continue;
        co_await driver->nextEvent();
    }
}

QCoro::Task<void> HttpStream::readLines(HttpLineReader::LineHandler onLine)
{
    HttpLineReader reader;
    bool stopped = false;
    co_await readChunks([&](QByteArrayView chunk) {
        stopped = !reader.feed(chunk, onLine);
        return !stopped;
    });
    if (!stopped)
        reader.finish(onLine);
}

QCoro::Task<QByteArray> HttpStream::readAll(qsizetype maxBytes)
{
    QByteArray body;
    co_await readChunks([&](QByteArrayView chunk) {
        body.append(chunk.data(), chunk.size());
        return maxBytes <= 0 || body.size() < maxBytes;
    });
    co_return body;
}

namespace Http {

namespace {

// A name that holds a key, a token, a sign-in's code or verifier, a
// password or credentials, lower-cased.
bool isSecretName(const QByteArray &lowered)
{
    for (const char *word : {"key", "token", "secret", "auth", "password", "code", "verifier"})
        if (lowered.contains(word))
            return true;
    return lowered == "cookie";
}

bool holdsSecretName(const QJsonValue &value, int depth)
{
    if (depth > 32)
        return true; // nested past any body of ours: not sent on elsewhere
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [depth](const QJsonValue &item) { return holdsSecretName(item, depth + 1); });
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (isSecretName(it.key().toLower().toUtf8()) || holdsSecretName(it.value(), depth + 1))
            return true;
    return false;
}

// Whether the body names a field that holds a secret: a JSON object's keys
// at any depth, or a form's fields. A body too large to look through
// quickly is taken to hold one.
bool bodyCarriesSecret(const HttpRequest &request)
{
    const QByteArray &body = request.body;
    if (body.isEmpty())
        return false;
    if (body.size() > (1 << 20))
        return true;
    const QByteArray type = findHeader(request.headers, "Content-Type").toLower();
    if (type.startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery form(QString::fromUtf8(body));
        const auto items = form.queryItems(QUrl::FullyDecoded);
        return std::any_of(items.begin(), items.end(),
                           [](const auto &item) { return isSecretName(item.first.toLower().toUtf8()); });
    }
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('['))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return true; // meant as JSON, not readable as such: kept home
    return holdsSecretName(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), 0);
}

} // namespace

bool carriesSecret(const HttpRequest &request)
{
    for (const auto &header : request.headers) {
        if (isSecretName(header.first.toLower()))
            return true;
    }
    for (const auto &item : QUrlQuery(request.url).queryItems()) {
        if (isSecretName(item.first.toLower().toUtf8()))
            return true;
    }
    return !request.url.userInfo().isEmpty() || bodyCarriesSecret(request);
}

bool mayLeaveOrigin(const HttpRequest &request)
{
    return !request.staysWithinOrigin && request.body.isEmpty() && !request.fileBody && !carriesSecret(request);
}


namespace {

// Holds the request back while the destination is unreachable; throws when
// the deadline passes or the request is cancelled first.
QCoro::Task<void> waitForConnectivity(const HttpRequest &request, const QDeadlineTimer &deadline)
{
    while (request.connectivity && request.connectivity->isUnreachable(request.url)) {
        if (request.cancel.isCancelled())
            throw HttpError::cancelled();
        if (deadline.hasExpired())
            throw HttpError::totalTimeExceeded(request.totalTimeout);
        // One wake-up for whichever comes first: the network, the user's stop, the deadline.
        QTimer wake;
        wake.setSingleShot(true);
        const QMetaObject::Connection changed =
            QObject::connect(request.connectivity, &HttpConnectivity::connectivityChanged, &wake, [&wake] { wake.start(0); });
        const CancelToken::Subscription stop = request.cancel.onCancel([&wake] { wake.start(0); });
        if (!wake.isActive())
            wake.start(deadline.isForever() ? std::chrono::milliseconds(std::chrono::hours(24))
                                            : std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        auto woken = qCoro(&wake, &QTimer::timeout);
        co_await woken;
        QObject::disconnect(changed);
    }
}


// As browsers do: a longer chain is a loop.
constexpr int maximumRedirects = 20;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return originKey(a) == originKey(b);
}

// Where a redirect from `from` to `location` may lead, or why not: never
// from https to http, and for a request that carries a secret or a body, or
// must hear its own origin, never to another origin.
QUrl redirectTarget(bool mustStay, const QUrl &from, const QByteArray &location, int followed)
{
    if (followed >= maximumRedirects)
        throw HttpError(HttpError::Kind::transport,
                        QStringLiteral("The server sent the request on again and again, so it stopped."),
                        QNetworkReply::TooManyRedirectsError);
    QUrl target = from.resolved(QUrl::fromEncoded(location.trimmed()));
    target.setFragment(QString());
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw HttpError(HttpError::Kind::transport,
                        QStringLiteral("The server sent the request on to an address Tamvel can't follow."),
                        QNetworkReply::ProtocolUnknownError);
    const bool lessSafe = from.scheme().toLower() == u"https" && scheme == u"http";
    if (lessSafe || (mustStay && !sameOrigin(from, target)))
        throw HttpError(HttpError::Kind::transport,
                        QStringLiteral("The server redirected the request to another address, where Tamvel doesn't send keys or "
                                       "what a request carries."),
                        QNetworkReply::InsecureRedirectError);
    return target;
}

} // namespace

namespace {

QMutex watcherLock;
RequestWatcher &requestWatcher()
{
    static RequestWatcher watcher;
    return watcher;
}

} // namespace

void setRequestWatcher(RequestWatcher watcher)
{
    const QMutexLocker lock(&watcherLock);
    requestWatcher() = std::move(watcher);
}

QCoro::Task<HttpStream> openStream(HttpRequest request)
{
    {
        const QMutexLocker lock(&watcherLock);
        if (requestWatcher())
            requestWatcher()(request);
    }
    if (request.cancel.isCancelled())
        throw HttpError::cancelled();
    const QDeadlineTimer deadline = request.totalTimeout.count() > 0 ? QDeadlineTimer(request.totalTimeout)
                                                                      : QDeadlineTimer(QDeadlineTimer::Forever);
    auto waiting = waitForConnectivity(request, deadline);
    co_await waiting;
    // A key, a token or what a body carries goes only to the origin it was meant for.
    const bool mustStay = !Http::mayLeaveOrigin(request);
    std::unique_ptr<HttpStream::Driver, HttpStream::DriverDeleter> driver(new HttpStream::Driver(request, deadline));
    driver->fileBody = request.fileBody;
    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    HttpHeaderList headers = request.headers;
    for (int followed = 0;; ++followed) {
        driver->start(url, method, body, headers);
        while (!driver->headDone() && !driver->cancelled && !driver->timedOut && !driver->failure)
            co_await driver->nextEvent();
        driver->throwIfBroken();
        if (!request.followRedirects || !isRedirectStatus(driver->headStatus))
            break;
        const QByteArray location = findHeader(driver->headHeaders, "Location");
        if (location.isEmpty())
            break;
        try {
            url = redirectTarget(mustStay, url, location, followed);
        } catch (const HttpError &) {
            driver->release();
            throw;
        }
        // As browsers do: a 301, 302 or 303 is followed by a GET (a HEAD
        // stays one) without the body; a 307 or 308 repeats the request.
        if (driver->headStatus != 307 && driver->headStatus != 308 && method != "HEAD") {
            method = "GET";
            body.clear();
            driver->fileBody.reset();
            headers.removeIf([](const auto &header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0
                    || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
    }
    driver->throwIfAnnouncedTooLarge();
    co_return HttpStream(std::move(driver));
}

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    HttpStream stream = co_await openStream(std::move(request));
    HttpResponse response;
    response.status = stream.status();
    response.headers = stream.headers();
    response.body = co_await stream.readAll();
    co_return response;
}

} // namespace Http
