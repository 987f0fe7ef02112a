#include "publish/server/ServerTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QChar ellipsis(0x2026);

template<typename Client>
struct Side;

template<>
struct Side<FTPClient>
{
    static FTPError transferFailed(const QString &text) { return FTPError::transferFailed(text); }
    static FTPError fileSystem(const QString &text) { return FTPError::fileSystem(text); }
    static void close(FTPClient &client) { client.disconnect(); }
};

template<>
struct Side<SFTPClient>
{
    static SFTPError transferFailed(const QString &text) { return SFTPError::transferFailed(text); }
    static SFTPError fileSystem(const QString &text) { return SFTPError::transferFailed(text); }
    static void close(SFTPClient &client) { client.closeSFTP(); }
};

QString parentOf(const QString &remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : remotePath.left(slash);
}

void walk(const QString &folder, QStringList &entries)
{
    const QFileInfoList children = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                              QDir::Unsorted);
    for (const QFileInfo &child : children) {
        if (child.fileName().startsWith(u'.') || child.isHidden())
            continue;
        entries << child.filePath();
        if (child.isDir() && !child.isSymLink())
            walk(child.filePath(), entries);
    }
}

// The push after the client is connected; the client is closed on every way out.
template<typename Client>
QCoro::Task<> pushWith(Client &client, QString remotePath, QString projectFolder, TransferLog log)
{
    using S = Side<Client>;
    const QString root = normalizeRemotePath(remotePath);
    QCoro::Task<> rootMade = client.makeDirectory(root);
    try {
        co_await rootMade;
    } catch (const std::exception &) {
        // A folder that exists or can't be made still lets the files try.
    }

    const std::optional<QStringList> entries = enumerateProjectFolder(projectFolder);
    if (!entries) {
        S::close(client);
        throw S::transferFailed(QStringLiteral("Couldn't read the project folder."));
    }
    const QString archiveName = QFileInfo(QDir::cleanPath(projectFolder)).fileName() + QStringLiteral(".zip");
    QSet<QString> createdFolders;
    for (const QString &entry : *entries) {
        const QString relative = projectRelativePath(projectFolder, entry);
        if (relative == archiveName)
            continue;
        const QFileInfo info(entry);
        const bool isFolder = info.isDir() && !info.isSymLink();
        const QString remote = root.isEmpty() ? relative : root + u'/' + relative;
        if (isFolder) {
            if (createdFolders.contains(remote))
                continue;
            createdFolders.insert(remote);
            log(QStringLiteral("Creating folder ") + relative + ellipsis);
            QCoro::Task<> made = client.makeDirectory(remote);
            try {
                co_await made;
            } catch (const std::exception &) {
            }
            continue;
        }
        const QString parent = parentOf(remote);
        if (!parent.isEmpty() && !createdFolders.contains(parent)) {
            createdFolders.insert(parent);
            QCoro::Task<> made = client.makeDirectory(parent);
            try {
                co_await made;
            } catch (const std::exception &) {
            }
        }
        log(QStringLiteral("Uploading ") + relative + ellipsis);
        QCoro::Task<> upload = client.uploadFile(entry, remote);
        try {
            co_await upload;
        } catch (...) {
            S::close(client);
            throw;
        }
    }
    log(QStringLiteral("Push complete."));
    S::close(client);
}

// A name that would leave the local folder, or that no file system takes.
bool isUnsafeName(const QString &name)
{
    return name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name == u"." || name == u"..";
}

template<typename Client>
QCoro::Task<> pullWith(Client &client, QString remotePath, QString localFolder, TransferLog log)
{
    using S = Side<Client>;
    QCoro::Task<QList<FTPEntry>> listing = client.listDirectory(remotePath.isEmpty() ? QStringLiteral(".") : remotePath);
    const QList<FTPEntry> entries = co_await listing;
    if (!QDir().mkpath(localFolder))
        throw S::fileSystem(QStringLiteral("Couldn't create the folder \"") + localFolder + QStringLiteral("\"."));
    for (const FTPEntry &entry : entries) {
        if (isUnsafeName(entry.name))
            continue;
        const QString childRemote = remotePath.isEmpty() ? entry.name : remotePath + u'/' + entry.name;
        const QString childLocal = QDir(localFolder).filePath(entry.name);
        if (entry.isDirectory) {
            log(QStringLiteral("Entering ") + entry.name + u'/' + ellipsis);
            QCoro::Task<> inner = pullWith(client, childRemote, childLocal, log);
            co_await inner;
        } else {
            log(QStringLiteral("Downloading ") + entry.name + ellipsis);
            QCoro::Task<> download = client.downloadFile(childRemote, childLocal);
            co_await download;
        }
    }
}

} // namespace

QString normalizeRemotePath(const QString &path)
{
    QString result = path.trimmed();
    while (result.startsWith(u'/'))
        result.remove(0, 1);
    while (result.endsWith(u'/'))
        result.chop(1);
    return result;
}

std::optional<QStringList> enumerateProjectFolder(const QString &projectFolder)
{
    const QFileInfo root(projectFolder);
    if (!root.isDir() || !root.isReadable() || !QDir(projectFolder).isReadable())
        return std::nullopt;
    QStringList entries;
    walk(QDir::cleanPath(projectFolder), entries);
    return entries;
}

QString projectRelativePath(const QString &projectFolder, const QString &entryPath)
{
    const QString prefix = QDir::cleanPath(projectFolder) + u'/';
    // Only the leading folder goes; the same text deeper in the path stays.
    return entryPath.startsWith(prefix) ? entryPath.mid(prefix.size()) : entryPath;
}

QCoro::Task<> pushProjectOverFTP(FTPCredentials credentials, QString projectFolder, TransferLog log, FTPClient::Limits limits)
{
    FTPClient client(limits);
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    QCoro::Task<> pushing = pushWith(client, credentials.remotePath, projectFolder, log);
    co_await pushing;
}

QCoro::Task<> uploadProjectOverSFTP(SFTPCredentials credentials, QString projectFolder, TransferLog log,
                                    SFTPClient::Options options)
{
    SFTPClient client(std::move(options));
    QCoro::Task<> connecting = client.connectSFTP(credentials);
    co_await connecting;
    QCoro::Task<> pushing = pushWith(client, credentials.remotePath, projectFolder, log);
    co_await pushing;
}

QCoro::Task<> downloadFolderOverFTP(FTPClient &client, QString remotePath, QString localFolder, TransferLog log)
{
    QCoro::Task<> pulling = pullWith(client, remotePath, localFolder, log);
    co_await pulling;
}

QCoro::Task<> downloadFolderOverSFTP(SFTPClient &client, QString remotePath, QString localFolder, TransferLog log)
{
    QCoro::Task<> pulling = pullWith(client, remotePath, localFolder, log);
    co_await pulling;
}

QString rawValue(ServerTransferProtocol protocol)
{
    return protocol == ServerTransferProtocol::sftp ? QStringLiteral("SFTP") : QStringLiteral("FTP");
}

std::optional<ServerTransferProtocol> serverTransferProtocolFromRawValue(const QString &text)
{
    if (text == u"FTP")
        return ServerTransferProtocol::ftp;
    if (text == u"SFTP")
        return ServerTransferProtocol::sftp;
    return std::nullopt;
}
