#pragma once

#include "publish/HostingCredentialStore.h"
#include "publish/hosting/HostingModel.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class GitHubBusySpinner;
class PaneScrollAnchor;
class HostingCredentialStore;
class HostingDeployClients;
class ProductSession;
using HostingProductSession = ProductSession;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;
class QToolButton;
class QVBoxLayout;
class SiteDeployService;

// The pane that publishes the open project to one hosting provider: who it
// publishes as, where the site goes, the publish button with the live address,
// and the log of the run. Connection state is read from the credential store
// at every refresh; the deploy runs in the panel's own SiteDeployService.
class HostingDeployPanel : public QWidget
{
    Q_OBJECT
public:
    HostingDeployPanel(HostingProvider provider, HostingCredentialStore &credentials, HostingProductSession &session,
                       HostingDeployClients &clients, QWidget *parent = nullptr);
    // The app's stores and provider clients.
    explicit HostingDeployPanel(HostingProvider provider, QWidget *parent = nullptr);

    HostingProvider provider() const { return m_provider; }
    const HostingDeploySettings &settings() const { return m_settings; }
    SiteDeployService &deployService() const { return *m_service; }
    bool isConnected() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *makeConnectionCard();
    QWidget *makeDestinationCard();
    QWidget *makePublishCard();
    QWidget *makeActivityCard();
    void addField(QVBoxLayout *column, const QString &label, const QString &placeholder, QString HostingDeploySettings::*field,
                  const QString &help);

    void loadPanelState();
    void checkOAuthAvailability();
    void startBrowserSignIn();
    void saveTokenDraft();
    void disconnectProvider();
    void loadHostingSites();
    void chooseHostingSite(const QString &name);
    void startPublishing();
    std::optional<QUrl> project() const;
    std::optional<std::pair<QUrl, bool>> lastPublishedSite() const;
    void readConnection();
    void refresh();
    void refreshLog();

    HostingProvider m_provider;
    HostingCredentialStore &m_credentials;
    HostingProductSession &m_session;
    SiteDeployService *m_service = nullptr;
    HostingDeploySettings m_settings;
    bool m_isSigningIn = false;
    bool m_oauthAvailable = false;
    std::optional<QString> m_signInMessage;
    QList<HostingSite> m_availableSites;
    bool m_isLoadingSites = false;
    std::optional<QString> m_siteLoadError;
    bool m_loaded = false;
    // What the keyring holds for the provider, read again whenever the store changes.
    std::optional<HostingTokenSet> m_tokenSet;
    bool m_hasPastedToken = false;
    std::optional<QString> m_tokenSource;
    QUrl m_loadedProject;

    QLabel *m_connectedTitle = nullptr;
    QLabel *m_connectedDetail = nullptr;
    QWidget *m_connectedRow = nullptr;
    QWidget *m_signInBlock = nullptr;
    QPushButton *m_signInButton = nullptr;
    GitHubBusySpinner *m_signInSpinner = nullptr;
    QLabel *m_signInTitle = nullptr;
    QWidget *m_tokenEntry = nullptr;
    QLineEdit *m_tokenField = nullptr;
    QPushButton *m_saveToken = nullptr;
    QLabel *m_signInNote = nullptr;

    GitHubBusySpinner *m_sitesSpinner = nullptr;
    QToolButton *m_sitesMenu = nullptr;
    QToolButton *m_useExisting = nullptr;
    QLabel *m_siteLoadNote = nullptr;
    QList<std::pair<QLineEdit *, QString HostingDeploySettings::*>> m_fields;
    QWidget *m_predictedRow = nullptr;
    QLabel *m_predictedCaption = nullptr;
    QLabel *m_predictedAddress = nullptr;
    QCheckBox *m_production = nullptr;
    QLabel *m_productionNote = nullptr;

    QPushButton *m_publishButton = nullptr;
    GitHubBusySpinner *m_publishSpinner = nullptr;
    QLabel *m_publishTitle = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_credentialLine = nullptr;
    QWidget *m_replaceWarning = nullptr;
    QLabel *m_replaceText = nullptr;
    QWidget *m_lastPublished = nullptr;
    QLabel *m_lastTitle = nullptr;
    QLabel *m_lastAddress = nullptr;
    QLabel *m_lastSymbol = nullptr;
    QUrl m_lastURL;

    QWidget *m_activityCard = nullptr;
    QLabel *m_errorText = nullptr;
    QListView *m_logView = nullptr;
    QStringListModel *m_logModel = nullptr;
    PaneScrollAnchor *m_anchor = nullptr;
};
