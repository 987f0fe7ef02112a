/*
 * Keeps the list of saved server connections as one JSON array under a single settings key, and
 * their passwords separately in the keyring, under an account derived from each entry's id. Saving
 * puts an entry at the front, so list order means newest first, and the duplicate handling relies
 * on that. Reading is all or nothing: a stored value that does not decode stays distinct from an
 * empty list, and neither saving nor deleting then overwrites it. Both change the list by reading
 * it whole, editing the copy and writing it back.
 */
#include "publish/server/SavedFTPConnections.h"

#include "platform/KeyringAccounts.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "publish/server/ServerTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Gives the 36-character form, 32 hex digits and 4 hyphens, that decodeOne accepts.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Turns one array element into a connection, or gives none as soon as a field has the wrong type
// or range. Only the id and the protocol may be missing or null; the other fields must be there.
std::optional<SavedFTPConnection> decodeOne(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SavedFTPConnection connection;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull()) {
        connection.id = QUuid::createUuid();
    } else {
        if (!id.isString())
            return std::nullopt;
        const QString text = id.toString();
        connection.id = QUuid::fromString(text);
        // The length check refuses other spellings that QUuid can parse, such as the 38-character
        // one in braces.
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
    // The range is tested first, so the cast to qint64 is only reached with a number that fits. A
    // port of 21.5 is refused because the cast gives 21, and 70000 is refused rather than wrapping
    // to 4464. Port 0 passes.
    if (number < 0 || number > 65535 || number != double(qint64(number)))
        return std::nullopt;
    connection.port = quint16(number);
    const QJsonValue remember = object.value(QStringLiteral("rememberInKeychain"));
    if (!remember.isBool())
        return std::nullopt;
    connection.rememberInKeychain = remember.toBool();
    const QJsonValue protocol = object.value(QStringLiteral("protocolName"));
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
    if (!Settings::contains(savedFTPConnectionsKey))
        return QList<SavedFTPConnection>();
    // A missing key gave an empty list above; none from here means something is stored that must
    // not be overwritten.
    return decodeSavedFTPConnections(Settings::value(savedFTPConnectionsKey).toByteArray());
}

} // namespace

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

// One bad entry fails the whole list. Skipping it instead would let the next save write the list
// back without it.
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

namespace {

// The newest entry of each destination, in order.
QList<SavedFTPConnection> newestPerDestination(const QList<SavedFTPConnection> &connections)
{
    QList<SavedFTPConnection> kept;
    for (const SavedFTPConnection &connection : connections) {
        // The first entry of a destination wins, which is the newest in a list with the newest in
        // front: entries A1, B, A2, with both A's for one destination, become A1, B.
        if (!matchingSavedConnection(kept, connection))
            kept << connection;
    }
    return kept;
}

} // namespace

// An unreadable list shows as empty here, but the stored value is left untouched.
QList<SavedFTPConnection> loadSavedFTPConnections()
{
    return newestPerDestination(readStored().value_or(QList<SavedFTPConnection>()));
}

void writeSavedFTPConnections(const QList<SavedFTPConnection> &connections)
{
    Settings::setValue(savedFTPConnectionsKey, encodeSavedFTPConnections(connections));
}

// Writes the list first and the password after it, then corrects the entry if the keyring refuses.
// Nothing is changed when the stored list can't be read.
QCoro::Task<SavedConnectionOutcome> saveFTPConnection(SavedFTPConnection connection, QString password)
{
    std::optional<QList<SavedFTPConnection>> stored = readStored();
    if (!stored)
        co_return SavedConnectionOutcome::listUnreadable;
    QList<SavedFTPConnection> connections;
    connections << connection;
    for (const SavedFTPConnection &other : newestPerDestination(*stored)) {
        // Saving under an existing id replaces that entry and moves it to the front. The new entry
        // is compared with the others by id only, not by destination.
        if (other.id != connection.id)
            connections << other;
    }
    writeSavedFTPConnections(connections);
    // The duplicates left from before go with their passwords.
    for (const SavedFTPConnection &other : std::as_const(*stored)) {
        // Compared by id with the list just written, so the password of the entry being saved is
        // never deleted here, even if its old version was a dropped duplicate.
        const bool kept = std::any_of(connections.begin(), connections.end(),
                                      [&](const SavedFTPConnection &entry) { return entry.id == other.id; });
        if (!kept)
            deleteKeychainSecretAsync(KeyringAccounts::savedServerPassword(other.id));
    }
    const QString account = KeyringAccounts::savedServerPassword(connection.id);
    if (!connection.rememberInKeychain) {
        // A password kept from an earlier save must not outlive the choice to stop remembering it.
        deleteKeychainSecretAsync(account);
        co_return SavedConnectionOutcome::saved;
    }
    QCoro::Task<bool> saving = saveKeychainSecretAsync(password, account);
    if (co_await saving)
        co_return SavedConnectionOutcome::saved;
    // The entry doesn't promise a password the keyring never took.
    if (std::optional<QList<SavedFTPConnection>> now = readStored()) {
        for (SavedFTPConnection &entry : *now) {
            if (entry.id == connection.id)
                entry.rememberInKeychain = false;
        }
        writeSavedFTPConnections(*now);
    }
    co_return SavedConnectionOutcome::savedWithoutPassword;
}

// When the list can't be read it stays as it is, but the password for this id is still deleted.
void deleteSavedFTPConnection(const QUuid &id)
{
    std::optional<QList<SavedFTPConnection>> stored = readStored();
    if (stored) {
        // Older entries of the same destination go too, or the row would come back.
        std::optional<SavedFTPConnection> deleted;
        for (const SavedFTPConnection &connection : std::as_const(*stored)) {
            if (connection.id == id)
                deleted = connection;
        }
        const auto removed = [&](const SavedFTPConnection &connection) {
            // With an id that isn't in the list, `deleted` stays empty and nothing matches by
            // destination.
            return connection.id == id || (deleted && isSameDestination(connection, *deleted));
        };
        for (const SavedFTPConnection &connection : std::as_const(*stored)) {
            // Runs before removeIf, while the ids of the older entries are still at hand. The
            // given id is left to the last line, which covers it whether or not it was listed.
            if (removed(connection) && connection.id != id)
                deleteKeychainSecretAsync(KeyringAccounts::savedServerPassword(connection.id));
        }
        stored->removeIf(removed);
        writeSavedFTPConnections(*stored);
    }
    deleteKeychainSecretAsync(KeyringAccounts::savedServerPassword(id));
}

// The id, the display name and the remember flag don't count. Hosts match without regard to case
// or outer spaces, while the user name must match exactly.
bool isSameDestination(const SavedFTPConnection &one, const SavedFTPConnection &other)
{
    // Only "SFTP" exactly is SFTP; any other name is FTP.
    const auto isSFTP = [](const SavedFTPConnection &entry) { return entry.protocolName == u"SFTP"; };
    return isSFTP(one) == isSFTP(other) && one.host.trimmed().compare(other.host.trimmed(), Qt::CaseInsensitive) == 0
           && one.port == other.port && one.username == other.username
           && normalizeRemotePath(one.remotePath) == normalizeRemotePath(other.remotePath);
}

std::optional<SavedFTPConnection> matchingSavedConnection(const QList<SavedFTPConnection> &connections,
                                                          const SavedFTPConnection &connection)
{
    for (const SavedFTPConnection &other : connections) {
        if (isSameDestination(other, connection))
            return other;
    }
    return std::nullopt;
}
