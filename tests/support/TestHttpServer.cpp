/*
 * Answers HTTP/1.1 requests on a loopback port with scripted replies, and records what was asked.
 * Bytes from a socket gather in a per-connection buffer until a request is whole; it is then
 * recorded, matched to a handler by method and path, and its reply goes out by timers: the head,
 * then piece after piece, then the end. One connection carries one exchange at a time, and
 * requests that arrive during a reply wait in the buffer. All of it runs on the event loop, so a
 * test has to keep that loop turning while it waits. Dropping a connection frees its state and its
 * timers together, which stops whatever was still to be sent.
 */
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The path goes in without its query, so a request for "/a?x=1" finds the handler set for "/a".
// Method and path are compared byte for byte, case included.
QByteArray routeKey(const QByteArray &method, const QByteArray &path)
{
    return method + ' ' + path;
}

} // namespace

// Names match in any case. Of a repeated header the first one wins, and a missing header gives an
// empty value, the same as one sent empty.
QByteArray TestHttpRequest::header(QByteArrayView name) const
{
    for (const auto &entry : headers) {
        if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

QJsonValue TestHttpRequest::json() const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    // Undefined rather than null, so a body that is neither an object nor an array can be told
    // from real JSON content.
    return QJsonValue(QJsonValue::Undefined);
}

TestHttpReply TestHttpReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    TestHttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", contentType}};
    reply.pieces = {{body, 0}};
    return reply;
}

// A value that is neither an array nor an object goes out as "{}", since toObject() then gives an
// empty object.
TestHttpReply TestHttpReply::json(int status, const QJsonValue &value)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return text(status, body, "application/json");
}

// delayMs applies before each piece, the first included: three pieces at 50 ms take about 150 ms
// after the head.
TestHttpReply TestHttpReply::streamed(const QList<QByteArray> &pieces, int delayMs, const QByteArray &contentType)
{
    TestHttpReply reply;
    reply.headers = {{"Content-Type", contentType}};
    reply.framing = Framing::chunked;
    for (const QByteArray &piece : pieces)
        reply.pieces.append({piece, delayMs});
    return reply;
}

// The request is still recorded, but not even a status line goes out; the connection stays in its
// replying state until the peer leaves.
TestHttpReply TestHttpReply::stalled()
{
    TestHttpReply reply;
    reply.neverAnswer = true;
    return reply;
}

// State of one accepted socket, on the heap because the signal and timer lambdas hold its address.
// m_connections lists the live ones; drop() or the server's destructor deletes each.
struct TestHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    // Context of the reply's timers: gone with the connection, so no timer
    // fires for a dropped one.
    std::unique_ptr<QObject> timers = std::make_unique<QObject>();
    // Bytes received but not yet used: part of a request, or further requests sent early.
    QByteArray buffer;
    // Set from answer() to finishReply(). While it holds, readFrom() only collects bytes, and a
    // disconnect counts as an abandoned reply.
    bool replying = false;
    TestHttpReply reply;
    // The request asked for "Connection: close", so the socket closes after the reply whatever its
    // framing.
    bool closeAfterReply = false;
    // A long body being read as it comes.
    std::optional<TestHttpRequest> incoming;
    // Body bytes of incoming still to come from the socket or the buffer.
    qint64 incomingLeft = 0;
    std::optional<QCryptographicHash> incomingDigest;
};

TestHttpServer::TestHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("TestHttpServer could not listen on 127.0.0.1");
}

TestHttpServer::~TestHttpServer()
{
    m_server.close();
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            // abort() can emit disconnected, which would call drop() and change m_connections in
            // the middle of this loop, then free the connection before the delete below.
            connection->socket->disconnect(this);
            connection->socket->abort();
            connection->socket->deleteLater();
        }
        delete connection;
    }
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TestHttpServer::setReply(const QByteArray &method, const QByteArray &path, TestHttpReply reply)
{
    // The lambda keeps its own copy, so each request to the route gets the same reply afresh.
    setHandler(method, path, [reply](const TestHttpRequest &) { return reply; });
}

void TestHttpServer::setHandler(const QByteArray &method, const QByteArray &path, Handler handler)
{
    m_handlers.insert(routeKey(method, path), std::move(handler));
}

TestHttpRequest TestHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? TestHttpRequest{} : m_requests.last();
}

// Counts all requests recorded so far, not only those that come during the call. A request counts
// once its body is complete, which is before its reply is sent.
bool TestHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

// An abandoned reply is noticed only when its socket disconnects, so the loop has to run for the
// count to rise.
bool TestHttpServer::waitForAbandonedReplies(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_abandonedReplies < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return m_abandonedReplies >= count;
}

void TestHttpServer::accept()
{
    // One newConnection signal may stand for several waiting connections.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { drop(connection); });
    }
}

// Takes as many whole requests from the buffer as it may. An incomplete one stays in the buffer
// and is parsed again from its first byte when more arrives; only a long body is consumed as it
// comes. After answer() the loop ends, because replying is then set.
void TestHttpServer::readFrom(Connection *connection)
{
    connection->buffer.append(connection->socket->readAll());
    while (!connection->replying) {
        if (connection->incoming) {
            const qsizetype take = qsizetype(std::min<qint64>(connection->incomingLeft, connection->buffer.size()));
            const QByteArrayView piece(connection->buffer.constData(), take);
            connection->incomingDigest->addData(piece);
            // The digest covers the whole body, but only its first m_keptBodyBytes are stored.
            // With a limit of 4 and a body of 10 arriving as 6 and 4, the first piece adds 4 bytes
            // and the second none.
            const qsizetype room = std::max<qsizetype>(0, m_keptBodyBytes - connection->incoming->body.size());
            connection->incoming->body.append(piece.first(std::min(room, take)));
            connection->buffer.remove(0, take);
            connection->incomingLeft -= take;
            if (connection->incomingLeft > 0)
                return;
            TestHttpRequest request = std::move(*connection->incoming);
            connection->incoming.reset();
            request.bodySha1 = connection->incomingDigest->result().toHex();
            m_requests.append(request);
            answer(connection, request);
            continue;
        }
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        TestHttpRequest request;
        // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off. value() gives
        // an empty part where the request line is too short.
        const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        qsizetype consumed = headEnd + 4;
        if (request.header("Transfer-Encoding").toLower() == "chunked") {
            QByteArray body;
            qsizetype position = consumed;
            // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, so 1+2+5+2 = 10 bytes
            // are needed and position moves on by 10. The zero chunk then takes 5 more, 15 in all.
            for (;;) {
                const qsizetype lineEnd = connection->buffer.indexOf("\r\n", position);
                if (lineEnd < 0)
                    return;
                bool ok = false;
                const qsizetype size = connection->buffer.mid(position, lineEnd - position).trimmed().toLongLong(&ok, 16);
                // drop() frees the connection, so nothing may touch it after this.
                if (!ok)
                    return drop(connection);
                if (connection->buffer.size() < lineEnd + 2 + size + 2)
                    return;
                body.append(connection->buffer.mid(lineEnd + 2, size));
                position = lineEnd + 2 + size + 2;
                if (size == 0)
                    break;
            }
            request.body = body;
            consumed = position;
        } else {
            // Without the header this is 0, and the request ends with its head.
            const qsizetype length = request.header("Content-Length").toLongLong();
            // A negative limit means every body is kept whole. Chunked bodies don't come this way
            // and are kept whole under any limit.
            if (m_keptBodyBytes >= 0 && length > m_keptBodyBytes) {
                connection->buffer.remove(0, consumed);
                // Read before the request is moved into incoming.
                connection->closeAfterReply = request.header("Connection").toLower() == "close";
                request.bodySize = length;
                connection->incoming = std::move(request);
                connection->incomingLeft = length;
                connection->incomingDigest.emplace(QCryptographicHash::Sha1);
                continue;
            }
            if (connection->buffer.size() < consumed + length)
                return;
            request.body = connection->buffer.mid(consumed, length);
            consumed += length;
        }
        connection->buffer.remove(0, consumed);
        connection->closeAfterReply = request.header("Connection").toLower() == "close";
        request.bodySize = request.body.size();
        request.bodySha1 = QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex();
        m_requests.append(request);
        answer(connection, request);
    }
}

// Even with no delay the head goes out by a timer, never from inside this call: sending can end in
// drop(), and readFrom() still uses the connection when this returns.
void TestHttpServer::answer(Connection *connection, const TestHttpRequest &request)
{
    const Handler handler = m_handlers.value(routeKey(request.method, request.path));
    connection->reply = handler ? handler(request) : TestHttpReply::text(404, QByteArray());
    connection->replying = true;
    if (connection->reply.neverAnswer)
        return;
    if (!connection->reply.sendWhen) {
        QTimer::singleShot(connection->reply.headDelayMs, connection->timers.get(), [this, connection] { sendHead(connection); });
        return;
    }
    // sendWhen is asked every 10 ms, and headDelayMs starts only once it has said yes. Both timers
    // belong to the connection and end with it.
    auto *poll = new QTimer(connection->timers.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [this, connection, poll] {
        if (!connection->reply.sendWhen())
            return;
        poll->stop();
        QTimer::singleShot(connection->reply.headDelayMs, connection->timers.get(), [this, connection] { sendHead(connection); });
    });
    poll->start();
}

void TestHttpServer::sendHead(Connection *connection)
{
    const TestHttpReply &reply = connection->reply;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    switch (reply.framing) {
    case TestHttpReply::Framing::contentLength: {
        qint64 length = 0;
        for (const auto &piece : reply.pieces)
            length += piece.bytes.size();
        // A body without end can't be summed, so its length is the announced one; if that is 0, no
        // Content-Length is sent.
        if (!reply.endlessPiece.isEmpty())
            length = reply.announcedLength;
        if (length > 0 || reply.endlessPiece.isEmpty())
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        break;
    }
    case TestHttpReply::Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    // The body's end is the close itself, which finishReply() makes.
    case TestHttpReply::Framing::closeDelimited:
        head += "Connection: close\r\n";
        break;
    }
    connection->socket->write(head + "\r\n");
    sendPiece(connection, 0);
}

// Sends the piece at index after its delay, then calls itself for the next. Past the last one the
// reply goes on without end, stays open, or finishes.
void TestHttpServer::sendPiece(Connection *connection, int index)
{
    const TestHttpReply &reply = connection->reply;
    if (index >= reply.pieces.size()) {
        if (!reply.endlessPiece.isEmpty())
            sendEndless(connection);
        else if (!reply.stallAfterPieces)
            finishReply(connection);
        return;
    }
    QTimer::singleShot(reply.pieces[index].delayMs, connection->timers.get(), [this, connection, index] {
        const QByteArray &bytes = connection->reply.pieces[index].bytes;
        // Payload only: chunk sizes and line ends aren't counted.
        m_bodyBytesSent += bytes.size();
        if (connection->reply.framing == TestHttpReply::Framing::chunked) {
            // An empty chunk would read as the end of the body, so an empty piece only adds its
            // delay.
            if (!bytes.isEmpty())
                connection->socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        } else {
            connection->socket->write(bytes);
        }
        // A flush can meet the peer's close and drop (free) the connection.
        const QPointer<QObject> alive(connection->timers.get());
        connection->socket->flush();
        if (alive)
            sendPiece(connection, index + 1);
    });
}

void TestHttpServer::finishReply(Connection *connection)
{
    if (connection->reply.framing == TestHttpReply::Framing::chunked)
        connection->socket->write("0\r\n\r\n");
    // Cleared before the socket closes, so a close made by the server isn't counted as abandoned.
    connection->replying = false;
    if (connection->reply.framing == TestHttpReply::Framing::closeDelimited || connection->closeAfterReply) {
        connection->socket->disconnectFromHost();
        return;
    }
    // What came during the reply was already read off the socket, so no new readyRead need follow;
    // without this call a waiting request could go unanswered.
    if (!connection->buffer.isEmpty())
        QTimer::singleShot(0, connection->timers.get(), [this, connection] { readFrom(connection); });
}

// Runs until the peer leaves and never reaches finishReply(), so such a reply ends as an abandoned
// one. The piece must not be empty, or the loop below would never fill the queue; sendPiece()
// checks that.
void TestHttpServer::sendEndless(Connection *connection)
{
    // Keeps a little queued and tops it up as the peer takes it, so the
    // server's own memory stays small however long the body runs.
    const auto topUp = [this, connection] {
        QTcpSocket *socket = connection->socket;
        const QByteArray &piece = connection->reply.endlessPiece;
        // Up to about 1 MiB is queued at a time.
        while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20)) {
            if (connection->reply.framing == TestHttpReply::Framing::chunked)
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                socket->write(piece);
            m_bodyBytesSent += piece.size();
        }
    };
    // With the timers object as context, this connection ends when drop() frees the state topUp
    // points to.
    connect(connection->socket, &QTcpSocket::bytesWritten, connection->timers.get(), topUp);
    topUp();
}

void TestHttpServer::drop(Connection *connection)
{
    // The address is only compared here, so a second call for a connection already gone does
    // nothing.
    if (!m_connections.removeOne(connection))
        return;
    if (connection->replying)
        ++m_abandonedReplies;
    if (connection->socket) {
        connection->socket->disconnect(this);
        // Deleted later because this may run inside one of the socket's own signals.
        connection->socket->deleteLater();
    }
    delete connection;
}
