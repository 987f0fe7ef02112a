#include "platform/ServiceEndpoints.h"

#include <QHostAddress>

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

QUrl built()
{
    const QByteArray override = qgetenv("TAMVEL_ACCOUNT_SERVICE_URL");
    if (!override.isEmpty()) {
        const QUrl url(QString::fromUtf8(override));
        if (isLoopback(url))
            return withSlash(url);
    }
    return withSlash(QUrl(QStringLiteral(TAMVEL_ACCOUNT_SERVICE_URL)));
}

QUrl &accountBase()
{
    static QUrl url = built();
    return url;
}
} // namespace

QUrl accountServiceBaseURL()
{
    return accountBase();
}

QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = withSlash(base);
    url.setPath(url.path() + path);
    return url;
}

bool setAccountServiceBaseURLForTesting(const QUrl &url)
{
    if (url.isEmpty()) {
        accountBase() = built();
        return true;
    }
    if (!isLoopback(url))
        return false;
    accountBase() = withSlash(url);
    return true;
}

bool isLoopback(const QUrl &url)
{
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || !url.userInfo().isEmpty())
        return false;
    if (url.host() == u"localhost")
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace ServiceEndpoints
