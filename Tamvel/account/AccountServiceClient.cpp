/*
 * Signs a person in through the browser with an authorization code and PKCE, keeps the resulting
 * client token in the keyring and trades it for short-lived session tokens. Requests are built by
 * serviceRequest() and sent through exchange(), which turns transport failures into
 * AccountServiceError. The user and session change through setSignedIn(), which emits their
 * signals. m_generation rises with each completed sign-in and each local sign-out; a restore or
 * token request that began under an older value drops its answer once its wait is over.
 */
#include "account/AccountServiceClient.h"

#include "platform/AppLog.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/ServiceEndpoints.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QPointer>
#include <QUrlQuery>

namespace {
const QString unavailableSentence = QStringLiteral("Couldn't reach the Tamvel account service. Check your connection and try again.");
const QString rejectedSentence = QStringLiteral("Sign-in didn't complete. Please try again.");
const QString serviceName = QStringLiteral("The Tamvel account service");
// Its replies are a user, a session and a token: small, whatever else comes.
constexpr qsizetype replyBytes = 256 * 1024;
constexpr std::chrono::seconds wholeExchange{60};

QByteArray randomText()
{
    // The 32 bytes are filled as eight 32-bit words. Unpadded base64url turns them into 43
    // characters, the shortest verifier PKCE accepts, and none of them needs escaping in a URL.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

HttpRequest serviceRequest(const QByteArray &method, const QString &path, const QString &clientToken)
{
    HttpRequest request(ServiceEndpoints::endpoint(ServiceEndpoints::accountServiceBaseURL(), path), replyBytes);
    request.method = method;
    request.purpose = QStringLiteral("account");
    // This bounds silence, while the total below caps an exchange that keeps trickling in and so
    // would never count as inactive.
    request.setInactivityTimeout(30);
    request.totalTimeout = wholeExchange;
    // The request may carry the client token, which must not follow a redirect to another origin.
    request.staysWithinOrigin = true;
    request.setHeader("Accept", "application/json");
    // The code exchange at sign-in has no client token yet and passes an empty string, so it goes
    // out without this header.
    if (!clientToken.isEmpty())
        request.setHeader("Authorization", "Bearer " + clientToken.toUtf8());
    return request;
}

// The exchange; a transport failure becomes `unavailable`, and one the
// service caused (a reply past its bound or its time, a request sent on to
// another origin) says so. Nothing of the request reaches the error.
QCoro::Task<HttpResponse> exchange(HttpRequest request)
{
    try {
        auto sending = Http::send(std::move(request));
        co_return co_await sending;
    } catch (const HttpError &error) {
        qCWarning(logNetwork, "Account service request failed: %s", qPrintable(error.description()));
        throw AccountServiceError(AccountServiceError::Kind::unavailable,
                                  error.isRefusedReply() ? error.describedFor(serviceName) : unavailableSentence);
    }
}

QJsonObject bodyObject(const HttpResponse &response)
{
    // Malformed JSON, or a body that isn't an object, gives an empty object; callers then find
    // fields missing instead of handling a parse error.
    return QJsonDocument::fromJson(response.body).object();
}

std::optional<AccountServiceClient::User> userFrom(const QJsonValue &value)
{
    // A null, missing or non-object value becomes an empty object and so ends as no user. Only the
    // id is required; email and name may come out empty.
    const QJsonObject object = value.toObject();
    const QString id = object.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return AccountServiceClient::User{id, object.value(QStringLiteral("email")).toString(),
                                      object.value(QStringLiteral("name")).toString()};
}

std::optional<AccountServiceClient::Session> sessionFrom(const QJsonValue &value)
{
    const QString id = value.toObject().value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return AccountServiceClient::Session{id};
}
} // namespace

// m_what is built from the member, because the parameter has already been moved from. That relies
// on m_description being declared before m_what. Keeping the UTF-8 bytes in the object keeps the
// pointer from what() valid as long as the error lives.
AccountServiceError::AccountServiceError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

AccountServiceClient::Configuration AccountServiceClient::Configuration::forBundle(const QString &bundleIdentifier)
{
    QString key = Settings::value(publishableKeySetting, defaultPublishableKey).toString().trimmed();
    if (!isWellFormedPublishableKey(key)) {
        qCWarning(logNetwork) << "The account service key in the settings is malformed; using the built-in one";
        key = defaultPublishableKey;
    }
    return {key, bundleIdentifier, bundleIdentifier + QStringLiteral("://callback"), bundleIdentifier};
}

AccountServiceClient::AccountServiceClient(QObject *parent) : QObject(parent) {}

bool AccountServiceClient::configure(const Configuration &configuration)
{
    if (m_configuration)
        return false;
    m_configuration = configuration;
    emit configuredChanged();
    return true;
}

QCoro::Task<void> AccountServiceClient::restoreSession()
{
    // With a user present or a restore under way there is nothing to do, so a second call sends no
    // second request.
    if (m_restoring || m_user)
        co_return;
    // From here each way out has to clear this flag, or the guard above would turn away later
    // restores.
    m_restoring = true;
    // Taken before the first wait, so that a sign-in or sign-out during the keyring read or the
    // request shows up as a changed number.
    const quint64 generation = m_generation;
    auto reading = readKeychainSecretAsync(clientTokenAccount);
    const std::optional<QString> token = co_await reading;
    if (!token || token->isEmpty() || generation != m_generation) {
        m_restoring = false;
        co_return;
    }
    try {
        auto asking = exchange(serviceRequest("GET", QStringLiteral("v1/client"), *token));
        const HttpResponse response = co_await asking;
        if (generation != m_generation) {
            // A sign-in or sign-out happened meanwhile; it decides.
        } else if (response.status == 401) {
            qCInfo(logNetwork, "The account service no longer knows this client; signing out");
            // Passing true also deletes the keyring's copy; otherwise the next launch would send
            // the same refused token again.
            auto forgetting = forgetClientToken(true);
            co_await forgetting;
        } else if (response.status >= 200 && response.status < 300) {
            const QJsonObject body = bodyObject(response);
            const auto user = userFrom(body.value(QStringLiteral("user")));
            const auto session = sessionFrom(body.value(QStringLiteral("session")));
            // The token is kept even when the service reports no user or session, so signOut() can
            // still tell the service. Only both together count as signed in.
            m_clientToken = *token;
            if (user && session)
                setSignedIn(user, session);
        } else {
            // Other statuses, such as 503, leave the keyring's token in place for a later restore
            // to try.
            qCWarning(logNetwork, "The account service answered %d while restoring the session", response.status);
        }
    } catch (const AccountServiceError &) {
        // Offline at launch: no one is signed in for now.
    }
    m_restoring = false;
}

QCoro::Task<std::optional<QString>> AccountServiceClient::sessionToken()
{
    if (!m_session)
        co_return std::nullopt;
    // The cached token serves until ten seconds before it expires.
    if (!m_cachedToken.isEmpty() && QDateTime::currentDateTimeUtc().addSecs(10) < m_cachedTokenExpiry)
        co_return std::optional<QString>(m_cachedToken); // QCoro moves from an lvalue it is handed: hand it a copy
    // setCurrentUser() can create a session without a client token; there is then nothing to ask
    // the service with.
    if (m_clientToken.isEmpty())
        co_return std::nullopt;
    const quint64 generation = m_generation;
    // The id is percent-encoded so that a slash or question mark in it stays inside its path
    // segment.
    const QString path = QStringLiteral("v1/client/sessions/%1/tokens")
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(m_session->id)));
    auto asking = exchange(serviceRequest("POST", path, m_clientToken));
    const HttpResponse response = co_await asking;
    // A token fetched for a session that has since ended or been replaced must be neither cached
    // nor returned.
    if (generation != m_generation)
        co_return std::nullopt;
    if (response.status == 401) {
        qCInfo(logNetwork, "The account service refused the session; signing out");
        auto forgetting = forgetClientToken(true);
        co_await forgetting;
        co_return std::nullopt;
    }
    // Unlike a 401, these failures leave the session as it is, so a passing outage signs no one
    // out.
    if (response.status < 200 || response.status >= 300)
        throw AccountServiceError(AccountServiceError::Kind::unavailable, unavailableSentence);
    const QJsonObject body = bodyObject(response);
    const QString token = body.value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        co_return std::nullopt;
    m_cachedToken = token;
    // The lifetime counts from the reply's arrival. With expires_in at 60 the token is reused for
    // about 50 seconds; a missing value reads as 0, so the token serves this call and the
    // ten-second margin then keeps it from being reused.
    m_cachedTokenExpiry = QDateTime::currentDateTimeUtc().addSecs(body.value(QStringLiteral("expires_in")).toInteger(0));
    co_return token;
}

QCoro::Task<void> AccountServiceClient::signInWithBrowser()
{
    // If configure() hasn't been called, the configuration for the built-in identifier is used.
    const Configuration configuration = m_configuration.value_or(Configuration::forBundle(bundleIdentifier));
    // The state ties the callback to this attempt. The verifier stays here while only its SHA-256
    // goes through the browser, so the service can check that whoever redeems the code also
    // started the sign-in.
    const QByteArray state = randomText();
    const QByteArray verifier = randomText();
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrl page = ServiceEndpoints::endpoint(ServiceEndpoints::accountServiceBaseURL(), QStringLiteral("sign-in"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("publishable_key"), configuration.publishableKey);
    query.addQueryItem(QStringLiteral("redirect_uri"), configuration.redirectUrl);
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    page.setQuery(query);

    m_signingIn = true;
    emit signingInChanged();
    // The browser's answer comes back through the event loop, maybe after
    // this client is gone (a cancel at the end of a run): nothing here may
    // touch it then.
    const QPointer<AccountServiceClient> self(this);
    const auto gone = [] {
        return AccountServiceError(AccountServiceError::Kind::cancelled,
                                   WebAuthError(WebAuthError::Kind::cancelled).description());
    };
    // Its destructor ends the signing-in state on each way out, thrown or returned. It goes
    // through the QPointer because the client may already be gone by then.
    struct Done
    {
        QPointer<AccountServiceClient> client;
        ~Done()
        {
            if (!client)
                return;
            client->m_signingIn = false;
            emit client->signingInChanged();
        }
    } done{self};

    QUrl callback;
    try {
        auto waiting = WebAuthSession::start(page, configuration.callbackScheme);
        callback = co_await waiting;
    } catch (const WebAuthError &error) {
        // Each browser failure other than a cancel becomes browserUnavailable; the browser error's
        // own sentence is kept either way.
        throw AccountServiceError(error.kind() == WebAuthError::Kind::cancelled ? AccountServiceError::Kind::cancelled
                                                                                 : AccountServiceError::Kind::browserUnavailable,
                                  error.description());
    }
    if (!self)
        throw gone();
    const QUrlQuery answer(callback);
    // A callback that belongs to another attempt, or carries no code, ends the sign-in here,
    // before a token request goes out.
    if (callback.host() != u"callback" || answer.queryItemValue(QStringLiteral("state")) != QString::fromLatin1(state)
        || answer.queryItemValue(QStringLiteral("code")).isEmpty()) {
        qCWarning(logNetwork, "A sign-in callback did not match the sign-in that was started");
        throw AccountServiceError(AccountServiceError::Kind::rejected, rejectedSentence);
    }

    HttpRequest request = serviceRequest("POST", QStringLiteral("v1/oauth/token"), QString());
    // The verifier first leaves the client here. The redirect_uri must equal the one given to the
    // sign-in page, as the OAuth code grant demands.
    request.setJsonBody(QJsonDocument(QJsonObject{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
        {QStringLiteral("redirect_uri"), configuration.redirectUrl},
        {QStringLiteral("publishable_key"), configuration.publishableKey},
    }));
    auto exchanging = exchange(std::move(request));
    const HttpResponse response = co_await exchanging;
    if (!self)
        throw gone();
    const QJsonObject body = bodyObject(response);
    const QString clientToken = body.value(QStringLiteral("client_token")).toString();
    const auto user = userFrom(body.value(QStringLiteral("user")));
    const auto session = sessionFrom(body.value(QStringLiteral("session")));
    // All the parts are needed together: a 200 without a session, for example, is rejected too. No
    // member holding the user, session or tokens has changed yet, so an earlier sign-in survives a
    // failed one.
    if (response.status < 200 || response.status >= 300 || clientToken.isEmpty() || !user || !session) {
        qCWarning(logNetwork, "The account service refused the sign-in code (status %d)", response.status);
        throw AccountServiceError(AccountServiceError::Kind::rejected, rejectedSentence);
    }
    // The client can also go away during this wait, hence the check after it. The members change
    // only afterwards, with no further wait between them.
    auto saving = saveKeychainSecretAsync(clientToken, clientTokenAccount);
    if (!co_await saving)
        qCWarning(logNetwork, "The keyring did not keep the account session; it lasts until Tamvel quits");
    if (!self)
        throw gone();
    // Raised before the new state is set, so that a restore or token request still waiting drops
    // its older answer.
    ++m_generation;
    m_clientToken = clientToken;
    // A cached token belongs to the earlier session, and sessionToken() doesn't check whose it is.
    m_cachedToken.clear();
    setSignedIn(user, session);
    qCInfo(logNetwork, "Signed in to the Tamvel account service");
}

void AccountServiceClient::cancelSignIn()
{
    // Nothing changes here directly: the waiting signInWithBrowser() receives the cancel as a
    // WebAuthError, and its Done object clears m_signingIn.
    WebAuthSession::cancel();
}

QCoro::Task<void> AccountServiceClient::forgetClientToken(bool stored)
{
    // All the state in memory is cleared before the first wait, so observers see the signed-out
    // state while the keyring is still deleting its copy.
    ++m_generation;
    m_clientToken.clear();
    m_cachedToken.clear();
    setSignedIn(std::nullopt, std::nullopt);
    if (!stored)
        co_return;
    auto deleting = deleteKeychainSecretAsync(clientTokenAccount);
    co_await deleting;
}

QCoro::Task<void> AccountServiceClient::signOut()
{
    // Copied first, because forgetClientToken() clears the member and the request to the service
    // still needs it.
    const QString clientToken = m_clientToken;
    auto forgetting = forgetClientToken(!clientToken.isEmpty());
    co_await forgetting;
    if (clientToken.isEmpty())
        co_return;
    auto telling = exchange(serviceRequest("POST", QStringLiteral("v1/client/sign-out"), clientToken));
    const HttpResponse response = co_await telling;
    // 401: the service had already ended this client.
    if ((response.status < 200 || response.status >= 300) && response.status != 401)
        throw AccountServiceError(AccountServiceError::Kind::unavailable, unavailableSentence);
}

bool AccountServiceClient::isWellFormedPublishableKey(const QString &key)
{
    // The length is exact: 22 or 24 characters after "pk_live_" fail, and so does a prefix such as
    // "pk_dev_".
    static const QRegularExpression shape(QStringLiteral("^pk_(live|test)_[A-Za-z0-9]{23}$"));
    return shape.match(key).hasMatch();
}

void AccountServiceClient::setCurrentUser(std::optional<User> user)
{
    // A user comes with a session: the present one is kept, or one with an empty id is made. No
    // user clears both. The client token and m_generation stay as they are.
    std::optional<Session> session;
    if (user)
        session = m_session.value_or(Session{});
    setSignedIn(std::move(user), std::move(session));
}

void AccountServiceClient::setSignedIn(std::optional<User> user, std::optional<Session> session)
{
    // Both comparisons and both assignments come before either signal, so a slot on
    // currentUserChanged that reads hasSession() already sees the new session. Equal values emit
    // nothing.
    const bool userMoved = user != m_user;
    const bool sessionMoved = session != m_session;
    m_user = std::move(user);
    m_session = std::move(session);
    if (userMoved)
        emit currentUserChanged();
    if (sessionMoved)
        emit sessionChanged();
}
