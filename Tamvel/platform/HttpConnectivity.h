#pragma once

#include <QObject>
#include <QUrl>

// Whether the system has a network that could carry a request. A request that
// is handed one waits, while it says no, for the network to come back instead
// of failing at once (within the request's whole-exchange limit).
class HttpConnectivity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // True while a request to the destination can't get anywhere.
    virtual bool isUnreachable(const QUrl &destination) const = 0;

signals:
    // Emitted whenever the answer may have changed.
    void connectivityChanged();
};

// The system's own reachability (QNetworkInformation). It never holds back a
// request to this computer, nor any request when the system can't tell.
HttpConnectivity &systemConnectivity();
