#pragma once

#include "account/ErrorDescription.h"
#include "platform/FileHandle.h"
#include "publish/server/ServerTransferTypes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The FTP client's one failure type: description() is the sentence the user
// sees (what happened in the server's or the system's own words, then what
// to do), text() those words alone.
class FTPError : public std::exception, public DescribedError
{
public:
    // connectionFailed: any other way the connection or the greeting failed;
    // connectionLost: the server ended it after sign-in had worked.
    // fileSystem carries the system's own text about a local file or folder.
    enum class Kind {
        hostNotFound,
        connectionRefused,
        timedOut,
        connectionFailed,
        connectionLost,
        authenticationFailed,
        protocolError,
        transferFailed,
        cancelled,
        fileSystem
    };

    // replyCode: the server's reply that ended a greeting or a sign-in, 0 for none.
    FTPError(Kind kind, QString text = {}, int replyCode = 0);

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    int replyCode() const { return m_replyCode; }
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

    static FTPError connectionFailed(const QString &text, int replyCode = 0) { return {Kind::connectionFailed, text, replyCode}; }
    static FTPError authenticationFailed(const QString &text, int replyCode = 0)
    {
        return {Kind::authenticationFailed, text, replyCode};
    }
    static FTPError protocolError(const QString &text) { return {Kind::protocolError, text}; }
    static FTPError transferFailed(const QString &text) { return {Kind::transferFailed, text}; }
    static FTPError fileSystem(const QString &text) { return {Kind::fileSystem, text}; }

private:
    Kind m_kind;
    QString m_text;
    int m_replyCode;
    QByteArray m_what;
};

struct FTPReply
{
    int code = 0;
    QStringList lines;
    QStringList unnumbered; // the lines between its first and its last, as FEAT lists features

    QString text() const { return lines.join(u'\n'); }
};

// How long the server may take and how much it may send: a wait that runs
// out ends in timedOut, more than a bound in protocolError. Whatever the
// server does, a client holds at most about a line, a reply and a listing of
// its bytes, and every exchange but a file's transfer ends in its own time.
struct FTPLimits
{
    std::chrono::milliseconds connect{30000};   // opening a connection
    std::chrono::milliseconds reply{60000};     // a silence inside an answer or a transfer
    std::chrono::milliseconds exchange{120000}; // one reply, or one listing, from start to end
    qsizetype lineBytes = 16'000;               // one line of a reply
    qsizetype replyBytes = 250'000;             // one reply, its unnumbered lines included
    qsizetype listingBytes = 8'000'000;         // one folder's listing
    qsizetype listingLines = 100'000;
};

// A small FTP client on plain TCP: passive mode, image type, one data
// connection per transfer, one operation at a time. Made for one push or
// pull and then dropped. Main thread; every wait for the server is bounded.
class FTPClient
{
public:
    using Limits = FTPLimits;

    explicit FTPClient(Limits limits = {});
    ~FTPClient();
    FTPClient(const FTPClient &) = delete;
    FTPClient &operator=(const FTPClient &) = delete;

    QCoro::Task<> connect(FTPCredentials credentials);
    // Sends QUIT in a task of its own and returns at once.
    void disconnect();
    bool isConnected() const { return m_control != nullptr; }

    // Makes the folder unless it is there already; a folder that can't be
    // made ends in transferFailed with the server's words.
    QCoro::Task<> makeDirectory(QString remotePath);
    // Reads the file as it sends it; a link at the file's last part isn't read.
    // It goes up under a temporary name beside the remote path (STOR), is
    // made executable when the local file is (SITE CHMOD 755), and, once the
    // server says it is whole, renamed over the path (RNFR,
    // RNTO; where the server won't rename over a file, the old one is renamed
    // aside first and removed after). A failure removes the temporary file and
    // leaves the server's copy as it was.
    QCoro::Task<UploadResult> uploadFile(QString localPath, QString remotePath);
    // The same from a file already open; `shownName` names it in a failure.
    QCoro::Task<UploadResult> uploadFile(FileHandle source, QString shownName, QString remotePath);
    // Hands the file's bytes to the sink as they arrive; a failed write of
    // the sink ends in fileSystem with its sentence.
    QCoro::Task<> downloadFile(QString remotePath, DownloadSink &sink);
    // Enters the folder and lists it there (MLSD when the server offers it,
    // else LIST), so the path is never read as options or a pattern; a
    // listing with a line no reading understands ends in protocolError.
    QCoro::Task<QList<FTPEntry>> listDirectory(QString remotePath);
    // A push's own tidying of what an earlier one left: true when the server did it.
    QCoro::Task<bool> renameFile(QString from, QString to);
    QCoro::Task<bool> removeFile(QString remotePath);

    QCoro::Task<FTPReply> sendCommand(QString command, QTcpSocket *connection);
    QCoro::Task<FTPReply> readFTPReply(QTcpSocket *connection);
    QCoro::Task<std::optional<QString>> readLine(QTcpSocket *connection);
    QCoro::Task<> send(QByteArray data, QTcpSocket *connection);

    static std::optional<quint16> parsePassiveReply(const QString &text);
    static QList<FTPEntry> parseFTPListing(const QByteArray &listing);
    // The folder a PWD reply names: the text between its first quote and the
    // quote that closes it, a doubled quote standing for one.
    static std::optional<QString> parseDirectoryReply(const QString &text);

    // The most bytes of the server's this client has held at once: its line
    // buffer, the reply being read and a listing. The sockets' own buffers
    // are capped apart from it.
    qsizetype peakHeldBytes() const { return m_peakHeld; }

private:
    QCoro::Task<std::unique_ptr<QTcpSocket>> openPassiveDataConnection(QTcpSocket *control);
    // A command answered over a new passive data connection: everything sent on it goes to the sink.
    // A sink's failure ends it in sinkFailure's kind; a deadline bounds the whole transfer.
    QCoro::Task<> receiveFromCommand(QString command, DownloadSink &sink, std::function<FTPError(const FTPReply &)> refused,
                                     std::function<FTPError(const FTPReply &)> incomplete, FTPError::Kind sinkFailure,
                                     std::optional<QDeadlineTimer> deadline);
    QCoro::Task<std::optional<QString>> readLineBefore(QTcpSocket *connection, QDeadlineTimer deadline);
    void noteHeld(qsizetype replyBytes, qsizetype listingBytes);
    // Reads the reply that ends a transfer broken off on our side; whatever it
    // says (nothing when none came).
    QCoro::Task<FTPReply> settleAbortedTransfer();
    // Sends the file as `temporary`; a refused STOR carries the server's reply code.
    QCoro::Task<> store(const FileHandle &source, QString shownName, QString temporary, QString remotePath);
    // RNFR and RNTO; the reply that ended it.
    QCoro::Task<FTPReply> rename(QString from, QString to);
    // Renames the upload over the path; where the server won't rename over a
    // file, the old one steps aside and goes once the new one is in. A
    // connection lost on the way says what the server holds under which
    // names, which the next push puts right (*keepTemporary: the upload
    // holds the only copy of the page's new text there, and stays).
    QCoro::Task<> putInPlace(QString temporary, QString remotePath, bool *keepTemporary);
    // The folder the server signed in to, asked once; empty when it doesn't say.
    QCoro::Task<QString> loginFolder();
    QCoro::Task<bool> offersMachineListing();
    // Whether the path is a folder the server can change into.
    QCoro::Task<bool> isFolder(QString remotePath);
    void requireConnection() const;

    Limits m_limits;
    std::unique_ptr<QTcpSocket> m_control;
    QByteArray m_readBuffer;
    // The folder the server signed in to, once asked; empty when it didn't say.
    std::optional<QString> m_loginFolder;
    std::optional<bool> m_offersMachineListing;
    bool m_signedIn = false; // a connection that ends from now on was lost, not refused
    qsizetype m_lastLineBytes = 0; // of the line read last, its end included
    qsizetype m_replyHeld = 0;
    qsizetype m_peakHeld = 0;
};
