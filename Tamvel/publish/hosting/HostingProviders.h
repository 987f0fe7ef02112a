#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// One field of the hosting pane's destination card.
struct HostingSiteField
{
    QString label; // also the field's name
    QString placeholder;
    QString HostingDeploySettings::*setting;
    QString help;
};

// What the hosting pane says for one provider.
struct HostingProviderTexts
{
    QString tokenTitle;
    QString tokenPlaceholder;
    QString tokenHelp;
    QUrl tokenHelpURL; // the provider's own page where a user makes a token
    QString destinationCaption; // "DESTINATION", "REPOSITORY"
    QString useExisting;        // the button that lists the account's sites
    QString sitesNoun;          // "sites", "repositories"
    QString siteNameNoun;       // what to change to publish elsewhere: "name", "repository URL"
    QList<HostingSiteField> fields; // the first one names the site
    std::optional<QString> draftNote; // with a production switch: what a publish is when it is off
    bool offersBrowserSignIn = false;
    // A new site is named after the project's folder; a repository address is not guessed.
    bool namesSiteAfterFolder = true;
};

// One hosting provider as the hosting pane and the deploy service meet it:
// how to publish to it, how to list the account's sites, and what the pane
// says about it. The app has one per provider; tests put stand-ins in their place.
class HostingProviderClient
{
public:
    virtual ~HostingProviderClient() = default;

    virtual HostingProvider provider() const = 0;
    virtual HostingProviderTexts texts() const = 0;
    // Throws HostingDeployError.
    virtual QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                                    HostingRun run) = 0;
    virtual QCoro::Task<QList<HostingSite>> listSites(QString token, HostingDeploySettings settings) = 0;
    // The caption and the address (no scheme) the site will get; none without a name.
    virtual std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const = 0;

    // The site, project or repository name the settings publish to: the first field's.
    QString siteName(const HostingDeploySettings &settings) const;
    // What choosing a listed site sets.
    void setSiteName(HostingDeploySettings &settings, const QString &name) const;
};

// The app's client of the provider.
HostingProviderClient &hostingProviderClient(HostingProvider provider);
