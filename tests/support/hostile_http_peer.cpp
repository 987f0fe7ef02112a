// A hostile web server in a process of its own, so that it writes as fast as
// loopback takes it while the test's process reads: every request, whatever
// its method and path, gets the same answer, one that never ends.
//   endless    a body without a length, written until the peer goes
//   announced  a head that announces 2 GiB, then the body, without end
//   tiny       a chunked body of one-byte chunks, without end
//   trickle    a chunked body of one byte every 20 ms, without end
// A request for /again is first sent on to /answer, on the same connection;
// one for /short gets a short whole answer ("ok") and the connection kept.
// Prints the port it listens on (127.0.0.1) as its first line, then, with
// each answer's number, "answering" as it starts, "held" while the client
// takes none of it and "gone" as the client hangs up.
#include <QByteArray>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

QByteArray mode;

QByteArray head()
{
    QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (mode == "endless")
        text += "Connection: close\r\n";
    else if (mode == "announced")
        text += "Content-Length: 2147483648\r\n";
    else
        text += "Transfer-Encoding: chunked\r\n";
    return text + "\r\n";
}

QByteArray piece()
{
    if (mode == "tiny")
        return QByteArray("1\r\nx\r\n").repeated(4096);
    if (mode == "trickle")
        return "1\r\nx\r\n";
    return QByteArray(64 * 1024, 'x');
}

int answers = 0;

void say(const char *word, int answer)
{
    std::printf("%s %d\n", word, answer);
    std::fflush(stdout);
}

void answer(QTcpSocket *socket, int number)
{
    say("answering", number);
    socket->write(head());
    const QByteArray bytes = piece();
    if (mode == "trickle") {
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, bytes] { socket->write(bytes); });
        timer->start(20);
        return;
    }
    // A little queued, topped up as the peer takes it: the server's own
    // memory stays small however long the body runs.
    const auto topUp = [socket, bytes] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20))
            socket->write(bytes);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
    // Says "held" at each look while the client takes no bytes (none went
    // out since the look before, with bytes waiting), and "gone" when it
    // hangs up: a test keeps its window's thread busy until then.
    auto *look = new QTimer(socket);
    auto moved = std::make_shared<bool>(true);
    QObject::connect(socket, &QTcpSocket::bytesWritten, look, [moved] { *moved = true; });
    QObject::connect(look, &QTimer::timeout, socket, [socket, moved, number] {
        if (!std::exchange(*moved, false) && socket->bytesToWrite() > 0)
            say("held", number);
    });
    look->start(50);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("endless");
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            auto answered = std::make_shared<int>(0); // its answer's number
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, answered] {
                if (*answered)
                    say("gone", *answered);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, answered] {
                if (*answered) {
                    socket->readAll(); // the rest is ignored
                    return;
                }
                request->append(socket->readAll());
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray lengthName = "\ncontent-length:";
                const QByteArray lowered = request->left(end).toLower();
                const qsizetype at = lowered.indexOf(lengthName);
                const qsizetype length = at < 0 ? 0 : lowered.mid(at + lengthName.size()).split('\r').value(0).trimmed().toLongLong();
                if (request->size() < end + 4 + length)
                    return;
                if (request->startsWith("GET /short ")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                    request->remove(0, end + 4 + length);
                    return;
                }
                if (request->startsWith("GET /again ") || request->startsWith("POST /again ")) {
                    socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: /answer\r\nContent-Length: 0\r\n\r\n");
                    request->remove(0, end + 4 + length);
                    return;
                }
                *answered = ++answers;
                answer(socket, *answered);
            });
        }
    });
    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
