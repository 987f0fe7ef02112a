#pragma once

#include "account/ErrorDescription.h"
#include "platform/FileHandle.h"
#include "publish/server/KnownServerHosts.h"
#include "publish/server/ServerTransferTypes.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>

// The SFTP client's one failure type: description() is the sentence the
// user sees (what happened in the library's or the server's own words, then
// what to do), text() those words, or the host key's fingerprint for the
// two key kinds.
class SFTPError : public std::exception, public DescribedError
{
public:
    // secondFactor: the password was taken, but the server wants another
    // step of sign-in. channelFailed: signed in, but no SFTP channel opened.
    // fileSystem carries the sentence about a local file or folder.
    enum class Kind {
        connectionFailed,
        authenticationFailed,
        secondFactor,
        channelFailed,
        hostKeyChanged,
        hostKeyNotTrusted,
        transferFailed,
        notAvailable,
        fileSystem
    };

    SFTPError(Kind kind, QString text = {});

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

    static SFTPError connectionFailed(const QString &text) { return {Kind::connectionFailed, text}; }
    static SFTPError transferFailed(const QString &text) { return {Kind::transferFailed, text}; }
    static SFTPError fileSystem(const QString &text) { return {Kind::fileSystem, text}; }

private:
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};

// Asked, before any password is sent, whether to trust a server whose host
// key has not been seen before.
class HostKeyPrompt
{
public:
    virtual ~HostKeyPrompt() = default;
    // fingerprint is "SHA256:" and the key's digest in unpadded Base64.
    virtual QCoro::Task<bool> trustNewHostKey(QString host, quint16 port, QString fingerprint) = 0;
};

// An SFTP session over one SSH connection with a password sign-in, checked
// against the known host key first. The SSH work runs on one worker thread
// of the client's own; the operations are awaited on the main thread, one at
// a time. Made for one push or pull and then closed. The process does not
// end, and the SSH library is not torn down, while a worker still runs: a
// worker still at work then is broken off and waited for.
class SFTPClient
{
public:
    struct Options
    {
        std::chrono::milliseconds connect{30000};  // TCP connection and key exchange
        std::chrono::milliseconds reply{60000};    // any later answer of the server
        std::chrono::milliseconds listing{120000}; // one folder's listing, from start to end
        // What one folder's listing may hold: past either, it ends in transferFailed.
        qsizetype listingEntries = 100'000;
        qsizetype listingNameBytes = 8'000'000;
        QString knownHostsFile = KnownServerHosts::defaultFile();
        std::shared_ptr<HostKeyPrompt> prompt; // none: a new key is refused
    };

    explicit SFTPClient(Options options);
    ~SFTPClient();
    SFTPClient(const SFTPClient &) = delete;
    SFTPClient &operator=(const SFTPClient &) = delete;

    QCoro::Task<> connectSFTP(SFTPCredentials credentials);
    // Makes the folder unless it is there already; a folder that can't be
    // made ends in transferFailed with the server's words.
    QCoro::Task<> makeDirectory(QString remotePath);
    // Reads the file as it sends it; a link at the file's last part isn't read.
    // It goes up as a new file under a temporary name beside the remote path
    // (executable when the local file is), and is renamed over the path once
    // whole (in one step where the server offers it, else after removing the
    // old file). A failure removes the temporary file and leaves the server's
    // copy as it was.
    QCoro::Task<UploadResult> uploadFile(QString localPath, QString remotePath);
    // The same from a file already open; `shownName` names it in a failure.
    QCoro::Task<UploadResult> uploadFile(FileHandle source, QString shownName, QString remotePath);
    // Hands the file's bytes to the sink, on the client's worker thread, as
    // they arrive; a failed write of the sink ends in fileSystem.
    QCoro::Task<> downloadFile(QString remotePath, DownloadSink &sink);
    // A link is listed as a folder when the server resolves it to one. A
    // name that isn't UTF-8 is listed as unreadable, never read or written.
    // A listing that runs past its bounds or its time ends in transferFailed.
    QCoro::Task<QList<FTPEntry>> listDirectory(QString remotePath);
    // A push's own tidying of what an earlier one left: true when the server did it.
    QCoro::Task<bool> renameFile(QString from, QString to);
    QCoro::Task<bool> removeFile(QString remotePath);
    // Closes the connection on the worker and returns at once.
    void closeSFTP();

    bool hasConnection() const;
    bool hasChannel() const;

    struct Session;

private:
    void requireChannel() const;

    Options m_options;
    std::shared_ptr<Session> m_session;
};
