/*
 * Builds the account service's addresses on a base that is first made to end in a slash, so that a
 * path can simply be joined on.
 */
#include "platform/ServiceEndpoints.h"

#include "platform/ServiceAddress.h"

#ifndef TAMVEL_ACCOUNT_SERVICE_URL
#define TAMVEL_ACCOUNT_SERVICE_URL "https://accounts.tamvel.app/"
#endif

namespace ServiceEndpoints {

namespace {
QUrl withSlash(QUrl url)
{
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}
} // namespace

QUrl accountServiceBaseURL()
{
    return withSlash(ServiceAddress::resolve(QStringLiteral(TAMVEL_ACCOUNT_SERVICE_URL), accountServiceURLKey));
}

QUrl endpoint(const QUrl &base, const QString &path)
{
    // A base path of "/v1" and "client" give "/v1/client".
    QUrl url = withSlash(base);
    url.setPath(url.path() + path);
    return url;
}

} // namespace ServiceEndpoints
