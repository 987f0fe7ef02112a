#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A repository the user pushed to or pulled from. Its token is never part of
// the record: when rememberInKeychain is set it lives in the keyring under
// "github:<id>".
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

// "github:" and the identifier in upper-case canonical form.
QString keychainAccount(const QUuid &id);
// The 36-character upper-case form.
QString canonicalID(const QUuid &id);

// The stored list; an absent or unreadable one (any element missing a key
// or of the wrong type) is empty.
QList<SavedGitHubConnection> loadSavedGitHubConnections();
// Puts the entry first, replacing one with its id, then stores or removes its token.
void saveGitHubConnection(const SavedGitHubConnection &connection, const QString &token);
// Removes the entry (the list is rewritten even when none matched) and its token.
void deleteSavedGitHubConnection(const QUuid &id);

// The stored form: compact, keys in record order, "/" written as "\/".
QByteArray encodeSavedGitHubConnections(const QList<SavedGitHubConnection> &connections);
std::optional<QList<SavedGitHubConnection>> decodeSavedGitHubConnections(const QByteArray &json);

} // namespace SavedGitHubConnections
