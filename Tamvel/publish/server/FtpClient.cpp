/*
 * Signs in to an FTP server over one control connection and moves files and listings over a
 * passive data connection opened for each of them. connect() has to come first; a transfer then
 * goes PASV, data connection, command, opening reply, bytes, closing reply. Replies are matched to
 * commands only by their order on the control connection, so one operation must finish before the
 * next starts. m_readBuffer carries control bytes from one reply to the next, while data
 * connections are read directly. Waits run against a deadline, and failures are thrown as
 * FTPError.
 */
#include "publish/server/FtpClient.h"

#include "publish/server/SocketWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTcpSocket>

namespace {

// The most one read takes; longer content just takes more rounds of the reading loops.
constexpr qint64 receiveSize = 65536;

QString connectTimedOutText() { return QStringLiteral("The connection timed out."); }
QString noAnswerText() { return QStringLiteral("The server stopped responding."); }

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// The socket ended its stream: a close by the peer, or no connection at all.
bool streamEnded(const QTcpSocket *socket)
{
    // Bytes that came in before a close can still be read, so a closed socket counts as ended only
    // once they are used up.
    return socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
}

// A close by the peer is the normal end of an FTP data stream, so it doesn't count as an error;
// neither does UnknownSocketError, which a socket reports when nothing has gone wrong.
bool endedWithError(const QTcpSocket *socket)
{
    return socket->error() != QAbstractSocket::UnknownSocketError
           && socket->error() != QAbstractSocket::RemoteHostClosedError;
}

// Opens a TCP connection, bounded by the limit.
QCoro::Task<> openConnection(QTcpSocket *socket, QString host, quint16 port, std::chrono::milliseconds limit)
{
    // One deadline covers the whole attempt; each wake gets only the time that is left.
    const QDeadlineTimer deadline(limit);
    socket->connectToHost(host, port);
    while (socket->state() != QAbstractSocket::ConnectedState) {
        // connectToHost() has already left this state, so being back in it means the lookup or the
        // connection failed.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            throw FTPError::connectionFailed(socket->errorString());
        if (deadline.hasExpired()) {
            socket->abort();
            throw FTPError::connectionFailed(connectTimedOutText());
        }
        SocketWake wake(socket, int(deadline.remainingTime()));
        co_await wake;
    }
}

// Waits until bytes can be read or the stream has ended.
QCoro::Task<> waitForBytes(QTcpSocket *socket, std::chrono::milliseconds limit, FTPError::Kind failure)
{
    const QDeadlineTimer deadline(limit);
    // The condition is checked again after each wake, so a wake that brought no bytes only leads
    // to another wait. Bytes already there end the loop at once, even on a closed socket.
    while (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            throw FTPError::connectionFailed(noAnswerText());
        SocketWake wake(socket, int(deadline.remainingTime()));
        co_await wake;
    }
    // After a plain close this returns normally with nothing to read, and the caller finds the end
    // through streamEnded(). A broken connection throws the kind the caller chose, so a cut stream
    // isn't taken for a complete one.
    if (socket->bytesAvailable() == 0 && endedWithError(socket))
        throw FTPError(failure, socket->errorString());
}

} // namespace

// m_what is built by description() from m_kind and m_text, so it has to stay declared after both.
// It keeps the UTF-8 bytes alive for the pointer what() returns.
FTPError::FTPError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_what(description().toUtf8())
{
}

QString FTPError::description() const
{
    // Only some kinds put a lead-in before the text; protocolError and fileSystem texts must read
    // as full sentences by themselves. A kind without a case gives its bare text.
    switch (m_kind) {
    case Kind::connectionFailed: return QStringLiteral("Couldn't connect to the server: ") + m_text;
    case Kind::authenticationFailed: return QStringLiteral("Sign-in failed: ") + m_text;
    case Kind::protocolError: return m_text;
    case Kind::transferFailed: return QStringLiteral("Transfer failed: ") + m_text;
    case Kind::cancelled: return QStringLiteral("Cancelled.");
    case Kind::fileSystem: return m_text;
    }
    return m_text;
}

FTPClient::FTPClient(Limits limits)
    : m_limits(limits)
{
}

FTPClient::~FTPClient() = default;

QCoro::Task<> FTPClient::connect(FTPCredentials credentials)
{
    m_control = std::make_unique<QTcpSocket>();
    // Bytes left from an earlier connection would otherwise be read as this server's greeting.
    m_readBuffer.clear();
    QTcpSocket *control = m_control.get();
    QCoro::Task<> opening = openConnection(control, credentials.host, credentials.port, m_limits.connect);
    co_await opening;

    // The server speaks first. Left unread, the greeting would be taken for the answer to USER.
    QCoro::Task<FTPReply> greetingRead = readFTPReply(control);
    const FTPReply greeting = co_await greetingRead;
    if (greeting.code != 220) {
        const QString text = greeting.text();
        throw FTPError::connectionFailed(text.isEmpty() ? QStringLiteral("Unexpected server greeting.") : text);
    }

    QCoro::Task<FTPReply> userSent = sendCommand(QStringLiteral("USER ") + credentials.username, control);
    const FTPReply user = co_await userSent;
    // 331 asks for a password; 230 means the user is already signed in, and PASS is skipped. Any
    // other code ends the sign-in.
    if (user.code == 331) {
        QCoro::Task<FTPReply> passSent = sendCommand(QStringLiteral("PASS ") + credentials.password, control);
        const FTPReply pass = co_await passSent;
        if (pass.code != 230) {
            const QString text = pass.text();
            throw FTPError::authenticationFailed(text.isEmpty() ? QStringLiteral("Incorrect username or password.") : text);
        }
    } else if (user.code != 230) {
        const QString text = user.text();
        throw FTPError::authenticationFailed(text.isEmpty() ? QStringLiteral("The server rejected this username.") : text);
    }

    // Image type has the server pass bytes unchanged instead of converting line ends. The reply's
    // code isn't looked at, and an error here is left for the next command to run into.
    try {
        QCoro::Task<FTPReply> typeSent = sendCommand(QStringLiteral("TYPE I"), control);
        co_await typeSent;
    } catch (const FTPError &) {
        // Image type is asked for, not required.
    }
}

namespace {
// Owns both the client and the socket, so they live until the exchange is over, whatever became of
// the client that started it. An error is dropped, since the connection is being closed anyway.
QCoro::Task<> sendQuit(std::unique_ptr<FTPClient> client, std::unique_ptr<QTcpSocket> connection)
{
    try {
        QCoro::Task<FTPReply> quit = client->sendCommand(QStringLiteral("QUIT"), connection.get());
        co_await quit;
    } catch (const FTPError &) {
    }
    connection->abort();
}
} // namespace

void FTPClient::disconnect()
{
    // Does nothing before connect() or on a second call.
    if (!m_control)
        return;
    // The QUIT runs on a client of its own, so this one may go at once.
    auto quitter = std::make_unique<FTPClient>(m_limits);
    // Control bytes already received but not yet read go along, so the new client carries on at
    // the same place in the stream.
    quitter->m_readBuffer = m_readBuffer;
    // A QCoro task starts running when called and goes on after its Task object is dropped, so
    // nothing waits here. Moving the socket out makes isConnected() false from now on.
    sendQuit(std::move(quitter), std::move(m_control));
    m_control.reset();
}

// Gives the next line without its line end, or nullopt once the stream has ended. A last piece
// without a newline isn't returned as a line.
QCoro::Task<std::optional<QString>> FTPClient::readLine(QTcpSocket *connection)
{
    for (;;) {
        const qsizetype end = m_readBuffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_readBuffer.left(end);
            // Only this line and its newline go; one read may have brought several lines, and the
            // rest serve the next calls without touching the socket.
            m_readBuffer.remove(0, end + 1);
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder.decode(line);
            if (decoder.hasError())
                text.clear();
            if (text.endsWith(u'\r'))
                text.chop(1);
            co_return text;
        }
        QCoro::Task<> waiting = waitForBytes(connection, m_limits.reply, FTPError::Kind::connectionFailed);
        co_await waiting;
        const QByteArray received = connection->read(receiveSize);
        if (received.isEmpty() && streamEnded(connection))
            co_return std::nullopt;
        m_readBuffer += received;
    }
}

// Reads one whole reply, which may span lines. "220-Welcome" then "220 Ready" gives code 220 and
// the text "Welcome" and "Ready" on two lines: the dash keeps the reply open, and the first code
// followed by a space ends it.
QCoro::Task<FTPReply> FTPClient::readFTPReply(QTcpSocket *connection)
{
    FTPReply reply;
    std::optional<int> firstCode;
    for (;;) {
        QCoro::Task<std::optional<QString>> reading = readLine(connection);
        const std::optional<QString> line = co_await reading;
        if (!line)
            throw FTPError::connectionFailed(QStringLiteral("The server closed the connection unexpectedly."));
        // Lines too short for a code, or not starting with a number, are passed over and don't
        // reach the reply's text.
        if (line->size() < 3)
            continue;
        bool isNumber = false;
        const int code = line->left(3).toInt(&isNumber, 10);
        if (!isNumber)
            continue;
        // A bare "226" has no separator and counts as a final line with empty text.
        const QChar separator = line->size() > 3 ? line->at(3) : u' ';
        reply.lines << (line->size() > 4 ? line->mid(4) : QString());
        if (!firstCode)
            firstCode = code;
        // A line inside the reply may start with some other number and a space; comparing with the
        // first code keeps it from ending the reply early.
        if (separator == u' ' && code == *firstCode) {
            reply.code = code;
            co_return reply;
        }
    }
}

QCoro::Task<> FTPClient::send(QByteArray data, QTcpSocket *connection)
{
    if (connection->state() != QAbstractSocket::ConnectedState)
        throw FTPError::transferFailed(connection->errorString());
    if (data.isEmpty())
        co_return;
    if (connection->write(data) != data.size())
        throw FTPError::transferFailed(connection->errorString());
    const QDeadlineTimer deadline(m_limits.reply);
    // write() only queues the bytes. An empty queue means they were handed to the system, not that
    // the server has them; for an upload only the closing reply tells that.
    while (connection->bytesToWrite() > 0) {
        if (connection->state() != QAbstractSocket::ConnectedState)
            throw FTPError::transferFailed(connection->errorString());
        if (deadline.hasExpired())
            throw FTPError::connectionFailed(noAnswerText());
        SocketWake wake(connection, int(deadline.remainingTime()));
        co_await wake;
    }
}

QCoro::Task<FTPReply> FTPClient::sendCommand(QString command, QTcpSocket *connection)
{
    // A line break ends an FTP command, so one inside a path or user name would make the server
    // read the remainder as a second command, and the replies would no longer line up.
    if (command.contains(u'\r') || command.contains(u'\n'))
        throw FTPError::protocolError(QStringLiteral("A command can't contain a line break."));
    QCoro::Task<> sending = send(command.toUtf8() + "\r\n", connection);
    co_await sending;
    QCoro::Task<FTPReply> reading = readFTPReply(connection);
    co_return co_await reading;
}

// Checks only that connect() made a socket and disconnect() hasn't taken it. A link that has
// dropped since shows up in the next send().
void FTPClient::requireConnection() const
{
    if (!m_control)
        throw FTPError::connectionFailed(QStringLiteral("Not connected."));
}

// Takes the port from the six numbers in parentheses: "(192,168,1,2,19,137)" gives 19 * 256 + 137
// = 5001. The first four, the address, are only counted.
std::optional<quint16> FTPClient::parsePassiveReply(const QString &text)
{
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.indexOf(u')');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    QList<qint64> numbers;
    for (QString piece : text.mid(open + 1, close - open - 1).split(u',', Qt::SkipEmptyParts)) {
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece.remove(0, 1);
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t'))
            piece.chop(1);
        bool isNumber = false;
        const qint64 number = piece.toLongLong(&isNumber, 10);
        // A piece that isn't a number is left out, so the count falls short of six and the reply
        // is refused.
        if (!piece.isEmpty() && isNumber)
            numbers << number;
    }
    if (numbers.size() != 6)
        return std::nullopt;
    const qint64 high = numbers[4];
    const qint64 low = numbers[5];
    // Keeps the multiplication below within qint64, whatever size of number the server sent.
    if (high < -1'000'000'000 || high > 1'000'000'000 || low < -1'000'000'000 || low > 1'000'000'000)
        return std::nullopt;
    const qint64 port = high * 256 + low;
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Reads Unix-style listings. "drwxr-xr-x 2 u g 4096 Jan 1 12:00 My Docs" gives the folder "My
// Docs"; a line such as "total 8" has fewer than nine fields and is skipped.
QList<FTPEntry> FTPClient::parseFTPListing(const QString &text)
{
    QList<FTPEntry> entries;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 9)
            continue;
        // The name starts after the eighth field; its own spaces are kept.
        qsizetype at = 0;
        // Walks the line itself because the split drops runs of spaces, and joining the fields
        // again would change a name holding two in a row.
        for (int field = 0; field < 8; ++field) {
            while (at < line.size() && line.at(at) == u' ')
                ++at;
            while (at < line.size() && line.at(at) != u' ')
                ++at;
        }
        while (at < line.size() && line.at(at) == u' ')
            ++at;
        QString name = line.mid(at);
        // Only a leading "d" makes a folder; a link is listed as a non-folder even when it points
        // to one.
        const bool isDirectory = fields.front().startsWith(u'd');
        // A link's target is not part of its name.
        if (fields.front().startsWith(u'l')) {
            const qsizetype arrow = name.indexOf(QStringLiteral(" -> "));
            if (arrow >= 0)
                name.truncate(arrow);
        }
        // These stand for the folder itself and its parent, so following them would never lead
        // further down.
        if (name == u"." || name == u"..")
            continue;
        entries << FTPEntry{name, isDirectory};
    }
    return entries;
}

// Has to run before the transfer command, as the server sends or takes the bytes over the
// connection made here. Each PASV serves a single transfer.
QCoro::Task<std::unique_ptr<QTcpSocket>> FTPClient::openPassiveDataConnection(QTcpSocket *control)
{
    QCoro::Task<FTPReply> pasvSent = sendCommand(QStringLiteral("PASV"), control);
    const FTPReply reply = co_await pasvSent;
    if (reply.code != 227)
        throw FTPError::protocolError(QStringLiteral("The server refused passive mode: ") + reply.text());
    const std::optional<quint16> port = parsePassiveReply(reply.text());
    if (!port)
        throw FTPError::protocolError(QStringLiteral("Couldn't understand the server's passive mode response."));
    // The address the control connection reached, whatever the reply announces.
    auto data = std::make_unique<QTcpSocket>();
    QCoro::Task<> opening = openConnection(data.get(), control->peerAddress().toString(), *port, m_limits.connect);
    co_await opening;
    co_return data;
}

// Collects the whole content in memory. No length is known beforehand; the end of the stream is
// the end of the content.
QCoro::Task<QByteArray> FTPClient::receiveAll(QTcpSocket *data)
{
    QByteArray bytes;
    for (;;) {
        QCoro::Task<> waiting = waitForBytes(data, m_limits.reply, FTPError::Kind::transferFailed);
        co_await waiting;
        const QByteArray received = data->read(receiveSize);
        if (received.isEmpty() && streamEnded(data))
            co_return bytes;
        bytes += received;
    }
}

// Shared by downloads and listings. The caller supplies the two errors: refused when the command
// isn't accepted, incomplete when the closing reply reports a failure, in which case the bytes
// received are dropped.
QCoro::Task<QByteArray> FTPClient::receiveFromCommand(QString command, std::function<FTPError(const FTPReply &)> refused,
                                                      std::function<FTPError(const FTPReply &)> incomplete)
{
    QTcpSocket *control = m_control.get();
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = openPassiveDataConnection(control);
    std::unique_ptr<QTcpSocket> data = co_await opening;
    QCoro::Task<FTPReply> sent = sendCommand(command, control);
    const FTPReply start = co_await sent;
    // 125 and 150 both announce that the transfer is starting; the data connection may be read
    // only after one of them.
    if (start.code != 125 && start.code != 150)
        throw refused(start);
    QCoro::Task<QByteArray> receiving = receiveAll(data.get());
    QByteArray bytes = co_await receiving;
    data->abort();
    data.reset();
    // The closing reply must be read even though the bytes are all here, or the next command would
    // get it as its answer.
    QCoro::Task<FTPReply> finishing = readFTPReply(control);
    const FTPReply end = co_await finishing;
    if (end.code != 226 && end.code != 250)
        throw incomplete(end);
    co_return bytes;
}

QCoro::Task<> FTPClient::makeDirectory(QString remotePath)
{
    requireConnection();
    QCoro::Task<FTPReply> sent = sendCommand(QStringLiteral("MKD ") + remotePath, m_control.get());
    // The reply's code isn't looked at, so a refusal, as for a folder that already exists, doesn't
    // throw; a failed exchange does.
    co_await sent;
}

QCoro::Task<> FTPClient::uploadFile(QString localPath, QString remotePath)
{
    requireConnection();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FTPError::transferFailed(QStringLiteral("Couldn't read ") + quoted(QFileInfo(localPath).fileName())
                                       + QStringLiteral(" from disk."));
    // The whole file is read before the server is asked for anything, so an unreadable file fails
    // without opening a data connection. readAll() doesn't report errors through its result, hence
    // the check after it.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FTPError::transferFailed(QStringLiteral("Couldn't read ") + quoted(QFileInfo(localPath).fileName())
                                       + QStringLiteral(" from disk."));
    file.close();

    QTcpSocket *control = m_control.get();
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = openPassiveDataConnection(control);
    std::unique_ptr<QTcpSocket> data = co_await opening;
    QCoro::Task<FTPReply> storSent = sendCommand(QStringLiteral("STOR ") + remotePath, control);
    const FTPReply start = co_await storSent;
    if (start.code != 125 && start.code != 150)
        throw FTPError::transferFailed(QStringLiteral("Server refused to upload ") + quoted(remotePath) + QStringLiteral(": ")
                                       + start.text());
    QCoro::Task<> sending = send(std::move(bytes), data.get());
    co_await sending;
    // Closing the data connection ends the file for the server.
    data->disconnectFromHost();
    // disconnectFromHost() lets queued bytes out before closing, so the close is awaited here, up
    // to the reply limit. abort() then ends whatever is left.
    const QDeadlineTimer deadline(m_limits.reply);
    while (data->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        SocketWake wake(data.get(), int(deadline.remainingTime()));
        co_await wake;
    }
    data->abort();
    data.reset();
    QCoro::Task<FTPReply> finishing = readFTPReply(control);
    const FTPReply end = co_await finishing;
    // Only 226 or 250 confirms that the server finished with the file; having sent every byte
    // isn't enough.
    if (end.code != 226 && end.code != 250)
        throw FTPError::transferFailed(QStringLiteral("Upload of ") + quoted(remotePath) + QStringLiteral(" did not complete: ")
                                       + end.text());
}

QCoro::Task<> FTPClient::downloadFile(QString remotePath, QString localPath)
{
    requireConnection();
    // The lambdas refer to remotePath, which lives in this coroutine's frame and so outlasts the
    // awaited call.
    QCoro::Task<QByteArray> receiving = receiveFromCommand(
        QStringLiteral("RETR ") + remotePath,
        [&remotePath](const FTPReply &start) {
            return FTPError::transferFailed(QStringLiteral("Server refused to send ") + quoted(remotePath)
                                            + QStringLiteral(": ") + start.text());
        },
        [&remotePath](const FTPReply &end) {
            return FTPError::transferFailed(QStringLiteral("Download of ") + quoted(remotePath)
                                            + QStringLiteral(" did not complete: ") + end.text());
        });
    // Nothing local is touched until the server has confirmed the full transfer, so a refused or
    // broken download creates no folder or file.
    const QByteArray bytes = co_await receiving;

    if (!QDir().mkpath(QFileInfo(localPath).absolutePath()))
        throw FTPError::fileSystem(QStringLiteral("Couldn't create the folder ") + quoted(QFileInfo(localPath).absolutePath())
                                   + u'.');
    // All or nothing: a failed write leaves a file that was there as it was.
    QSaveFile file(localPath);
    // The new content takes the file's place only at commit(); on a failure before that, QSaveFile
    // discards what it wrote.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FTPError::fileSystem(file.errorString());
}

QCoro::Task<QList<FTPEntry>> FTPClient::listDirectory(QString remotePath)
{
    requireConnection();
    QCoro::Task<QByteArray> receiving = receiveFromCommand(
        QStringLiteral("LIST ") + remotePath,
        [&remotePath](const FTPReply &start) {
            return FTPError::protocolError(QStringLiteral("Couldn't list ") + quoted(remotePath) + QStringLiteral(": ")
                                           + start.text());
        },
        [&remotePath](const FTPReply &end) {
            return FTPError::protocolError(QStringLiteral("Listing of ") + quoted(remotePath)
                                           + QStringLiteral(" did not complete: ") + end.text());
        });
    const QByteArray bytes = co_await receiving;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // One invalid sequence has the whole listing read again as Latin-1, where every byte is a
    // character: a lone byte 0xE9 becomes "é". Names in such a listing keep their letters if the
    // server uses Latin-1.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    co_return parseFTPListing(text);
}
