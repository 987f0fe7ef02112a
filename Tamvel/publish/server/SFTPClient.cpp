#include "publish/server/SFTPClient.h"

#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStringDecoder>
#include <QThread>
#include <QtEndian>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <climits>
#include <mutex>
#include <vector>

namespace {

constexpr int chunkSize = 32768;

QString quotedPath(const QString &text) { return u'"' + text + u'"'; }

// What a job on the worker gives back: an error text, or the bytes or entries asked for.
struct JobResult
{
    std::optional<QString> error;
    bool localFailure = false; // the error is about a local file
    SFTPError::Kind signIn = SFTPError::Kind::connectionFailed; // how a sign-in failed
    QString fingerprint;
    QList<FTPEntry> entries;
};

QString sftpErrorText(ssh_session ssh, sftp_session sftp)
{
    switch (sftp ? sftp_get_error(sftp) : -1) {
    case SSH_FX_EOF: return QStringLiteral("Unexpected end of file.");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("No such file or folder.");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("Permission denied.");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("Not connected.");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("The connection was lost.");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("The server doesn't support this operation.");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("The file already exists.");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("The file system is write-protected.");
    default: break;
    }
    const QString text = QString::fromUtf8(ssh_get_error(ssh));
    return text.isEmpty() ? QStringLiteral("The server reported a failure.") : text;
}

// What the server said about a refused request, in its own words when it gave any.
QString serverWords(ssh_session ssh, sftp_session sftp)
{
    static const QString prefix = QStringLiteral("SFTP server: ");
    const QString text = QString::fromUtf8(ssh_get_error(ssh));
    if (text.startsWith(prefix) && text.size() > prefix.size())
        return text.mid(prefix.size());
    return sftpErrorText(ssh, sftp);
}

bool isFolderMode(const sftp_attributes attributes)
{
    return attributes && (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (attributes->permissions & 0xF000) == 0x4000;
}

QString unreadableSentence(const QString &shownName)
{
    return QStringLiteral("Couldn't read ") + quotedPath(shownName) + QStringLiteral(" from disk.");
}

// The server's words about a refused write, and whether its disk has room
// left for the rest of the file when it says so.
QString writeFailure(ssh_session ssh, sftp_session sftp, const QString &remotePath, qint64 left)
{
    const QString words = serverWords(ssh, sftp);
    if (!sftp_extension_supported(sftp, "statvfs@openssh.com", "2"))
        return words;
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : remotePath.left(slash).toUtf8();
    sftp_statvfs_t space = sftp_statvfs(sftp, folder.constData());
    if (!space)
        return words;
    const bool full = qint64(space->f_bavail * space->f_frsize) < left;
    sftp_statvfs_free(space);
    return full ? QStringLiteral("the server's disk is full (it said: %1)").arg(words.trimmed()) : words;
}

// Writes the file into a remote file that must not exist yet; the failure's words, or none.
std::optional<QString> sendFile(ssh_session ssh, sftp_session sftp, const FileHandle &source, const QString &shownName,
                                const QString &remotePath, mode_t mode, qint64 size)
{
    sftp_file remote = sftp_open(sftp, remotePath.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!remote)
        return serverWords(ssh, sftp);
    std::optional<QString> error;
    QByteArray piece(chunkSize, Qt::Uninitialized);
    qint64 sent = 0;
    while (!error) {
        const qint64 read = source.read(piece.data(), piece.size());
        if (read < 0)
            error = unreadableSentence(shownName);
        if (read <= 0)
            break;
        for (qint64 at = 0; at < read && !error;) {
            const ssize_t written = sftp_write(remote, piece.constData() + at, size_t(read - at));
            if (written <= 0)
                error = writeFailure(ssh, sftp, remotePath, std::max<qint64>(1, size - sent));
            else
                at += written;
        }
        sent += read;
    }
    if (sftp_close(remote) != SSH_NO_ERROR && !error)
        error = writeFailure(ssh, sftp, remotePath, 1);
    return error;
}

// Reads a remote file to its end with several pieces asked for at once, so
// that no piece waits a round trip for the one before: one at first, twice
// as many after each whole one, up to readsAhead. `take` gets the bytes in
// order and says whether to go on. A short piece before the end leaves the
// pieces asked for after it past a gap: they are read and dropped, and the
// rest asked for again from where it ended. The failure, or none.
template<typename Take>
std::optional<QString> readPipelined(sftp_file remote, Take &&take)
{
    constexpr qsizetype readsAhead = 16;
    QByteArray piece(chunkSize, Qt::Uninitialized);
    std::deque<uint32_t> asked;
    qsizetype window = 1;
    qint64 received = 0;
    bool stopped = false;
    // Every piece asked for is read, or the library keeps its answer for the session's whole life.
    const auto drain = [&] {
        bool more = false;
        while (!asked.empty()) {
            remote->eof = 0;
            more |= sftp_async_read(remote, piece.data(), chunkSize, asked.front()) > 0;
            asked.pop_front();
        }
        return more;
    };
    for (;;) {
        while (qsizetype(asked.size()) < window) {
            const int id = sftp_async_read_begin(remote, chunkSize);
            if (id < 0) {
                drain();
                return QStringLiteral("read");
            }
            asked.push_back(uint32_t(id));
        }
        const int read = sftp_async_read(remote, piece.data(), chunkSize, asked.front());
        asked.pop_front();
        if (read < 0) {
            drain();
            return QStringLiteral("read");
        }
        if (read > 0 && !take(piece.constData(), read))
            stopped = true;
        received += read;
        if (stopped || read == 0) {
            drain();
            return std::nullopt;
        }
        if (read == chunkSize) {
            window = std::min(readsAhead, window * 2);
            continue;
        }
        if (!drain())
            return std::nullopt;
        sftp_seek64(remote, quint64(received));
        window = 1;
    }
}

bool readExactly(ssh_channel channel, char *data, qsizetype size, int timeoutMs)
{
    for (qsizetype at = 0; at < size;) {
        const int read = ssh_channel_read_timeout(channel, data + at, uint32_t(size - at), 0, timeoutMs);
        if (read <= 0)
            return false;
        at += read;
    }
    return true;
}

// OpenSSH's posix-rename@openssh.com, a rename that replaces the target in
// one step. The SSH library has no call for it, so it goes as one request of
// its own on the channel, answered before anything else is asked.
bool posixRename(sftp_session sftp, const QByteArray &from, const QByteArray &to, int timeoutMs)
{
    const auto put32 = [](QByteArray &packet, quint32 value) {
        const quint32 big = qToBigEndian(value);
        packet.append(reinterpret_cast<const char *>(&big), 4);
    };
    const auto putString = [&put32](QByteArray &packet, const QByteArray &text) {
        put32(packet, quint32(text.size()));
        packet.append(text);
    };
    const quint32 id = ++sftp->id_counter;
    QByteArray body;
    body.append(char(SSH_FXP_EXTENDED));
    put32(body, id);
    putString(body, QByteArrayLiteral("posix-rename@openssh.com"));
    putString(body, from);
    putString(body, to);
    QByteArray packet;
    put32(packet, quint32(body.size()));
    packet.append(body);
    if (ssh_channel_write(sftp->channel, packet.constData(), uint32_t(packet.size())) != packet.size())
        return false;
    // A status: its length, type, id, code, then the message and its language.
    char head[4];
    if (!readExactly(sftp->channel, head, 4, timeoutMs))
        return false;
    const quint32 length = qFromBigEndian<quint32>(head);
    if (length < 9 || length > 65536)
        return false;
    QByteArray reply(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(sftp->channel, reply.data(), reply.size(), timeoutMs))
        return false;
    return quint8(reply.at(0)) == SSH_FXP_STATUS && qFromBigEndian<quint32>(reply.constData() + 1) == id
           && qFromBigEndian<quint32>(reply.constData() + 5) == SSH_FX_OK;
}

// How putting an upload in place ended, when it didn't: the words to say,
// and whether the upload holds the only copy of the page's new text there.
struct NotInPlace
{
    QString words;
    bool keepTemporary = false;
    bool touched = false; // the server's copy may no longer be as it was: the words say how
};

// The connection is gone: what the server holds now is said after its words.
bool connectionGone(ssh_session ssh)
{
    return ssh_is_connected(ssh) == 0;
}

QString lostWords(ssh_session ssh, sftp_session sftp, const QString &holds)
{
    const QString words = serverWords(ssh, sftp).trimmed();
    return QStringLiteral("the connection broke off%1. %2").arg(words.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(words), holds);
}

// Renames the uploaded file over the remote path: in one step where the
// server offers it, else by the protocol's rename, which servers refuse over
// an existing file: the old one steps aside first, and comes back should the
// new one still not go in. A connection lost on the way says what the
// server holds under which names, which the next push puts right.
std::optional<NotInPlace> putInPlace(ssh_session ssh, sftp_session sftp, const QString &temporary, const QString &remotePath,
                                     int timeoutMs)
{
    const QByteArray from = temporary.toUtf8();
    const QByteArray to = remotePath.toUtf8();
    const QString name = quotedPath(remotePath);
    const auto lostRenamingIn = [&] {
        return NotInPlace{lostWords(ssh, sftp, QStringLiteral("It broke off as the new %1 was being renamed in: the server holds under %1 either its old text or the new one, and under %2 the new one if it wasn't renamed. The next push finishes it.")
                                                  .arg(name, quotedPath(temporary))),
                          false, true};
    };
    if (sftp_extension_supported(sftp, "posix-rename@openssh.com", "1") && posixRename(sftp, from, to, timeoutMs))
        return std::nullopt;
    if (connectionGone(ssh))
        return lostRenamingIn();
    if (sftp_rename(sftp, from.constData(), to.constData()) == 0)
        return std::nullopt;
    if (connectionGone(ssh))
        return lostRenamingIn();
    const QString words = serverWords(ssh, sftp);
    QByteArray aside = asideUploadPath(remotePath).toUtf8();
    sftp_attributes existing = sftp_lstat(sftp, to.constData());
    const bool folder = !existing || isFolderMode(existing);
    if (existing)
        sftp_attributes_free(existing);
    // Only a file steps aside: a folder of that name stays where it is.
    if (folder)
        return NotInPlace{words};
    int stepped = sftp_rename(sftp, to.constData(), aside.constData());
    if (stepped != 0 && !connectionGone(ssh)) {
        // The name with its suffix may be longer than the server takes.
        aside = asideUploadPath(remotePath, true).toUtf8();
        stepped = sftp_rename(sftp, to.constData(), aside.constData());
    }
    const QString asideName = quotedPath(QString::fromUtf8(aside));
    if (connectionGone(ssh))
        return NotInPlace{lostWords(ssh, sftp, QStringLiteral("It broke off as the old %1 was being moved aside to %2, so the server holds it under one of those names, and the new text under %3. The next push puts %1 back in place.")
                                                   .arg(name, asideName, quotedPath(temporary))),
                          true, true};
    if (stepped != 0)
        return NotInPlace{words};
    if (sftp_rename(sftp, from.constData(), to.constData()) == 0) {
        if (sftp_unlink(sftp, aside.constData()) != 0 && connectionGone(ssh))
            return NotInPlace{lostWords(ssh, sftp, QStringLiteral("The new %1 is in place; its old copy may still be under %2, which the next push removes.")
                                                       .arg(name, asideName)),
                              false, true};
        return std::nullopt;
    }
    if (connectionGone(ssh))
        return NotInPlace{lostWords(ssh, sftp, QStringLiteral("It broke off as the new %1 was being renamed in: the server holds the old text under %2 and the new one under %3 or already under %1 itself. The next push puts %1 back in place and removes the other.")
                                                   .arg(name, asideName, quotedPath(temporary))),
                          true, true};
    if (sftp_rename(sftp, aside.constData(), to.constData()) != 0)
        return NotInPlace{connectionGone(ssh)
                              ? lostWords(ssh, sftp, QStringLiteral("It broke off as the old %1 was being put back from %2: the server holds it under one of those names, and the new text under %3. The next push puts %1 back in place.")
                                                         .arg(name, asideName, quotedPath(temporary)))
                              : QStringLiteral("%1; then it refused to rename the old copy back too: it holds the old text under %2 and the new one under %3, and nothing under %4. The next push puts %4 back in place")
                                    .arg(words.trimmed(), asideName, quotedPath(temporary), name),
                          true, true};
    return NotInPlace{words};
}

} // namespace

// The SSH state lives on the worker thread; the main thread only posts jobs.
struct SFTPClient::Session
{
    struct Handles
    {
        ssh_session ssh = nullptr;
        sftp_session sftp = nullptr;
        ~Handles() { release(); }

        // The connection's socket while it is open, for a quit to break off from another thread.
        void opened()
        {
            const std::lock_guard guard(lock);
            socket = ssh_get_fd(ssh);
        }
        void breakOff()
        {
            const std::lock_guard guard(lock);
            if (socket != SSH_INVALID_SOCKET)
                ::shutdown(socket, SHUT_RDWR);
        }
        void release()
        {
            {
                const std::lock_guard guard(lock);
                socket = SSH_INVALID_SOCKET;
            }
            if (sftp)
                sftp_free(sftp);
            sftp = nullptr;
            if (ssh) {
                ssh_disconnect(ssh);
                ssh_free(ssh);
            }
            ssh = nullptr;
        }

    private:
        std::mutex lock;
        socket_t socket = SSH_INVALID_SOCKET;
    };

    Session();

    // Ends the thread after the jobs posted so far, the handles freed there.
    void shutDown()
    {
        // The thread ends from its own last job, so the jobs before it all run.
        QMetaObject::invokeMethod(
            worker,
            [handles = handles, thread = thread] {
                handles->release();
                thread->quit();
            },
            Qt::QueuedConnection);
    }

    QCoro::Task<JobResult> run(std::function<JobResult(Handles &)> job)
    {
        auto promise = std::make_shared<QPromise<JobResult>>();
        QFuture<JobResult> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            worker,
            [promise, job = std::move(job), handles = handles] {
                promise->addResult(job(*handles));
                promise->finish();
            },
            Qt::QueuedConnection);
        QCoro::Task<JobResult> waiting = qCoro(future).waitForFinished();
        co_return co_await waiting;
    }

    QThread *thread = new QThread;
    QObject *worker = nullptr;
    std::shared_ptr<Handles> handles = std::make_shared<Handles>();
    bool connected = false; // main thread's view
    bool channel = false;
};

namespace {

// Every session's worker thread, so that none still runs SSH code when the
// process ends: the crypto library under the SSH library tears down in an
// exit handler, and a worker closing a session at that moment would crash.
// The workers are waited for when the application object goes, before any
// exit handler runs (and, should the process end without it, when this list
// goes): a worker that is closing is given a moment, one still at work on
// the network is broken off. The list holds the SSH library up while it lives.
class SessionThreads
{
public:
    static SessionThreads &shared()
    {
        static SessionThreads threads;
        return threads;
    }

    void add(QThread *thread, std::shared_ptr<SFTPClient::Session::Handles> handles)
    {
        const auto ended = [](const Entry &entry) {
            if (!entry.thread->isFinished())
                return false;
            entry.thread->wait();
            delete entry.thread;
            return true;
        };
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), ended), m_entries.end());
        m_entries.push_back({thread, std::move(handles)});
    }

private:
    SessionThreads()
    {
        ssh_init();
        qAddPostRoutine([] { shared().endAll(); });
    }
    ~SessionThreads()
    {
        endAll();
        ssh_finalize();
    }

    void endAll()
    {
        // A session closed just before may still say goodbye to its server.
        const QDeadlineTimer grace(1000);
        for (const Entry &entry : m_entries)
            entry.thread->wait(grace);
        for (const Entry &entry : m_entries) {
            entry.handles->breakOff();
            entry.thread->quit();
        }
        for (const Entry &entry : m_entries) {
            entry.thread->wait();
            delete entry.thread;
        }
        m_entries.clear();
    }

    struct Entry
    {
        QThread *thread;
        std::shared_ptr<SFTPClient::Session::Handles> handles;
    };
    std::vector<Entry> m_entries;
};

} // namespace

SFTPClient::Session::Session()
{
    worker = new QObject;
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    SessionThreads::shared().add(thread, handles);
}

SFTPError::SFTPError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_what(description().toUtf8())
{
}

QString SFTPError::description() const
{
    const QString connecting = QStringLiteral("Couldn't connect over SFTP: ");
    switch (m_kind) {
    case Kind::connectionFailed:
        return failureSentence(connecting, m_text, QStringLiteral("Check the host and the port (SFTP usually uses 22) and that "
                                                                  "the server is running, then try again."));
    case Kind::authenticationFailed:
        return failureSentence(connecting, m_text, QStringLiteral("Check the username and password, then try again."));
    case Kind::secondFactor:
        return failureSentence(connecting, m_text, QStringLiteral("The server took the password but asks for a second step of "
                                                                  "sign-in, such as a code or a key, which Tamvel can't give. Ask "
                                                                  "whoever runs the server to let this account sign in with its "
                                                                  "password alone."));
    case Kind::channelFailed:
        return failureSentence(connecting, m_text, QStringLiteral("The server let you sign in but didn't start its file "
                                                                  "transfer service for this account. Ask whoever runs the server "
                                                                  "to turn SFTP on for it."));
    case Kind::hostKeyChanged:
        return failureSentence(connecting,
                               QStringLiteral("The server's host key has changed since Tamvel last connected (it is now %1), so "
                                              "Tamvel didn't send your password.")
                                   .arg(m_text),
                               QStringLiteral("If whoever runs the server didn't change its key, someone may be intercepting the "
                                              "connection."));
    case Kind::hostKeyNotTrusted:
        return failureSentence(connecting,
                               QStringLiteral("The server's host key (%1) wasn't trusted, so Tamvel didn't send your password.")
                                   .arg(m_text),
                               QStringLiteral("Try again and choose Trust and Connect if this is your server's fingerprint."));
    case Kind::transferFailed: return QStringLiteral("SFTP transfer failed: ") + m_text;
    case Kind::notAvailable: return QStringLiteral("SFTP isn't available right now. Connect again, then try once more.");
    case Kind::fileSystem: return m_text;
    }
    return m_text;
}

SFTPClient::SFTPClient(Options options)
    : m_options(std::move(options))
    , m_session(std::make_shared<Session>())
{
}

SFTPClient::~SFTPClient()
{
    if (m_session)
        m_session->shutDown();
}

bool SFTPClient::hasConnection() const { return m_session && m_session->connected; }
bool SFTPClient::hasChannel() const { return m_session && m_session->channel; }

QCoro::Task<> SFTPClient::connectSFTP(SFTPCredentials credentials)
{
    if (!m_session)
        throw SFTPError(SFTPError::Kind::notAvailable);
    std::shared_ptr<Session> session = m_session;
    const long connectMicroseconds = long(m_options.connect.count()) * 1000;
    const long replyMicroseconds = long(m_options.reply.count()) * 1000;

    // 1. The connection and key exchange; the server's key is read, nothing is sent yet.
    QCoro::Task<JobResult> opening = session->run([credentials, connectMicroseconds](Session::Handles &h) {
        JobResult result;
        h.release();
        h.ssh = ssh_new();
        const QByteArray host = credentials.host.toUtf8();
        const QByteArray user = credentials.username.toUtf8();
        const unsigned int port = credentials.port;
        const long seconds = connectMicroseconds / 1000000;
        const long micro = connectMicroseconds % 1000000;
        const int no = 0;
        ssh_options_set(h.ssh, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(h.ssh, SSH_OPTIONS_PORT, &port);
        ssh_options_set(h.ssh, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(h.ssh, SSH_OPTIONS_TIMEOUT, &seconds);
        ssh_options_set(h.ssh, SSH_OPTIONS_TIMEOUT_USEC, &micro);
        ssh_options_set(h.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
        // Each request waits for its answer: held back to fill a packet, it would wait a delayed acknowledgement too.
        const int yes = 1;
        ssh_options_set(h.ssh, SSH_OPTIONS_NODELAY, &yes);
        if (ssh_connect(h.ssh) != SSH_OK) {
            result.error = QString::fromUtf8(ssh_get_error(h.ssh));
            h.release();
            return result;
        }
        h.opened();
        ssh_key key = nullptr;
        unsigned char *hash = nullptr;
        size_t length = 0;
        if (ssh_get_server_publickey(h.ssh, &key) != SSH_OK
            || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
            result.error = QStringLiteral("The server's host key couldn't be read.");
            ssh_key_free(key);
            h.release();
            return result;
        }
        result.fingerprint = QStringLiteral("SHA256:")
                             + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(hash), qsizetype(length))
                                                       .toBase64(QByteArray::OmitTrailingEquals));
        ssh_clean_pubkey_hash(&hash);
        ssh_key_free(key);
        return result;
    });
    const JobResult opened = co_await opening;
    if (opened.error)
        throw SFTPError::connectionFailed(*opened.error);

    // 2. The key must be the one known for this host and port, or newly trusted by the user.
    const auto dropConnection = [session] {
        QCoro::Task<JobResult> dropping = session->run([](Session::Handles &h) {
            h.release();
            return JobResult{};
        });
        Q_UNUSED(dropping);
    };
    KnownServerHosts known(m_options.knownHostsFile);
    const std::optional<QString> knownFingerprint = known.fingerprint(credentials.host, credentials.port);
    if (knownFingerprint && *knownFingerprint != opened.fingerprint) {
        dropConnection();
        throw SFTPError(SFTPError::Kind::hostKeyChanged, opened.fingerprint);
    }
    if (!knownFingerprint) {
        bool trusted = false;
        if (m_options.prompt) {
            QCoro::Task<bool> asking = m_options.prompt->trustNewHostKey(credentials.host, credentials.port, opened.fingerprint);
            trusted = co_await asking;
        }
        if (!trusted) {
            dropConnection();
            throw SFTPError(SFTPError::Kind::hostKeyNotTrusted, opened.fingerprint);
        }
        known.remember(credentials.host, credentials.port, opened.fingerprint);
    }

    // 3. The password sign-in.
    QCoro::Task<JobResult> signingIn = session->run([credentials, replyMicroseconds](Session::Handles &h) {
        JobResult result;
        const long seconds = replyMicroseconds / 1000000;
        const long micro = replyMicroseconds % 1000000;
        ssh_options_set(h.ssh, SSH_OPTIONS_TIMEOUT, &seconds);
        ssh_options_set(h.ssh, SSH_OPTIONS_TIMEOUT_USEC, &micro);
        const QByteArray password = credentials.password.toUtf8();
        const int answer = ssh_userauth_password(h.ssh, nullptr, password.constData());
        if (answer != SSH_AUTH_SUCCESS) {
            result.error = QString::fromUtf8(ssh_get_error(h.ssh));
            result.signIn = answer == SSH_AUTH_DENIED  ? SFTPError::Kind::authenticationFailed
                            : answer == SSH_AUTH_PARTIAL ? SFTPError::Kind::secondFactor
                                                         : SFTPError::Kind::connectionFailed;
            if (answer == SSH_AUTH_PARTIAL && result.error->isEmpty())
                result.error = QStringLiteral("The password was accepted as one step of several.");
            h.release();
        }
        return result;
    });
    const JobResult signedIn = co_await signingIn;
    if (signedIn.error)
        throw SFTPError(signedIn.signIn, *signedIn.error);
    session->connected = true;

    // 4. The SFTP channel.
    QCoro::Task<JobResult> opensChannel = session->run([](Session::Handles &h) {
        JobResult result;
        h.sftp = sftp_new(h.ssh);
        if (!h.sftp || sftp_init(h.sftp) != SSH_OK) {
            result.error = QString::fromUtf8(ssh_get_error(h.ssh));
            if (h.sftp)
                sftp_free(h.sftp);
            h.sftp = nullptr;
        }
        return result;
    });
    const JobResult channel = co_await opensChannel;
    if (channel.error)
        throw SFTPError(SFTPError::Kind::channelFailed, *channel.error);
    session->channel = true;
}

void SFTPClient::requireChannel() const
{
    if (!hasChannel())
        throw SFTPError(SFTPError::Kind::notAvailable);
}

QCoro::Task<> SFTPClient::makeDirectory(QString remotePath)
{
    requireChannel();
    QCoro::Task<JobResult> making = m_session->run([remotePath](Session::Handles &h) {
        JobResult result;
        const QByteArray path = remotePath.toUtf8();
        if (sftp_mkdir(h.sftp, path.constData(), 0755) == 0)
            return result;
        const QString words = serverWords(h.ssh, h.sftp);
        sftp_attributes existing = sftp_stat(h.sftp, path.constData());
        if (!isFolderMode(existing))
            result.error = QStringLiteral("Couldn't create the folder ") + quotedPath(remotePath) + QStringLiteral(": ") + words;
        if (existing)
            sftp_attributes_free(existing);
        return result;
    });
    const JobResult made = co_await making;
    if (made.error)
        throw SFTPError::transferFailed(*made.error);
}

QCoro::Task<UploadResult> SFTPClient::uploadFile(QString localPath, QString remotePath)
{
    QCoro::Task<UploadResult> uploading = uploadFile(openUploadSource(localPath), QFileInfo(localPath).fileName(), remotePath);
    co_return co_await uploading;
}

QCoro::Task<UploadResult> SFTPClient::uploadFile(FileHandle file, QString shownName, QString remotePath)
{
    requireChannel();
    // The job is a copyable function; the file goes with it by a shared owner.
    auto opened = std::make_shared<FileHandle>(std::move(file));
    const qint64 replyMilliseconds = m_options.reply.count();
    QCoro::Task<JobResult> uploading = m_session->run([opened, shownName, remotePath, replyMilliseconds](Session::Handles &h) {
        JobResult result;
        const FileHandle &source = *opened;
        struct stat status;
        if (!source.isOpen() || ::fstat(source.fd(), &status) != 0) {
            result.error = unreadableSentence(shownName);
            return result;
        }
        // A script that runs on this computer runs there too; every other file is readable by the web server.
        const mode_t mode = (status.st_mode & 0111) ? 0755 : 0644;
        QString temporary = temporaryUploadPath(remotePath);
        const QString unreadable = unreadableSentence(shownName);
        std::optional<QString> failed = sendFile(h.ssh, h.sftp, source, shownName, temporary, mode, status.st_size);
        // A server whose names are shorter than the file's with the suffix
        // refuses that name: the short one goes, from the file's start.
        const QString shorter = temporaryUploadPath(remotePath, true);
        if (failed && *failed != unreadable && ssh_is_connected(h.ssh) && shorter.size() < temporary.size()
            && ::lseek(source.fd(), 0, SEEK_SET) == 0) {
            sftp_unlink(h.sftp, temporary.toUtf8().constData());
            temporary = shorter;
            failed = sendFile(h.ssh, h.sftp, source, shownName, temporary, mode, status.st_size);
        }
        std::optional<NotInPlace> notInPlace;
        if (!failed)
            notInPlace = putInPlace(h.ssh, h.sftp, temporary, remotePath, int(replyMilliseconds));
        if (failed || notInPlace) {
            // What is left of it goes, unless it holds the only copy of the new text; the server's copy was never touched.
            if (!notInPlace || !notInPlace->keepTemporary)
                sftp_unlink(h.sftp, temporary.toUtf8().constData());
            const QString words = failed ? *failed : notInPlace->words;
            result.error = words == unreadable ? unreadable
                         : notInPlace && notInPlace->touched
                             ? QStringLiteral("Couldn't upload ") + quotedPath(remotePath) + QStringLiteral(": ") + words
                             : failureSentence(QStringLiteral("Couldn't upload ") + quotedPath(remotePath) + QStringLiteral(": "),
                                               words, serverCopyUnchanged());
        }
        return result;
    });
    const JobResult uploaded = co_await uploading;
    if (uploaded.error)
        throw SFTPError::transferFailed(*uploaded.error);
    co_return UploadResult{};
}

QCoro::Task<> SFTPClient::downloadFile(QString remotePath, DownloadSink &sink)
{
    requireChannel();
    // The sink lives until the awaited job has run: the job touches it on the worker only.
    QCoro::Task<JobResult> downloading = m_session->run([remotePath, sink = &sink](Session::Handles &h) {
        JobResult result;
        sftp_file remote = sftp_open(h.sftp, remotePath.toUtf8().constData(), O_RDONLY, 0);
        if (!remote) {
            result.error = sftpErrorText(h.ssh, h.sftp);
            return result;
        }
        const std::optional<QString> error = readPipelined(remote, [&](const char *data, qsizetype size) {
            const Result<void, DownloadError> taken = sink->write(data, size);
            if (!taken) {
                result.error = taken.error().sentence;
                result.localFailure = true;
            }
            return taken.has_value();
        });
        if (error && !result.error)
            result.error = sftpErrorText(h.ssh, h.sftp);
        sftp_close(remote);
        return result;
    });
    const JobResult downloaded = co_await downloading;
    if (downloaded.error && downloaded.localFailure)
        throw SFTPError::fileSystem(*downloaded.error);
    if (downloaded.error)
        throw SFTPError::transferFailed(*downloaded.error);
}

QCoro::Task<bool> SFTPClient::renameFile(QString from, QString to)
{
    requireChannel();
    QCoro::Task<JobResult> renaming = m_session->run([from, to](Session::Handles &h) {
        JobResult result;
        if (sftp_rename(h.sftp, from.toUtf8().constData(), to.toUtf8().constData()) != 0)
            result.error = sftpErrorText(h.ssh, h.sftp);
        return result;
    });
    co_return !(co_await renaming).error;
}

QCoro::Task<bool> SFTPClient::removeFile(QString remotePath)
{
    requireChannel();
    QCoro::Task<JobResult> removing = m_session->run([remotePath](Session::Handles &h) {
        JobResult result;
        if (sftp_unlink(h.sftp, remotePath.toUtf8().constData()) != 0)
            result.error = sftpErrorText(h.ssh, h.sftp);
        return result;
    });
    co_return !(co_await removing).error;
}

QCoro::Task<QList<FTPEntry>> SFTPClient::listDirectory(QString remotePath)
{
    requireChannel();
    QCoro::Task<JobResult> listing = m_session->run([remotePath, options = m_options](Session::Handles &h) {
        JobResult result;
        const QDeadlineTimer deadline(options.listing);
        sftp_dir dir = sftp_opendir(h.sftp, remotePath.toUtf8().constData());
        if (!dir) {
            result.error = sftpErrorText(h.ssh, h.sftp);
            return result;
        }
        qsizetype nameBytes = 0;
        while (sftp_attributes attributes = sftp_readdir(h.sftp, dir)) {
            // A server that lists without end is cut off, as an FTP one is.
            nameBytes += qsizetype(qstrlen(attributes->name));
            if (result.entries.size() >= options.listingEntries || nameBytes > options.listingNameBytes || deadline.hasExpired()) {
                sftp_attributes_free(attributes);
                result.error = listingTooLongSentence(remotePath);
                break;
            }
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString name = utf8.decode(QByteArrayView(attributes->name));
            const bool unreadable = utf8.hasError();
            const QByteArray rawName = unreadable ? QByteArray(attributes->name) : QByteArray();
            const bool hasPermissions = attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
            const std::optional<qint64> size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) && attributes->size <= quint64(LLONG_MAX)
                                                   ? std::optional<qint64>(qint64(attributes->size))
                                                   : std::nullopt;
            const bool isLink = hasPermissions && (attributes->permissions & 0xF000) == 0xA000;
            bool isDirectory = isFolderMode(attributes);
            sftp_attributes_free(attributes);
            if (name == u"." || name == u"..")
                continue;
            if (isLink && !unreadable) {
                sftp_attributes target = sftp_stat(h.sftp, (remotePath + u'/' + name).toUtf8().constData());
                isDirectory = isFolderMode(target);
                if (target)
                    sftp_attributes_free(target);
            }
            result.entries << FTPEntry{name, isDirectory, isLink, unreadable, isDirectory || isLink ? std::nullopt : size, rawName};
        }
        if (!result.error && !sftp_dir_eof(dir))
            result.error = sftpErrorText(h.ssh, h.sftp);
        sftp_closedir(dir);
        return result;
    });
    const JobResult listed = co_await listing;
    if (listed.error)
        throw SFTPError::transferFailed(*listed.error);
    co_return listed.entries;
}

void SFTPClient::closeSFTP()
{
    if (!m_session)
        return;
    m_session->shutDown();
    m_session.reset();
}
