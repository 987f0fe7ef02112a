#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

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
// user defaults, newest first. Main thread; nothing here throws or reports.
namespace SavedGitHubConnections {

inline const QString settingsKey = QStringLiteral("TamvelSavedGitHubConnections");

// The 36-character upper-case form.
QString canonicalID(const QUuid &id);

// One repository: the same address once blanks, letter case, a trailing "/"
// and ".git" are set aside (GitHub reads it so).
bool isSameRepository(const QString &oneURL, const QString &otherURL);
// The saved entry of the same repository.
std::optional<SavedGitHubConnection> matchingSavedConnection(const QList<SavedGitHubConnection> &connections,
                                                             const QString &repositoryURL);

// The stored list, one entry per repository (an older entry of the same
// repository is passed over); an absent or unreadable one (any element
// missing a key or of the wrong type) is empty.
QList<SavedGitHubConnection> loadSavedGitHubConnections();
// Puts the entry first, replacing the one with its id and any other of its
// repository (their tokens go too), then stores or removes its token.
void saveGitHubConnection(const SavedGitHubConnection &connection, const QString &token);
// Removes the entry (the list is rewritten even when none matched) and its token.
void deleteSavedGitHubConnection(const QUuid &id);

// The stored form: compact, keys in record order, "/" written as "\/".
QByteArray encodeSavedGitHubConnections(const QList<SavedGitHubConnection> &connections);
std::optional<QList<SavedGitHubConnection>> decodeSavedGitHubConnections(const QByteArray &json);

} // namespace SavedGitHubConnections
