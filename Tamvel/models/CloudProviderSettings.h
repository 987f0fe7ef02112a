#pragma once

#include "models/CloudAPIProvider.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// The stored side of the cloud providers: keys in the keyring, chosen model
// ids in the settings. Nothing is cached; every query reads afresh.

// Providers with a stored, non-empty key, in declaration order.
QList<CloudAPIProvider> configuredCloudProviders();
// The same without blocking the calling thread on the keyring.
QCoro::Task<QList<CloudAPIProvider>> configuredCloudProvidersAsync();
// The settings value, or the provider's default model id.
QString storedCloudModelID(CloudAPIProvider provider);
// Stores the trimmed key, or removes it when nothing is left; then posts
// tamvelCloudAPIKeysChanged whether or not the keyring write succeeded.
void saveCloudAPIKey(const QString &key, CloudAPIProvider provider);
// Stores the trimmed model id, or the provider's default when nothing is left.
void saveCloudModelID(const QString &modelID, CloudAPIProvider provider);

// "TamvelAutoUsesCloudAPIs": Auto may route to the connected cloud keys.
inline const QString autoUsesCloudAPIsKey = QStringLiteral("TamvelAutoUsesCloudAPIs");
// An absent value, or one that is not a Boolean, reads as true.
bool readAutoUsesCloudAPIs();
void writeAutoUsesCloudAPIs(bool enabled);
