#pragma once

#include "platform/OAuthTokenSet.h"
#include "publish/hosting/HostingModel.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class ProductSession;
using HostingProductSession = ProductSession;

// What the keyring holds for one provider, as the hosting pane shows it.
struct HostingConnection
{
    std::optional<OAuthTokenSet> tokenSet; // a browser sign-in
    bool hasPastedToken = false;
    // Words for where the next publish's token comes from; none without one.
    std::optional<QString> tokenSource;

    bool isConnected() const { return tokenSet || hasPastedToken; }
    bool operator==(const HostingConnection &) const = default;
};

// The hosting providers' credentials in the keyring: a browser sign-in's
// token set or a pasted token per provider (GitHub Pages falls back on the
// GitHub window's sign-in). Tokens are never kept in memory and are read off
// the main thread; revision grows after every change made here, so that views
// showing connection state know to read again. The app has one; main thread.
class HostingTokens : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    explicit HostingTokens(QObject *parent = nullptr);

    int revision() const { return m_revision; }

    QCoro::Task<HostingConnection> readConnection(HostingProvider provider);
    QCoro::Task<std::optional<OAuthTokenSet>> loadOAuthTokenSet(HostingProvider provider);
    // Trimmed; an empty token removes the stored one. False when the keyring refused it.
    QCoro::Task<bool> savePastedToken(QString token, HostingProvider provider);
    QCoro::Task<void> saveOAuthTokenSet(OAuthTokenSet tokens, HostingProvider provider);
    QCoro::Task<void> disconnectHostingProvider(HostingProvider provider);

    // The token a publish uses: a browser sign-in (refreshed through the
    // product backend a minute before it expires), else a pasted token, else
    // for GitHub Pages the GitHub sign-in. Throws HostingDeployError.
    QCoro::Task<QString> resolveAccessToken(HostingProvider provider, HostingProductSession &session);
    QCoro::Task<OAuthTokenSet> refreshHostingOAuthToken(HostingProvider provider, QString refreshToken,
                                                        HostingProductSession &session);

    // A stored sign-in or pasted token.
    static QCoro::Task<bool> hasCredentialAsync(HostingProvider provider);

    // Browser sign-in no longer exists for GitHub Pages and Cloudflare Pages:
    // a token set left from before is dropped (off the main thread). The app
    // asks once it is on screen.
    static QCoro::Task<void> dropRetiredSignIns();

signals:
    void revisionChanged();

private:
    void bump();

    int m_revision = 0;
};
