#pragma once

#include "account/ErrorDescription.h"
#include "publish/server/ServerTransferTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

struct FTPCredentials
{
    QString host;
    quint16 port = 21;
    QString username;
    QString password;
    QString remotePath; // read by the pipelines, never by the client

    bool operator==(const FTPCredentials &) const = default;
};

// The FTP client's one failure type: description() is the sentence the user
// sees (what happened and what to do), text() the server's or the system's
// own words where there are any.
class FTPError : public std::exception, public DescribedError
{
public:
    // connectionFailed: any other way the connection or the greeting failed.
    // fileSystem carries the system's own text about a local file or folder.
    enum class Kind {
        hostNotFound,
        connectionRefused,
        timedOut,
        connectionFailed,
        authenticationFailed,
        protocolError,
        transferFailed,
        cancelled,
        fileSystem
    };

    FTPError(Kind kind, QString text = {});

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

    static FTPError connectionFailed(const QString &text) { return {Kind::connectionFailed, text}; }
    static FTPError authenticationFailed(const QString &text) { return {Kind::authenticationFailed, text}; }
    static FTPError protocolError(const QString &text) { return {Kind::protocolError, text}; }
    static FTPError transferFailed(const QString &text) { return {Kind::transferFailed, text}; }
    static FTPError fileSystem(const QString &text) { return {Kind::fileSystem, text}; }

private:
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};

struct FTPReply
{
    int code = 0;
    QStringList lines;

    QString text() const { return lines.join(u'\n'); }
};

// How long a connection may take to open and the server to answer or take
// bytes; a wait that runs out ends in connectionFailed.
struct FTPTimeLimits
{
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds reply{60000};
};

// A small FTP client on plain TCP: passive mode, image type, one data
// connection per transfer, one operation at a time. Made for one push or
// pull and then dropped. Main thread; every wait for the server is bounded.
class FTPClient
{
public:
    using Limits = FTPTimeLimits;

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
    QCoro::Task<> uploadFile(QString localPath, QString remotePath);
    // Hands the file's bytes to the sink as they arrive; a failed write of
    // the sink ends in fileSystem with its sentence.
    QCoro::Task<> downloadFile(QString remotePath, DownloadSink &sink);
    QCoro::Task<QList<FTPEntry>> listDirectory(QString remotePath);

    QCoro::Task<FTPReply> sendCommand(QString command, QTcpSocket *connection);
    QCoro::Task<FTPReply> readFTPReply(QTcpSocket *connection);
    QCoro::Task<std::optional<QString>> readLine(QTcpSocket *connection);
    QCoro::Task<> send(QByteArray data, QTcpSocket *connection);

    static std::optional<quint16> parsePassiveReply(const QString &text);
    static QList<FTPEntry> parseFTPListing(const QString &text);
    // The folder a PWD reply names: the text between its first quote and the
    // quote that closes it, a doubled quote standing for one.
    static std::optional<QString> parseDirectoryReply(const QString &text);

private:
    QCoro::Task<std::unique_ptr<QTcpSocket>> openPassiveDataConnection(QTcpSocket *control);
    // A command answered over a new passive data connection: everything sent on it goes to the sink.
    QCoro::Task<> receiveFromCommand(QString command, DownloadSink &sink, std::function<FTPError(const FTPReply &)> refused,
                                     std::function<FTPError(const FTPReply &)> incomplete);
    // Reads the reply that ends a transfer broken off on our side; whatever it says.
    QCoro::Task<> settleAbortedTransfer();
    // Whether the path is a folder the server can change into.
    QCoro::Task<bool> isFolder(QString remotePath);
    void requireConnection() const;

    Limits m_limits;
    std::unique_ptr<QTcpSocket> m_control;
    QByteArray m_readBuffer;
    // The folder the server signed in to, once asked; empty when it didn't say.
    std::optional<QString> m_loginFolder;
};
