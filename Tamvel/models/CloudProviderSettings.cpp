#include "models/CloudProviderSettings.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"

QList<CloudAPIProvider> configuredCloudProviders()
{
    QList<CloudAPIProvider> providers;
    for (const CloudAPIProvider provider : CloudAPIProviders::allCases()) {
        const auto key = readKeychainSecret(cloudAPIKeyAccount(provider));
        if (key && !key->isEmpty())
            providers << provider;
    }
    return providers;
}

QCoro::Task<QList<CloudAPIProvider>> configuredCloudProvidersAsync()
{
    QList<CloudAPIProvider> providers;
    for (const CloudAPIProvider provider : CloudAPIProviders::allCases()) {
        QCoro::Task<std::optional<QString>> read = readKeychainSecretAsync(cloudAPIKeyAccount(provider));
        const std::optional<QString> key = co_await std::move(read);
        if (key && !key->isEmpty())
            providers << provider;
    }
    co_return providers;
}

QString storedCloudModelID(CloudAPIProvider provider)
{
    const QVariant stored = Settings::value(cloudModelDefaultsKey(provider));
    return stored.isValid() ? stored.toString() : CloudAPIProviders::defaultModelID(provider);
}

void saveCloudAPIKey(const QString &key, CloudAPIProvider provider)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(key);
    if (!trimmed.isEmpty())
        saveKeychainSecret(trimmed, cloudAPIKeyAccount(provider));
    else
        deleteKeychainSecret(cloudAPIKeyAccount(provider));
    postAppNotification(AppNotifications::tamvelCloudAPIKeysChanged);
}

void saveCloudModelID(const QString &modelID, CloudAPIProvider provider)
{
    QString value = TextUtil::trimmedWhitespaceAndNewlines(modelID);
    if (value.isEmpty())
        value = CloudAPIProviders::defaultModelID(provider);
    Settings::setValue(cloudModelDefaultsKey(provider), value);
}

bool readAutoUsesCloudAPIs()
{
    const QVariant value = Settings::value(autoUsesCloudAPIsKey);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The INI store gives Booleans back as text.
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return true;
}

void writeAutoUsesCloudAPIs(bool enabled)
{
    Settings::setValue(autoUsesCloudAPIsKey, enabled);
}
