#pragma once

#include "platform/Result.h"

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
// marked, with its bytes, and named as Latin-1 (FTP) or with replacement
// characters (SFTP).
struct FTPEntry
{
    QString name;
    bool isDirectory = false;
    bool isLink = false;
    bool unreadableName = false;
    std::optional<qint64> size; // a file's, when the listing gives it: a download must bring that many bytes
    QByteArray rawName;         // an unreadable name's bytes, as the log shows them

    bool operator==(const FTPEntry &) const = default;
};

// Why a download's bytes, or the file they go into, weren't taken here: the
// sentence the person sees.
struct DownloadError
{
    QString sentence;
    // A pulled file's name was taken or changed in the local folder while it
    // came: what is there stays, and the pull goes on without it.
    bool changedHere = false;
};

// Where a download's bytes go, piece by piece as they arrive, so that no
// file is ever held whole in memory. Called on the thread the client does
// its work on.
class DownloadSink
{
public:
    virtual ~DownloadSink() = default;
    // Taken, or why not.
    virtual Result<void, DownloadError> write(const char *data, qsizetype size) = 0;
};

enum class ServerTransferProtocol { ftp, sftp };

// A failure as the person reads it: the lead ("Sign-in failed: "), the
// server's or the library's own words as one sentence, then what to do.
QString failureSentence(const QString &lead, const QString &words, const QString &whatToDo);
// Why a folder's listing was cut off: it ran past what is read from a server.
QString listingTooLongSentence(const QString &remotePath);

// An upload goes to a name of its own beside the file it replaces and is
// renamed over it once whole, so a failed one never cuts the server's copy.
// The name is the file's with ".tamvel-<8 hex>.part" after it; short, or
// where that doesn't fit in 255 bytes, the suffix alone (a server whose names
// are shorter refuses the long one, and the upload takes the short one).
QString temporaryUploadPath(const QString &remotePath, bool shortName = false);
// On a server that won't rename over a file, the old file steps aside under
// ".tamvel-old-<8 hex>.part" after its name (or that alone) while the upload
// is renamed in.
QString asideUploadPath(const QString &remotePath, bool shortName = false);
// A name a push gives its own files on the server, by its exact pattern:
// an upload's or an old file's set aside, and the name of the file it stood
// for (empty for a short one, which doesn't say).
struct PushLeftoverName
{
    bool aside = false;
    QString original;
};
std::optional<PushLeftoverName> pushLeftoverOf(const QString &name);
// Said after a server's words about a failed store: they are about its side.
QString serversOwnWords();
// Said after a failed upload: the server's copy wasn't touched.
QString serverCopyUnchanged();
// Said when the server took a file's upload under its temporary name and then
// refused the rename into place: its `words`, then why the rename is needed.
QString renameRefusedSentence(const QString &remotePath, const QString &words);

// What an upload carried besides the bytes.
struct UploadResult
{
    // False when the file was meant to arrive executable and the server
    // wouldn't set its mode.
    bool modeCarried = true;
};

QString rawValue(ServerTransferProtocol protocol);
// Exact match of the raw value, letter case included.
std::optional<ServerTransferProtocol> serverTransferProtocolFromRawValue(const QString &text);
