#include "publish/git/GitHubHosts.h"

#include "platform/ServiceAddress.h"

#ifndef TAMVEL_GITHUB_OAUTH_CLIENT_ID
#define TAMVEL_GITHUB_OAUTH_CLIENT_ID "REPLACE_WITH_YOUR_GITHUB_OAUTH_APP_CLIENT_ID"
#endif

namespace {

struct Overrides
{
    QUrl web;
    QUrl api;
    QString clientID;
};

Overrides &overrides()
{
    static Overrides values;
    return values;
}

} // namespace

namespace GitHubHosts {

QUrl webURL()
{
    if (!overrides().web.isEmpty())
        return overrides().web;
    static const QUrl resolved = ServiceAddress::resolve(QStringLiteral("https://github.com"), "TAMVEL_GITHUB_WEB_URL");
    return resolved;
}

QUrl apiURL()
{
    if (!overrides().api.isEmpty())
        return overrides().api;
    static const QUrl resolved = ServiceAddress::resolve(QStringLiteral("https://api.github.com"), "TAMVEL_GITHUB_API_URL");
    return resolved;
}

QString webHost()
{
    return webURL().host();
}

QString noReplyCommitAddress()
{
    return QStringLiteral("noreply@tamvel.app");
}

void setURLsForTesting(const QUrl &web, const QUrl &api)
{
    overrides().web = ServiceAddress::isLoopback(web) ? web : QUrl();
    overrides().api = ServiceAddress::isLoopback(api) ? api : QUrl();
}

} // namespace GitHubHosts

namespace GitHubOAuthConfig {

QString clientID()
{
    if (!overrides().clientID.isEmpty())
        return overrides().clientID;
    return QStringLiteral(TAMVEL_GITHUB_OAUTH_CLIENT_ID);
}

void setClientIDForTesting(const QString &clientID)
{
    overrides().clientID = clientID;
}

} // namespace GitHubOAuthConfig
