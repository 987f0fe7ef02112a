#include "publish/hosting/HostingPanelLogic.h"

#include "account/TamvelAccountStore.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingRequests.h"

#include <QDir>
#include <QFileInfo>

namespace HostingPanelLogic {

QString siteName(HostingProvider provider, const HostingDeploySettings &settings)
{
    return provider == HostingProvider::githubPages ? settings.repositoryURL : settings.projectName;
}

std::optional<std::pair<QString, QString>> predictedSiteAddress(HostingProvider provider,
                                                                const HostingDeploySettings &settings)
{
    const QString live = QStringLiteral("Your site will be at");
    if (provider == HostingProvider::githubPages) {
        const auto repository = repositoryOwnerAndName(settings.repositoryURL);
        if (!repository)
            return std::nullopt;
        return std::pair{live, repository->first + QStringLiteral(".github.io/") + repository->second + u'/'};
    }
    QString slug = HostingText::siteSlug(settings.projectName);
    if (provider == HostingProvider::cloudflarePages)
        slug = slug.left(58);
    if (slug.isEmpty())
        return std::nullopt;
    switch (provider) {
    case HostingProvider::netlify: return std::pair{live, slug + HostingEndpoints::netlifySiteDomain()};
    case HostingProvider::vercel:
        return std::pair{QStringLiteral("Creates the Vercel project"), slug + QStringLiteral(" — Vercel picks the final domain")};
    case HostingProvider::cloudflarePages: return std::pair{live, slug + HostingEndpoints::cloudflarePagesDomain()};
    case HostingProvider::githubPages: break;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> repositoryOwnerAndName(const QString &repository)
{
    QString text = TextUtil::trimmedWhitespaceAndNewlines(repository);
    if (text.endsWith(QStringLiteral(".git")))
        text.chop(4);
    while (text.endsWith(u'/'))
        text.chop(1);
    for (const QString &prefix : {QStringLiteral("git@github.com:"), QStringLiteral("https://github.com/"),
                                  QStringLiteral("http://github.com/"), QStringLiteral("ssh://git@github.com/")})
        text.replace(prefix, QString());
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    if (parts.size() == 1)
        return std::pair{QStringLiteral("your-account"), parts.first()};
    return std::pair{parts.at(parts.size() - 2), parts.last()};
}

QString defaultProjectName(const QUrl &project)
{
    QString name = QFileInfo(QDir::cleanPath(project.toLocalFile())).fileName().toLower();
    for (QChar &c : name)
        if (c.isSpace())
            c = u'-';
    return name;
}

bool canPublish(bool isDeploying, bool isConnected, const std::optional<QUrl> &project, const QString &siteName)
{
    return !isDeploying && isConnected && project && !project->isEmpty()
        && !TextUtil::trimmedWhitespaceAndNewlines(siteName).isEmpty();
}

std::optional<QString> replacedSiteOwnerName(const std::optional<QUrl> &owner, const std::optional<QUrl> &project)
{
    if (!owner || !project || project->isEmpty())
        return std::nullopt;
    const QString ownerPath = QDir::cleanPath(owner->toLocalFile());
    if (ownerPath == QDir::cleanPath(project->toLocalFile()))
        return std::nullopt;
    return QFileInfo(ownerPath).fileName();
}

} // namespace HostingPanelLogic

namespace {

class AccountSession final : public HostingProductSession
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        auto asking = TamvelAccountStore::shared().awaitTamvelSessionToken();
        co_return co_await asking;
    }
};

} // namespace

HostingProductSession &accountHostingSession()
{
    static AccountSession session;
    return session;
}
