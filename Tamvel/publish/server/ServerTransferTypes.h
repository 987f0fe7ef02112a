#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// One entry of a remote folder listing, never "." or "..".
struct FTPEntry
{
    QString name;
    bool isDirectory = false;

    bool operator==(const FTPEntry &) const = default;
};

enum class ServerTransferProtocol { ftp, sftp };

QString rawValue(ServerTransferProtocol protocol);
// Exact match of the raw value, letter case included.
std::optional<ServerTransferProtocol> serverTransferProtocolFromRawValue(const QString &text);
