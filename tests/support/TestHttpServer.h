#pragma once

// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a free port.
// It records every request and answers each method and path with a scripted
// reply: whole or in timed pieces, chunked or not, or not at all (a stall).
#include "support/LastResort.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

struct TestHttpRequest
{
    QByteArray method;
    QByteArray target; // as sent: path and query
    QByteArray path;   // without the query
    QByteArray query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;      // whole, or its first bytes when longer than the server keeps
    qint64 bodySize = 0;  // as it came
    QByteArray bodySha1;  // of the whole body, hex

    QByteArray header(QByteArrayView name) const; // case-insensitive
    QJsonValue json() const;                      // the body as JSON (undefined when it is none)
};

struct TestHttpReply
{
    enum class Framing { contentLength, chunked, closeDelimited };
    struct Piece
    {
        QByteArray bytes;
        int delayMs = 0; // wait before sending this piece
    };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QList<Piece> pieces;
    Framing framing = Framing::contentLength;
    int headDelayMs = 0;
    // When set, the head waits until this holds (and then headDelayMs):
    // a reply that must outlast something the test watches for, however
    // slow the computer.
    std::function<bool()> sendWhen;
    bool neverAnswer = false; // reads the request and stays silent
    bool stallAfterPieces = false; // sends the head and pieces, then stays silent
    // After the pieces, sends this again and again for as long as the peer
    // reads: a body that never ends. With contentLength framing the head
    // announces announcedLength (or nothing when it is zero).
    QByteArray endlessPiece;
    qint64 announcedLength = 0;

    static TestHttpReply text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    static TestHttpReply json(int status, const QJsonValue &value);
    // A chunked body sent piece by piece, delayMs apart.
    static TestHttpReply streamed(const QList<QByteArray> &pieces, int delayMs = 0,
                                  const QByteArray &contentType = "application/x-ndjson");
    static TestHttpReply stalled();
};

class TestHttpServer : public QObject
{
public:
    using Handler = std::function<TestHttpReply(const TestHttpRequest &)>;

    TestHttpServer();
    ~TestHttpServer() override;

    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Unscripted requests get 404 with an empty body.
    void setReply(const QByteArray &method, const QByteArray &path, TestHttpReply reply);
    void setHandler(const QByteArray &method, const QByteArray &path, Handler handler);
    // A body longer than this is read as it comes and only its first this
    // many bytes kept, with its size and digest: a large upload is not held
    // whole in the test's own memory. Negative (the default): all of it.
    void setBodiesKeptUpTo(qint64 bytes) { m_keptBodyBytes = bytes; }

    QList<TestHttpRequest> requests() const { return m_requests; }
    TestHttpRequest lastRequest() const;
    // Connections the peer closed while the server still had something to send.
    int abandonedReplies() const { return m_abandonedReplies; }
    // Body bytes handed to the sockets so far, over every reply.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    // Spins the event loop until the count is reached; false on giving up.
    bool waitForRequests(int count, int timeoutMs = kLastResortWaitMs);
    bool waitForAbandonedReplies(int count, int timeoutMs = kLastResortWaitMs);

private:
    struct Connection;
    void accept();
    void readFrom(Connection *connection);
    void answer(Connection *connection, const TestHttpRequest &request);
    void sendHead(Connection *connection);
    void sendPiece(Connection *connection, int index);
    void finishReply(Connection *connection);
    void sendEndless(Connection *connection);
    void drop(Connection *connection);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_handlers;
    QList<TestHttpRequest> m_requests;
    QList<Connection *> m_connections;
    int m_abandonedReplies = 0;
    qint64 m_bodyBytesSent = 0;
    qint64 m_keptBodyBytes = -1;
};
