// A hostile web server in a process of its own, so that it writes as fast as
// loopback takes it while the test's process reads: every request, whatever
// its method and path, gets the same answer, one that never ends.
//   endless    a body without a length, written until the peer goes
//   announced  a head that announces 2 GiB, then the body, without end
//   tiny       a chunked body of one-byte chunks, without end
//   trickle    a chunked body of one byte every 20 ms, without end
// Prints the port it listens on (127.0.0.1) as its first line.
#include <QByteArray>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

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

void answer(QTcpSocket *socket)
{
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
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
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
                *answered = true;
                answer(socket);
            });
        }
    });
    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
