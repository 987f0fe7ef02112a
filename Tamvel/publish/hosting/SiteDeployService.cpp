#include "publish/hosting/SiteDeployService.h"

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingProviders.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/HostingTokens.h"
#include "publish/server/ServerTransfer.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

SiteDeployService::SiteDeployService(HostingProviderClient &client, HostingTokens &tokens, HostingSiteSettings &sites,
                                     HostingProductSession &session, Clock &clock, QObject *parent,
                                     std::chrono::milliseconds deployLimit)
    : QObject(parent)
    , m_client(client)
    , m_tokens(tokens)
    , m_sites(sites)
    , m_session(session)
    , m_clock(clock)
    , m_deployLimit(deployLimit)
{
}

void SiteDeployService::startDeploy(const HostingDeploySettings &settings, const std::optional<QUrl> &project)
{
    if (m_activity.isBusy())
        return;
    if (!project || project->isEmpty()) {
        m_activity.setFailure(PublishFailure(std::make_exception_ptr(HostingDeployError::noProjectOpen())));
        return;
    }
    m_result.reset();
    emit resultChanged();
    m_sites.saveHostingSettings(settings, m_client.provider(), project);
    const quint64 generation = ++m_generation;
    m_cancel = CancelToken();
    m_hidden = CancelToken();
    m_activity.start();
    runDeploy(generation, settings, *project, *m_cancel, *m_hidden);
}

void SiteDeployService::cancelDeploy()
{
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
    ++m_generation;
    m_activity.append(QStringLiteral("Cancelled."));
    m_activity.finish();
}

void SiteDeployService::resetDeployState()
{
    if (m_hidden)
        m_hidden->cancel();
    m_hidden.reset();
    m_cancel.reset();
    ++m_generation;
    if (m_activity.isBusy())
        m_activity.finish();
    m_activity.reset();
    m_result.reset();
    emit resultChanged();
}

void SiteDeployService::endWithError(quint64 generation, std::exception_ptr error)
{
    if (generation != m_generation)
        return;
    m_activity.append(QStringLiteral("Deploy stopped."));
    m_activity.finish(PublishFailure(error));
}

QCoro::Task<void> SiteDeployService::runDeploy(quint64 generation, HostingDeploySettings settings, QUrl project,
                                               CancelToken cancel, CancelToken hidden)
{
    // The run keeps going while its pane may close; it then touches nothing.
    QPointer<SiteDeployService> self(this);
    HostingTokens &tokens = m_tokens;
    HostingSiteSettings &sites = m_sites;
    HostingProviderClient &client = m_client;
    const HostingProvider provider = client.provider();
    const auto shown = [&] { return self && generation == m_generation; };
    const auto say = [&](const QString &line) {
        if (shown())
            m_activity.append(line);
    };
    // The whole publish within one limit: past it the run is stopped as a stop would, and said.
    const std::chrono::milliseconds limit = m_deployLimit;
    auto timedOut = std::make_shared<bool>(false);
    // Goes with the run, and its deadline with it.
    QObject deadline;
    m_clock.after(limit, &deadline, [timedOut, cancel] {
        *timedOut = true;
        cancel.cancel();
    });
    HostingRun run{.cancel = cancel, .clock = &m_clock, .hidden = hidden};
    try {
        auto resolving = tokens.resolveAccessToken(provider, m_session);
        const QString token = co_await resolving;
        if (!self)
            co_return;
        run.throwIfCancelled();
        say(QStringLiteral("Collecting files from %1…").arg(QFileInfo(project.toLocalFile()).fileName()));
        auto collecting = DeployBundle::collectPublishableFiles(project);
        ProjectDeployBundle bundle = co_await collecting;
        if (!self)
            co_return;
        run.throwIfCancelled();
        if (!DeployBundle::hasIndexHTML(bundle))
            say(QStringLiteral("Heads up: there's no index.html at the top level, so the site root may 404."));
        qint64 total = 0;
        for (const ProjectDeployFile &file : std::as_const(bundle.files))
            total += file.size;
        say(QStringLiteral("Found %1 files (%2).").arg(bundle.files.size()).arg(HostingText::fileSize(total)));
        // The bundle's walk never meets them, and a bundle leaves them out; a
        // Pages push goes through git's own listing, which sends them as they are.
        const bool bundled = provider != HostingProvider::githubPages;
        if (bundled) {
            for (const QString &line : std::as_const(bundle.leftOut))
                say(line);
        }
        // A Pages push says its own, from git's listing.
        const QString keptOut = bundled ? bundle.keptOut.line() : QString();
        run.log = m_activity.log();
        auto deploying = client.deploy(std::move(bundle), token, settings, run);
        HostingDeployResult result = co_await deploying;
        if (!self)
            co_return;
        run.throwIfCancelled();
        // The address comes from the provider's reply: only a web address is kept, shown or opened.
        if (result.siteURL && !HostingText::isOpenableSiteURL(*result.siteURL))
            result.siteURL.reset();
        // Its own project's record, whichever project is shown now; an address
        // where nothing is live yet is no published site.
        if (result.siteURL && result.finished)
            sites.saveLastDeployURL(result.siteURL, provider, project);
        sites.recordSiteOwner(client.siteName(settings), provider, project);
        if (!shown())
            co_return;
        m_result = result;
        if (!keptOut.isEmpty())
            say(keptOut);
        say(result.summary);
        const QString name = hostingProviderDisplayName(provider);
        if (result.siteURL && result.finished)
            say(QStringLiteral("Live at ") + result.siteURL->toString(QUrl::FullyEncoded));
        else if (result.siteURL)
            say(QStringLiteral("Once %1 has finished, the site will be at ").arg(name) + result.siteURL->toString(QUrl::FullyEncoded));
        else if (result.finished)
            say(QStringLiteral("The deploy finished, but %1 didn't return a site URL. Open your %1 dashboard to find it.").arg(name));
        emit resultChanged();
        m_activity.finish();
    } catch (const HostingDeployError &error) {
        if (!self)
            co_return;
        if (*timedOut) {
            const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
            const QString time = minutes > 0 ? QStringLiteral("%1 minutes").arg(minutes)
                                             : QStringLiteral("%1 seconds").arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
            endWithError(generation, std::make_exception_ptr(HostingDeployError::deployTooLong(hostingProviderDisplayName(provider), time)));
            co_return;
        }
        // A stopped publish reads as stopped: "Cancelled." is already the log's last word.
        if (error.kind() == HostingDeployError::Kind::cancelled || cancel.isCancelled()) {
            if (generation == m_generation)
                m_activity.finish();
            co_return;
        }
        endWithError(generation, std::current_exception());
    } catch (...) {
        // Whatever else breaks a publish ends it with a sentence, never a pane stuck in "Publishing…".
        if (self)
            endWithError(generation, std::current_exception());
    }
}
