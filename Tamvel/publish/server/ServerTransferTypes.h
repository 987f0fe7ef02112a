#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// What a push or a pull signs in with, built from the server pane's form for
// each transfer. FTP and SFTP take the same fields.
struct ServerCredentials
{
    QString host;
    quint16 port = 0;
    QString username;
    QString password;
    QString remotePath; // read by the pipelines, never by the client

    bool operator==(const ServerCredentials &) const = default;
};
using FTPCredentials = ServerCredentials;
using SFTPCredentials = ServerCredentials;

// One entry of a remote folder listing, never "." or "..". A link is a
// folder when the server says where it leads and that is a folder. A name
// whose bytes aren't UTF-8 can't be asked for again as it was listed: it is
// marked, and shown as Latin-1 (FTP) or with replacement characters (SFTP).
struct FTPEntry
{
    QString name;
    bool isDirectory = false;
    bool isLink = false;
    bool unreadableName = false;

    bool operator==(const FTPEntry &) const = default;
};

// Why a download's bytes, or the file they go into, weren't taken here: the
// sentence the person sees.
struct DownloadError
{
    QString sentence;
};

// Where a download's bytes go, piece by piece as they arrive, so that no
// file is ever held whole in memory. Called on the thread the client does
// its work on.
class DownloadSink
{
public:
    virtual ~DownloadSink() = default;
    virtual std::optional<DownloadError> write(const char *data, qsizetype size) = 0;
};

enum class ServerTransferProtocol { ftp, sftp };

// A failure as the person reads it: the lead ("Sign-in failed: "), the
// server's or the library's own words as one sentence, then what to do.
QString failureSentence(const QString &lead, const QString &words, const QString &whatToDo);
// Why a folder's listing was cut off: it ran past what is read from a server.
QString listingTooLongSentence(const QString &remotePath);

QString rawValue(ServerTransferProtocol protocol);
// Exact match of the raw value, letter case included.
std::optional<ServerTransferProtocol> serverTransferProtocolFromRawValue(const QString &text);
