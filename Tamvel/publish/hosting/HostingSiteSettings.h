#pragma once

#include "publish/hosting/HostingModel.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the settings remember per hosting provider and project: the publish
// settings, the last address published to, and which project last published
// to which site. Emits changed after every change made here, so that views
// showing them know to read again. The app has one; main thread.
class HostingSiteSettings : public QObject
{
    Q_OBJECT
public:
    explicit HostingSiteSettings(QObject *parent = nullptr);

    // The first 16 hex digits of the SHA-256 of the folder's clean path; "none" without one.
    static QString hostingProjectKey(const std::optional<QUrl> &project);

    HostingDeploySettings loadHostingSettings(HostingProvider provider, const std::optional<QUrl> &project) const;
    void saveHostingSettings(const HostingDeploySettings &settings, HostingProvider provider, const std::optional<QUrl> &project);

    static QString lastDeployURLKey(HostingProvider provider, const std::optional<QUrl> &project);
    // An address that is a web page, or none.
    std::optional<QUrl> lastDeployURL(HostingProvider provider, const std::optional<QUrl> &project) const;
    void saveLastDeployURL(const std::optional<QUrl> &siteURL, HostingProvider provider, const std::optional<QUrl> &project);

    std::optional<QUrl> siteOwnerProjectURL(const QString &siteName, HostingProvider provider) const;
    void recordSiteOwner(const QString &siteName, HostingProvider provider, const std::optional<QUrl> &project);

signals:
    void changed();
};
