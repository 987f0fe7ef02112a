#include "platform/ServiceEndpoints.h"

#include "platform/ServiceAddress.h"

#ifndef TAMVEL_ACCOUNT_SERVICE_URL
#define TAMVEL_ACCOUNT_SERVICE_URL "https://accounts.tamvel.app/"
#endif

namespace ServiceEndpoints {

namespace {
QUrl built()
{
    return ServiceAddress::resolve(QStringLiteral(TAMVEL_ACCOUNT_SERVICE_URL), "TAMVEL_ACCOUNT_SERVICE_URL");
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

bool setAccountServiceBaseURLForTesting(const QUrl &url)
{
    if (url.isEmpty()) {
        accountBase() = built();
        return true;
    }
    if (!ServiceAddress::isLoopback(url))
        return false;
    accountBase() = url;
    return true;
}

} // namespace ServiceEndpoints
