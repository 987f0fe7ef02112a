/*
 * Answers where GitHub's web and API hosts are and turns text a person typed into an owner and
 * name. Both addresses go through one helper that reads the setting on each call, and the parser
 * takes its host from there, so an accepted loopback override changes which address prefixes it
 * strips.
 */
#include "publish/git/GitHubHosts.h"

#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"

#include <QStringList>

#ifndef TAMVEL_GITHUB_OAUTH_CLIENT_ID
// Used only when the build defines no client. Keep it identical to placeholderClientID in the
// header, a separate literal.
#define TAMVEL_GITHUB_OAUTH_CLIENT_ID "REPLACE_WITH_YOUR_GITHUB_OAUTH_APP_CLIENT_ID"
#endif

namespace GitHubHosts {

namespace {

QUrl address(const QString &key, const QString &buildValue)
{
    // Strict parsing turns a malformed setting into an invalid QUrl instead of a repaired one.
    return ServiceAddress::withLoopbackOverride(buildValue, QUrl(Settings::value(key).toString(), QUrl::StrictMode));
}

} // namespace

QUrl webURL()
{
    return address(webURLKey, defaultWebURL);
}

QUrl apiURL()
{
    return address(apiURLKey, defaultAPIURL);
}

QString webHost()
{
    return webURL().host();
}

QString noReplyCommitAddress()
{
    return QStringLiteral("noreply@tamvel.app");
}

std::optional<RepositoryTarget> parseRepositoryTarget(const QString &text, const QString &login)
{
    QString target = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (target.endsWith(QStringLiteral(".git")))
        target.chop(4);
    while (target.endsWith(u'/'))
        target.chop(1);
    const QString host = webHost();
    for (const QString &form : {QStringLiteral("git@") + host + u':', QStringLiteral("https://") + host + u'/',
                                QStringLiteral("http://") + host + u'/', QStringLiteral("ssh://git@") + host + u'/'})
        target.replace(form, QString());
    const QStringList pieces = target.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    if (pieces.size() == 1)
        return login.isEmpty() ? std::nullopt : std::optional(RepositoryTarget{login, pieces.first()});
    return RepositoryTarget{pieces.at(pieces.size() - 2), pieces.last()};
}

} // namespace GitHubHosts

namespace GitHubOAuthConfig {

QString clientID()
{
    return QStringLiteral(TAMVEL_GITHUB_OAUTH_CLIENT_ID);
}

} // namespace GitHubOAuthConfig
