#include "publish/hosting/SiteDeployService.h"

#include "publish/HostingCredentialStore.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/GitHubPagesDeployClient.h"
#include "publish/hosting/HostingBackend.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/VercelDeployClient.h"

#include <QFileInfo>
#include <QPointer>

namespace {

class ProviderClients final : public HostingDeployClients
{
public:
    QCoro::Task<HostingDeployResult> deploy(HostingProvider provider, ProjectDeployBundle bundle, QString token,
                                            HostingDeploySettings settings, HostingRun run) override
    {
        switch (provider) {
        case HostingProvider::netlify: {
            auto deploying = NetlifyDeployClient::deployToNetlify(std::move(bundle), token, settings, run);
            co_return co_await deploying;
        }
        case HostingProvider::vercel: {
            auto deploying = VercelDeployClient::deployToVercel(std::move(bundle), token, settings, run);
            co_return co_await deploying;
        }
        case HostingProvider::cloudflarePages: {
            auto deploying = CloudflarePagesDeployClient::deployToCloudflarePages(std::move(bundle), token, settings, run);
            co_return co_await deploying;
        }
        case HostingProvider::githubPages: {
            auto deploying = GitHubPagesDeployClient::deploy(std::move(bundle), token, settings, run);
            co_return co_await deploying;
        }
        }
        throw HostingDeployError::api(QStringLiteral("Unknown hosting provider."));
    }
};

} // namespace

HostingDeployClients &providerDeployClients()
{
    static ProviderClients clients;
    return clients;
}

SiteDeployService::SiteDeployService(HostingCredentialStore &credentials, HostingProductSession &session,
                                     HostingDeployClients &clients, QObject *parent)
    : HostingDeployLog(parent), m_credentials(credentials), m_session(session), m_clients(clients)
{
}

void SiteDeployService::startDeploy(HostingProvider provider, const HostingDeploySettings &settings,
                                    const std::optional<QUrl> &project)
{
    if (m_isDeploying)
        return;
    if (!project || project->isEmpty()) {
        m_errorMessage = HostingDeployError::noProjectOpen().message();
        emit changed();
        return;
    }
    resetDeployState();
    m_isDeploying = true;
    m_credentials.saveHostingSettings(settings, provider, project);
    const quint64 generation = ++m_generation;
    m_cancel = CancelToken();
    emit changed();
    runDeploy(generation, provider, settings, *project, *m_cancel);
}

void SiteDeployService::cancelDeploy()
{
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
    ++m_generation;
    m_isDeploying = false;
    appendDeployLog(QStringLiteral("Cancelled."));
    emit changed();
}

void SiteDeployService::resetDeployState()
{
    clearLog();
    m_errorMessage.reset();
    m_result.reset();
    emit changed();
}

void SiteDeployService::endWithError(quint64 generation, const QString &message)
{
    if (generation != m_generation)
        return;
    m_isDeploying = false;
    m_errorMessage = message;
    appendDeployLog(QStringLiteral("Deploy stopped."));
    emit changed();
}

QCoro::Task<void> SiteDeployService::runDeploy(quint64 generation, HostingProvider provider,
                                               HostingDeploySettings settings, QUrl project, CancelToken cancel)
{
    // The run keeps going while its panel may close; it then touches nothing.
    QPointer<SiteDeployService> self(this);
    HostingCredentialStore &credentials = m_credentials;
    try {
        auto resolving = credentials.resolveAccessToken(provider, m_session);
        const QString token = co_await resolving;
        if (!self || generation != m_generation)
            co_return;
        appendDeployLog(QStringLiteral("Collecting files from %1…").arg(QFileInfo(project.toLocalFile()).fileName()));
        auto collecting = DeployBundle::collectPublishableFiles(project);
        ProjectDeployBundle bundle = co_await collecting;
        if (!self || generation != m_generation)
            co_return;
        if (!DeployBundle::hasIndexHTML(bundle))
            appendDeployLog(QStringLiteral("Heads up: there's no index.html at the top level, so the site root may 404."));
        qint64 total = 0;
        for (const ProjectDeployFile &file : std::as_const(bundle.files))
            total += file.size;
        appendDeployLog(QStringLiteral("Found %1 files (%2).").arg(bundle.files.size()).arg(HostingText::fileSize(total)));
        HostingRun run{this, cancel, m_pauses};
        auto deploying = m_clients.deploy(provider, std::move(bundle), token, settings, run);
        HostingDeployResult result = co_await deploying;
        if (!self || generation != m_generation || cancel.isCancelled())
            co_return;
        // The address comes from the provider's reply: only a web address is kept, shown or opened.
        if (result.siteURL && !HostingText::isOpenableSiteURL(*result.siteURL))
            result.siteURL.reset();
        m_result = result;
        appendDeployLog(result.summary);
        const QString name = hostingProviderDisplayName(provider);
        if (result.siteURL) {
            appendDeployLog(QStringLiteral("Live at ") + result.siteURL->toString(QUrl::FullyEncoded));
            credentials.saveLastDeployURL(result.siteURL, provider, project);
        } else {
            appendDeployLog(QStringLiteral("The deploy finished, but %1 didn't return a site URL. Open your %1 dashboard to find it.")
                                .arg(name));
        }
        credentials.recordSiteOwner(provider == HostingProvider::githubPages ? settings.repositoryURL : settings.projectName,
                                    provider, project);
        m_isDeploying = false;
        emit changed();
    } catch (const HostingDeployError &error) {
        if (!self)
            co_return;
        // A stopped publish reads as stopped: "Cancelled." is already the log's last word.
        if (error.kind() == HostingDeployError::Kind::cancelled || cancel.isCancelled()) {
            if (generation == m_generation) {
                m_isDeploying = false;
                emit changed();
            }
            co_return;
        }
        endWithError(generation, error.message());
    }
}
