/*
 * Keeps each provider's credentials in two keyring accounts, one for a browser sign-in's token set
 * as JSON and one for a pasted token. Showing a connection and resolving a token for a publish
 * look in the same order: sign-in, pasted token, then for GitHub Pages the GitHub device token.
 * That order must stay the same in both, or the pane would name a source the publish doesn't use.
 * The methods that write wait for the keyring first and bump the revision afterwards, so a view
 * that reads again sees the new state.
 */
#include "publish/hosting/HostingTokens.h"

#include "platform/KeyringAccounts.h"
#include "platform/KeychainStore.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingBackend.h"

#include <QPointer>

namespace {

QString oauthAccount(HostingProvider provider)
{
    return KeyringAccounts::hostingOAuth(hostingProviderRawValue(provider));
}

QString tokenAccount(HostingProvider provider)
{
    return KeyringAccounts::hostingToken(hostingProviderRawValue(provider));
}

// The account is taken by value: a coroutine keeps its parameters in its frame, while a reference
// to the caller's temporary could dangle after the first wait. A stored empty string counts as no
// token.
QCoro::Task<std::optional<QString>> readNonEmpty(QString account)
{
    auto reading = readKeychainSecretAsync(account);
    std::optional<QString> text = co_await reading;
    co_return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

HostingTokens::HostingTokens(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<void> HostingTokens::dropRetiredSignIns()
{
    // Browser sign-in no longer exists for these two: a set left from before is dropped.
    for (HostingProvider provider : {HostingProvider::githubPages, HostingProvider::cloudflarePages}) {
        auto reading = readKeychainSecretAsync(oauthAccount(provider));
        const std::optional<QString> text = co_await reading;
        // Text that doesn't parse as a token set is left alone. No revision changes here, as this
        // is static and has no object to bump.
        if (text && OAuthTokenSet::fromJson(text->toUtf8())) {
            auto deleting = deleteKeychainSecretAsync(oauthAccount(provider));
            co_await deleting;
        }
    }
}

void HostingTokens::bump()
{
    // Counted up before the signal, so a slot that reads revision gets the new number.
    ++m_revision;
    emit revisionChanged();
}

QCoro::Task<std::optional<OAuthTokenSet>> HostingTokens::loadOAuthTokenSet(HostingProvider provider)
{
    auto reading = readKeychainSecretAsync(oauthAccount(provider));
    const std::optional<QString> text = co_await reading;
    // A secret that no longer parses is treated like an absent one, which lets the callers move on
    // to the pasted token.
    co_return text ? OAuthTokenSet::fromJson(text->toUtf8()) : std::nullopt;
}

QCoro::Task<HostingConnection> HostingTokens::readConnection(HostingProvider provider)
{
    HostingConnection connection;
    auto loading = loadOAuthTokenSet(provider);
    connection.tokenSet = co_await loading;
    auto pasting = readNonEmpty(tokenAccount(provider));
    // Read even when there is a sign-in, because the connection reports both separately.
    connection.hasPastedToken = (co_await pasting).has_value();
    if (connection.tokenSet) {
        connection.tokenSource = QStringLiteral("the account you signed into here");
    } else if (connection.hasPastedToken) {
        connection.tokenSource = QStringLiteral("the token pasted in this panel");
    } else if (provider == HostingProvider::githubPages) {
        // Fills in only the words for the source: isConnected stays false, since neither a sign-in
        // nor a pasted token is stored for this provider.
        auto gitHub = readNonEmpty(KeyringAccounts::gitHubDeviceToken);
        if (co_await gitHub)
            connection.tokenSource
                = QStringLiteral("your Sign in with GitHub session from the Repository tab, because no token is pasted here");
    }
    co_return connection;
}

QCoro::Task<bool> HostingTokens::savePastedToken(QString token, HostingProvider provider)
{
    QPointer<HostingTokens> self(this); // the app may end while the keyring answers
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(token);
    // Stays true on the removal path, where the outcome of the delete isn't looked at.
    bool saved = true;
    if (trimmed.isEmpty()) {
        auto deleting = deleteKeychainSecretAsync(tokenAccount(provider));
        co_await deleting;
    } else {
        auto saving = saveKeychainSecretAsync(trimmed, tokenAccount(provider));
        saved = co_await saving;
    }
    // Bumped even when the keyring refused the token, so views then read what is really stored.
    if (self)
        self->bump();
    co_return saved;
}

QCoro::Task<void> HostingTokens::saveOAuthTokenSet(OAuthTokenSet tokens, HostingProvider provider)
{
    // Guards the bump after the wait, as in savePastedToken.
    QPointer<HostingTokens> self(this);
    auto saving = saveKeychainSecretAsync(QString::fromUtf8(tokens.toJson()), oauthAccount(provider));
    co_await saving;
    if (self)
        self->bump();
}

QCoro::Task<void> HostingTokens::disconnectHostingProvider(HostingProvider provider)
{
    QPointer<HostingTokens> self(this);
    // Both accounts are cleared before the single bump, so no view is told to read between the
    // two. The GitHub device token isn't touched, so GitHub Pages can still resolve a token after
    // this.
    auto deletingToken = deleteKeychainSecretAsync(tokenAccount(provider));
    co_await deletingToken;
    auto deletingSignIn = deleteKeychainSecretAsync(oauthAccount(provider));
    co_await deletingSignIn;
    if (self)
        self->bump();
}

QCoro::Task<QString> HostingTokens::resolveAccessToken(HostingProvider provider, HostingProductSession &session)
{
    auto loading = loadOAuthTokenSet(provider);
    if (std::optional<OAuthTokenSet> tokens = co_await loading) {
        // A token set due for a refresh but without a refresh token is used as it is. If the
        // refresh throws, the error goes to the caller and the pasted token isn't tried.
        if (tokens->needsRefresh(QDateTime::currentDateTimeUtc()) && tokens->refreshToken) {
            auto refreshing = refreshHostingOAuthToken(provider, *tokens->refreshToken, session);
            const OAuthTokenSet fresh = co_await refreshing;
            // Starts from the stored set, so a reply without a new refresh token keeps the old
            // one; dropping it would make this the last refresh possible.
            OAuthTokenSet updated = *tokens;
            updated.accessToken = fresh.accessToken;
            updated.expiresAt = fresh.expiresAt;
            if (fresh.refreshToken)
                updated.refreshToken = fresh.refreshToken;
            // Saved before the token is handed out, so the next publish starts from the renewed
            // set. This also bumps the revision, so resolving a token can make views read again.
            auto saving = saveOAuthTokenSet(updated, provider);
            co_await saving;
            co_return updated.accessToken;
        }
        co_return tokens->accessToken;
    }
    auto pasting = readNonEmpty(tokenAccount(provider));
    if (std::optional<QString> pasted = co_await pasting)
        co_return *pasted;
    if (provider == HostingProvider::githubPages) {
        auto gitHub = readNonEmpty(KeyringAccounts::gitHubDeviceToken);
        if (std::optional<QString> token = co_await gitHub)
            co_return *token;
    }
    throw HostingDeployError::missingToken(provider);
}

// Only trades the refresh token for a new set through the product backend. Storing the result is
// left to the caller, which merges it with the old set.
QCoro::Task<OAuthTokenSet> HostingTokens::refreshHostingOAuthToken(HostingProvider provider, QString refreshToken,
                                                                   HostingProductSession &session)
{
    const QJsonObject body{{QStringLiteral("provider"), hostingProviderRawValue(provider)},
                           {QStringLiteral("refresh_token"), refreshToken}};
    auto posting = HostingBackend::postHostingOAuthRequest(session, QStringLiteral("api/hosting/oauth/refresh"), body);
    const HostingOAuthTokenResponse response = co_await posting;
    co_return response.tokenSet();
}

// Stops at the first credential found. The GitHub device token isn't counted, so this can be false
// for GitHub Pages while resolveAccessToken still finds a token.
QCoro::Task<bool> HostingTokens::hasCredentialAsync(HostingProvider provider)
{
    QCoro::Task<std::optional<QString>> readTokens = readKeychainSecretAsync(oauthAccount(provider));
    const std::optional<QString> tokens = co_await readTokens;
    if (tokens && OAuthTokenSet::fromJson(tokens->toUtf8()))
        co_return true;
    QCoro::Task<std::optional<QString>> readPasted = readNonEmpty(tokenAccount(provider));
    const std::optional<QString> pasted = co_await readPasted;
    co_return pasted.has_value();
}
