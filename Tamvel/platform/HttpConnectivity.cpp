#include "platform/HttpConnectivity.h"

#include "platform/ServiceAddress.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace {

class SystemConnectivity final : public HttpConnectivity
{
public:
    explicit SystemConnectivity(QObject *parent)
        : HttpConnectivity(parent)
    {
        // No backend (no network manager to ask): reachability stays unknown.
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            if (QNetworkInformation *information = QNetworkInformation::instance())
                connect(information, &QNetworkInformation::reachabilityChanged, this, &HttpConnectivity::connectivityChanged);
        }
    }

    bool isUnreachable(const QUrl &destination) const override
    {
        if (ServiceAddress::isLoopback(destination))
            return false;
        const QNetworkInformation *information = QNetworkInformation::instance();
        return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
    }
};

} // namespace

HttpConnectivity &systemConnectivity()
{
    static SystemConnectivity *connectivity = new SystemConnectivity(QCoreApplication::instance());
    return *connectivity;
}
