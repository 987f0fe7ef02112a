/*
 * Signs the user in to Figma and keeps an access token usable afterwards. startFigmaOAuth opens
 * the authorize page with a state and a PKCE challenge, checks the callback, and hands its code
 * with the verifier to exchangeFigmaOAuthCode, which trades them at the product backend and saves
 * the resulting set in the keyring. Later, validFigmaAccessToken reads that set and renews it
 * through the same postToFigmaBackend when it is due. Both backend calls carry the product
 * account's session token, so that account has to be signed in first.
 */
#include "figma/FigmaOAuth.h"

#include "platform/KeyringAccounts.h"
#include "account/ProductChatClient.h"
#include "figma/FigmaModel.h"
#include "figma/FigmaStores.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/OAuthPKCE.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QJsonDocument>
#include <QStringDecoder>

#ifndef TAMVEL_FIGMA_OAUTH_CLIENT_ID
// Has to stay equal to placeholderClientID: startFigmaOAuth compares the two to recognise a build
// without a client ID and stops with notConfigured.
#define TAMVEL_FIGMA_OAUTH_CLIENT_ID "REPLACE_WITH_YOUR_FIGMA_OAUTH_CLIENT_ID"
#endif

namespace {

// Figma's connection is whole only with a refresh token and its expiry.
std::optional<OAuthTokenSet> figmaTokens(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    // A set that doesn't parse or lacks either field counts as no connection, so callers can
    // dereference refreshToken without testing it again.
    std::optional<OAuthTokenSet> tokens = OAuthTokenSet::fromJson(stored->toUtf8());
    if (!tokens || !tokens->refreshToken || !tokens->expiresAt)
        return std::nullopt;
    return tokens;
}

// Left as they are in the authorize address; the rest is percent-encoded.
const QByteArray queryKeeps = ":/,?@!$'()*;";

// The first item of that name: none when missing, an empty optional value
// when it has no "=".
std::optional<std::optional<QString>> firstQueryItem(const QUrl &url, const QString &name)
{
    // The query is split while still encoded and decoded piece by piece, so an encoded & or =
    // inside a value can't break an item apart: code=a%26b yields the value a&b. A plus sign stays
    // a plus.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return std::nullopt;
    for (const QString &item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QString itemName = QUrl::fromPercentEncoding((equals < 0 ? item : item.left(equals)).toUtf8());
        if (itemName != name)
            continue;
        if (equals < 0)
            return std::optional<QString>();
        return std::optional<QString>(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return std::nullopt;
}

} // namespace

// The runtime_error text is the same for each kind; kind() and description() tell them apart.
FigmaOAuthError::FigmaOAuthError(Kind kind) : std::runtime_error("Figma sign-in failed"), m_kind(kind) {}

// Fills m_message, which description() appends to its fixed words for this kind; the public
// constructor leaves it empty.
FigmaOAuthError FigmaOAuthError::exchangeFailed(const QString &message)
{
    FigmaOAuthError error(Kind::exchangeFailed);
    error.m_message = message;
    return error;
}

QString FigmaOAuthError::description() const
{
    switch (m_kind) {
    case Kind::exchangeFailed:
        return QStringLiteral("Couldn't finish connecting to Figma: ") + m_message;
    case Kind::notConfigured:
        return QStringLiteral("Figma sign-in isn't configured yet. Add a Figma OAuth client ID in FigmaOAuthConfig.");
    case Kind::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    case Kind::stateMismatch:
        return QStringLiteral("Figma's response didn't match this sign-in attempt. Try again.");
    case Kind::missingCode:
        return QStringLiteral("Figma didn't return an authorization code.");
    case Kind::notSignedInToTamvel:
        return QStringLiteral("Sign in to your Tamvel account first, then connect Figma.");
    }
    // Reached only by a value outside the enum. Without a default label the compiler can warn when
    // a new kind has no text.
    return {};
}

namespace FigmaOAuthConfig {

QString clientID()
{
    // A missing or empty setting falls back to the build's value.
    const QString configured = Settings::value(QStringLiteral("TamvelFigmaOAuthClientID")).toString();
    return configured.isEmpty() ? QStringLiteral(TAMVEL_FIGMA_OAUTH_CLIENT_ID) : configured;
}

std::optional<QUrl> authorizePage()
{
    const QString configured = Settings::value(QStringLiteral("TamvelFigmaAuthorizeURL")).toString();
    const QUrl page(configured.isEmpty() ? QStringLiteral("https://www.figma.com/oauth") : configured, QUrl::StrictMode);
    // A host is required, and an address that isn't https has to be loopback. An http page on
    // another host therefore gives none, which startFigmaOAuth reports as notConfigured.
    if (!page.isValid() || page.host().isEmpty() || !(page.scheme() == u"https" || ServiceAddress::isLoopback(page)))
        return std::nullopt;
    return page;
}

QString redirectAddress()
{
    // Built on the same base as the token requests, so a changed service address moves both
    // together.
    return ServiceAddress::appendingPath(FigmaBackendClient::figmaBackendBaseURL(), QStringLiteral("figma/callback"))
        .toString(QUrl::FullyEncoded);
}

} // namespace FigmaOAuthConfig

FigmaBackendTokenResponse FigmaBackendTokenResponse::decode(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // The empty path stands for a reply that isn't a JSON object at all; the later checks name the
    // key they refuse.
    if (!document.isObject())
        throw FigmaDecodingError(QString());
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("access_token"));
    const QJsonValue refresh = object.value(QStringLiteral("refresh_token"));
    const QJsonValue expires = object.value(QStringLiteral("expires_in"));
    if (!access.isString())
        throw FigmaDecodingError(QStringLiteral("access_token"));
    // JSON numbers arrive as doubles, so a round trip through qint64 tests for a whole number:
    // 3600 comes back equal, while 3600.5 becomes 3600 and is refused. A missing key fails here
    // too.
    if (!expires.isDouble() || expires.toDouble() != double(qint64(expires.toDouble())))
        throw FigmaDecodingError(QStringLiteral("expires_in"));
    // Missing and null both mean that no refresh token came. The code exchange refuses such a
    // reply, while a refresh goes on with the old token.
    if (!(refresh.isUndefined() || refresh.isNull() || refresh.isString()))
        throw FigmaDecodingError(QStringLiteral("refresh_token"));
    return {access.toString(), refresh.isString() ? std::optional<QString>(refresh.toString()) : std::nullopt,
            qint64(expires.toDouble())};
}

namespace FigmaBackendClient {

QUrl figmaBackendBaseURL()
{
    return TamvelAIClient::tamvelServiceBaseURL();
}

QCoro::Task<FigmaBackendTokenResponse> postToFigmaBackend(QString path, QString bearerToken, QJsonObject body)
{
    // A token set is a few hundred bytes.
    HttpRequest request(ServiceAddress::appendingPath(figmaBackendBaseURL(), path), 256 * 1024);
    request.method = "POST";
    request.purpose = QStringLiteral("product");
    request.setInactivityTimeout(60);
    request.totalTimeout = std::chrono::seconds(60);
    request.staysWithinOrigin = true;
    request.setJsonBody(QJsonDocument(body));
    request.setHeader("Authorization", "Bearer " + bearerToken.toUtf8());
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        // Transport errors become the sign-in's own error type, so callers don't have to handle
        // HttpError.
        throw FigmaOAuthError::exchangeFailed(error.describedFor(QStringLiteral("Tamvel's service")));
    }
    if (response.status == 0)
        throw FigmaOAuthError::exchangeFailed(QStringLiteral("No response from Tamvel."));
    if (response.status < 200 || response.status > 299) {
        // At most the first 300 bytes of the reply become the message the user sees. The decoder
        // converts when its result is assigned to the QString, so hasError() has to be asked after
        // that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(response.body.left(300));
        throw FigmaOAuthError::exchangeFailed(decoder.hasError() ? QStringLiteral("Unexpected error.") : text);
    }
    co_return FigmaBackendTokenResponse::decode(response.body);
}

} // namespace FigmaBackendClient

FigmaAuthSession::FigmaAuthSession(ProductSession &productSession, QObject *parent)
    : QObject(parent), m_productSession(productSession)
{
}

QDateTime FigmaAuthSession::currentTime() const
{
    // Virtual, so a subclass can supply the time that expiry is computed from and compared with.
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<std::optional<OAuthTokenSet>> FigmaAuthSession::loadFigmaTokenSet()
{
    auto reading = readKeychainSecretAsync(KeyringAccounts::figmaOAuthTokens);
    const std::optional<QString> stored = co_await reading;
    co_return figmaTokens(stored);
}

QCoro::Task<bool> FigmaAuthSession::saveFigmaTokenSet(OAuthTokenSet tokens)
{
    auto saving = saveKeychainSecretAsync(QString::fromUtf8(tokens.toJson()), KeyringAccounts::figmaOAuthTokens);
    co_return co_await saving;
}

QCoro::Task<bool> FigmaAuthSession::isFigmaConnected()
{
    auto loading = loadFigmaTokenSet();
    const std::optional<OAuthTokenSet> tokens = co_await loading;
    // Tells whether a complete set is stored, not whether Figma still accepts it. An expired
    // access token counts as connected, since the refresh token can renew it.
    co_return tokens.has_value();
}

bool FigmaAuthSession::isFigmaConnectedNow() const
{
    // Goes through figmaTokens like the asynchronous version, so both apply the same rule for what
    // counts as connected.
    const std::optional<QString> stored = readKeychainSecret(KeyringAccounts::figmaOAuthTokens);
    return figmaTokens(stored).has_value();
}

QCoro::Task<void> FigmaAuthSession::disconnectFigma()
{
    auto deleting = deleteKeychainSecretAsync(KeyringAccounts::figmaOAuthTokens);
    co_await deleting;
}

QCoro::Task<QString> FigmaAuthSession::productToken()
{
    // Asked anew for each backend call; this class keeps no copy of the session token.
    auto asking = m_productSession.sessionToken();
    const std::optional<QString> token = co_await asking;
    if (!token)
        throw FigmaOAuthError(FigmaOAuthError::Kind::notSignedInToTamvel);
    co_return *token;
}

QCoro::Task<void> FigmaAuthSession::startFigmaOAuth()
{
    const QString clientID = FigmaOAuthConfig::clientID();
    const std::optional<QUrl> page = FigmaOAuthConfig::authorizePage();
    if (clientID == FigmaOAuthConfig::placeholderClientID || !page)
        throw FigmaOAuthError(FigmaOAuthError::Kind::notConfigured);
    // Both values are new for each attempt. The state ties the callback to this request; the
    // verifier stays in this process until the exchange, and only its challenge goes into the
    // browser's address.
    const QString verifier = randomURLSafeToken();
    const QString state = randomURLSafeToken();
    QStringList items;
    const auto add = [&items](const char *name, const QString &value) {
        // Characters outside queryKeeps that could split the query, such as &, =, # and +, are
        // encoded. The scope's colons and comma are in that list and stay readable.
        items << QLatin1String(name) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value, queryKeeps));
    };
    add("client_id", clientID);
    add("redirect_uri", FigmaOAuthConfig::redirectAddress());
    add("scope", FigmaOAuthConfig::scope);
    add("state", state);
    add("response_type", QStringLiteral("code"));
    add("code_challenge", pkceCodeChallenge(verifier));
    add("code_challenge_method", QStringLiteral("S256"));
    QUrl authorize = *page;
    // Replaces whatever query the configured page had. The items are already encoded, so strict
    // parsing takes them as they stand, and a bad one leaves the address invalid.
    authorize.setQuery(items.join(u'&'), QUrl::StrictMode);
    if (!authorize.isValid())
        throw FigmaOAuthError(FigmaOAuthError::Kind::notConfigured);

    QUrl callback;
    try {
        auto waiting = WebAuthSession::start(authorize, FigmaOAuthConfig::callbackScheme);
        callback = co_await waiting;
    } catch (const WebAuthError &error) {
        // Cancelling keeps its own kind, so a caller can tell it from a failure; other browser
        // errors carry their description along.
        if (error.kind() == WebAuthError::Kind::cancelled)
            throw FigmaOAuthError(FigmaOAuthError::Kind::cancelled);
        throw FigmaOAuthError::exchangeFailed(error.description());
    }
    if (!callback.isValid())
        throw FigmaOAuthError(FigmaOAuthError::Kind::missingCode);
    // Checked before the code is looked at, so a callback from another attempt never reaches the
    // exchange. A missing state, one without "=" and a different one all end the same way.
    const auto returnedState = firstQueryItem(callback, QStringLiteral("state"));
    if (!returnedState || !*returnedState || **returnedState != state)
        throw FigmaOAuthError(FigmaOAuthError::Kind::stateMismatch);
    // A callback with the right state but no code, as when Figma reports an error instead, ends as
    // missingCode.
    const auto code = firstQueryItem(callback, QStringLiteral("code"));
    if (!code || !*code)
        throw FigmaOAuthError(FigmaOAuthError::Kind::missingCode);
    auto exchanging = exchangeFigmaOAuthCode(**code, verifier);
    co_await exchanging;
}

QCoro::Task<void> FigmaAuthSession::exchangeFigmaOAuthCode(QString code, QString verifier)
{
    auto asking = productToken();
    const QString bearer = co_await asking;
    auto posting = FigmaBackendClient::postToFigmaBackend(
        QStringLiteral("api/figma/oauth/token"), bearer,
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("code_verifier"), verifier}});
    const FigmaBackendTokenResponse response = co_await posting;
    // Without a refresh token figmaTokens would read the saved set as not connected, so the
    // sign-in fails here instead.
    if (!response.refreshToken)
        throw FigmaOAuthError::exchangeFailed(QStringLiteral("Figma didn't return a refresh token."));
    // The backend gives a lifetime, the set stores a moment: 3600 seconds received at 12:00 become
    // an expiry of 13:00.
    auto saving = saveFigmaTokenSet({response.accessToken, *response.refreshToken, currentTime().addSecs(response.expiresIn), std::nullopt});
    // A connection the keyring didn't keep would be gone on the next use: say so now.
    const bool saved = co_await saving;
    if (!saved)
        throw FigmaOAuthError::exchangeFailed(QStringLiteral("The keyring didn't save the Figma connection."));
}

QCoro::Task<QString> FigmaAuthSession::validFigmaAccessToken()
{
    auto loading = loadFigmaTokenSet();
    const std::optional<OAuthTokenSet> stored = co_await loading;
    if (!stored)
        throw FigmaOAuthError(FigmaOAuthError::Kind::notConfigured);
    // A token that isn't due is returned without a network call or a product session.
    if (!stored->needsRefresh(currentTime()))
        co_return stored->accessToken;
    auto asking = productToken();
    const QString bearer = co_await asking;
    // The refresh token has a value here because loadFigmaTokenSet drops sets without one.
    auto posting = FigmaBackendClient::postToFigmaBackend(QStringLiteral("api/figma/oauth/refresh"), bearer,
                                                          QJsonObject{{QStringLiteral("refresh_token"), *stored->refreshToken}});
    const FigmaBackendTokenResponse response = co_await posting;
    // A refresh token the backend rotated replaces the old one, which may no longer work.
    const OAuthTokenSet refreshed{response.accessToken, response.refreshToken.value_or(*stored->refreshToken),
                                  currentTime().addSecs(response.expiresIn), std::nullopt};
    auto saving = saveFigmaTokenSet(refreshed);
    co_await saving;
    co_return refreshed.accessToken;
}
