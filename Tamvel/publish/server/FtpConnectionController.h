#pragma once

#include "publish/server/FtpClient.h"
#include "publish/server/SavedFtpConnections.h"
#include "publish/server/SftpClient.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// The activity log of a push or pull: one row per line, shown as it comes,
// never selectable. A model, so that a long log costs one view.
class TransferLogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QStringList &lines() const { return m_lines; }
    void append(const QString &line);
    void clear();

private:
    QStringList m_lines;
};

// What the server pane asks of the desktop while a transfer starts.
class ServerTransferPanels
{
public:
    virtual ~ServerTransferPanels() = default;
    // The folder a pull writes into; none when the panel was cancelled.
    virtual std::optional<QString> chooseDownloadFolder() = 0;
    // Asked before a pull writes into a folder that already holds files,
    // which files of the same names will replace; true to go on.
    virtual bool confirmPullIntoFolderWithFiles(const QString &folder) = 0;
};

// How a transfer reaches its server: time limits and the known host keys.
struct ServerTransferSetup
{
    FTPTimeLimits ftpLimits;
    std::chrono::milliseconds sftpConnectLimit{30000};
    std::chrono::milliseconds sftpReplyLimit{60000};
    QString knownHostsFile = KnownServerHosts::defaultFile();
};

// The server pane's state and actions without its widgets: the form, the
// saved connections, the push and pull with their busy flag, log and error.
// A transfer runs to its end even when the pane goes away; a finished pull
// then still asks the main window to open the folder. Main thread.
class FTPConnectionController : public QObject
{
    Q_OBJECT
public:
    using TransferSetup = ServerTransferSetup;

    FTPConnectionController(ServerTransferPanels *panels, std::shared_ptr<HostKeyPrompt> hostKeyPrompt,
                            TransferSetup setup = {}, QObject *parent = nullptr);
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
    void useSavedConnection(const SavedFTPConnection &connection);
    void removeSavedConnection(const SavedFTPConnection &connection);
    void recordCurrentConnection(quint16 port);

    // ---- Transfers ----
    bool isBusy() const { return m_busy; }
    TransferLogModel *logModel() { return &m_log; }
    const QStringList &logLines() const { return m_log.lines(); }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void appendLog(const QString &line);

    void pushProject();
    void pullIntoNewProject();

signals:
    void formChanged();
    void savedConnectionsChanged();
    void busyChanged();
    void errorMessageChanged();

private:
    template<typename Credentials>
    Credentials credentials(quint16 port) const;
    SFTPClient::Options sftpOptions() const;
    void startTransfer(quint16 port);
    void finish(const std::optional<QString> &error);

    friend struct TransferRun;

    ServerTransferPanels *m_panels;
    std::shared_ptr<HostKeyPrompt> m_hostKeyPrompt;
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
    bool m_busy = false;
    TransferLogModel m_log;
    std::optional<QString> m_errorMessage;
};
