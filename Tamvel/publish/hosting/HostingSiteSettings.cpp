/*
 * Stores each remembered item under a settings key built from the provider's raw value. The
 * publish settings and the last address also carry the project's hash in their key, so two folders
 * never share a slot by name alone. Site owners work the other way round: one JSON object per
 * provider maps a site's name to the folder that last published to it. Whatever is missing or
 * unreadable in the store comes back as defaults or as none, not as an error.
 */
#include "publish/hosting/HostingSiteSettings.h"

#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingRequests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Trimmed and lower-cased, so " My-Site " and "my-site" are one entry. Reading and recording both
// go through here; a key built any other way would miss.
QString siteKey(const QString &siteName)
{
    return TextUtil::trimmedWhitespaceAndNewlines(siteName).toLower();
}

// Cleans the text of the path only, so "/a/b/" and "/a/x/../b" both give "/a/b". Symbolic links
// aren't resolved: a folder reached through one counts as another project.
QString standardizedPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.toLocalFile());
}

QString siteOwnersKey(HostingProvider provider)
{
    return QStringLiteral("TamvelHostingSiteOwners-") + hostingProviderRawValue(provider);
}

QString settingsKey(HostingProvider provider, const std::optional<QUrl> &project)
{
    return QStringLiteral("TamvelHostingSettings-") + hostingProviderRawValue(provider) + u'-'
           + HostingSiteSettings::hostingProjectKey(project);
}

// Absent or holding a value that is not a string: empty.
QJsonObject readSiteOwners(HostingProvider provider)
{
    const std::optional<QJsonDocument> document = Settings::jsonValue(siteOwnersKey(provider));
    if (!document || !document->isObject())
        return {};
    const QJsonObject owners = document->object();
    // One entry of the wrong type discards the whole map, and the next recordSiteOwner then writes
    // a map holding just its own entry.
    for (auto it = owners.begin(); it != owners.end(); ++it)
        if (!it.value().isString())
            return {};
    return owners;
}

} // namespace

HostingSiteSettings::HostingSiteSettings(QObject *parent)
    : QObject(parent)
{
}

QString HostingSiteSettings::hostingProjectKey(const std::optional<QUrl> &project)
{
    if (!project)
        return QStringLiteral("none");
    // The key depends on the folder's path, so a project that is moved or renamed starts with
    // fresh settings. Changing the hash or its length would orphan what is already stored.
    const QByteArray digest = QCryptographicHash::hash(standardizedPath(*project).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

HostingDeploySettings HostingSiteSettings::loadHostingSettings(HostingProvider provider, const std::optional<QUrl> &project) const
{
    const QByteArray stored = Settings::value(settingsKey(provider, project)).toByteArray();
    return HostingDeploySettings::fromJson(stored).value_or(HostingDeploySettings{});
}

void HostingSiteSettings::saveHostingSettings(const HostingDeploySettings &settings, HostingProvider provider,
                                              const std::optional<QUrl> &project)
{
    Settings::setValue(settingsKey(provider, project), settings.toJson());
}

QString HostingSiteSettings::lastDeployURLKey(HostingProvider provider, const std::optional<QUrl> &project)
{
    return QStringLiteral("TamvelHostingLastDeployURL-") + hostingProviderRawValue(provider) + u'-' + hostingProjectKey(project);
}

std::optional<QUrl> HostingSiteSettings::lastDeployURL(HostingProvider provider, const std::optional<QUrl> &project) const
{
    // Checked again on reading, so a stored value that is malformed or has another scheme, such as
    // "file:", gives none.
    const QUrl saved(Settings::value(lastDeployURLKey(provider, project)).toString(), QUrl::StrictMode);
    return HostingText::isOpenableSiteURL(saved) ? std::optional(saved) : std::nullopt;
}

void HostingSiteSettings::saveLastDeployURL(const std::optional<QUrl> &siteURL, HostingProvider provider,
                                            const std::optional<QUrl> &project)
{
    // A publish without an address leaves the earlier one in place.
    if (!siteURL)
        return;
    // Fully encoded, so that the strict parse in lastDeployURL takes it back.
    Settings::setValue(lastDeployURLKey(provider, project), siteURL->toString(QUrl::FullyEncoded));
    emit changed();
}

std::optional<QUrl> HostingSiteSettings::siteOwnerProjectURL(const QString &siteName, HostingProvider provider) const
{
    const QString key = siteKey(siteName);
    if (key.isEmpty())
        return std::nullopt;
    const QJsonValue path = readSiteOwners(provider).value(key);
    if (!path.isString())
        return std::nullopt;
    return QUrl::fromLocalFile(path.toString() + u'/');
}

void HostingSiteSettings::recordSiteOwner(const QString &siteName, HostingProvider provider, const std::optional<QUrl> &project)
{
    const QString key = siteKey(siteName);
    if (key.isEmpty() || !project)
        return;
    // The whole map is read, changed and written back, which keeps the other sites' entries. A
    // site already listed goes to the newest publisher.
    QJsonObject owners = readSiteOwners(provider);
    owners.insert(key, standardizedPath(*project));
    Settings::setJsonValue(siteOwnersKey(provider), QJsonDocument(owners));
    emit changed();
}
