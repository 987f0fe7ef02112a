/*
 * Signs a person in to Netlify or Vercel through the browser and has the product backend turn the
 * returned code into a token set. A sign-in gets the client settings from the cache or the
 * backend, builds the authorization address, waits for the browser to come back, checks the answer
 * and posts the code. State, verifier and redirect address are made once per sign-in and kept in
 * the coroutine, so what went out is what gets compared and exchanged. Only the settings cache
 * outlives a sign-in.
 */
#include "publish/hosting/HostingOAuthSession.h"

#include "platform/OAuthPKCE.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

namespace {

QString callbackScheme()
{
    return QStringLiteral("com.kelvoran.Tamvel");
}

// Every configuration in the reply, or nothing when one of them is not one.
std::optional<QHash<QString, HostingOAuthProviderConfig>> decodeConfigs(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    QHash<QString, HostingOAuthProviderConfig> configs;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue client = entry.value(QStringLiteral("client_id"));
        const QJsonValue scopes = entry.value(QStringLiteral("scopes"));
        // Scopes may be absent or null, both meaning none, but a number there refuses the whole
        // reply: a bad vercel entry leaves netlify without settings too.
        if (!it.value().isObject() || !client.isString() || !(scopes.isUndefined() || scopes.isNull() || scopes.isString()))
            return std::nullopt;
        configs.insert(it.key(), {client.toString(), scopes.isString() ? std::optional(scopes.toString()) : std::nullopt});
    }
    return configs;
}

} // namespace

HostingOAuthSession::HostingOAuthSession(QObject *parent) : QObject(parent) {}

// A setting replaces the built-in page when it parses strictly and is https or a loopback address;
// an empty one gives an invalid URL and falls through to the built-in page. Providers other than
// these two have no page, which signInWithBrowser() reports as not configured.
std::optional<QUrl> HostingOAuthSession::authorizationPage(HostingProvider provider)
{
    QString key;
    QString fallback;
    switch (provider) {
    case HostingProvider::netlify:
        key = QStringLiteral("TamvelHostingNetlifyAuthorizeURL");
        fallback = QStringLiteral("https://app.netlify.com/authorize");
        break;
    case HostingProvider::vercel:
        key = QStringLiteral("TamvelHostingVercelAuthorizeURL");
        fallback = QStringLiteral("https://vercel.com/oauth/authorize");
        break;
    default: return std::nullopt;
    }
    const QUrl configured(Settings::value(key).toString(), QUrl::StrictMode);
    if (configured.isValid() && (configured.scheme() == u"https" || ServiceAddress::isLoopback(configured)))
        return configured;
    return QUrl(fallback);
}

QString HostingOAuthSession::redirectAddress(HostingProvider provider)
{
    QString base = HostingBackend::hostingBackendBaseURL().toString(QUrl::FullyEncoded);
    // Trailing slashes go first, so a base ending in "/app//" gives "/app/vercel/callback".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + (provider == HostingProvider::vercel ? QStringLiteral("/vercel/callback") : QStringLiteral("/netlify/callback"));
}

// Only the asked provider's entry is cached, so asking for the other one sends its own request.
// Failures aren't cached either, and the next call tries again.
QCoro::Task<HostingOAuthProviderConfig> HostingOAuthSession::oauthProviderConfig(HostingProvider provider,
                                                                                HostingProductSession &session)
{
    if (const auto cached = m_cachedConfigs.constFind(int(provider)); cached != m_cachedConfigs.cend())
        co_return *cached;
    QPointer<HostingOAuthSession> self(this);
    auto requesting = HostingBackend::requestHostingBackend(session, QStringLiteral("api/hosting/oauth/config"), std::nullopt,
                                                            HostingDeployError::oauthNotConfigured(provider));
    const QByteArray reply = co_await requesting;
    const std::optional<QHash<QString, HostingOAuthProviderConfig>> configs = decodeConfigs(reply);
    if (!configs)
        throw HostingDeployError::unexpectedResponse(QStringLiteral("hosting sign-in settings"));
    const auto found = configs->constFind(hostingProviderRawValue(provider));
    if (found == configs->cend() || found->clientID.isEmpty())
        throw HostingDeployError::oauthNotConfigured(provider);
    // The session may be gone after the wait; the cache is then skipped, while the result still
    // comes from the local reply.
    if (self)
        self->m_cachedConfigs.insert(int(provider), *found);
    co_return *found;
}

// After the client settings have arrived no member is touched, but session is used again for the
// exchange and must outlive the time spent in the browser.
QCoro::Task<OAuthTokenSet> HostingOAuthSession::signInWithBrowser(HostingProvider provider, HostingProductSession &session)
{
    const std::optional<QUrl> page = authorizationPage(provider);
    if (!page || !page->isValid())
        throw HostingDeployError::oauthNotConfigured(provider);
    auto configuring = oauthProviderConfig(provider, session);
    const HostingOAuthProviderConfig config = co_await configuring;

    const QString state = randomURLSafeToken();
    const QString verifier = randomURLSafeToken();
    // OAuth wants the same redirect_uri in the exchange as in the authorization request, so both
    // use this one string.
    const QString redirect = redirectAddress(provider);
    QUrlQuery query;
    auto add = [&query](const QString &key, const QString &value) {
        // The value is encoded before it enters the query, where a bare & would split it: "a b&c"
        // goes in as "a%20b%26c".
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("client_id"), config.clientID);
    add(QStringLiteral("redirect_uri"), redirect);
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("state"), state);
    if (config.scopes)
        add(QStringLiteral("scope"), *config.scopes);
    // Only Vercel gets a PKCE challenge; the verifier it was made from stays here until the
    // exchange.
    if (provider == HostingProvider::vercel) {
        add(QStringLiteral("code_challenge"), pkceCodeChallenge(verifier));
        add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        add(QStringLiteral("nonce"), randomURLSafeToken());
    }
    QUrl authorize = *page;
    authorize.setQuery(query);

    QUrl callback;
    try {
        auto waiting = WebAuthSession::start(authorize, callbackScheme());
        callback = co_await waiting;
    } catch (const WebAuthError &error) {
        if (error.kind() == WebAuthError::Kind::cancelled)
            throw HostingDeployError::cancelled();
        throw HostingDeployError::api(error.description());
    }

    const QString name = hostingProviderDisplayName(provider);
    if (!callback.isValid())
        throw HostingDeployError::api(name + QStringLiteral(" didn't return an authorization code."));
    const QUrlQuery items(callback);
    auto item = [&items](const QString &key) -> std::optional<QString> {
        if (!items.hasQueryItem(key))
            return std::nullopt;
        return items.queryItemValue(key, QUrl::FullyDecoded);
    };
    // The provider's own words come before its bare error code, and both before the state check,
    // so a refusal is reported as such.
    if (const std::optional<QString> description = item(QStringLiteral("error_description")); description && !description->isEmpty())
        throw HostingDeployError::api(*description);
    if (const std::optional<QString> error = item(QStringLiteral("error")); error && !error->isEmpty())
        throw HostingDeployError::api(name + QStringLiteral(" sign-in failed: ") + *error);
    // A missing state is an empty optional and unequal to the sent one, so it fails here as well.
    if (item(QStringLiteral("state")) != state)
        throw HostingDeployError::api(name + QStringLiteral("'s response didn't match this sign-in attempt. Try again."));
    const std::optional<QString> code = item(QStringLiteral("code"));
    if (!code)
        throw HostingDeployError::api(name + QStringLiteral(" didn't return an authorization code."));

    const QJsonObject body{{QStringLiteral("provider"), hostingProviderRawValue(provider)},
                           {QStringLiteral("code"), *code},
                           {QStringLiteral("code_verifier"), provider == HostingProvider::vercel ? verifier : QString()},
                           {QStringLiteral("redirect_uri"), redirect}};
    auto exchanging = HostingBackend::postHostingOAuthRequest(session, QStringLiteral("api/hosting/oauth/token"), body);
    const HostingOAuthTokenResponse response = co_await exchanging;
    co_return response.tokenSet();
}
