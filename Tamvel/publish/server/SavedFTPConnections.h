#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

// A server the user pushed to or pulled from. The password is never part of
// it: when remembered, it is in the keyring under
// KeyringAccounts::savedServerPassword(id).
struct SavedFTPConnection
{
    QUuid id;
    QString name;
    QString host;
    quint16 port = 21;
    QString username;
    QString remotePath;
    bool rememberInKeychain = false;
    QString protocolName = QStringLiteral("FTP");

    bool operator==(const SavedFTPConnection &) const = default;
};

inline const QString savedFTPConnectionsKey = QStringLiteral("TamvelSavedFTPConnections");

// Newest first, one entry per destination (an older entry of the same
// destination is passed over); nothing stored, or a value that can't be read,
// gives an empty list.
QList<SavedFTPConnection> loadSavedFTPConnections();
// How saving a connection ended.
enum class SavedConnectionOutcome {
    saved,                // with its password in the keyring when it asked for that
    savedWithoutPassword, // the keyring didn't take the password (a prompt cancelled, no keyring)
    listUnreadable,       // the stored list doesn't read: nothing written, nothing in the keyring
};

// Puts the connection first, replacing the entry of its id, and stores or
// removes its keyring item; entries passed over as older ones of a
// destination go, with their keyring items. A stored value that can't be
// read is left as it is: nothing is written then. The list is written at
// once, the keyring off the calling thread. A password the keyring didn't
// take leaves the entry without it, rememberInKeychain off.
QCoro::Task<SavedConnectionOutcome> saveFTPConnection(SavedFTPConnection connection, QString password);
// The list at once; the keyring items follow off the calling thread.
void deleteSavedFTPConnection(const QUuid &id);
void writeSavedFTPConnections(const QList<SavedFTPConnection> &connections);

// One destination: the same protocol, host (letter case aside), port, user
// name and remote path (read as the transfer reads it: "/www/" is "www").
bool isSameDestination(const SavedFTPConnection &one, const SavedFTPConnection &other);
// The entry of the same destination.
std::optional<SavedFTPConnection> matchingSavedConnection(const QList<SavedFTPConnection> &connections,
                                                          const SavedFTPConnection &connection);

// The JSON form (compact, members in no set order) and its reading; a list
// with one entry that doesn't read is no list.
QByteArray encodeSavedFTPConnections(const QList<SavedFTPConnection> &connections);
std::optional<QList<SavedFTPConnection>> decodeSavedFTPConnections(const QByteArray &data);
