#pragma once

#include <QString>

#include <optional>

// The host keys of the servers the user trusted, in a file of the
// application's own: one SHA-256 fingerprint per host and port.
class KnownServerHosts
{
public:
    // The file under the application's data folder.
    static QString defaultFile();

    explicit KnownServerHosts(QString file);

    std::optional<QString> fingerprint(const QString &host, quint16 port) const;
    // Written all or nothing; false when the file couldn't be written.
    bool remember(const QString &host, quint16 port, const QString &fingerprint);

private:
    QString m_file;
};
