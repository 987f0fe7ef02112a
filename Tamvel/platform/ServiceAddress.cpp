/*
 * Picks the address a service is reached at: resolve() reads the setting, and
 * withLoopbackOverride() keeps that candidate only if isLoopback() accepts it. A missing setting
 * gives an empty, invalid URL, so the build's address stands.
 */
#include "platform/ServiceAddress.h"

#include "platform/Settings.h"

#include <QHostAddress>

namespace ServiceAddress {

bool isLoopback(const QUrl &url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (!url.userInfo().isEmpty())
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here and no name is looked up, so a host name other than
    // "localhost" is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl withLoopbackOverride(const QString &buildValue, const QUrl &candidate)
{
    return isLoopback(candidate) ? candidate : QUrl(buildValue, QUrl::StrictMode);
}

QUrl resolve(const QString &buildValue, const QString &settingKey)
{
    return withLoopbackOverride(buildValue, QUrl(Settings::value(settingKey).toString(), QUrl::StrictMode));
}

QUrl appendingPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString joined = url.path();
    if (!joined.endsWith(u'/'))
        joined += u'/';
    url.setPath(joined + path);
    return url;
}

} // namespace ServiceAddress
