/*
 * Declares a pane that keeps pointers to the controls it has to reach again after they are built:
 * the account row, the sign-in block, the site fields, the publish button and the last published
 * address. Three private functions make a card each, and refresh() takes no arguments, so what it
 * shows has to come from the members. The pointers start as null and can be used once the controls
 * exist. The class declares no signals of its own; callers go through controller().
 */
#pragma once

#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingStores.h"
#include "publish/ui/PublishPaneParts.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

// Pointers and references need no more than these declarations. SignInButton is held by value in
// an optional, which takes the full type from PublishPaneParts.h.
class BusySpinner;
class HostingPaneController;
class HostingProviderClient;
class ActivityCard;
class PaneScrollAnchor;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct HostingSiteField;

// The pane that publishes the open project to one hosting provider: who it
// publishes as, where the site goes, the publish button with the live address,
// and the activity of the run. A view over HostingPaneController.
class HostingDeployPanel : public QWidget
{
    Q_OBJECT
public:
    HostingDeployPanel(HostingProviderClient &client, const HostingStores &stores, QWidget *parent = nullptr);
    // The app's client of the provider.
    HostingDeployPanel(HostingProvider provider, const HostingStores &stores, QWidget *parent = nullptr);

    // Dereferences without a check, so m_controller must be set by then. A const panel still hands
    // out a controller that can be changed.
    HostingPaneController &controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *makeConnectionCard();
    QWidget *makeDestinationCard();
    QWidget *makePublishCard();
    void addField(QVBoxLayout *column, const HostingSiteField &field);
    void saveTokenDraft();
    void showSettings();
    void refresh();

    HostingPaneController *m_controller = nullptr;
    QList<HostingSite> m_shownSites;

    QLabel *m_connectedTitle = nullptr;
    QLabel *m_connectedDetail = nullptr;
    QWidget *m_connectedRow = nullptr;
    QWidget *m_signInBlock = nullptr;
    // Optional because a SignInButton has no default constructor: it stays empty until its titles
    // and provider are given.
    std::optional<SignInButton> m_signIn;
    QWidget *m_tokenEntry = nullptr;
    QLineEdit *m_tokenField = nullptr;
    QPushButton *m_saveToken = nullptr;
    QLabel *m_signInNote = nullptr;

    BusySpinner *m_sitesSpinner = nullptr;
    QToolButton *m_sitesMenu = nullptr;
    QToolButton *m_useExisting = nullptr;
    QLabel *m_siteLoadNote = nullptr;
    // Pairs a line edit with the settings member it stands for. The second half names a member,
    // not an object, so it is read or written as settings.*pair.second.
    QList<std::pair<QLineEdit *, QString HostingDeploySettings::*>> m_fields;
    QWidget *m_predictedRow = nullptr;
    QLabel *m_predictedCaption = nullptr;
    QLabel *m_predictedAddress = nullptr;
    QCheckBox *m_production = nullptr;
    QLabel *m_productionNote = nullptr;

    QPushButton *m_publishButton = nullptr;
    BusySpinner *m_publishSpinner = nullptr;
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

    ActivityCard *m_activityCard = nullptr;
    PaneScrollAnchor *m_anchor = nullptr;
};
