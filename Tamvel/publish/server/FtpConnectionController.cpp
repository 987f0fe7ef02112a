/*
 * Backs the server pane: keeps the connection form, stores connections that were used, and runs
 * pushes and pulls as coroutines whose output lands in a list model. A start passes its checks,
 * then startTransfer resets the pane's state and records the connection, and only then does a
 * TransferRun coroutine begin with its own copies of the credentials and limits. The coroutine
 * reports back through a guarded pointer to the controller, first log lines, then one call to
 * finish, which clears the busy flag that keeps a second transfer from starting.
 */
#include "publish/server/FtpConnectionController.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "publish/server/ServerTransfer.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

int TransferLogModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TransferLogModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_lines.size())
        return {};
    return m_lines.at(index.row());
}

Qt::ItemFlags TransferLogModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TransferLogModel::append(const QString &line)
{
    const int row = int(m_lines.size());
    // Views must hear of the new row before the list grows. First and last are inclusive, so with
    // three lines already held the call announces rows 3 to 3.
    beginInsertRows({}, row, row);
    m_lines << line;
    endInsertRows();
}

void TransferLogModel::clear()
{
    // An empty list would announce rows 0 to -1, which is not a valid range for beginRemoveRows.
    if (m_lines.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_lines.size()) - 1);
    m_lines.clear();
    endRemoveRows();
}

namespace {

QString trimmedBlanks(const QString &text)
{
    // Only spaces and tabs are cut, from both ends. Text made of nothing else moves start up to
    // end, and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The pieces a running transfer keeps: it outlives the pane that started it.
TransferLog logTo(QPointer<FTPConnectionController> pane)
{
    // The lambda holds its own copy of the QPointer, which turns null when the controller is
    // destroyed; lines that arrive later are dropped.
    return [pane](const QString &line) {
        if (pane)
            pane->appendLog(line);
    };
}

} // namespace

// The two transfer bodies, friends of the controller so they can end it.
struct TransferRun
{
    static void end(const QPointer<FTPConnectionController> &pane, const std::optional<QString> &error)
    {
        if (pane)
            pane->finish(error);
    }

    // The parameters are taken by value because the coroutine frame has to own them: the caller
    // returns at the first suspension, and the controller may be gone before the upload ends. A
    // caught error becomes text in failure, so success and failure both reach the single end call
    // at the bottom.
    static QCoro::Task<> push(QPointer<FTPConnectionController> pane, ServerTransferProtocol protocol, FTPCredentials ftp,
                              SFTPCredentials sftp, QString projectFolder, FTPClient::Limits limits,
                              SFTPClient::Options options)
    {
        std::optional<QString> failure;
        try {
            if (protocol == ServerTransferProtocol::ftp) {
                QCoro::Task<> pushing = pushProjectOverFTP(ftp, projectFolder, logTo(pane), limits);
                co_await pushing;
            } else {
                QCoro::Task<> pushing = uploadProjectOverSFTP(sftp, projectFolder, logTo(pane), std::move(options));
                co_await pushing;
            }
        } catch (const FTPError &error) {
            failure = error.description();
        } catch (const SFTPError &error) {
            failure = error.description();
        }
        end(pane, failure);
    }

    // Returns nothing on success and the text to show on failure. The client is held by reference,
    // which works because pull keeps it in its own frame while it awaits this task.
    template<typename Client, typename Credentials, typename Error>
    static QCoro::Task<std::optional<QString>> pullWith(Client &client, Credentials credentials, QString folder,
                                                        TransferLog log)
    {
        try {
            // The clients name their connect calls differently. The branch not taken depends on
            // Client and is discarded, so neither client needs the other's method.
            if constexpr (std::is_same_v<Client, FTPClient>) {
                QCoro::Task<> connecting = client.connect(credentials);
                co_await connecting;
            } else {
                QCoro::Task<> connecting = client.connectSFTP(credentials);
                co_await connecting;
            }
        } catch (const Error &error) {
            co_return error.description();
        }
        // Shared by the three returns that follow a successful connect: folder not created,
        // download failed, download complete. A new return below needs this call too.
        const auto close = [&client] {
            if constexpr (std::is_same_v<Client, FTPClient>)
                client.disconnect();
            else
                client.closeSFTP();
        };
        try {
            const QString root = normalizeRemotePath(credentials.remotePath);
            // mkpath also succeeds when the folder already exists, which is the usual case for one
            // picked in a panel.
            if (!QDir().mkpath(folder)) {
                close();
                co_return QStringLiteral("Couldn't create the folder \"") + folder + QStringLiteral("\".");
            }
            if constexpr (std::is_same_v<Client, FTPClient>) {
                QCoro::Task<> pulling = downloadFolderOverFTP(client, root, folder, log);
                co_await pulling;
            } else {
                QCoro::Task<> pulling = downloadFolderOverSFTP(client, root, folder, log);
                co_await pulling;
            }
        } catch (const Error &error) {
            close();
            co_return error.description();
        }
        log(QStringLiteral("Pull complete."));
        close();
        co_return std::nullopt;
    }

    static QCoro::Task<> pull(QPointer<FTPConnectionController> pane, ServerTransferProtocol protocol, FTPCredentials ftp,
                              SFTPCredentials sftp, QString folder, FTPClient::Limits limits, SFTPClient::Options options)
    {
        std::optional<QString> failure;
        if (protocol == ServerTransferProtocol::ftp) {
            FTPClient client(limits);
            QCoro::Task<std::optional<QString>> pulling = pullWith<FTPClient, FTPCredentials, FTPError>(client, ftp, folder, logTo(pane));
            failure = co_await pulling;
        } else {
            SFTPClient client(std::move(options));
            QCoro::Task<std::optional<QString>> pulling = pullWith<SFTPClient, SFTPCredentials, SFTPError>(client, sftp, folder, logTo(pane));
            failure = co_await pulling;
        }
        // The pane stops being busy before the folder is announced. The announcement does not go
        // through the pane, and a failed pull posts nothing.
        end(pane, failure);
        if (!failure)
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(folder));
    }
};

FTPConnectionController::FTPConnectionController(ServerTransferPanels *panels, std::shared_ptr<HostKeyPrompt> hostKeyPrompt,
                                                 TransferSetup setup, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
    , m_hostKeyPrompt(std::move(hostKeyPrompt))
    , m_setup(std::move(setup))
{
    // Nothing can be connected to the signal this emits during construction, so a view has to read
    // savedConnections() once for itself.
    reloadSavedConnections();
}

FTPConnectionController::~FTPConnectionController() = default;

void FTPConnectionController::setTransferProtocol(ServerTransferProtocol protocol)
{
    if (protocol == m_protocol)
        return;
    m_protocol = protocol;
    // The comparison is on the text: "21" becomes "22" on a change to SFTP, while a port such as
    // "2121" stays as typed.
    if (m_port == u"21" || m_port == u"22")
        m_port = protocol == ServerTransferProtocol::sftp ? QStringLiteral("22") : QStringLiteral("21");
    emit formChanged();
}

// Setting an equal value emits nothing, so a widget that writes its text back on formChanged does
// not start a loop.
#define TAMVEL_FORM_SETTER(setter, member, type)                                                                       \
    void FTPConnectionController::setter(type value)                                                                   \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit formChanged();                                                                                            \
    }
TAMVEL_FORM_SETTER(setConnectionName, m_connectionName, const QString &)
TAMVEL_FORM_SETTER(setHost, m_host, const QString &)
TAMVEL_FORM_SETTER(setPort, m_port, const QString &)
TAMVEL_FORM_SETTER(setUsername, m_username, const QString &)
TAMVEL_FORM_SETTER(setPassword, m_password, const QString &)
TAMVEL_FORM_SETTER(setRemotePath, m_remotePath, const QString &)
TAMVEL_FORM_SETTER(setRememberInKeychain, m_rememberInKeychain, bool)
#undef TAMVEL_FORM_SETTER

std::optional<quint16> FTPConnectionController::parsePort(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    // Catches both empty text and a lone sign.
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
        // Checking after each digit also rules out overflow: value is at most 65535 before a step,
        // so it reaches 655359 at most, well within 32 bits, however long the text is.
        if (value > 65535)
            return std::nullopt;
    }
    // "-0" passes as 0, while "-5" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return quint16(value);
}

bool FTPConnectionController::canStartTransfer() const
{
    // Host and user name must hold more than blanks. The port is not trimmed, so " 21" fails to
    // parse and blocks the start.
    return !trimmedBlanks(m_host).isEmpty() && !trimmedBlanks(m_username).isEmpty() && !m_port.isEmpty()
           && parsedPort().has_value();
}

void FTPConnectionController::reloadSavedConnections()
{
    m_saved = loadSavedFTPConnections();
    emit savedConnectionsChanged();
}

void FTPConnectionController::useSavedConnection(const SavedFTPConnection &connection)
{
    m_connectionName = connection.name;
    m_host = connection.host;
    m_port = QString::number(connection.port);
    m_username = connection.username;
    m_remotePath = connection.remotePath;
    m_rememberInKeychain = connection.rememberInKeychain;
    // Without a remembered secret the password is emptied, so one typed for another server does
    // not stay in the form. A secret that can't be read gives an empty password too.
    m_password = connection.rememberInKeychain
                     ? readKeychainSecret(savedConnectionKeychainAccount(connection.id)).value_or(QString())
                     : QString();
    emit formChanged();
    setTransferProtocol(connection.protocolName == u"SFTP" ? ServerTransferProtocol::sftp : ServerTransferProtocol::ftp);
}

void FTPConnectionController::removeSavedConnection(const SavedFTPConnection &connection)
{
    // The argument may be an element of m_saved, which the reload replaces, so it must not be read
    // after that.
    deleteSavedFTPConnection(connection.id);
    reloadSavedConnections();
}

void FTPConnectionController::recordCurrentConnection(quint16 port)
{
    SavedFTPConnection connection;
    // A provisional id: when a stored entry matches, its id takes over below. The keychain account
    // is derived from the id, so a repeated connection keeps the same account.
    connection.id = QUuid::createUuid();
    connection.name = m_connectionName;
    connection.host = m_host;
    connection.port = port;
    connection.username = m_username;
    connection.remotePath = m_remotePath.isEmpty() ? QStringLiteral("/") : m_remotePath;
    connection.rememberInKeychain = m_rememberInKeychain;
    connection.protocolName = rawValue(m_protocol);
    // The same server again is the same entry, moved to the front.
    if (const std::optional<SavedFTPConnection> same = matchingSavedConnection(loadSavedFTPConnections(), connection))
        connection.id = same->id;
    saveFTPConnection(connection, m_password);
    reloadSavedConnections();
}

void FTPConnectionController::appendLog(const QString &line)
{
    m_log.append(line);
}

// Serves both credential types, which share these field names. An empty remote path becomes the
// server's root, as it does in the saved entry.
template<typename Credentials>
Credentials FTPConnectionController::credentials(quint16 port) const
{
    Credentials result;
    result.host = m_host;
    result.port = port;
    result.username = m_username;
    result.password = m_password;
    result.remotePath = m_remotePath.isEmpty() ? QStringLiteral("/") : m_remotePath;
    return result;
}

SFTPClient::Options FTPConnectionController::sftpOptions() const
{
    SFTPClient::Options options;
    options.connect = m_setup.sftpConnectLimit;
    options.reply = m_setup.sftpReplyLimit;
    options.knownHostsFile = m_setup.knownHostsFile;
    options.prompt = m_hostKeyPrompt;
    return options;
}

// Callers must already have checked the busy flag and the port. The flag is set before any signal
// goes out, so a slot that tries to start another transfer is turned away. The connection is
// recorded here, before the outcome is known, so a failed transfer leaves its entry too.
void FTPConnectionController::startTransfer(quint16 port)
{
    m_busy = true;
    emit busyChanged();
    m_errorMessage.reset();
    emit errorMessageChanged();
    m_log.clear();
    recordCurrentConnection(port);
}

void FTPConnectionController::finish(const std::optional<QString> &error)
{
    m_busy = false;
    // Stored before busyChanged, so a listener reacting to the end of the transfer already sees
    // the error. On success there is nothing to announce, since startTransfer has cleared the old
    // message.
    if (error)
        m_errorMessage = error;
    emit busyChanged();
    if (error)
        emit errorMessageChanged();
}

void FTPConnectionController::pushProject()
{
    const QUrl root = ProjectContext::shared().projectRootURL();
    if (root.isEmpty() || m_busy)
        return;
    const std::optional<quint16> port = parsedPort();
    if (!port)
        return;
    startTransfer(*port);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object, and its result comes back through finish. Both credential sets are
    // built, and the protocol decides which is used.
    TransferRun::push(QPointer<FTPConnectionController>(this), m_protocol, credentials<FTPCredentials>(*port),
                      credentials<SFTPCredentials>(*port), root.toLocalFile(), m_setup.ftpLimits, sftpOptions());
}

void FTPConnectionController::pullIntoNewProject()
{
    if (m_busy)
        return;
    // Checked before the panel opens, so nobody picks a folder for a pull that can't start.
    const std::optional<quint16> port = parsedPort();
    if (!port || !m_panels)
        return;
    const std::optional<QString> folder = m_panels->chooseDownloadFolder();
    if (!folder || folder->isEmpty())
        return;
    // Hidden and system entries count as well, so a folder holding only a ".git" still leads to
    // the question.
    const bool holdsFiles = !QDir(*folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (holdsFiles && !m_panels->confirmPullIntoFolderWithFiles(*folder))
        return;
    // Comes after both questions, so cancelling either leaves the previous log, error and saved
    // connections as they were.
    startTransfer(*port);
    TransferRun::pull(QPointer<FTPConnectionController>(this), m_protocol, credentials<FTPCredentials>(*port),
                      credentials<SFTPCredentials>(*port), *folder, m_setup.ftpLimits, sftpOptions());
}
