#pragma once

#include "publish/server/FtpClient.h"
#include "publish/server/SftpClient.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// The push of a project folder to a server folder and the pull of a server
// folder into a local one, alike over FTP and SFTP. Progress goes line by
// line to the log sink given; a failure ends the pipeline with the client's
// error and writes no line.
using TransferLog = std::function<void(const QString &line)>;

// Trims white space and every leading and trailing "/": remote paths are
// relative to the folder the server signs the user into.
QString normalizeRemotePath(const QString &path);

// Every folder and file below the folder, each folder before its contents,
// hidden entries (a leading ".") left out with everything below them, links
// listed but not followed. None when the folder can't be read at all.
std::optional<QStringList> enumerateProjectFolder(const QString &projectFolder);

// The project folder's path relative to itself, with "/" between parts.
QString projectRelativePath(const QString &projectFolder, const QString &entryPath);

QCoro::Task<> pushProjectOverFTP(FTPCredentials credentials, QString projectFolder, TransferLog log,
                                 FTPClient::Limits limits = {});
QCoro::Task<> uploadProjectOverSFTP(SFTPCredentials credentials, QString projectFolder, TransferLog log,
                                    SFTPClient::Options options);

// The client is connected by the caller and left open.
QCoro::Task<> downloadFolderOverFTP(FTPClient &client, QString remotePath, QString localFolder, TransferLog log);
QCoro::Task<> downloadFolderOverSFTP(SFTPClient &client, QString remotePath, QString localFolder, TransferLog log);
