/*
 * Puts the four hosting providers behind one interface: the wording and fields the pane shows, the
 * deploy, the list of existing sites and the address expected before publishing. The provider
 * classes keep no state; their coroutines pass the work to the provider's deploy client and await
 * it. What the pane shows and where its text ends up meet in the field lists, where each field
 * names the HostingDeploySettings member it edits. hostingProviderClient() is the way in, and the
 * pane then works with the base class alone.
 */
#include "publish/hosting/HostingProviders.h"

#include "platform/TextUtil.h"
#include "publish/git/GitHubHosts.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/GitHubPagesDeployClient.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/VercelDeployClient.h"

namespace {

// Netlify, GitHub Pages and Cloudflare share this caption because their address can be worked out
// beforehand; Vercel words its own.
const QString liveCaption = QStringLiteral("Your site will be at");

QString slugHelp(const QString &what)
{
    // With "site" the last sentence reads "Tamvel creates the site the first time you publish."
    return QStringLiteral("This is the URL slug, not a display name. Anything that isn't a letter or number becomes a dash. "
                          "Tamvel creates the %1 the first time you publish.")
        .arg(what);
}

class NetlifyProvider final : public HostingProviderClient
{
public:
    HostingProvider provider() const override { return HostingProvider::netlify; }
    HostingProviderTexts texts() const override
    {
        // The values fill HostingProviderTexts by position, so one added or left out in the middle
        // shifts all that follow.
        return {
            QStringLiteral("Netlify Personal Access Token"),
            QStringLiteral("nfp_…"),
            QStringLiteral("In Netlify: User settings → Applications → Personal access tokens → New access token. Copy it "
                           "here — Netlify only shows it once."),
            QUrl(QStringLiteral("https://app.netlify.com/user/applications#personal-access-tokens")),
            QStringLiteral("DESTINATION"),
            QStringLiteral("Use an existing site…"),
            QStringLiteral("sites"),
            QStringLiteral("name"),
            {{QStringLiteral("Site Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
              slugHelp(QStringLiteral("site"))}},
            QStringLiteral("Upload as a draft deploy"),
            true};
    }
    // Arguments are taken by value because a coroutine keeps its own copies across the wait, where
    // references could outlive the caller's objects. The bundle is moved on, as nothing here needs
    // it again; token and settings stay in this frame until the client has finished.
    QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                            HostingRun run) override
    {
        auto deploying = NetlifyDeployClient::deployToNetlify(std::move(bundle), token, settings, run);
        co_return co_await deploying;
    }
    // The token alone decides which sites are listed, so the settings go unnamed.
    QCoro::Task<QList<HostingSite>> listSites(QString token, HostingDeploySettings) override
    {
        auto listing = NetlifyDeployClient::listNetlifySites(token);
        co_return co_await listing;
    }
    std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const override
    {
        const QString slug = HostingText::siteSlug(settings.projectName);
        // A name that leaves no slug gives no address rather than a bare domain.
        if (slug.isEmpty())
            return std::nullopt;
        // No separator is added, so the domain must bring its own leading dot.
        return std::pair{liveCaption, slug + HostingEndpoints::netlifySiteDomain()};
    }
};

// Vercel adds a team to the project name: accountID holds the team ID here, while Cloudflare uses
// the same member for its account ID.
class VercelProvider final : public HostingProviderClient
{
public:
    HostingProvider provider() const override { return HostingProvider::vercel; }
    HostingProviderTexts texts() const override
    {
        // The first field must stay the project name, since siteName() reads whichever comes
        // first; a Team ID moved to the front would be taken for the site's name.
        return {
            QStringLiteral("Vercel Access Token"),
            QStringLiteral("… (from vercel.com/account/tokens)"),
            QStringLiteral("In Vercel: Account Settings → Tokens → Create Token. Set Scope to your own account, or the team "
                           "that owns the project, then paste it here."),
            VercelDeployClient::tokenPage(),
            QStringLiteral("DESTINATION"),
            QStringLiteral("Use an existing site…"),
            QStringLiteral("sites"),
            QStringLiteral("name"),
            {{QStringLiteral("Project Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
              QStringLiteral("This is the project slug, not a display name. Anything that isn't a letter or number becomes "
                             "a dash. Tamvel creates the project on the first publish.")},
             {QStringLiteral("Team ID (optional)"), QStringLiteral("team_…"), &HostingDeploySettings::accountID,
              QStringLiteral("Only needed if the site belongs to a Vercel team rather than your personal account.")}},
            QStringLiteral("Create a preview deployment"),
            true};
    }
    QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                            HostingRun run) override
    {
        auto deploying = VercelDeployClient::deployToVercel(std::move(bundle), token, settings, run);
        co_return co_await deploying;
    }
    QCoro::Task<QList<HostingSite>> listSites(QString token, HostingDeploySettings settings) override
    {
        // The listing depends on the team, so accountID goes along; trimming turns a field of
        // blanks into an empty ID.
        auto listing = VercelDeployClient::listVercelProjects(token, TextUtil::trimmedWhitespaceAndNewlines(settings.accountID));
        co_return co_await listing;
    }
    std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const override
    {
        const QString slug = HostingText::siteSlug(settings.projectName);
        if (slug.isEmpty())
            return std::nullopt;
        // The domain isn't known before publishing, so the pair names the project to be created:
        // the slug "folio" shows as "folio — Vercel picks the final domain".
        return std::pair{QStringLiteral("Creates the Vercel project"), slug + QStringLiteral(" — Vercel picks the final domain")};
    }
};

// GitHub Pages is aimed by repository and branch. Its site name lives in repositoryURL, so
// siteName(), setSiteName() and the pane's check for another project's site work on the repository
// text, not on projectName.
class GitHubPagesProvider final : public HostingProviderClient
{
public:
    HostingProvider provider() const override { return HostingProvider::githubPages; }
    HostingProviderTexts texts() const override
    {
        return {
            QStringLiteral("GitHub Personal Access Token"),
            QStringLiteral("ghp_… or github_pat_…"),
            QStringLiteral("Fine-grained token: under Repository permissions set Contents, Pages and Deployments all to Read "
                           "and write, and make sure Repository access includes this repository. Deployments is the one "
                           "everyone misses — without it the push works and turning Pages on fails with a 403. Classic "
                           "token: the “repo” scope covers all three."),
            QUrl(QStringLiteral("https://github.com/settings/tokens")),
            QStringLiteral("REPOSITORY"),
            QStringLiteral("Use an existing repo…"),
            QStringLiteral("repositories"),
            QStringLiteral("repository URL"),
            {{QStringLiteral("Repository"), QStringLiteral("my-site, owner/repo, or a full GitHub URL"),
              &HostingDeploySettings::repositoryURL,
              QStringLiteral("A bare name uses your own account. If the repository doesn't exist yet, Tamvel creates it — "
                             "that only works under your own account, never an organisation.")},
             {QStringLiteral("Branch"), QStringLiteral("main"), &HostingDeploySettings::branch,
              QStringLiteral("The branch GitHub Pages serves from. If publishing reports that Pages couldn't be turned on, "
                             "open the repository on GitHub, go to Settings → Pages, set Source to “Deploy from a branch”, "
                             "pick this branch and the / (root) folder, and save. That's a one-time step per repository.")}},
            std::nullopt,
            false,
            false};
    }
    QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                            HostingRun run) override
    {
        auto deploying = GitHubPagesDeployClient::deploy(std::move(bundle), token, settings, run);
        co_return co_await deploying;
    }
    QCoro::Task<QList<HostingSite>> listSites(QString token, HostingDeploySettings) override
    {
        auto listing = GitHubPagesDeployClient::listGitHubRepositories(token);
        co_return co_await listing;
    }
    std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const override
    {
        // Before the token names its account, a bare name is shown under a stand-in one.
        const auto repository = GitHubHosts::parseRepositoryTarget(settings.repositoryURL, QStringLiteral("your-account"));
        if (!repository)
            return std::nullopt;
        // Owner and repository become host and path: "ada" and "folio" give
        // "ada.github.io/folio/".
        return std::pair{liveCaption, repository->owner + QStringLiteral(".github.io/") + repository->name + u'/'};
    }
};

// Cloudflare Pages has the most fields: project name, account ID and branch, the account ID being
// optional when the token can read account settings.
class CloudflarePagesProvider final : public HostingProviderClient
{
public:
    HostingProvider provider() const override { return HostingProvider::cloudflarePages; }
    HostingProviderTexts texts() const override
    {
        // The Account ID help is put together from pieces, because the dashboard host comes from
        // HostingEndpoints and not from the text.
        return {
            QStringLiteral("Cloudflare API Token"),
            QStringLiteral("… (from your Cloudflare dashboard)"),
            QStringLiteral("In Cloudflare: My Profile → API Tokens → Create Token → Custom token. Under Permissions add "
                           "Account → Cloudflare Pages → Edit, and also Account → Account Settings → Read so Tamvel can find "
                           "your Account ID on its own. If you'd rather not grant Account Settings, the token still works — "
                           "just paste your Account ID in the field below."),
            QUrl(QStringLiteral("https://dash.cloudflare.com/profile/api-tokens")),
            QStringLiteral("DESTINATION"),
            QStringLiteral("Use an existing site…"),
            QStringLiteral("sites"),
            QStringLiteral("name"),
            {{QStringLiteral("Project Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
              slugHelp(QStringLiteral("project"))},
             {QStringLiteral("Account ID"), QStringLiteral("Paste it, or leave blank if your token can read account settings"),
              &HostingDeploySettings::accountID,
              QStringLiteral("Cloudflare dashboard → Workers & Pages → Overview, in the right-hand sidebar. It's also the long "
                             "hex string in the dashboard URL right after ")
                  + HostingEndpoints::cloudflareDashboardHost()
                  + QStringLiteral("/. Only leave this blank if your token includes Account Settings: Read, since a "
                                   "Pages-only token can't look it up.")},
             {QStringLiteral("Production Branch"), QStringLiteral("main"), &HostingDeploySettings::branch,
              QStringLiteral("Cloudflare labels deploys by branch name. “main” is treated as production.")}},
            std::nullopt,
            false};
    }
    QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                            HostingRun run) override
    {
        auto deploying = CloudflarePagesDeployClient::deployToCloudflarePages(std::move(bundle), token, settings, run);
        co_return co_await deploying;
    }
    QCoro::Task<QList<HostingSite>> listSites(QString token, HostingDeploySettings settings) override
    {
        auto listing = CloudflarePagesDeployClient::listCloudflarePagesProjects(token, settings.accountID);
        co_return co_await listing;
    }
    std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const override
    {
        // The slug is cut to its first 58 characters: one of 70 loses its last 12, a shorter one
        // stays whole.
        const QString slug = HostingText::siteSlug(settings.projectName).left(58);
        if (slug.isEmpty())
            return std::nullopt;
        return std::pair{liveCaption, slug + HostingEndpoints::cloudflarePagesDomain()};
    }
};

} // namespace

// Each field carries a pointer to the setting it edits, and the first one's is the name:
// projectName for three providers, repositoryURL for GitHub Pages. A provider without fields would
// break this, as first() needs a non-empty list.
QString HostingProviderClient::siteName(const HostingDeploySettings &settings) const
{
    return settings.*(texts().fields.first().setting);
}

// Writes through the same pointer siteName() reads, so the two can't disagree. It changes only the
// settings passed in; saving them is the caller's business.
void HostingProviderClient::setSiteName(HostingDeploySettings &settings, const QString &name) const
{
    settings.*(texts().fields.first().setting) = name;
}

// The four objects are made on the first call and live until the program ends, so a caller may
// keep the reference, as HostingPaneController keeps its client.
HostingProviderClient &hostingProviderClient(HostingProvider provider)
{
    static NetlifyProvider netlify;
    static VercelProvider vercel;
    static GitHubPagesProvider githubPages;
    static CloudflarePagesProvider cloudflarePages;
    // With no default case, a compiler that checks enum switches can point out a provider that was
    // added but not handled.
    switch (provider) {
    case HostingProvider::netlify: return netlify;
    case HostingProvider::vercel: return vercel;
    case HostingProvider::githubPages: return githubPages;
    case HostingProvider::cloudflarePages: return cloudflarePages;
    }
    // Reached only with a value outside the four; a reference has to be returned even then.
    return netlify;
}
