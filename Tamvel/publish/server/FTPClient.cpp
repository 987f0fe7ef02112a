/*
 * Speaks the client side of FTP over Qt sockets in QCoro coroutines: it signs in, lists,
 * downloads, and uploads under a temporary name that is then renamed into place. Commands go out
 * through sendCommand, which awaits a whole reply before it returns, while file bytes and listings
 * travel on a second socket opened for each transfer with PASV. A transfer has a second reply at
 * its end, and that reply must be read before the next command or the two sides fall out of step.
 * Unparsed control bytes, the login folder and the signed-in flag are state shared between calls,
 * so connect has to run first. Failures travel as FTPError, whose kind and reply code steer both
 * the advice shown and the recovery in the upload path.
 */
#include "publish/server/FTPClient.h"

#include "publish/server/FtpListing.h"
#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"
#include "publish/server/SocketWait.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most taken from a socket in one read. It also caps the control socket's own buffer, and four
// times as much (262144 bytes) caps that of a receiving data socket.
constexpr qint64 receiveSize = 65536;
// The piece store reads from disk at a time. Each piece has left Qt's write buffer before the next
// is read, so the memory an upload needs doesn't grow with the file.
constexpr qint64 sendSize = 262144;

QString connectTimedOutText() { return QStringLiteral("The connection timed out."); }
QString noAnswerText() { return QStringLiteral("The server stopped answering."); }
QString unfinishedText() { return QStringLiteral("The server kept sending without finishing its answer."); }
QString notFtpAdvice() { return QStringLiteral(" Check that the host and the port are those of an FTP server, then try again."); }

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// The server's final word on a store that didn't end well.
FTPError incompleteUpload(const QString &remotePath, const FTPReply &reply)
{
    // 452 and 552 are FTP's replies for storage that has run out, so the plain explanation is
    // added after the server's own words, which may be terse or in another language.
    const QString room = reply.code == 452 || reply.code == 552 ? QStringLiteral(" The server has no room left for it.") : QString();
    return FTPError::transferFailed(failureSentence(QStringLiteral("Upload of ") + quoted(remotePath) + QStringLiteral(" did not complete: "),
                                                    reply.text(), serversOwnWords() + room + u' ' + serverCopyUnchanged()));
}

// A listing line as the sentence shows it: escaped, and cut short when long.
QString unreadListingSentence(const QString &remotePath, const QByteArray &line)
{
    // The 120 counts bytes before decoding: a line of 120 bytes is shown whole, one of 121 loses
    // its last byte and gains the ellipsis.
    const QString shown = QString::fromUtf8(line.left(120)) + (line.size() > 120 ? QString(QChar(0x2026)) : QString());
    // An empty path and "." both mean the folder the session is already in, as in listDirectory,
    // so there is no name worth quoting.
    const QString folder = remotePath.isEmpty() || remotePath == u"." ? QStringLiteral("the remote folder") : quoted(remotePath);
    return QStringLiteral("The server listed %1 in a way Tamvel can't read (one line says %2), so the pull stopped there: "
                          "nothing of that folder was pulled.")
        .arg(folder, escapedName(shown));
}

// The socket ended its stream: a close by the peer, or no connection at all.
bool streamEnded(const QTcpSocket *socket)
{
    // Both tests are needed: bytes that came before the close can still wait in Qt's buffer, and
    // calling the stream ended on the state alone would lose the tail of a file or reply.
    return socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
}

// Tells a broken stream from a finished one. UnknownSocketError is what a socket reports when
// nothing has gone wrong, and a close by the peer is how an FTP server marks the end of a file, so
// neither counts as an error here.
bool endedWithError(const QTcpSocket *socket)
{
    return socket->error() != QAbstractSocket::UnknownSocketError
           && socket->error() != QAbstractSocket::RemoteHostClosedError;
}

// Opens a TCP connection, bounded by the limit.
QCoro::Task<> openConnection(QTcpSocket *socket, QString host, quint16 port, std::chrono::milliseconds limit)
{
    // One deadline covers the name lookup and the connection together; each wait below gets only
    // what is left of it.
    const QDeadlineTimer deadline(limit);
    socket->connectToHost(host, port);
    while (socket->state() != QAbstractSocket::ConnectedState) {
        // After connectToHost, being unconnected again means the attempt has failed. The socket's
        // error picks the kind, and with it the advice description() gives: a misspelt host and a
        // closed port need different words.
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            switch (socket->error()) {
            case QAbstractSocket::HostNotFoundError: throw FTPError(FTPError::Kind::hostNotFound, socket->errorString());
            case QAbstractSocket::ConnectionRefusedError: throw FTPError(FTPError::Kind::connectionRefused, socket->errorString());
            case QAbstractSocket::SocketTimeoutError: throw FTPError(FTPError::Kind::timedOut, socket->errorString());
            default: throw FTPError::connectionFailed(socket->errorString());
            }
        }
        if (deadline.hasExpired()) {
            socket->abort();
            throw FTPError(FTPError::Kind::timedOut, connectTimedOutText());
        }
        // A wake only says it is time to look again: the loop checks state and deadline afresh
        // each round, so waking early or for an unrelated change does no harm.
        SocketWake wake(socket, int(deadline.remainingTime()));
        co_await wake;
    }
}

// Waits until bytes can be read or the stream has ended: within the limit
// of silence, and before the end of the whole exchange.
QCoro::Task<> waitForBytes(QTcpSocket *socket, std::chrono::milliseconds limit, FTPError::Kind failure,
                           QDeadlineTimer exchange = QDeadlineTimer(QDeadlineTimer::Forever))
{
    // This timer starts anew with each call, while the exchange deadline is handed in and spans
    // many calls. With a limit of 30 s and an exchange of 120 s, a server sending one byte every
    // 20 s never trips the silence limit, yet is stopped at 120 s.
    const QDeadlineTimer silence(limit);
    while (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        if (exchange.hasExpired())
            throw FTPError(FTPError::Kind::timedOut, unfinishedText());
        if (silence.hasExpired())
            throw FTPError(FTPError::Kind::timedOut, noAnswerText());
        // The earlier of the two deadlines sets the wait. Forever compares as later than a set
        // time, so callers that pass no exchange deadline are bound by the silence limit alone.
        SocketWake wake(socket, int(std::min(silence, exchange).remainingTime()));
        co_await wake;
    }
    // An orderly close returns normally with nothing to read, and the caller finds it with
    // streamEnded. Only a real socket error throws, under the kind the caller chose for its stage.
    if (socket->bytesAvailable() == 0 && endedWithError(socket))
        throw FTPError(failure, socket->errorString());
}

} // namespace

// m_what is built by description(), which reads the kind, text and reply code. Members are
// initialised in the order they are declared, so those three have to stand before m_what in the
// class.
FTPError::FTPError(Kind kind, QString text, int replyCode)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_replyCode(replyCode)
    , m_what(description().toUtf8())
{
}

// Wraps the raw words of the server or socket in a sentence with advice that fits the kind. The
// reply code refines it: a sign-in refused with 421 gives 421 / 100 == 4 and the advice to wait,
// one refused with 530 the advice to check the password. For protocolError and fileSystem the text
// has to be a full sentence already, as it is returned untouched.
QString FTPError::description() const
{
    const QString connecting = QStringLiteral("Couldn't connect to the server: ");
    // A 4xx reply turns the person away for now, whatever its words.
    const bool forNow = m_replyCode / 100 == 4;
    const QString later = QStringLiteral("The server turned the connection away for now: wait a moment, then try again.");
    switch (m_kind) {
    case Kind::hostNotFound:
        return failureSentence(connecting, m_text, QStringLiteral("Tamvel couldn't find a server by that name. Check the host "
                                                                  "for typing mistakes, then try again."));
    case Kind::connectionRefused:
        return failureSentence(connecting, m_text, QStringLiteral("Nothing answered on that port of the server. Check the host "
                                                                  "and the port (FTP usually uses 21, SFTP 22) and that the "
                                                                  "server is running."));
    case Kind::timedOut:
        return failureSentence(QString(), m_text.isEmpty() ? noAnswerText() : m_text,
                               QStringLiteral("Check the host, the port and your internet connection, then try again."));
    case Kind::connectionFailed:
        return failureSentence(connecting, m_text, forNow ? later : QStringLiteral("Check the host and the port, then try again."));
    case Kind::connectionLost:
        return failureSentence(QStringLiteral("The server broke off the connection: "), m_text,
                               QStringLiteral("Signing in had worked, so the host, the port and the password are right: try "
                                              "again, and if it keeps happening, ask whoever runs the server."));
    case Kind::authenticationFailed:
        return failureSentence(QStringLiteral("Sign-in failed: "), m_text,
                               forNow ? later
                                      : QStringLiteral("Check the username and password, and what the server says, then try "
                                                       "again."));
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

// Runs the sign-in dialogue in its fixed order: greeting, USER, PASS if asked for, then the
// transfer type. Any refusal before the last step throws, and m_signedIn stays false.
QCoro::Task<> FTPClient::connect(FTPCredentials credentials)
{
    m_control = std::make_unique<QTcpSocket>();
    // The socket stops taking from the network while this much waits to be read.
    m_control->setReadBufferSize(receiveSize);
    // Leftover bytes and the login folder belong to the previous session; an old half line in the
    // buffer would be read as the start of the new server's greeting.
    m_readBuffer.clear();
    m_loginFolder.reset();
    // Decides how a dropped connection is reported. Before sign-in it is connectionFailed,
    // afterwards connectionLost, whose advice tells the user that host, port and password are
    // right.
    m_signedIn = false;
    QTcpSocket *control = m_control.get();
    QCoro::Task<> opening = openConnection(control, credentials.host, credentials.port, m_limits.connect);
    co_await opening;

    QCoro::Task<FTPReply> greetingRead = readFTPReply(control);
    const FTPReply greeting = co_await greetingRead;
    // Only 220 means ready. The code goes along with the error, so that a 421 greeting ends in the
    // advice to wait rather than to check the host.
    if (greeting.code != 220) {
        const QString text = greeting.text();
        throw FTPError::connectionFailed(text.isEmpty() ? QStringLiteral("Unexpected server greeting.") : text, greeting.code);
    }

    QCoro::Task<FTPReply> userSent = sendCommand(QStringLiteral("USER ") + credentials.username, control);
    const FTPReply user = co_await userSent;
    // 331 asks for a password. A 230 at this point means the server let the user in on the name
    // alone, so PASS is skipped; any other code is a refusal.
    if (user.code == 331) {
        QCoro::Task<FTPReply> passSent = sendCommand(QStringLiteral("PASS ") + credentials.password, control);
        const FTPReply pass = co_await passSent;
        if (pass.code != 230) {
            const QString text = pass.text();
            throw FTPError::authenticationFailed(text.isEmpty() ? QStringLiteral("Incorrect username or password.") : text, pass.code);
        }
    } else if (user.code != 230) {
        const QString text = user.text();
        throw FTPError::authenticationFailed(text.isEmpty() ? QStringLiteral("The server rejected this username.") : text, user.code);
    }

    // Image type moves bytes as they are, where ASCII type may rewrite line ends and so damage
    // images and archives. The reply's code isn't looked at: a server answering 504 still counts
    // as signed in.
    try {
        QCoro::Task<FTPReply> typeSent = sendCommand(QStringLiteral("TYPE I"), control);
        co_await typeSent;
    } catch (const FTPError &) {
        // Image type is asked for, not required.
    }
    m_signedIn = true;
}

namespace {
// Takes the client and the socket by value, so the coroutine's frame owns them until it finishes.
// That matters because disconnect doesn't await the task, and the FTPClient that started it may be
// destroyed while the QUIT is still under way.
QCoro::Task<> sendQuit(std::unique_ptr<FTPClient> client, std::unique_ptr<QTcpSocket> connection)
{
    // Whether the server answers QUIT makes no difference: the socket is closed next either way,
    // and nobody is waiting for an error.
    try {
        QCoro::Task<FTPReply> quit = client->sendCommand(QStringLiteral("QUIT"), connection.get());
        co_await quit;
    } catch (const FTPError &) {
    }
    connection->abort();
}
} // namespace

// Returns at once and leaves m_control null, so a second call does nothing and requireConnection
// throws until connect has run again.
void FTPClient::disconnect()
{
    if (!m_control)
        return;
    // The QUIT runs on a client of its own, so this one may go at once.
    auto quitter = std::make_unique<FTPClient>(m_limits);
    // Bytes taken from the socket but not yet parsed go along with it. Without them the rest of a
    // half-received line would look like a line of its own to the reader of QUIT's answer.
    quitter->m_readBuffer = m_readBuffer;
    sendQuit(std::move(quitter), std::move(m_control));
    m_control.reset();
}

// For reading a single line outside a reply: the line gets the whole exchange limit to itself.
QCoro::Task<std::optional<QString>> FTPClient::readLine(QTcpSocket *connection)
{
    QCoro::Task<std::optional<QString>> reading = readLineBefore(connection, QDeadlineTimer(m_limits.exchange));
    co_return co_await reading;
}

// Cuts the next line off the shared buffer and reads from the socket only when no whole line is
// there. With "220-Hi\r\n220 Re" buffered it returns "220-Hi" and leaves "220 Re" for the next
// call, which waits for the rest. The result is nullopt when the stream ended before a line feed
// came.
QCoro::Task<std::optional<QString>> FTPClient::readLineBefore(QTcpSocket *connection, QDeadlineTimer deadline)
{
    for (;;) {
        const qsizetype end = m_readBuffer.indexOf('\n');
        // Both cases need a bound: a finished line that is too long, and one whose line feed never
        // comes. Without the second the buffer would grow for as long as the server sends; with it
        // an unfinished line overshoots the limit by at most one read.
        if (end > m_limits.lineBytes || (end < 0 && m_readBuffer.size() > m_limits.lineBytes))
            throw FTPError::protocolError(QStringLiteral("The server sent a line far longer than an FTP reply, so Tamvel "
                                                         "stopped reading.")
                                          + notFtpAdvice());
        if (end >= 0) {
            QByteArray line = m_readBuffer.left(end);
            m_readBuffer.remove(0, end + 1);
            // Counts the raw bytes including the line end, which the returned text no longer
            // shows: for "220 Hi\r\n" end is 7 and the count 8. readFTPReply adds these up against
            // its own bound.
            m_lastLineBytes = end + 1;
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder.decode(line);
            if (decoder.hasError())
                text.clear();
            if (text.endsWith(u'\r'))
                text.chop(1);
            co_return text;
        }
        QCoro::Task<> waiting = waitForBytes(connection, m_limits.reply,
                                             m_signedIn ? FTPError::Kind::connectionLost : FTPError::Kind::connectionFailed, deadline);
        co_await waiting;
        const QByteArray received = connection->read(receiveSize);
        // An empty read on a connection that still stands isn't the end; the loop goes round and
        // waits again.
        if (received.isEmpty() && streamEnded(connection))
            co_return std::nullopt;
        m_readBuffer += received;
        noteHeld(m_replyHeld, 0);
    }
}

// Keeps the high-water mark of what is held in memory: unparsed bytes, reply text kept so far, and
// listing bytes. Reply text is counted as stored, two bytes to each UTF-16 unit, so ten such units
// count as 20.
void FTPClient::noteHeld(qsizetype replyBytes, qsizetype listingBytes)
{
    m_peakHeld = std::max(m_peakHeld, m_readBuffer.size() + replyBytes + listingBytes);
}

// Collects lines until one carries the first line's code followed by a space. "211-Features", "
// MLST size*;", "211 End" gives code 211, the lines "Features" and "End", and " MLST size*;" among
// the unnumbered. Bytes that follow the reply stay in m_readBuffer for the next one.
QCoro::Task<FTPReply> FTPClient::readFTPReply(QTcpSocket *connection)
{
    const QDeadlineTimer deadline(m_limits.exchange);
    FTPReply reply;
    std::optional<int> firstCode;
    // Every line the reply brings counts, the dropped ones too: an answer that never ends is no answer.
    qsizetype replyBytes = 0;
    m_replyHeld = 0;
    for (;;) {
        // Lines already in the buffer are handed out without a wait, so the deadline inside
        // waitForBytes isn't reached for them. This check stops a server that keeps the buffer
        // filled.
        if (deadline.hasExpired())
            throw FTPError(FTPError::Kind::timedOut, unfinishedText());
        QCoro::Task<std::optional<QString>> reading = readLineBefore(connection, deadline);
        const std::optional<QString> line = co_await reading;
        if (!line)
            throw FTPError(m_signedIn ? FTPError::Kind::connectionLost : FTPError::Kind::connectionFailed,
                           QStringLiteral("The server closed the connection unexpectedly."));
        replyBytes += m_lastLineBytes;
        if (replyBytes > m_limits.replyBytes)
            throw FTPError::protocolError(QStringLiteral("The server's answer ran on far longer than an FTP reply, so Tamvel "
                                                         "stopped reading.")
                                          + notFtpAdvice());
        bool isNumber = false;
        // A line of fewer than three characters leaves isNumber false and is treated as
        // unnumbered. Before the first numbered line such lines are dropped, though their bytes
        // have been counted above.
        const int code = line->size() < 3 ? 0 : line->left(3).toInt(&isNumber, 10);
        if (!isNumber) {
            // Inside a reply, as FEAT lists its features.
            if (firstCode) {
                reply.unnumbered << *line;
                m_replyHeld += line->size() * qsizetype(sizeof(QChar));
            }
            continue;
        }
        // A bare "220" has no fourth character. It is taken as if a space followed, so the line
        // can end the reply, with empty text.
        const QChar separator = line->size() > 3 ? line->at(3) : u' ';
        reply.lines << (line->size() > 4 ? line->mid(4) : QString());
        m_replyHeld += reply.lines.constLast().size() * qsizetype(sizeof(QChar));
        noteHeld(m_replyHeld, 0);
        if (!firstCode)
            firstCode = code;
        // Other numbered lines don't end the reply: inside one opened by "211-", a line "226 x" is
        // kept as text and reading goes on until "211 ".
        if (separator == u' ' && code == *firstCode) {
            reply.code = code;
            // The text now passes to the caller and is no longer counted as held here.
            m_replyHeld = 0;
            co_return reply;
        }
    }
}

// Returns once Qt has passed the data to the system, which doesn't yet mean the server has it;
// that is known only from a later reply. The limit covers the whole call and isn't renewed by
// progress, so each piece an upload sends has that long to leave.
QCoro::Task<> FTPClient::send(QByteArray data, QTcpSocket *connection)
{
    if (connection->state() != QAbstractSocket::ConnectedState)
        throw FTPError::transferFailed(connection->errorString());
    if (data.isEmpty())
        co_return;
    if (connection->write(data) != data.size())
        throw FTPError::transferFailed(connection->errorString());
    const QDeadlineTimer deadline(m_limits.reply);
    while (connection->bytesToWrite() > 0) {
        if (connection->state() != QAbstractSocket::ConnectedState)
            throw FTPError::transferFailed(connection->errorString());
        if (deadline.hasExpired())
            throw FTPError(FTPError::Kind::timedOut, noAnswerText());
        SocketWake wake(connection, int(deadline.remainingTime()));
        co_await wake;
    }
}

// Sends one command line and returns the first full reply to it. A refusal isn't an exception
// here: the caller judges the code. After a command that starts a transfer a further reply follows
// at the end, which the caller has to read itself.
QCoro::Task<FTPReply> FTPClient::sendCommand(QString command, QTcpSocket *connection)
{
    // Paths and user names end up in the command text. A line break in one would split it into two
    // commands, bringing two replies where one is read, and each later answer would be matched to
    // the wrong command.
    if (command.contains(u'\r') || command.contains(u'\n'))
        throw FTPError::protocolError(QStringLiteral("A command can't contain a line break."));
    QCoro::Task<> sending = send(command.toUtf8() + "\r\n", connection);
    co_await sending;
    QCoro::Task<FTPReply> reading = readFTPReply(connection);
    co_return co_await reading;
}

// Checks only that a control socket exists. One that has dropped since is noticed by send, which
// looks at the state before writing.
void FTPClient::requireConnection() const
{
    if (!m_control)
        throw FTPError::connectionFailed(QStringLiteral("Not connected."));
}

// Reads the data port from PASV's answer: "(192,168,1,5,195,80)" gives 195 * 256 + 80 = 50000. All
// six numbers have to be there, but the first four are not used, as openPassiveDataConnection
// takes the address from the control connection.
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
        // A piece that isn't a number is left out, which the count of six then catches:
        // "(1,2,3,4,x,5)" yields five numbers and no port.
        if (!piece.isEmpty() && isNumber)
            numbers << number;
    }
    if (numbers.size() != 6)
        return std::nullopt;
    const qint64 high = numbers[4];
    const qint64 low = numbers[5];
    // Bounds both numbers before the arithmetic, since toLongLong accepts values whose product
    // with 256 would overflow. The real range check is the one on the port below.
    if (high < -1'000'000'000 || high > 1'000'000'000 || low < -1'000'000'000 || low > 1'000'000'000)
        return std::nullopt;
    const qint64 port = high * 256 + low;
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Takes the folder from between the first pair of quotes in PWD's answer, where a doubled quote
// stands for one quote in the name: "/my ""web"" site" becomes /my "web" site. An empty name or a
// missing closing quote gives nullopt.
std::optional<QString> FTPClient::parseDirectoryReply(const QString &text)
{
    qsizetype at = text.indexOf(u'"');
    if (at < 0)
        return std::nullopt;
    QString folder;
    for (++at; at < text.size(); ++at) {
        if (text.at(at) != u'"') {
            folder += text.at(at);
            continue;
        }
        if (at + 1 < text.size() && text.at(at + 1) == u'"') {
            folder += u'"';
            ++at;
            continue;
        }
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

// Gives the entries alone. listDirectory calls FtpListing itself, because it also needs the lines
// that couldn't be read.
QList<FTPEntry> FTPClient::parseFTPListing(const QByteArray &listing)
{
    return FtpListing::readList(listing).entries;
}

// Has to run before the transfer command, since PASV is what makes the server listen for the data
// connection. The caller owns the socket it gets.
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
    // A server behind address translation may announce an address that is only valid inside its
    // own network, while the peer of the control connection is known to be reachable.
    QCoro::Task<> opening = openConnection(data.get(), control->peerAddress().toString(), *port, m_limits.connect);
    co_await opening;
    co_return data;
}

// The shared course of downloads and listings: open the data connection, send the command, feed
// the sink until the server closes, then read the closing reply. The two callbacks word a refusal
// at the start and at the end, and sinkFailure is the kind thrown when the sink stops the
// transfer. A deadline bounds the receiving as a whole; without one only silence ends it.
QCoro::Task<> FTPClient::receiveFromCommand(QString command, DownloadSink &sink,
                                             std::function<FTPError(const FTPReply &)> refused,
                                             std::function<FTPError(const FTPReply &)> incomplete, FTPError::Kind sinkFailure,
                                             std::optional<QDeadlineTimer> deadline)
{
    QTcpSocket *control = m_control.get();
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = openPassiveDataConnection(control);
    std::unique_ptr<QTcpSocket> data = co_await opening;
    QCoro::Task<FTPReply> sent = sendCommand(command, control);
    const FTPReply start = co_await sent;
    // 125 and 150 promise data and a second reply after it. With any other code the server has
    // finished answering, so nothing more may be awaited before throwing.
    if (start.code != 125 && start.code != 150)
        throw refused(start);
    // The socket stops taking from the network while this much waits to be written out.
    data->setReadBufferSize(4 * receiveSize);
    Result<void, DownloadError> taken;
    for (;;) {
        QCoro::Task<> waiting = waitForBytes(data.get(), m_limits.reply, FTPError::Kind::transferFailed,
                                             deadline.value_or(QDeadlineTimer(QDeadlineTimer::Forever)));
        co_await waiting;
        const QByteArray received = data->read(receiveSize);
        // The close is the only sign of the end, as no length is known here. Whether the server
        // sent everything shows in the closing reply, so what the sink holds isn't confirmed
        // before that.
        if (received.isEmpty() && streamEnded(data.get()))
            break;
        taken = sink.write(received.constData(), received.size());
        if (!taken)
            break;
    }
    // When the sink stopped early the server may still be sending. Dropping the connection makes
    // it give up, so that it can answer on the control connection.
    data->abort();
    data.reset();
    if (!taken) {
        // A failure on our side leaves the server in step for the next command;
        // a server that sent past a bound isn't waited on any more.
        if (sinkFailure == FTPError::Kind::fileSystem) {
            QCoro::Task<FTPReply> settling = settleAbortedTransfer();
            co_await settling;
        }
        throw FTPError(sinkFailure, taken.error().sentence);
    }
    QCoro::Task<FTPReply> finishing = readFTPReply(control);
    const FTPReply end = co_await finishing;
    if (end.code != 226 && end.code != 250)
        throw incomplete(end);
}

// Reads the reply the server owes for a transfer that was cut off. Its own FTPError is swallowed,
// so the caller can go on to report the first cause; a reply without lines then means the server
// said nothing.
QCoro::Task<FTPReply> FTPClient::settleAbortedTransfer()
{
    try {
        QCoro::Task<FTPReply> finishing = readFTPReply(m_control.get());
        co_return co_await finishing;
    } catch (const FTPError &) {
    }
    co_return FTPReply{};
}

// Asks PWD once and keeps the answer until the next connect. An empty string records that the
// server gave no usable folder, so it isn't asked again. The first call has to come before any
// CWD, or the wrong folder would be remembered; isFolder and listDirectory both keep to that
// order.
QCoro::Task<QString> FTPClient::loginFolder()
{
    if (!m_loginFolder) {
        QCoro::Task<FTPReply> asked = sendCommand(QStringLiteral("PWD"), m_control.get());
        const FTPReply pwd = co_await asked;
        std::optional<QString> folder;
        if (pwd.code == 257)
            folder = parseDirectoryReply(pwd.text());
        m_loginFolder = folder.value_or(QString());
    }
    // A copy: the task's result is moved from what it is given.
    const QString folder = *m_loginFolder;
    co_return folder;
}

// Tests for a folder by entering it and coming back. Any refusal of the CWD counts as no folder.
// Failing to come back throws, because relative paths in later commands would then be resolved
// against the wrong folder.
QCoro::Task<bool> FTPClient::isFolder(QString remotePath)
{
    QTcpSocket *control = m_control.get();
    QCoro::Task<QString> finding = loginFolder();
    co_await finding;
    // Without a way back to the login folder a change of folder would move
    // every later path; the folder is taken as there, and an upload into it says otherwise.
    if (m_loginFolder->isEmpty())
        co_return true;
    QCoro::Task<FTPReply> changing = sendCommand(QStringLiteral("CWD ") + remotePath, control);
    const FTPReply changed = co_await changing;
    if (changed.code / 100 != 2)
        co_return false;
    QCoro::Task<FTPReply> returning = sendCommand(QStringLiteral("CWD ") + *m_loginFolder, control);
    const FTPReply returned = co_await returning;
    if (returned.code / 100 != 2)
        throw FTPError::protocolError(QStringLiteral("Couldn't return to the login folder: ") + returned.text());
    co_return true;
}

// Succeeds when the folder exists afterwards, whether or not this call made it. Servers use
// different codes for a folder that is already there, so anything but 257 is settled by isFolder
// rather than by the code.
QCoro::Task<> FTPClient::makeDirectory(QString remotePath)
{
    requireConnection();
    QCoro::Task<FTPReply> sent = sendCommand(QStringLiteral("MKD ") + remotePath, m_control.get());
    const FTPReply made = co_await sent;
    if (made.code == 257)
        co_return;
    QCoro::Task<bool> probing = isFolder(remotePath);
    if (co_await probing)
        co_return;
    const QString words = made.text().isEmpty() ? QStringLiteral("The server refused.") : made.text();
    throw FTPError::transferFailed(QStringLiteral("Couldn't create the folder ") + quoted(remotePath) + QStringLiteral(": ")
                                   + words);
}

namespace {

// The connection broke off during a step of putting an upload in place:
// the server's own words, then what it holds now under which names.
FTPError lostWhile(const FTPError &lost, const QString &holds)
{
    // Other kinds mean the server did answer, so their text stands as it is. A time-out is turned
    // into connectionLost, since the reader needs to know which names the files are under now.
    if (lost.kind() != FTPError::Kind::connectionLost && lost.kind() != FTPError::Kind::timedOut)
        return lost;
    const QString words = lost.text().trimmed();
    return FTPError(FTPError::Kind::connectionLost,
                    (words.isEmpty() ? QString() : words + (words.endsWith(u'.') ? QString() : QStringLiteral("."))
                                                       + u' ')
                        + holds);
}

} // namespace

QCoro::Task<UploadResult> FTPClient::uploadFile(QString localPath, QString remotePath)
{
    QCoro::Task<UploadResult> uploading = uploadFile(openUploadSource(localPath), QFileInfo(localPath).fileName(), remotePath);
    co_return co_await uploading;
}

// Stores under a temporary name, carries over the executable bit, then lets putInPlace rename. The
// handle is taken by value, so the file stays open across each suspension. Errors are kept in
// variables because C++ doesn't allow co_await inside a catch block, and both the second attempt
// and the clean-up have to await.
QCoro::Task<UploadResult> FTPClient::uploadFile(FileHandle source, QString shownName, QString remotePath)
{
    requireConnection();
    if (!source.isOpen())
        throw FTPError::transferFailed(QStringLiteral("Couldn't read ") + quoted(shownName) + QStringLiteral(" from disk."));
    struct stat status;
    // Any of the three execute bits is enough: 0744 counts, 0644 doesn't. If fstat fails the file
    // is treated as not executable.
    const bool executable = ::fstat(source.fd(), &status) == 0 && (status.st_mode & 0111);
    QTcpSocket *control = m_control.get();
    // The file goes up under a name of its own and replaces the server's copy only once whole.
    QString temporary = temporaryUploadPath(remotePath);
    std::optional<FTPError> failed;
    UploadResult result;
    bool keepTemporary = false;
    try {
        std::optional<FTPError> refused;
        try {
            QCoro::Task<> storing = store(source, shownName, temporary, remotePath);
            co_await storing;
        } catch (const FTPError &error) {
            refused = error;
        }
        if (refused && (refused->kind() == FTPError::Kind::connectionLost || refused->kind() == FTPError::Kind::timedOut))
            throw lostWhile(*refused, QStringLiteral("It broke off while the new %1 was being sent under %2: the server's "
                                                     "copy of %1 is unchanged, and the next push removes what arrived of "
                                                     "the new one.")
                                          .arg(quoted(remotePath), quoted(temporary)));
        if (refused) {
            // A server whose names are shorter than the file's with the suffix
            // refuses that name: the short one goes, from the file's start.
            const QString shorter = temporaryUploadPath(remotePath, true);
            // A second attempt needs a permanent refusal (553 qualifies, 450 doesn't), a name that
            // is really shorter, and a file set back to its start, as the first attempt may have
            // read part of it. If one is missing the first error stands.
            if (refused->replyCode() / 100 != 5 || shorter.size() >= temporary.size() || ::lseek(source.fd(), 0, SEEK_SET) != 0)
                throw *refused;
            temporary = shorter;
            QCoro::Task<> storing = store(source, shownName, temporary, remotePath);
            co_await storing;
        }
        if (executable) {
            // Done before the rename, so the file already has its mode when it appears under its
            // real name. A server without SITE CHMOD doesn't fail the upload: the refusal only
            // shows in modeCarried.
            QCoro::Task<FTPReply> changing = sendCommand(QStringLiteral("SITE CHMOD 755 ") + temporary, control);
            const FTPReply changed = co_await changing;
            result.modeCarried = changed.code / 100 == 2;
        }
        // putInPlace sets keepTemporary where the temporary file may be needed to repair the
        // server's state, and the clean-up below then leaves it alone.
        QCoro::Task<> renaming = putInPlace(temporary, remotePath, &keepTemporary);
        co_await renaming;
    } catch (const FTPError &error) {
        failed = error;
    }
    if (failed) {
        // What is left of it goes, when the server still listens; the server's copy was never touched.
        if (!keepTemporary && m_control && m_control->state() == QAbstractSocket::ConnectedState
            && failed->kind() != FTPError::Kind::timedOut) {
            // A DELE that fails is ignored, so the caller gets the error that broke the upload and
            // not the one from tidying up.
            try {
                QCoro::Task<FTPReply> removing = sendCommand(QStringLiteral("DELE ") + temporary, control);
                co_await removing;
            } catch (const FTPError &) {
            }
        }
        throw *failed;
    }
    co_return result;
}

// Sends the file from its current offset, so a repeat needs it set back first. Messages about the
// server name remotePath, since the temporary name would mean nothing to the user.
QCoro::Task<> FTPClient::store(const FileHandle &source, QString shownName, QString temporary, QString remotePath)
{
    QTcpSocket *control = m_control.get();
    const QString unreadable = QStringLiteral("Couldn't read ") + quoted(shownName) + QStringLiteral(" from disk.");
    QCoro::Task<std::unique_ptr<QTcpSocket>> opening = openPassiveDataConnection(control);
    std::unique_ptr<QTcpSocket> data = co_await opening;
    QCoro::Task<FTPReply> storSent = sendCommand(QStringLiteral("STOR ") + temporary, control);
    const FTPReply start = co_await storSent;
    // The reply code travels with this error because uploadFile uses it to decide whether a
    // shorter name is worth trying.
    if (start.code != 125 && start.code != 150)
        throw FTPError(FTPError::Kind::transferFailed,
                       failureSentence(QStringLiteral("Server refused to upload ") + quoted(remotePath) + QStringLiteral(": "),
                                       start.text(), serverCopyUnchanged()),
                       start.code);
    // Left uninitialised on purpose: only the first bytes, as many as the read reports, are sent
    // on.
    QByteArray piece(sendSize, Qt::Uninitialized);
    std::optional<FTPError> broken;
    for (;;) {
        const qint64 read = source.read(piece.data(), piece.size());
        if (read < 0) {
            broken = FTPError::transferFailed(unreadable);
            break;
        }
        if (read == 0)
            break;
        // The error is kept rather than thrown at once: the server's answer on the control
        // connection must still be read, and that can't be awaited inside the catch.
        try {
            QCoro::Task<> sending = send(piece.left(read), data.get());
            co_await sending;
        } catch (const FTPError &error) {
            broken = error;
            break;
        }
    }
    if (broken) {
        // The server answers the broken transfer on the control connection: read, so the next command is in step.
        data->abort();
        data.reset();
        QCoro::Task<FTPReply> settling = settleAbortedTransfer();
        const FTPReply said = co_await settling;
        // The server's answer says more than the socket's: "552 quota exceeded" explains what a
        // reset connection doesn't. It is passed over when the local file couldn't be read, as the
        // cause is then on this side.
        if (broken->kind() == FTPError::Kind::transferFailed && !said.lines.isEmpty() && broken->text() != unreadable)
            throw incompleteUpload(remotePath, said);
        throw *broken;
    }
    // Closing the data connection ends the file for the server.
    data->disconnectFromHost();
    const QDeadlineTimer deadline(m_limits.reply);
    // disconnectFromHost lets pending bytes go out before it closes, which is why abort comes only
    // after this wait. Running out of time here isn't an error in itself: the server's closing
    // reply decides.
    while (data->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        SocketWake wake(data.get(), int(deadline.remainingTime()));
        co_await wake;
    }
    data->abort();
    data.reset();
    QCoro::Task<FTPReply> finishing = readFTPReply(control);
    const FTPReply end = co_await finishing;
    // Only this reply confirms that the server has the whole file; having sent each byte doesn't
    // prove it.
    if (end.code != 226 && end.code != 250)
        throw incompleteUpload(remotePath, end);
}

// RNTO has to follow RNFR directly, and only after a 350. The reply returned is the one that
// settled the matter, either RNFR's refusal or RNTO's answer, so callers can show the server's
// words.
QCoro::Task<FTPReply> FTPClient::rename(QString from, QString to)
{
    QTcpSocket *control = m_control.get();
    QCoro::Task<FTPReply> naming = sendCommand(QStringLiteral("RNFR ") + from, control);
    const FTPReply named = co_await naming;
    if (named.code != 350)
        co_return named;
    QCoro::Task<FTPReply> renaming = sendCommand(QStringLiteral("RNTO ") + to, control);
    co_return co_await renaming;
}

// Returns false for any refusal by the server, while a lost connection or a time-out still throws,
// so false means the server did answer.
QCoro::Task<bool> FTPClient::renameFile(QString from, QString to)
{
    requireConnection();
    QCoro::Task<FTPReply> renaming = rename(from, to);
    co_return (co_await renaming).code / 100 == 2;
}

// False covers each refusal alike, a file that wasn't there included; only a broken exchange
// throws.
QCoro::Task<bool> FTPClient::removeFile(QString remotePath)
{
    requireConnection();
    QCoro::Task<FTPReply> removing = sendCommand(QStringLiteral("DELE ") + remotePath, m_control.get());
    co_return (co_await removing).code / 100 == 2;
}


// Tries the plain rename first. If that is refused and the target isn't a folder, the old file
// moves to a name aside, the new one is renamed in, and the old one is deleted, or moved back if
// the new one is refused again. Each step has its own error text, because what the server holds
// under which name differs from step to step.
QCoro::Task<> FTPClient::putInPlace(QString temporary, QString remotePath, bool *keepTemporary)
{
    // This first refusal is kept to the end: when the old copy has been put back, it is what the
    // user is told.
    FTPReply refused;
    try {
        QCoro::Task<FTPReply> first = rename(temporary, remotePath);
        refused = co_await first;
    } catch (const FTPError &lost) {
        throw lostWhile(lost, QStringLiteral("It broke off as the new %1 was being renamed in: the server holds under %1 "
                                             "either its old text or the new one, and under %2 the new one if it wasn't "
                                             "renamed. The next push finishes it.")
                                  .arg(quoted(remotePath), quoted(temporary)));
    }
    if (refused.code / 100 == 2)
        co_return;
    // A server that won't rename over a file: the old one steps aside first,
    // and comes back should the new one still not go in.
    // A folder of that name never steps aside (nor where the server can't be asked).
    QCoro::Task<bool> probing = isFolder(remotePath);
    const bool folder = co_await probing;
    QString aside = asideUploadPath(remotePath);
    FTPReply stepped;
    const QString name = quoted(remotePath);
    if (!folder) {
        try {
            QCoro::Task<FTPReply> stepping = rename(remotePath, aside);
            stepped = co_await stepping;
            // Repeats with the short name only after a permanent refusal and only if that name
            // differs, since otherwise the same command would just be sent again.
            if (stepped.code / 100 == 5 && QFileInfo(aside).fileName() != QFileInfo(asideUploadPath(remotePath, true)).fileName()) {
                // The name with its suffix may be longer than the server takes.
                aside = asideUploadPath(remotePath, true);
                QCoro::Task<FTPReply> shorter = rename(remotePath, aside);
                stepped = co_await shorter;
            }
        } catch (const FTPError &lost) {
            *keepTemporary = true;
            // With the reply to a rename lost, it is unknown whether the rename happened, so the
            // text gives both possible names for the old file.
            throw lostWhile(lost, QStringLiteral("It broke off as the old %1 was being moved aside to %2, so the server holds it "
                                                 "under one of those names, and the new text under %3. The next push puts "
                                                 "%1 back in place.")
                                      .arg(name, quoted(aside), quoted(temporary)));
        }
    }
    if (stepped.code / 100 == 2) {
        FTPReply placed;
        try {
            QCoro::Task<FTPReply> again = rename(temporary, remotePath);
            placed = co_await again;
        } catch (const FTPError &lost) {
            *keepTemporary = true;
            throw lostWhile(lost, QStringLiteral("It broke off as the new %1 was being renamed in: the server holds the old "
                                                 "text under %2 and the new one under %3 or already under %1 itself. The "
                                                 "next push puts %1 back in place and removes the other.")
                                      .arg(name, quoted(aside), quoted(temporary)));
        }
        if (placed.code / 100 == 2) {
            try {
                // The reply's code isn't looked at: the new file is in place, so a refused delete
                // leaves a spare copy but doesn't make the upload fail.
                QCoro::Task<FTPReply> removing = sendCommand(QStringLiteral("DELE ") + aside, m_control.get());
                co_await removing;
            } catch (const FTPError &lost) {
                throw lostWhile(lost, QStringLiteral("The new %1 is in place; its old copy may still be under %2, which the "
                                                     "next push removes.")
                                          .arg(name, quoted(aside)));
            }
            co_return;
        }
        try {
            // When this works the server is back where it started. Control then falls through to
            // the last throw, keepTemporary stays false, and uploadFile removes the temporary
            // file.
            QCoro::Task<FTPReply> back = rename(aside, remotePath);
            const FTPReply returned = co_await back;
            if (returned.code / 100 != 2) {
                *keepTemporary = true;
                throw FTPError::transferFailed(
                    failureSentence(QStringLiteral("The server took the upload of ") + escapedName(remotePath)
                                        + QStringLiteral(" but refused to rename it into place, and then to rename the old "
                                                         "copy back: "),
                                    returned.text(),
                                    QStringLiteral("It holds the old text under %1 and the new one under %2, and nothing "
                                                   "under %3. The next push puts %3 back in place.")
                                        .arg(quoted(aside), quoted(temporary), name)));
            }
        } catch (const FTPError &lost) {
            // The transferFailed thrown a few lines up lands in this handler too. It already says
            // what the server holds, so it passes on unchanged and only broken exchanges are
            // reworded.
            if (lost.kind() == FTPError::Kind::transferFailed)
                throw;
            *keepTemporary = true;
            throw lostWhile(lost, QStringLiteral("It broke off as the old %1 was being put back from %2: the server holds it "
                                                 "under one of those names, and the new text under %3. The next push puts "
                                                 "%1 back in place.")
                                      .arg(name, quoted(aside), quoted(temporary)));
        }
    }
    if (folder)
        throw FTPError::transferFailed(failureSentence(QStringLiteral("Server refused to upload ") + quoted(remotePath) + QStringLiteral(": "),
                                                       refused.text(), serverCopyUnchanged()));
    // The store went through: what the server refused is the rename.
    throw FTPError::transferFailed(renameRefusedSentence(remotePath, refused.text()));
}

// The sink is held by reference, so it has to outlive the task. The callbacks may refer to
// remotePath because it lives in this coroutine's frame until the transfer has been awaited. No
// overall deadline is given: a large file may take as long as it needs while bytes keep coming.
QCoro::Task<> FTPClient::downloadFile(QString remotePath, DownloadSink &sink)
{
    requireConnection();
    QCoro::Task<> receiving = receiveFromCommand(
        QStringLiteral("RETR ") + remotePath, sink,
        [&remotePath](const FTPReply &start) {
            return FTPError::transferFailed(QStringLiteral("Server refused to send ") + quoted(remotePath)
                                            + QStringLiteral(": ") + start.text());
        },
        [&remotePath](const FTPReply &end) {
            return FTPError::transferFailed(QStringLiteral("Download of ") + quoted(remotePath)
                                            + QStringLiteral(" did not complete: ") + end.text());
        },
        FTPError::Kind::fileSystem, std::nullopt);
    co_await receiving;
}

namespace {
// A listing is read whole before it is parsed, up to its bounds.
struct ListingBytes : DownloadSink
{
    ListingBytes(const FTPLimits &limits, QString remotePath)
        : limits(limits)
        , remotePath(std::move(remotePath))
    {
    }
    Result<void, DownloadError> write(const char *data, qsizetype size) override
    {
        // Counted and checked before the piece is stored, so a refused piece adds nothing. With a
        // bound of 1000 bytes and 900 held, a piece of 100 still goes in and one of 101 ends the
        // listing.
        lines += std::count(data, data + size, '\n');
        if (bytes.size() + size > limits.listingBytes || lines > limits.listingLines)
            return Unexpected(DownloadError{listingTooLongSentence(remotePath)});
        bytes.append(data, size);
        return {};
    }
    // A reference, so the limits must outlive this object; listDirectory passes its client's own
    // m_limits.
    const FTPLimits &limits;
    QString remotePath;
    QByteArray bytes;
    qsizetype lines = 0;
};
} // namespace

// Asks FEAT once and remembers the answer, a refusal included, so later listings don't ask again.
// MLSD's entries have a fixed, machine-readable form, while the text of LIST varies from server to
// server.
QCoro::Task<bool> FTPClient::offersMachineListing()
{
    if (!m_offersMachineListing) {
        QCoro::Task<FTPReply> asked = sendCommand(QStringLiteral("FEAT"), m_control.get());
        const FTPReply features = co_await asked;
        // MLSD comes with the MLST feature.
        m_offersMachineListing = features.code == 211 && std::any_of(features.unnumbered.cbegin(), features.unnumbered.cend(), [](const QString &line) {
            const QString feature = line.trimmed();
            // The space in the second test keeps a longer word from matching: "MLST type*;size*;"
            // is accepted, "MLSTX" isn't.
            return feature.compare(u"MLST", Qt::CaseInsensitive) == 0 || feature.startsWith(u"MLST ", Qt::CaseInsensitive);
        });
    }
    co_return *m_offersMachineListing;
}

QCoro::Task<QList<FTPEntry>> FTPClient::listDirectory(QString remotePath)
{
    requireConnection();
    QTcpSocket *control = m_control.get();
    // A name never goes after LIST, where servers read options ("-R") and patterns ("*"):
    // the folder is entered, listed as it is, and left for the login folder.
    const bool elsewhere = !remotePath.isEmpty() && remotePath != u".";
    if (elsewhere) {
        QCoro::Task<QString> finding = loginFolder();
        // Checked before the CWD: without a known way back, entering the folder would leave the
        // session stuck there.
        if ((co_await finding).isEmpty())
            throw FTPError::protocolError(QStringLiteral("Couldn't list ") + quoted(remotePath)
                                          + QStringLiteral(": the server doesn't say which folder it signed in to."));
        QCoro::Task<FTPReply> entering = sendCommand(QStringLiteral("CWD ") + remotePath, control);
        const FTPReply entered = co_await entering;
        if (entered.code / 100 != 2)
            throw FTPError::protocolError(QStringLiteral("Couldn't list ") + quoted(remotePath) + QStringLiteral(": ") + entered.text());
    }
    QCoro::Task<bool> asking = offersMachineListing();
    const bool machine = co_await asking;
    ListingBytes listing(m_limits, remotePath);
    // Exceeding a bound is reported as protocolError, and for that kind receiveFromCommand doesn't
    // wait for the closing reply. The exchange deadline starts running here, before PASV is sent,
    // so connecting uses up part of it.
    QCoro::Task<> receiving = receiveFromCommand(
        machine ? QStringLiteral("MLSD") : QStringLiteral("LIST"), listing,
        [&remotePath](const FTPReply &start) {
            return FTPError::protocolError(QStringLiteral("Couldn't list ") + quoted(remotePath) + QStringLiteral(": ")
                                           + start.text());
        },
        [&remotePath](const FTPReply &end) {
            return FTPError::protocolError(QStringLiteral("Listing of ") + quoted(remotePath)
                                           + QStringLiteral(" did not complete: ") + end.text());
        },
        FTPError::Kind::protocolError, QDeadlineTimer(m_limits.exchange));
    try {
        co_await receiving;
    } catch (const FTPError &) {
        // A listing only grows: what it holds at its end is the most it held.
        noteHeld(0, listing.bytes.size());
        throw;
    }
    noteHeld(0, listing.bytes.size());
    if (elsewhere) {
        // Other commands send their paths relative to the login folder. If the session stayed
        // here, a later upload to "css/a.css" would end up below the folder just listed.
        QCoro::Task<FTPReply> returning = sendCommand(QStringLiteral("CWD ") + *m_loginFolder, control);
        const FTPReply returned = co_await returning;
        if (returned.code / 100 != 2)
            throw FTPError::protocolError(QStringLiteral("Couldn't return to the login folder: ") + returned.text());
    }
    // Parsed only once the session is back in the login folder, so a listing that can't be read
    // doesn't leave it elsewhere.
    const FtpListing::Parsed parsed = machine ? FtpListing::readMachineList(listing.bytes) : FtpListing::readList(listing.bytes);
    // One unreadable line fails the whole listing. A list with a gap would look complete to the
    // caller, which could then take a file that exists for one that is missing.
    if (!parsed.unreadLines.isEmpty())
        throw FTPError::protocolError(unreadListingSentence(remotePath, parsed.unreadLines.constFirst()));
    co_return parsed.entries;
}
