#pragma once

#include "platform/OAuthPKCE.h"
#include "platform/OAuthTokenSet.h"
#include "publish/hosting/HostingBackend.h"
#include "publish/hosting/HostingModel.h"

#include <QHash>
#include <QObject>

#include <QCoro/QCoroTask>

// A provider's client settings, as the product backend hands them out.
struct HostingOAuthProviderConfig
{
    QString clientID;
    std::optional<QString> scopes;
};

// Connects a Netlify or Vercel account by signing in with the provider in
// the user's browser: the client settings and the code exchange come from
// the product backend, the code returns through its callback page to the
// app's address. The app has one; main thread.
class HostingOAuthSession : public QObject
{
    Q_OBJECT
public:
    explicit HostingOAuthSession(QObject *parent = nullptr);

    // Cached for the rest of the run once found. Throws HostingDeployError.
    QCoro::Task<HostingOAuthProviderConfig> oauthProviderConfig(HostingProvider provider, HostingProductSession &session);
    // The whole sign-in; the caller stores the result. Throws HostingDeployError
    // (cancelled when the user gives up in the browser).
    QCoro::Task<OAuthTokenSet> signInWithBrowser(HostingProvider provider, HostingProductSession &session);

    // The provider's authorization page; a setting, so tests can point it elsewhere.
    static std::optional<QUrl> authorizationPage(HostingProvider provider);
    // The backend's callback page for the provider, sent with the request and the exchange.
    static QString redirectAddress(HostingProvider provider);

private:
    QHash<int, HostingOAuthProviderConfig> m_cachedConfigs;
};
