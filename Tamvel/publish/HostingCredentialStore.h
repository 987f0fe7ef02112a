#pragma once

#include "publish/ExportDestination.h"
#include "publish/hosting/HostingModel.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class HostingProductSession;

// A browser sign-in's tokens, kept as JSON text in the keyring.
struct HostingTokenSet
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> accountLabel;

    bool operator==(const HostingTokenSet &) const = default;

    // Expires within the next minute (never without an expiry).
    bool needsRefresh(const QDateTime &now) const;

    // "expiresAt" in seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // None when the text is not a token set.
    static std::optional<HostingTokenSet> fromJson(const QByteArray &json);
};

// The hosting providers' credentials in the keyring, and per provider and
// project the publish settings, the last address and who owns which site (in
// the settings). Tokens are never kept in memory; revision grows after every
// change made here, so that views showing connection state know to read
// again. One shared instance; main thread.
class HostingCredentialStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static HostingCredentialStore &shared();

    // "hosting-<raw value>-oauth" and "hosting-<raw value>-token".
    static QString oauthAccount(HostingProvider provider);
    static QString tokenAccount(HostingProvider provider);
    // The GitHub window's sign-in, which GitHub Pages falls back on.
    static inline const QString gitHubDeviceTokenAccount = QStringLiteral("github-device-token");

    int revision() const { return m_revision; }

    std::optional<HostingTokenSet> loadOAuthTokenSet(HostingProvider provider) const;
    // None when missing or empty.
    std::optional<QString> pastedToken(HostingProvider provider) const;
    // Trimmed; an empty token removes the stored one.
    bool savePastedToken(const QString &token, HostingProvider provider);
    void saveOAuthTokenSet(const HostingTokenSet &tokens, HostingProvider provider);
    void disconnectHostingProvider(HostingProvider provider);
    // Words for where the next publish's token comes from; none without one.
    std::optional<QString> tokenSourceDescription(HostingProvider provider) const;

    // The token a publish uses: a browser sign-in (refreshed through the
    // product backend a minute before it expires), else a pasted token, else
    // for GitHub Pages the GitHub sign-in. Throws HostingDeployError.
    QCoro::Task<QString> resolveAccessToken(HostingProvider provider, HostingProductSession &session);
    QCoro::Task<HostingTokenSet> refreshHostingOAuthToken(HostingProvider provider, QString refreshToken,
                                                          HostingProductSession &session);

    // The first 16 hex digits of the SHA-256 of the folder's clean path; "none" without one.
    static QString hostingProjectKey(const std::optional<QUrl> &project);
    HostingDeploySettings loadHostingSettings(HostingProvider provider, const std::optional<QUrl> &project) const;
    void saveHostingSettings(const HostingDeploySettings &settings, HostingProvider provider,
                             const std::optional<QUrl> &project);
    static QString lastDeployURLKey(HostingProvider provider, const std::optional<QUrl> &project);
    void saveLastDeployURL(const std::optional<QUrl> &siteURL, HostingProvider provider, const std::optional<QUrl> &project);
    std::optional<QUrl> siteOwnerProjectURL(const QString &siteName, HostingProvider provider) const;
    void recordSiteOwner(const QString &siteName, HostingProvider provider, const std::optional<QUrl> &project);

    // A stored sign-in or pasted token, read without blocking the caller.
    static QCoro::Task<bool> hasCredentialAsync(HostingProvider provider);

    // Tests start from a fresh store over the same keyring and settings.
    static std::unique_ptr<HostingCredentialStore> makeForTesting();

signals:
    void revisionChanged();

private:
    HostingCredentialStore();
    void bump();

    int m_revision = 0;
};
