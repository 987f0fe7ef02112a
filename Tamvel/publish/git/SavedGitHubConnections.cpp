/*
 * Keeps a list of GitHub connections as one JSON text under a settings key, while each token goes
 * to the keychain under an account name made from the entry's id. Saving and deleting both read
 * the whole list, change it in memory and write it back. Two entries count as the same repository
 * when their normalized addresses match, so a save replaces older entries for that address and a
 * delete takes them along. Loading filters such duplicates from its result without rewriting the
 * settings.
 */
#include "publish/git/SavedGitHubConnections.h"

#include "platform/KeyringAccounts.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SavedGitHubConnections {

namespace {

// Encodes the text inside a one-element array and cuts off the brackets, which leaves a quoted,
// escaped string. Slashes are escaped last, so the added backslash isn't itself escaped: a/b
// becomes "a\/b", quotes included.
QByteArray jsonString(const QString &text)
{
    QByteArray encoded = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    encoded = encoded.mid(1, encoded.size() - 2);
    return encoded.replace("/", "\\/");
}

void writeSavedGitHubConnections(const QList<SavedGitHubConnection> &connections)
{
    Settings::setValue(settingsKey, QString::fromUtf8(encodeSavedGitHubConnections(connections)));
}

// An absent setting and one that doesn't decode both give an empty list.
QList<SavedGitHubConnection> storedConnections()
{
    const QVariant stored = Settings::value(settingsKey);
    if (!stored.isValid())
        return {};
    return decodeSavedGitHubConnections(stored.toString().toUtf8()).value_or(QList<SavedGitHubConnection>());
}

} // namespace

// A key for comparison only; entries keep their address as entered. Trailing slashes go before the
// suffix, since ".git" is found only at the very end: " Owner/Repo.git/ " becomes "owner/repo".
QString repositoryKey(const QString &url)
{
    QString key = url.trimmed().toLower();
    while (key.endsWith(u'/'))
        key.chop(1);
    if (key.endsWith(QLatin1String(".git")))
        key.chop(4);
    return key;
}

bool isSameRepository(const QString &oneURL, const QString &otherURL)
{
    return repositoryKey(oneURL) == repositoryKey(otherURL);
}

std::optional<SavedGitHubConnection> matchingSavedConnection(const QList<SavedGitHubConnection> &connections,
                                                             const QString &repositoryURL)
{
    for (const SavedGitHubConnection &entry : connections) {
        if (isSameRepository(entry.repositoryURL, repositoryURL))
            return entry;
    }
    return std::nullopt;
}

QString canonicalID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray encodeSavedGitHubConnections(const QList<SavedGitHubConnection> &connections)
{
    QByteArray json = "[";
    for (const SavedGitHubConnection &entry : connections) {
        // More than the opening bracket means an entry is already written, so a comma is due; an
        // empty list gives "[]".
        if (json.size() > 1)
            json += ',';
        json += "{\"id\":" + jsonString(canonicalID(entry.id)) + ",\"name\":" + jsonString(entry.name)
                + ",\"repositoryURL\":" + jsonString(entry.repositoryURL) + ",\"username\":" + jsonString(entry.username)
                + ",\"rememberInKeychain\":" + (entry.rememberInKeychain ? "true" : "false") + '}';
    }
    return json + ']';
}

// All or nothing: one element with a missing or mistyped field rejects the whole list. An empty
// array is valid and gives an empty list, not nullopt.
std::optional<QList<SavedGitHubConnection>> decodeSavedGitHubConnections(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SavedGitHubConnection> connections;
    for (const QJsonValue &element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue address = object.value(QStringLiteral("repositoryURL"));
        const QJsonValue username = object.value(QStringLiteral("username"));
        const QJsonValue remember = object.value(QStringLiteral("rememberInKeychain"));
        if (!element.isObject() || !id.isString() || !name.isString() || !address.isString() || !username.isString()
            || !remember.isBool())
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(id.toString());
        // QUuid also parses the form in braces, which has 38 characters; only the 36 that
        // canonicalID writes are accepted, in either case.
        if (uuid.isNull() || id.toString().size() != 36)
            return std::nullopt;
        connections.append({uuid, name.toString(), address.toString(), username.toString(), remember.toBool()});
    }
    return connections;
}

QList<SavedGitHubConnection> loadSavedGitHubConnections()
{
    QList<SavedGitHubConnection> kept;
    for (const SavedGitHubConnection &entry : storedConnections()) {
        // The first entry of a repository wins, which is the one saved last, because saving
        // prepends.
        if (!matchingSavedConnection(kept, entry.repositoryURL))
            kept << entry;
    }
    return kept;
}

// Returns false only when the keychain refuses the token; a connection that isn't to be remembered
// gives true. The entry is written before the token is stored, so it is listed while the save is
// still pending.
QCoro::Task<bool> saveGitHubConnection(SavedGitHubConnection connection, QString token)
{
    QList<SavedGitHubConnection> connections = storedConnections();
    const auto replaced = [&](const SavedGitHubConnection &entry) {
        return entry.id == connection.id || isSameRepository(entry.repositoryURL, connection.repositoryURL);
    };
    // Runs before the removal below, while the replaced ids are still known. The connection's own
    // account is left out here: it is overwritten or deleted further down.
    for (const SavedGitHubConnection &entry : std::as_const(connections)) {
        if (replaced(entry) && entry.id != connection.id)
            deleteKeychainSecretAsync(KeyringAccounts::savedRepositoryToken(entry.id));
    }
    connections.removeIf(replaced);
    connections.prepend(connection);
    writeSavedGitHubConnections(connections);
    const QString account = KeyringAccounts::savedRepositoryToken(connection.id);
    if (!connection.rememberInKeychain) {
        deleteKeychainSecretAsync(account);
        co_return true;
    }
    QCoro::Task<bool> saving = saveKeychainSecretAsync(token, account);
    if (co_await saving)
        co_return true;
    // The entry doesn't promise a token the keyring never took.
    QList<SavedGitHubConnection> now = storedConnections();
    // The list is read afresh because it may have changed during the wait. If the entry was
    // deleted meanwhile, no id matches and it isn't brought back.
    for (SavedGitHubConnection &entry : now) {
        if (entry.id == connection.id)
            entry.rememberInKeychain = false;
    }
    writeSavedGitHubConnections(now);
    co_return false;
}

void deleteSavedGitHubConnection(const QUuid &id)
{
    QList<SavedGitHubConnection> connections = storedConnections();
    // Older entries of the same repository go too, or the row would come back.
    std::optional<QString> repository;
    for (const SavedGitHubConnection &entry : std::as_const(connections)) {
        if (entry.id == id)
            repository = entry.repositoryURL;
    }
    // With an unknown id, repository stays empty and no entry matches; the keychain deletion at
    // the end is still requested for that id.
    const auto removed = [&](const SavedGitHubConnection &entry) {
        return entry.id == id || (repository && isSameRepository(entry.repositoryURL, *repository));
    };
    for (const SavedGitHubConnection &entry : std::as_const(connections)) {
        if (removed(entry) && entry.id != id)
            deleteKeychainSecretAsync(KeyringAccounts::savedRepositoryToken(entry.id));
    }
    connections.removeIf(removed);
    writeSavedGitHubConnections(connections);
    deleteKeychainSecretAsync(KeyringAccounts::savedRepositoryToken(id));
}

} // namespace SavedGitHubConnections
