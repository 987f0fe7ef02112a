#pragma once

// Plays the user's browser for a sign-in: the page the application opens is
// answered with the callback the service's page would send, built by the test
// from the page's query (a null query closes the window instead).
#include "platform/WebAuthSession.h"
#include "support/DesktopStandIn.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

struct BrowserStandIn
{
    QUrl opened;
    std::function<QString(const QUrlQuery &)> callbackQuery;
    DesktopStandIn desktop;

    explicit BrowserStandIn(QString callbackHost)
    {
        desktop.whenOpened = [this, callbackHost](const QUrl &url) {
            opened = url;
            const QString query = callbackQuery(QUrlQuery(url));
            QTimer::singleShot(0, [query, callbackHost] {
                if (query.isNull())
                    WebAuthSession::cancel();
                else
                    WebAuthSession::deliverCallback(QUrl(QStringLiteral("com.kelvoran.tamvel://") + callbackHost + u'?' + query));
            });
        };
    }
};
