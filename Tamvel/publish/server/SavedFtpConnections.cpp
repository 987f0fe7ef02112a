/*
 * Keeps the list of servers as one JSON array under a single settings key, and the passwords apart
 * from it in the keychain, under accounts made from the entries' ids. Reading goes from the
 * setting through decodeSavedFTPConnections to decodeOne, and one element that fails makes the
 * whole list unreadable. Saving and deleting read the stored list first, change it in memory and
 * write it back whole, then turn to the keychain. The id is what ties an entry to its secret
 * across the two stores.
 */
#include "publish/server/SavedFtpConnections.h"

#include "platform/KeychainStore.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Gives 36 characters, the length decodeOne insists on. The keychain account is built from this
// text as well, so another form would no longer find secrets already stored.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<SavedFTPConnection> decodeOne(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SavedFTPConnection connection;
    const QJsonValue id = object.value(QStringLiteral("id"));
    // An entry without an id gets a fresh random one at each reading, until a save or a delete
    // writes the list back with it.
    if (id.isUndefined() || id.isNull()) {
        connection.id = QUuid::createUuid();
    } else {
        if (!id.isString())
            return std::nullopt;
        const QString text = id.toString();
        connection.id = QUuid::fromString(text);
        // fromString takes the braced form too, which is 38 characters, and gives the null id for
        // text it can't parse. Both are refused here, and so is a stored id of all zeros.
        if (connection.id.isNull() || text.size() != 36)
            return std::nullopt;
    }
    for (const auto &[key, field] : {std::pair{QStringLiteral("name"), &connection.name},
                                     std::pair{QStringLiteral("host"), &connection.host},
                                     std::pair{QStringLiteral("username"), &connection.username},
                                     std::pair{QStringLiteral("remotePath"), &connection.remotePath}}) {
        const QJsonValue text = object.value(key);
        if (!text.isString())
            return std::nullopt;
        *field = text.toString();
    }
    const QJsonValue port = object.value(QStringLiteral("port"));
    if (!port.isDouble())
        return std::nullopt;
    const double number = port.toDouble();
    // The range is tested before the cast, which would be undefined for a huge number. 21.5 is
    // refused because it comes back from qint64 as 21; 0 and 65535 pass.
    if (number < 0 || number > 65535 || number != double(qint64(number)))
        return std::nullopt;
    connection.port = quint16(number);
    const QJsonValue remember = object.value(QStringLiteral("rememberInKeychain"));
    if (!remember.isBool())
        return std::nullopt;
    connection.rememberInKeychain = remember.toBool();
    const QJsonValue protocol = object.value(QStringLiteral("protocolName"));
    // A missing protocol reads as FTP, so an entry without that member still loads; a value of
    // another type fails it.
    if (protocol.isUndefined() || protocol.isNull())
        connection.protocolName = QStringLiteral("FTP");
    else if (protocol.isString())
        connection.protocolName = protocol.toString();
    else
        return std::nullopt;
    return connection;
}

// None when a value is stored but does not read.
std::optional<QList<SavedFTPConnection>> readStored()
{
    // Nothing stored is an empty list that may be written over, while a stored value that doesn't
    // decode gives none, and saveFTPConnection and deleteSavedFTPConnection then write no list.
    if (!Settings::contains(savedFTPConnectionsKey))
        return QList<SavedFTPConnection>();
    return decodeSavedFTPConnections(Settings::value(savedFTPConnectionsKey).toByteArray());
}

} // namespace

QString savedConnectionKeychainAccount(const QUuid &id)
{
    return QStringLiteral("ftp:") + idText(id);
}

QByteArray encodeSavedFTPConnections(const QList<SavedFTPConnection> &connections)
{
    QJsonArray array;
    for (const SavedFTPConnection &connection : connections) {
        array.append(QJsonObject{
            {QStringLiteral("id"), idText(connection.id)},
            {QStringLiteral("name"), connection.name},
            {QStringLiteral("host"), connection.host},
            {QStringLiteral("port"), int(connection.port)},
            {QStringLiteral("username"), connection.username},
            {QStringLiteral("remotePath"), connection.remotePath},
            {QStringLiteral("rememberInKeychain"), connection.rememberInKeychain},
            {QStringLiteral("protocolName"), connection.protocolName},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<SavedFTPConnection>> decodeSavedFTPConnections(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SavedFTPConnection> connections;
    for (const QJsonValue &value : document.array()) {
        std::optional<SavedFTPConnection> connection = decodeOne(value);
        if (!connection)
            return std::nullopt;
        connections << *connection;
    }
    return connections;
}

QList<SavedFTPConnection> loadSavedFTPConnections()
{
    return readStored().value_or(QList<SavedFTPConnection>());
}

void writeSavedFTPConnections(const QList<SavedFTPConnection> &connections)
{
    Settings::setValue(savedFTPConnectionsKey, encodeSavedFTPConnections(connections));
}

void saveFTPConnection(const SavedFTPConnection &connection, const QString &password)
{
    std::optional<QList<SavedFTPConnection>> stored = readStored();
    // Stops before the list and the keychain are touched, so no secret is stored without an entry
    // to find it by.
    if (!stored)
        return;
    QList<SavedFTPConnection> connections;
    connections << connection;
    for (const SavedFTPConnection &other : *stored) {
        // Saving B into A, B, C gives B, A, C: the new entry is already in front and the old one
        // of its id drops out.
        if (other.id != connection.id)
            connections << other;
    }
    writeSavedFTPConnections(connections);
    const QString account = savedConnectionKeychainAccount(connection.id);
    // Saving with the choice turned off also removes a password remembered earlier under this id.
    if (connection.rememberInKeychain)
        saveKeychainSecret(password, account);
    else
        deleteKeychainSecret(account);
}

void deleteSavedFTPConnection(const QUuid &id)
{
    std::optional<QList<SavedFTPConnection>> stored = readStored();
    if (stored) {
        stored->removeIf([&](const SavedFTPConnection &connection) { return connection.id == id; });
        writeSavedFTPConnections(*stored);
    }
    // Needs just the id, so the secret goes even when the list couldn't be read.
    deleteKeychainSecret(savedConnectionKeychainAccount(id));
}

std::optional<SavedFTPConnection> matchingSavedConnection(const QList<SavedFTPConnection> &connections,
                                                          const SavedFTPConnection &connection)
{
    // The id, the name and the remember choice take no part in the match, and the first entry that
    // fits wins.
    for (const SavedFTPConnection &other : connections) {
        if (other.protocolName == connection.protocolName && other.host == connection.host && other.port == connection.port
            && other.username == connection.username && other.remotePath == connection.remotePath)
            return other;
    }
    return std::nullopt;
}
