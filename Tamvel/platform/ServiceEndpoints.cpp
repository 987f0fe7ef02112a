#include "platform/ServiceEndpoints.h"

#include <QHostAddress>

#ifndef TAMVEL_SERVICE_BASE_URL
#define TAMVEL_SERVICE_BASE_URL "https://api.tamvel.app/"
#endif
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

// The build's address, unless the test variable names a loopback one.
QUrl initial(const char *variable, const char *built)
{
    const QByteArray override = qgetenv(variable);
    if (!override.isEmpty()) {
        const QUrl url(QString::fromUtf8(override));
        if (isLoopback(url))
            return withSlash(url);
    }
    return withSlash(QUrl(QString::fromUtf8(built)));
}

QUrl &serviceBase()
{
    static QUrl url = initial("TAMVEL_TEST_SERVICE_BASE_URL", TAMVEL_SERVICE_BASE_URL);
    return url;
}

QUrl &accountBase()
{
    static QUrl url = initial("TAMVEL_TEST_ACCOUNT_SERVICE_URL", TAMVEL_ACCOUNT_SERVICE_URL);
    return url;
}

bool replace(QUrl &target, const QUrl &url)
{
    if (!isLoopback(url))
        return false;
    target = withSlash(url);
    return true;
}
} // namespace

QUrl tamvelServiceBaseURL()
{
    return serviceBase();
}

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

bool setTamvelServiceBaseURLForTesting(const QUrl &url)
{
    return replace(serviceBase(), url);
}

bool setAccountServiceBaseURLForTesting(const QUrl &url)
{
    return replace(accountBase(), url);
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
