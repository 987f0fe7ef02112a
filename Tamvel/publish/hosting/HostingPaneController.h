#pragma once

#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingStores.h"
#include "publish/hosting/HostingTokens.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>
#include <utility>

class HostingProviderClient;
class PublishActivity;
class SiteDeployService;

// The hosting pane's state and actions without its widgets: who it publishes
// as (read from the keyring off the main thread whenever the tokens change),
// where the site goes with the account's existing sites, the publish with
// its activity, and what the pane derives from them (the publish button, the
// hint, the warning before replacing another project's site). The provider's
// differences are its HostingProviderClient's. Main thread.
class HostingPaneController : public QObject
{
    Q_OBJECT
public:
    HostingPaneController(HostingProviderClient &client, const HostingStores &stores, QObject *parent = nullptr);

    HostingProviderClient &client() const { return m_client; }
    HostingProvider provider() const;
    SiteDeployService &deployService() const { return *m_service; }
    PublishActivity &activity() const;

    // Reads the open project's settings (a new site is named after the
    // project's folder: lower-cased, blanks as "-") and asks whether browser
    // sign-in is offered: when the pane is shown, and again when another project opens.
    void load();

    // ---- Who it publishes as ----
    const HostingConnection &connection() const { return m_connection; }
    bool isConnected() const { return m_connection.isConnected(); }
    bool offersBrowserSignIn() const;
    bool isSigningIn() const { return m_isSigningIn; }
    const std::optional<QString> &signInMessage() const { return m_signInMessage; }
    void startBrowserSignIn();
    // A pasted token, trimmed; pastedTokenSaved follows once the keyring took it.
    void saveToken(const QString &token);
    void disconnectProvider();

    // ---- Where the site goes ----
    const HostingDeploySettings &settings() const { return m_settings; }
    void setSetting(QString HostingDeploySettings::*setting, const QString &text);
    void setProduction(bool production);
    QString siteName() const;
    std::optional<std::pair<QString, QString>> predictedSiteAddress() const;
    const QList<HostingSite> &availableSites() const { return m_availableSites; }
    bool isLoadingSites() const { return m_isLoadingSites; }
    const std::optional<QString> &siteLoadError() const { return m_siteLoadError; }
    void loadHostingSites();
    void chooseHostingSite(const QString &name);

    // ---- Publishing ----
    std::optional<QUrl> project() const;
    // Not while one runs; connected, with a project and a site name that isn't blank.
    bool canPublish() const;
    void startPublishing();
    void stopPublishing();
    // Why the publish button waits, when it does.
    std::optional<QString> hint() const;
    // "Publishing with …" and where the token comes from.
    std::optional<QString> credentialLine() const;
    // The folder name of another project that last published to this site name.
    std::optional<QString> replacedSiteOwnerName() const;
    // The address published to, and whether it is this run's.
    std::optional<std::pair<QUrl, bool>> lastPublishedSite() const;

signals:
    void changed();
    // The settings were read again or a site was chosen: the fields show them anew.
    void settingsReplaced();
    void pastedTokenSaved();

private:
    QCoro::Task<void> readConnection();
    QCoro::Task<void> checkOAuthAvailability();

    HostingProviderClient &m_client;
    HostingTokens &m_tokens;
    HostingSiteSettings &m_sites;
    HostingOAuthSession &m_signIn;
    HostingProductSession &m_session;
    ProjectContext &m_project;
    SiteDeployService *m_service = nullptr;

    HostingConnection m_connection;
    quint64 m_connectionRead = 0; // only the latest read of the keyring counts
    bool m_oauthAvailable = false;
    bool m_isSigningIn = false;
    std::optional<QString> m_signInMessage;

    HostingDeploySettings m_settings;
    QList<HostingSite> m_availableSites;
    bool m_isLoadingSites = false;
    std::optional<QString> m_siteLoadError;
    bool m_loaded = false;
    QUrl m_loadedProject;
};
