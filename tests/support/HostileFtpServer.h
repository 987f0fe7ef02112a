#pragma once

// An FTP server on 127.0.0.1 that lets anyone in and then never stops
// talking: a listing without end, a reply line without end, a multi-line
// reply without end, one that trickles a line at a time, or folders that
// each hold one more folder, without end. It counts what it managed to hand
// to the network, and the listings it answered. So that a client without bounds fails
// its test rather than the machine, it hangs up after 64 MB or 10 seconds.
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace peers {

class HostileFtpServer : public QObject
{
public:
    enum class Flood { listing, line, reply, trickle, depth };

    explicit HostileFtpServer(Flood flood)
        : m_flood(flood)
    {
        m_control.listen(QHostAddress::LocalHost, 0);
        m_data.listen(QHostAddress::LocalHost, 0);
        connect(&m_control, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_control.nextPendingConnection()) {
                socket->write("220 Come in\r\n");
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        connect(&m_data, &QTcpServer::newConnection, this, [this] {
            m_dataSocket = m_data.nextPendingConnection();
            startListing();
        });
        m_enough.setSingleShot(true);
        connect(&m_enough, &QTimer::timeout, this, &HostileFtpServer::hangUp);
        m_enough.start(10000);
    }

    quint16 port() const { return m_control.serverPort(); }
    // Bytes the flood handed to the network.
    qint64 sent() const { return m_sent; }
    int listings() const { return m_listings; }

private:
    void answer(QTcpSocket *socket)
    {
        while (socket->canReadLine()) {
            const QByteArray word = socket->readLine().trimmed().split(' ').value(0);
            if (word == "USER")
                socket->write("230 In\r\n");
            else if (word == "TYPE")
                socket->write("200 Binary\r\n");
            else if (word == "PWD")
                socket->write("257 \"/\"\r\n");
            else if (word == "CWD")
                socket->write("250 Here\r\n");
            else if (word == "PASV" && (m_flood == Flood::listing || m_flood == Flood::depth)) {
                const quint16 data = m_data.serverPort();
                socket->write(QStringLiteral("227 Passive (127,0,0,1,%1,%2)\r\n").arg(data / 256).arg(data % 256).toLatin1());
            } else if (word == "PASV") {
                floodControl(socket);
            } else if (word == "LIST" && m_flood == Flood::depth) {
                socket->write("150 Here it comes\r\n226 Done\r\n");
                m_listed = true;
                startListing();
            } else if (word == "LIST") {
                socket->write("150 Here it comes\r\n");
                m_listed = true;
                startListing();
            } else {
                socket->write("500 No\r\n");
            }
        }
    }

    void floodControl(QTcpSocket *socket)
    {
        if (m_flood == Flood::trickle) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket] { m_sent += socket->write("227-still going\r\n"); });
            timer->start(50);
            return;
        }
        const QByteArray piece = m_flood == Flood::line ? QByteArray(65536, 'x')
                                                        : QByteArray("227-and there is more\r\n").repeated(2048);
        if (m_flood == Flood::line)
            socket->write("227 ");
        flood(socket, piece);
    }

    void startListing()
    {
        if (!m_listed || !m_dataSocket)
            return;
        if (m_flood == Flood::depth) {
            ++m_listings;
            m_dataSocket->write("drwxr-xr-x 2 a a 4096 Jan 1 10:00 deeper\r\n");
            m_dataSocket->disconnectFromHost();
            m_dataSocket = nullptr;
            m_listed = false;
            return;
        }
        flood(m_dataSocket, QByteArray("-rw-r--r-- 1 a a 5 Jan 1 10:00 again-and-again.html\r\n").repeated(1024));
    }

    // Keeps about a megabyte waiting to go out until the peer hangs up.
    void flood(QTcpSocket *socket, const QByteArray &piece)
    {
        const auto topUp = [this, socket, piece] {
            if (m_sent > (64 << 20))
                return hangUp();
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20))
                socket->write(piece);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, topUp](qint64 written) {
            m_sent += written;
            topUp();
        });
        topUp();
    }

    void hangUp()
    {
        for (const QTcpServer *server : {&m_control, &m_data})
            for (QTcpSocket *socket : server->findChildren<QTcpSocket *>())
                socket->disconnectFromHost();
    }

    Flood m_flood;
    QTimer m_enough;
    QTcpServer m_control;
    QTcpServer m_data;
    QPointer<QTcpSocket> m_dataSocket;
    bool m_listed = false;
    qint64 m_sent = 0;
    int m_listings = 0;
};

} // namespace peers
