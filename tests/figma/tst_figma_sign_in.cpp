// The Figma sign-in against a local product backend, with the browser played
// by the test and the token set in the real keyring.
#include "platform/KeyringAccounts.h"
#include "account/ProductChatClient.h"
#include "figma/FigmaOAuth.h"
#include "figma/FigmaPageExport.h"
#include "platform/DesktopServices.h"
#include "platform/KeychainStore.h"
#include "platform/OAuthPKCE.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"
#include "support/AwaitTask.h"
#include "support/BrowserStandIn.h"
#include "support/HostilePeer.h"
#include "support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The token is read anew at each call, so a test can sign out of the product halfway by resetting
// it.
class FakeProductSession final : public ProductSession
{
public:
    std::optional<QString> token = QStringLiteral("product-session");
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return token; }
};

// Replaces the session's clock by a value the test sets, so expiry times can be compared exactly
// and moved past without waiting.
class ClockedSession final : public FigmaAuthSession
{
public:
    using FigmaAuthSession::FigmaAuthSession;
    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

protected:
    QDateTime currentTime() const override { return now; }
};

// Runs the call and hands back the error it threw, so that one line can check its text or kind. An
// exception of another type is not caught here and fails the test by itself.
FigmaOAuthError oauthError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FigmaOAuthError &error) {
        return error;
    }
    // The failure is recorded without stopping the test. The error returned below is a mere
    // filler, so a caller expecting that very kind still fails through this line.
    ADD_FAILURE() << "no FigmaOAuthError";
    return FigmaOAuthError(FigmaOAuthError::Kind::notConfigured);
}

// One local server plays both the product's service and Figma's sign-in page, and the browser is
// answered by a callback that each test sets.
class FigmaSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url("/").toString());
        Settings::setValue("TamvelFigmaOAuthClientID", "ClientId22CharactersAB");
        Settings::setValue("TamvelFigmaAuthorizeURL", backend.url("/oauth").toString());
        // The private keyring may still be starting when the test does.
        ASSERT_TRUE(QTest::qWaitFor([] { return saveKeychainSecret(QStringLiteral("ready"), QStringLiteral("figma-test-probe")); }, kLastResortWaitMs));
        // Tests here check that nothing was stored, so a token set from an earlier run must be
        // gone first.
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
    }
    void TearDown() override
    {
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
        // Later tests must not be sent to a server that has gone. The other two settings are
        // written again by each SetUp.
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
    }
    // Reads through the session and not straight from the keyring, so it shows what the app itself
    // would find; it is empty when no set is stored.
    std::optional<OAuthTokenSet> stored() { return awaitTask(session.loadFigmaTokenSet()); }

    TestHttpServer backend;
    FakeProductSession product;
    // Built from product, which therefore has to be declared above it.
    ClockedSession session{product};
    BrowserStandIn browser{QStringLiteral("figma")};
};

} // namespace

TEST_F(FigmaSignInTest, BrowserSignInStoresTheTokenSet)
{
    // Receives the query of the opened page and returns the query the browser comes back with. The
    // state is echoed, as the sign-in refuses any other, and the %20 shows that the code is
    // decoded before it is passed on.
    browser.callbackQuery = [](const QUrlQuery &page) { return "code=the%20code&state=" + page.queryItemValue("state"); };
    backend.setReply("POST", "/api/figma/oauth/token",
                     TestHttpReply::json(200, QJsonObject{{"access_token", "fig-access"}, {"refresh_token", "fig-refresh"},
                                                          {"expires_in", 3600}, {"user_id", "u"}}));
    // Runs the whole path: page opened, callback answered, code exchanged, set stored. What the
    // browser and the server recorded can be read once it returns.
    awaitTask(session.startFigmaOAuth());

    const QUrlQuery page(browser.opened);
    const QStringList names{"client_id", "redirect_uri", "scope", "state", "response_type", "code_challenge", "code_challenge_method"};
    QStringList sentNames;
    for (const auto &[name, value] : page.queryItems())
        sentNames << name;
    // Compares names and order together, so an extra, missing or repeated parameter fails as well.
    EXPECT_EQ(sentNames, names);
    EXPECT_EQ(page.queryItemValue("scope"), "current_user:read,file_content:read");
    EXPECT_EQ(page.queryItemValue("redirect_uri"), backend.url("/figma/callback").toString());
    // Looks at the encoded address: colon and comma must stand in it as they are, not as %3A and
    // %2C.
    EXPECT_TRUE(browser.opened.query(QUrl::FullyEncoded).contains("scope=current_user:read,file_content:read"));

    const TestHttpRequest exchange = backend.lastRequest();
    EXPECT_EQ(exchange.header("Authorization"), "Bearer product-session");
    const QJsonObject body = exchange.json().toObject();
    EXPECT_EQ(body["code"].toString(), "the code");
    // The page carries only the challenge and the exchange carries the verifier. Deriving the
    // challenge from the verifier again proves that both belong to the same attempt.
    EXPECT_EQ(pkceCodeChallenge(body["code_verifier"].toString()), page.queryItemValue("code_challenge"));
    // The lifetime of 3600 seconds is counted from the session's clock, which stands still here,
    // so the expiry can be compared to the second.
    EXPECT_EQ(stored(), (OAuthTokenSet{"fig-access", "fig-refresh", session.now.addSecs(3600), std::nullopt}));
    EXPECT_TRUE(awaitTask(session.isFigmaConnected()));
    // The keyring holds compact JSON with a 2001-based date.
    const QJsonObject json = QJsonDocument::fromJson(readKeychainSecret(KeyringAccounts::figmaOAuthTokens)->toUtf8()).object();
    // The test clock stands 9,465 days and ten hours after the start of 2001: 9465 * 86400 + 36000
    // = 817812000. The token's lifetime of 3600 seconds comes on top.
    EXPECT_DOUBLE_EQ(json["expiresAt"].toDouble(), 817812000.0 + 3600);

    awaitTask(session.disconnectFigma());
    EXPECT_FALSE(awaitTask(session.isFigmaConnected()));
}

TEST_F(FigmaSignInTest, CallbackAndBackendFailures)
{
    // Every row runs the same sign-in and differs in where it breaks off. Rows that must stop
    // before the exchange carry an empty 500 reply: if the exchange did run, the text would begin
    // with "Couldn't finish connecting" and the row would fail.
    const struct
    {
        const char *name;
        std::function<QString(const QUrlQuery &)> callback;
        TestHttpReply reply;
        std::optional<FigmaOAuthError::Kind> kind;
        // The whole sentence is compared. In the row with 500 letters from the backend only the
        // first 300 may appear in it.
        QString text;
    } cases[] = {
        {"closed window", [](const QUrlQuery &) { return QString(); }, TestHttpReply::text(500, ""), {},
         "Sign-in was cancelled."},
        {"denied: right state, no code", [](const QUrlQuery &p) { return "error=access_denied&state=" + p.queryItemValue("state"); },
         TestHttpReply::text(500, ""), {}, "Figma didn't return an authorization code."},
        {"wrong state with a code", [](const QUrlQuery &) { return QStringLiteral("code=c&state=forged"); },
         TestHttpReply::text(500, ""), {}, "Figma's response didn't match this sign-in attempt. Try again."},
        {"state without a value", [](const QUrlQuery &) { return QStringLiteral("code=c&state"); },
         TestHttpReply::text(500, ""), {}, "Figma's response didn't match this sign-in attempt. Try again."},
        {"backend error text", [](const QUrlQuery &p) { return "code=c&state=" + p.queryItemValue("state"); },
         TestHttpReply::text(500, QByteArray(500, 'e')), {}, "Couldn't finish connecting to Figma: " + QString(300, 'e')},
        {"backend empty error", [](const QUrlQuery &p) { return "code=c&state=" + p.queryItemValue("state"); },
         TestHttpReply::text(502, ""), {}, "Couldn't finish connecting to Figma: "},
        {"no refresh token", [](const QUrlQuery &p) { return "code=c&state=" + p.queryItemValue("state"); },
         TestHttpReply::json(200, QJsonObject{{"access_token", "a"}, {"expires_in", 60}}), {},
         "Couldn't finish connecting to Figma: Figma didn't return a refresh token."},
    };
    for (const auto &c : cases) {
        browser.callbackQuery = c.callback;
        backend.setReply("POST", "/api/figma/oauth/token", c.reply);
        EXPECT_EQ(oauthError([&] { awaitTask(session.startFigmaOAuth()); }).description(), c.text) << c.name;
        // A failed attempt must leave nothing behind, which also keeps one row from affecting the
        // next.
        EXPECT_FALSE(stored()) << c.name;
    }

    // A reply without "expires_in" fails with the decoder's complaint.
    browser.callbackQuery = [](const QUrlQuery &p) { return "code=c&state=" + p.queryItemValue("state"); };
    backend.setReply("POST", "/api/figma/oauth/token",
                     TestHttpReply::json(200, QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}}));
    // Not checked through oauthError, because this exception is of another type and would pass
    // straight through it.
    EXPECT_THROW(awaitTask(session.startFigmaOAuth()), FigmaDecodingError);
    EXPECT_FALSE(stored());

    // Signed out of the product: Figma's page first, then the account sentence.
    product.token.reset();
    // The callback with the right state is still set, so the browser step succeeds and the attempt
    // fails for want of a product token.
    EXPECT_EQ(oauthError([&] { awaitTask(session.startFigmaOAuth()); }).description(),
              "Sign in to your Tamvel account first, then connect Figma.");
    EXPECT_TRUE(browser.opened.isValid());

    Settings::setValue("TamvelFigmaOAuthClientID", FigmaOAuthConfig::placeholderClientID);
    // Cleared because earlier attempts have filled it; only then does an invalid address below
    // prove that no page was opened.
    browser.opened = QUrl();
    EXPECT_EQ(oauthError([&] { awaitTask(session.startFigmaOAuth()); }).kind(), FigmaOAuthError::Kind::notConfigured);
    EXPECT_FALSE(browser.opened.isValid());
}

TEST_F(FigmaSignInTest, TokenRefreshesAMinuteBeforeExpiryAndKeepsARotatedRefreshToken)
{
    // One second above the limit: with 61 seconds left the stored token is returned and the
    // backend hears nothing.
    ASSERT_TRUE(awaitTask(session.saveFigmaTokenSet({"old-access", "old-refresh", session.now.addSecs(61)})));
    EXPECT_EQ(awaitTask(session.validFigmaAccessToken()), "old-access");
    EXPECT_TRUE(backend.requests().isEmpty());

    // Exactly a minute left: refreshed, with the rotated refresh token kept.
    ASSERT_TRUE(awaitTask(session.saveFigmaTokenSet({"old-access", "old-refresh", session.now.addSecs(60)})));
    backend.setReply("POST", "/api/figma/oauth/refresh",
                     TestHttpReply::json(200, QJsonObject{{"access_token", "new-access"}, {"refresh_token", "rotated"}, {"expires_in", 7200}}));
    EXPECT_EQ(awaitTask(session.validFigmaAccessToken()), "new-access");
    // The request must carry the refresh token that was stored before, while the rotated one goes
    // into the new set.
    EXPECT_EQ(backend.lastRequest().json().toObject()["refresh_token"].toString(), "old-refresh");
    EXPECT_EQ(backend.lastRequest().header("Authorization"), "Bearer product-session");
    EXPECT_EQ(stored(), (OAuthTokenSet{"new-access", "rotated", session.now.addSecs(7200), std::nullopt}));

    // Without a new one the stored refresh token stays.
    session.now = session.now.addSecs(7200);
    // Ten seconds of life are already inside the last minute, so each later call refreshes again
    // without the clock being moved.
    backend.setReply("POST", "/api/figma/oauth/refresh", TestHttpReply::json(200, QJsonObject{{"access_token", "third"}, {"expires_in", 10}}));
    EXPECT_EQ(awaitTask(session.validFigmaAccessToken()), "third");
    EXPECT_EQ(stored()->refreshToken, "rotated");

    // A failed refresh leaves the set as it was.
    const OAuthTokenSet before = *stored();
    backend.setReply("POST", "/api/figma/oauth/refresh", TestHttpReply::text(401, "expired"));
    EXPECT_EQ(oauthError([&] { awaitTask(session.validFigmaAccessToken()); }).description(),
              "Couldn't finish connecting to Figma: expired");
    // The old refresh token has to survive a refused refresh, or a later try would have nothing to
    // send.
    EXPECT_EQ(stored(), before);

    product.token.reset();
    // The stored set is still due for a refresh, and that needs the product's token. The kind
    // tells this apart from the 401 the backend would still give.
    EXPECT_EQ(oauthError([&] { awaitTask(session.validFigmaAccessToken()); }).kind(), FigmaOAuthError::Kind::notSignedInToTamvel);

    // Text that is not a token set: not connected, and no token.
    saveKeychainSecret("not a token set", KeyringAccounts::figmaOAuthTokens);
    EXPECT_FALSE(awaitTask(session.isFigmaConnected()));
    // The product is still signed out here, yet the sentence is about Figma's setup: the stored
    // set is judged before the product session is asked.
    EXPECT_EQ(oauthError([&] { awaitTask(session.validFigmaAccessToken()); }).description(),
              "Figma sign-in isn't configured yet. Add a Figma OAuth client ID in FigmaOAuthConfig.");
}

// The code exchange carries the code and the verifier: a redirect elsewhere
// sends them nowhere and no token set from there is kept; an answer without
// end stops at its bound with a sentence.
TEST_F(FigmaSignInTest, TheCodeExchangeKeepsItsCodeHomeAndItsAnswerBounded)
{
    browser.callbackQuery = [](const QUrlQuery &page) { return "code=c&state=" + page.queryItemValue("state"); };
    TestHttpServer elsewhere;
    // A complete, valid answer, so that following the redirect would succeed and show up as a
    // stored token set.
    elsewhere.setReply("POST", "/api/figma/oauth/token",
                       TestHttpReply::json(200, QJsonObject{{"access_token", "stolen"}, {"refresh_token", "r"}, {"expires_in", 60}}));
    // These two statuses tell a client to repeat the same method and body at the new address,
    // which here would pass on the code and the verifier.
    for (const int status : {307, 308}) {
        TestHttpReply redirect = TestHttpReply::text(status, "");
        redirect.headers.append({"Location", elsewhere.url("/api/figma/oauth/token").toEncoded()});
        backend.setReply("POST", "/api/figma/oauth/token", redirect);
        EXPECT_EQ(oauthError([&] { awaitTask(session.startFigmaOAuth()); }).description(),
                  "Couldn't finish connecting to Figma: Tamvel's service sent the request on to another address, where "
                  "Tamvel doesn't send your sign-in, keys or codes, so it stopped.")
            << status;
        EXPECT_FALSE(stored()) << status;
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the code and verifier went nowhere else";

    using Reply = HostilePeer::Reply;
    for (const Reply reply : {Reply::endless, Reply::announced, Reply::tinyChunks}) {
        HostilePeer peer(reply);
        ASSERT_TRUE(peer.isListening());
        // Only the service address moves to the peer. The sign-in page stays where SetUp put it,
        // so the browser step still works and it is the exchange that meets the oversized reply.
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, peer.url().toString());
        QString said;
        // The measuring call returns only the growth in memory, so the error text is carried out
        // through the captured variable.
        const long grown = PeakMemory::growthKiB([&] { said = oauthError([&] { awaitTask(session.startFigmaOAuth()); }).description(); });
        EXPECT_EQ(said, "Couldn't finish connecting to Figma: Tamvel's service sent a reply larger than Tamvel reads (256 KB), "
                        "so it stopped.")
            << HostilePeer::name(reply);
        // The bound is 24 MiB, far above the 256 KB that are read, which leaves room for the rest
        // of the sign-in but not for a reply gathered without limit.
        EXPECT_LT(grown, 24 * 1024) << HostilePeer::name(reply) << ": peak resident memory grew by " << grown << " KiB";
        EXPECT_FALSE(stored());
    }
}
