#pragma once

// An FTP peer on 127.0.0.1 that greets and then answers each command by its
// first word, as a test scripts it: what a server of any kind might say,
// lies included. Passive transfers carry the bytes scripted for a command.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace peers {

class ScriptedFtpServer : public QTcpServer
{
public:
    explicit ScriptedFtpServer(QByteArray greeting)
        : m_greeting(std::move(greeting))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                if (!m_greeting.isEmpty())
                    socket->write(m_greeting);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    while (socket->canReadLine()) {
                        // Only the line's end goes: a name's own spaces stay.
                        QByteArray line = socket->readLine();
                        line.chop(line.endsWith("\r\n") ? 2 : 1);
                        commands << QString::fromUtf8(line);
                        const QByteArray word = line.split(' ').value(0);
                        const QByteArray argument = line.mid(word.size() + 1);
                        if (word == "CWD" && tracksFolders) {
                            // "/" is the login folder; other paths lead from where it is.
                            m_folder = argument.startsWith('/') ? argument.mid(1) : m_folder.isEmpty() ? argument : m_folder + '/' + argument;
                        }
                        // A bare listing lists the folder it is in.
                        const QByteArray key = (line == "LIST" || line == "MLSD") && tracksFolders
                            ? line + ' ' + (m_folder.isEmpty() ? QByteArray(".") : m_folder)
                            : line;
                        if (dataFor.contains(key)) {
                            m_pending = dataFor.value(key);
                            sendPending();
                        }
                        if (word == "CWD" && tracksFolders && !answers.contains("CWD"))
                            socket->write("250 In there\r\n");
                        else if (word == "PWD" && tracksFolders && !answers.contains("PWD"))
                            socket->write("257 \"/\" is the login folder\r\n");
                        else
                            socket->write(answers.value(word, "500 Unknown command.\r\n"));
                        if (closeAfter.contains(word))
                            socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    // Passive transfers: PASV names the data listener, whose next connection
    // carries the bytes given for the command line that follows.
    void serveData()
    {
        m_dataServer.listen(QHostAddress::LocalHost, 0);
        const quint16 port = m_dataServer.serverPort();
        // The announced address is not the one used: the control connection's is.
        answers.insert("PASV", QStringLiteral("227 Entering Passive Mode (10,9,8,7,%1,%2)\r\n").arg(port / 256).arg(port % 256).toUtf8());
        connect(&m_dataServer, &QTcpServer::newConnection, this, [this] {
            m_data = m_dataServer.nextPendingConnection();
            sendPending();
        });
    }

    // The command and the data connection may arrive in either order.
    void sendPending()
    {
        if (!m_data || m_pending.isNull())
            return;
        m_data->write(m_pending);
        m_data->disconnectFromHost();
        m_data = nullptr;
        m_pending = QByteArray();
    }

    QHash<QByteArray, QByteArray> answers;
    // Bytes for a command line; with tracksFolders, "LIST <folder>" stands for a bare LIST in that folder
    // ("." the login folder, "/" in a CWD leading back to it).
    QHash<QByteArray, QByteArray> dataFor;
    bool tracksFolders = false;
    QSet<QByteArray> closeAfter;
    QStringList commands;

private:
    QByteArray m_greeting;
    QTcpServer m_dataServer;
    QPointer<QTcpSocket> m_data;
    QByteArray m_pending;
    QByteArray m_folder; // the login folder when empty
};

} // namespace peers
