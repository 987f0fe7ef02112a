#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Secrets of the user (API keys, passwords, tokens) as generic passwords of
// the keyring, all under one service and told apart by account name. The
// keyring is reached from one worker thread: the plain forms block the
// calling thread until the keyring answers (no nested event loop), the
// …Async forms suspend the calling coroutine instead. One account's
// operations take effect in the order they were called, whichever form.
// Secrets never reach a log line.

inline const QString keychainServiceName = QStringLiteral("com.kelvoran.Tamvel.CloudAPIKeys");

// The stored text, or none when the item is missing or unreadable.
std::optional<QString> readKeychainSecret(const QString &account);
// Replaces the account's value in place; a failed save leaves the old value.
bool saveKeychainSecret(const QString &value, const QString &account);
// Removing a missing item is not an error.
void deleteKeychainSecret(const QString &account);

QCoro::Task<std::optional<QString>> readKeychainSecretAsync(QString account);
QCoro::Task<bool> saveKeychainSecretAsync(QString value, QString account);
QCoro::Task<void> deleteKeychainSecretAsync(QString account);
