#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

// A repository the user pushed to or pulled from. Its token is never part of
// the record: when rememberInKeychain is set it lives in the keyring under
// KeyringAccounts::savedRepositoryToken(id).
struct SavedGitHubConnection
{
    QUuid id;
    QString name;
    QString repositoryURL;
    QString username;
    bool rememberInKeychain = false;

    bool operator==(const SavedGitHubConnection &) const = default;
};

// The saved list: JSON text under "TamvelSavedGitHubConnections" in the
// user defaults, newest first. Main thread; nothing here throws.
namespace SavedGitHubConnections {

inline const QString settingsKey = QStringLiteral("TamvelSavedGitHubConnections");

// The 36-character upper-case form.
QString canonicalID(const QUuid &id);

// One repository: the same address once blanks, letter case, a trailing "/"
// and ".git" are set aside (GitHub reads it so).
bool isSameRepository(const QString &oneURL, const QString &otherURL);
// What every spelling of one repository's address shares.
QString repositoryKey(const QString &url);
// The saved entry of the same repository.
std::optional<SavedGitHubConnection> matchingSavedConnection(const QList<SavedGitHubConnection> &connections,
                                                             const QString &repositoryURL);

// The stored list, one entry per repository (an older entry of the same
// repository is passed over); an absent or unreadable one (any element
// missing a key or of the wrong type) is empty.
QList<SavedGitHubConnection> loadSavedGitHubConnections();
// Puts the entry first, replacing the one with its id and any other of its
// repository (their tokens go too), then stores or removes its token. The
// list is written at once, the keyring off the calling thread: the task ends
// with whether a token asked to be remembered is in the keyring (true when
// none was asked); one the keyring didn't take leaves the entry without it,
// rememberInKeychain off.
QCoro::Task<bool> saveGitHubConnection(SavedGitHubConnection connection, QString token);
// Removes the entry (the list is rewritten even when none matched) at once,
// and its token off the calling thread.
void deleteSavedGitHubConnection(const QUuid &id);

// The stored form: compact, keys in record order, "/" written as "\/".
QByteArray encodeSavedGitHubConnections(const QList<SavedGitHubConnection> &connections);
std::optional<QList<SavedGitHubConnection>> decodeSavedGitHubConnections(const QByteArray &json);

} // namespace SavedGitHubConnections
