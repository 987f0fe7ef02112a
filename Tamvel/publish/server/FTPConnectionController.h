#pragma once

#include "publish/PublishActivity.h"
#include "publish/server/FTPClient.h"
#include "publish/server/SavedFTPConnections.h"
#include "publish/server/SFTPClient.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ProjectContext;

// What the server pane asks of the desktop while a transfer starts; each
// question is awaited, the window going on while it is shown.
class ServerTransferPanels
{
public:
    virtual ~ServerTransferPanels() = default;
    // The folder a pull writes into; none when the panel was cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseDownloadFolder() = 0;
    // Asked before a pull writes into a folder that already holds files,
    // which files of the same names will replace; true to go on.
    virtual QCoro::Task<bool> confirmPullIntoFolderWithFiles(QString folder) = 0;
};

struct TransferStart;

// How a transfer reaches its server: time limits and the known host keys.
struct ServerTransferSetup
{
    FTPLimits ftpLimits;
    std::chrono::milliseconds sftpConnectLimit{30000};
    std::chrono::milliseconds sftpReplyLimit{60000};
    QString knownHostsFile = KnownServerHosts::defaultFile();
};

// The server pane's state and actions without its widgets: the form, the
// saved connections, the push and pull with their activity. A transfer runs
// to its end even when the pane goes away; a finished pull then still asks
// the main window to open the folder. Main thread.
class FTPConnectionController : public QObject
{
    Q_OBJECT
public:
    using TransferSetup = ServerTransferSetup;

    // A push sends the project open in project.
    FTPConnectionController(ServerTransferPanels *panels, std::shared_ptr<HostKeyPrompt> hostKeyPrompt,
                            const ProjectContext &project, TransferSetup setup = {}, QObject *parent = nullptr);
    ~FTPConnectionController() override;

    // ---- The form ----
    ServerTransferProtocol transferProtocol() const { return m_protocol; }
    // A port still at the other protocol's default follows the change.
    void setTransferProtocol(ServerTransferProtocol protocol);
    QString connectionName() const { return m_connectionName; }
    void setConnectionName(const QString &text);
    QString host() const { return m_host; }
    void setHost(const QString &text);
    QString port() const { return m_port; }
    void setPort(const QString &text);
    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    // Also drops a remembered password still on its way from the keyring.
    void setPassword(const QString &text);
    QString remotePath() const { return m_remotePath; }
    void setRemotePath(const QString &text);
    bool rememberInKeychain() const { return m_rememberInKeychain; }
    void setRememberInKeychain(bool remember);

    // An optional sign, ASCII digits and nothing else, 0 to 65535.
    static std::optional<quint16> parsePort(const QString &text);
    std::optional<quint16> parsedPort() const { return parsePort(m_port); }
    bool canStartTransfer() const;

    // ---- Saved connections ----
    const QList<SavedFTPConnection> &savedConnections() const { return m_saved; }
    void reloadSavedConnections();
    // Fills the form; a remembered password follows from the keyring, read
    // off the main thread (no transfer starts meanwhile).
    void useSavedConnection(const SavedFTPConnection &connection);
    bool isReadingPassword() const { return m_passwordReading; }
    void removeSavedConnection(const SavedFTPConnection &connection);
    // Saves the form as a connection now (a transfer does so once the server
    // let the user in), as the entry of the same destination when there is
    // one. The list changes at once; the keyring takes the password off the
    // main thread; a password it didn't take, or a stored list that doesn't
    // read (left as it is, nothing saved), is told in keyringNotice.
    void recordCurrentConnection(quint16 port);
    // The form as a saved connection, with a new id.
    SavedFTPConnection connectionRecord(quint16 port) const;
    // Why the last connection or password to remember wasn't kept, until the next transfer starts.
    std::optional<QString> keyringNotice() const { return m_keyringNotice; }

    // ---- Transfers ----
    PublishActivity &activity() { return m_activity; }
    const PublishActivity &activity() const { return m_activity; }
    void pushProject();
    // Asks where to pull, then pulls; nothing while it is asking already.
    void pullIntoNewProject();

signals:
    void formChanged();
    void savedConnectionsChanged();

private:
    ServerCredentials credentials(quint16 port) const;
    SFTPClient::Options sftpOptions() const;
    TransferStart startTransfer(quint16 port);
    QCoro::Task<> readRememberedPassword(quint64 use, QUuid id);
    static QCoro::Task<> askWhereToPull(QPointer<FTPConnectionController> self);

    friend struct TransferRun;

    ServerTransferPanels *m_panels;
    bool m_askingWhereToPull = false;
    std::shared_ptr<HostKeyPrompt> m_hostKeyPrompt;
    const ProjectContext &m_project;
    TransferSetup m_setup;

    ServerTransferProtocol m_protocol = ServerTransferProtocol::ftp;
    QString m_connectionName;
    QString m_host;
    QString m_port = QStringLiteral("21");
    QString m_username;
    QString m_password;
    QString m_remotePath = QStringLiteral("/");
    bool m_rememberInKeychain = false;

    QList<SavedFTPConnection> m_saved;
    quint64 m_passwordUse = 0; // a keyring read fills the password only while it is the latest use
    bool m_passwordReading = false;
    std::optional<QString> m_keyringNotice;
    PublishActivity m_activity;
};
