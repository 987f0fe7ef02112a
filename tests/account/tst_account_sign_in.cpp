/*
 * Drives browser sign-in from end to end against a fake service: the client opens a page, the test
 * delivers the callback that page would send, and the client trades its code for tokens. The
 * client token then lives in the keyring and the account record in the settings, so a second
 * client and store built in the same process act as a restart. Both places are cleared around each
 * test. The later tests spoil the callback, the redirect or the reply and check that no user and
 * no stored token result.
 */
#include "AccountServiceFake.h"
#include "platform/Clock.h"
#include "support/WaitUntil.h"

#include "account/TamvelAccountStore.h"
#include "account/AccountServiceClient.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"
#include "support/AwaitTask.h"
#include "support/HostilePeer.h"
#include "support/LogCapture.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Everything the settings folder holds, as one text.
QByteArray settingsFiles()
{
    // Pending values are written out first, so the files show what the process has set so far.
    Settings::sync();
    QByteArray all;
    const QString folder = QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/../settings");
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

class AccountSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The keyring and the settings outlive a test, so a token or record left there would make
        // the next one start signed in.
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }
    void TearDown() override
    {
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }

    // A fresh process's client and store, as after a restart.
    struct Instance
    {
        Instance()
        {
            client.configure(AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier));
            // The store takes its client by reference and is declared after it, so it is destroyed
            // before the client and the clock.
            store = std::make_unique<TamvelAccountStore>(client, clock);
        }
        AccountServiceClient client;
        SystemClock clock;
        std::unique_ptr<TamvelAccountStore> store;
    };

    // Starts a sign-in and answers it with the callback the page would send.
    void signIn(Instance &instance)
    {
        // The page has been opened by the time this call returns, so the callback can be built
        // from it without running the event loop.
        auto signingIn = instance.client.signInWithBrowser();
        ASSERT_TRUE(instance.client.isSigningIn());
        ASSERT_TRUE(WebAuthSession::deliverCallback(fake.callbackForLastPage()));
        awaitTask(std::move(signingIn));
    }

    // One fake serves the whole test, so an instance built later meets the same service state that
    // an earlier one left behind.
    AccountServiceFake fake;
};
} // namespace

TEST_F(AccountSignIn, SignsInInTheBrowserStaysSignedInAfterARestartAndSignsOut)
{
    LogCapture log;
    // Gathers the tokens of both sessions for the search at the end.
    QStringList secrets;
    {
        Instance first;
        signIn(first);
        const QUrlQuery page(fake.openedPages.last());
        EXPECT_EQ(fake.openedPages.last().path(), u"/sign-in"_qs);
        // The redirect address is percent-encoded inside the query, so it needs full decoding
        // before it can be compared.
        EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), u"com.kelvoran.Tamvel://callback"_qs);
        EXPECT_EQ(page.queryItemValue("code_challenge_method"), u"S256"_qs);
        EXPECT_FALSE(page.queryItemValue("state").isEmpty());
        EXPECT_EQ(first.client.currentUserId(), u"user_1"_qs);
        EXPECT_TRUE(first.client.hasSession());
        EXPECT_EQ(readKeychainSecret(AccountServiceClient::clientTokenAccount), fake.clientToken)
            << "the client token lives in the keyring";

        awaitTask(first.store->refreshTamvelAccount());
        ASSERT_TRUE(first.store->account());
        EXPECT_EQ(*first.store->account(), fake.account);
        // The product backend is sent the short-lived session token, not the client token from the
        // keyring.
        EXPECT_EQ(fake.server.lastRequest().header("Authorization"), "Bearer " + fake.sessionToken.toUtf8());
        secrets << fake.clientToken << fake.sessionToken;
    }

    Instance restarted;
    ASSERT_TRUE(restarted.store->account()) << "the cached record shows at once";
    // The record comes from the settings, but the user comes back only once the session is
    // restored, so for a while there is an account without a user.
    EXPECT_FALSE(restarted.client.currentUser());
    auto restoring = restarted.client.restoreSession();
    EXPECT_TRUE(restarted.client.isRestoring());
    awaitTask(std::move(restoring));
    EXPECT_EQ(restarted.client.currentUserId(), u"user_1"_qs);
    // Changed after the record was cached, so 300 can only come from a new request.
    fake.account.creditsUsed = 300;
    awaitTask(restarted.store->refreshTamvelAccount());
    EXPECT_EQ(restarted.store->account()->creditsUsed, 300);
    EXPECT_FALSE(restarted.store->errorMessage());
    secrets << fake.sessionToken;

    awaitTask(restarted.store->signOutTamvelAccount());
    EXPECT_FALSE(restarted.client.currentUser());
    EXPECT_FALSE(restarted.store->account());
    EXPECT_EQ(readKeychainSecret(AccountServiceClient::clientTokenAccount), std::nullopt);
    EXPECT_TRUE(fake.clientToken.isEmpty()) << "the service was told";

    // A third start finds neither a token to restore from nor a cached record.
    Instance afterSignOut;
    awaitTask(afterSignOut.client.restoreSession());
    EXPECT_FALSE(afterSignOut.client.currentUser());
    EXPECT_FALSE(afterSignOut.store->hasTamvelSignIn());

    // Tokens and codes stay out of logs, settings and addresses.
    const QByteArray settings = settingsFiles();
    for (const QString &secret : std::as_const(secrets)) {
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_TRUE(log.linesContaining(secret).isEmpty()) << secret.toStdString();
        EXPECT_FALSE(settings.contains(secret.toUtf8())) << secret.toStdString();
        for (const QUrl &page : std::as_const(fake.openedPages))
            EXPECT_FALSE(page.toString().contains(secret));
        // The search covers the request line's target, not the headers: the Authorization header
        // does carry the session token, as checked above.
        for (const TestHttpRequest &request : fake.server.requests())
            EXPECT_FALSE(request.target.contains(secret.toUtf8())) << request.target.constData();
    }
    EXPECT_TRUE(log.linesContaining(u"code-"_qs).isEmpty());
}

TEST_F(AccountSignIn, ACachedSessionTokenServesEveryRequestUntilItExpires)
{
    Instance instance;
    signIn(instance);
    const std::optional<QString> first = awaitTask(instance.client.sessionToken());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, fake.sessionToken);
    // The call above was the first request, so the loop makes requests 2 to 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(awaitTask(instance.client.sessionToken()), first) << "request " << i + 2;
    // Four calls for a token cost the service a single one.
    EXPECT_EQ(fake.sessionTokens, 1) << "the cached token was asked for once";
}

TEST_F(AccountSignIn, CallbacksThatDoNotBelongToTheSignInAreRefused)
{
    LogCapture log;
    EXPECT_FALSE(WebAuthSession::deliverCallback(QUrl(u"com.kelvoran.tamvel://callback?code=x&state=y"_qs)))
        << "no sign-in waits";

    Instance instance;
    struct Case
    {
        const char *name;
        std::function<QUrl(QUrl)> change;
    };
    // Each change spoils a genuine callback in one respect, so each refusal has one cause. The
    // last keeps the right state and has a code, so it is the service that has to turn it down.
    const Case cases[] = {
        {"another sign-in's state", [](QUrl url) {
             QUrlQuery q(url);
             q.removeAllQueryItems("state");
             q.addQueryItem("state", "forged");
             url.setQuery(q);
             return url; }},
        {"no code", [](QUrl url) {
             QUrlQuery q(url);
             q.removeAllQueryItems("code");
             url.setQuery(q);
             return url; }},
        {"a code the service does not know", [](QUrl url) {
             QUrlQuery q(url);
             q.removeAllQueryItems("code");
             q.addQueryItem("code", "guessed");
             url.setQuery(q);
             return url; }},
    };
    for (const Case &c : cases) {
        auto signingIn = instance.client.signInWithBrowser();
        const QUrl callback = c.change(fake.callbackForLastPage());
        // An address with another scheme isn't taken and must not use up the waiting sign-in,
        // which the next delivery still has to reach.
        EXPECT_FALSE(WebAuthSession::deliverCallback(QUrl(u"https://callback/?code=x"_qs))) << "another scheme";
        // True means that a waiting sign-in took the address, not that its contents are valid; the
        // refusal comes out of the awaited task.
        ASSERT_TRUE(WebAuthSession::deliverCallback(callback)) << c.name;
        try {
            awaitTask(std::move(signingIn));
            ADD_FAILURE() << c.name << ": signed in";
        } catch (const AccountServiceError &error) {
            EXPECT_EQ(error.kind(), AccountServiceError::Kind::rejected) << c.name;
            EXPECT_EQ(error.description(), u"Sign-in didn't complete. Please try again."_qs);
        }
        EXPECT_FALSE(instance.client.currentUser()) << c.name;
        EXPECT_EQ(readKeychainSecret(AccountServiceClient::clientTokenAccount), std::nullopt) << c.name;
    }

    auto cancelled = instance.client.signInWithBrowser();
    // Cancelling ends the task with its own kind of error, so a caller can tell a user who gave up
    // from a sign-in that was rejected.
    instance.client.cancelSignIn();
    try {
        awaitTask(std::move(cancelled));
        ADD_FAILURE() << "signed in";
    } catch (const AccountServiceError &error) {
        EXPECT_EQ(error.kind(), AccountServiceError::Kind::cancelled);
    }
    EXPECT_FALSE(instance.client.isSigningIn());
    EXPECT_TRUE(log.linesContaining(u"guessed"_qs).isEmpty());
}

TEST_F(AccountSignIn, ABrowserAnswerAfterItsClientIsGoneTouchesNothing)
{
    // The browser's answer (here the cancel at the end of a run) comes
    // through the event loop after the client that asked has gone.
    auto instance = std::make_unique<Instance>();
    auto orphaned = instance->client.signInWithBrowser();
    // The client goes while its sign-in is suspended; the task is held here and outlives it.
    instance.reset();
    WebAuthSession::cancel();
    // The task still has to end, with an error, and not hang or reach into the client that is
    // gone.
    EXPECT_THROW(awaitTask(std::move(orphaned)), AccountServiceError);
    EXPECT_FALSE(WebAuthSession::isWaiting());
}

TEST_F(AccountSignIn, ASecondLaunchHandsTheCallbackToTheRunningInstance)
{
    // The socket lives in the runtime folder: a private one per test.
    QTemporaryDir runtime;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Has to be set before the listener is created, since that decides where its socket is placed.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    {
        SingleInstance::Listener listener([](const QUrl &url) { WebAuthSession::deliverCallback(url); });
        ASSERT_TRUE(listener.isListening());
        Instance instance;
        auto signingIn = instance.client.signInWithBrowser();
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The second process needs the same runtime folder, or it would look for the socket
        // elsewhere and not find this instance.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Lets the program start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(TAMVEL_APP_PATH), {fake.callbackForLastPage().toString(QUrl::FullyEncoded)});
        // The test delivers nothing itself: while it waits, the event loop takes the address from
        // the second process, and the listener passes it to the sign-in.
        awaitTask(std::move(signingIn));
        EXPECT_EQ(instance.client.currentUserId(), u"user_1"_qs);
        EXPECT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << "the second launch only hands over";
        awaitTask(instance.client.signOut());
    }
    // The variable belongs to the whole process, so later tests need the old value back.
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

TEST_F(AccountSignIn, BearerTokensNeverFollowARedirectToAnotherOrigin)
{
    Instance instance;
    signIn(instance);
    TestHttpServer elsewhere;
    // Both replies are plausible ones, so a client that followed the redirect would appear to
    // succeed, and the request would be recorded here. A server on another port counts as another
    // origin.
    elsewhere.setReply("GET", "/api/account", TestHttpReply::json(200, fake.account.toJson()));
    elsewhere.setReply("GET", "/v1/client", TestHttpReply::json(200, QJsonObject{}));
    const auto redirect = [&](const char *path) {
        TestHttpReply reply = TestHttpReply::text(307, "");
        reply.headers.append({"Location", elsewhere.url(QString::fromLatin1(path)).toEncoded()});
        return reply;
    };

    // The product backend's account request carries the session token.
    fake.accountReply = {redirect("/api/account")};
    awaitTask(instance.store->refreshTamvelAccount());
    EXPECT_FALSE(instance.store->account());
    EXPECT_TRUE(instance.store->errorMessage());

    // The account service's restore carries the client token.
    fake.server.setReply("GET", "/v1/client", redirect("/v1/client"));
    // A new instance has no session yet, so its restore has to go to the service with the client
    // token from the keyring.
    Instance restarted;
    awaitTask(restarted.client.restoreSession());
    EXPECT_FALSE(restarted.client.currentUser());

    // Gives a request that was sent on late time to arrive before the check.
    QTest::qWait(50);
    // The text after the check is evaluated only when the check fails, so the first request is not
    // read from an empty list.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << elsewhere.requests().first().target.constData();
}

// The token exchange carries the sign-in's code and verifier in its body: a
// redirect elsewhere sends them nowhere and no token from there is kept, and
// an answer without end stops at its bound with a sentence.
TEST_F(AccountSignIn, TheTokenExchangeKeepsItsCodeHomeAndItsAnswerBounded)
{
    // Runs a whole sign-in against whatever reply is scripted at the time and expects it to end
    // with the given sentence, leaving no user and no stored token. Each run has its own instance,
    // so none inherits state from the one before.
    const auto expectRefused = [&](const QString &sentence) {
        Instance instance;
        auto signingIn = instance.client.signInWithBrowser();
        ASSERT_TRUE(WebAuthSession::deliverCallback(fake.callbackForLastPage()));
        try {
            awaitTask(std::move(signingIn));
            ADD_FAILURE() << "signed in";
        } catch (const AccountServiceError &error) {
            EXPECT_EQ(error.description(), sentence);
        }
        EXPECT_FALSE(instance.client.currentUser());
        EXPECT_EQ(readKeychainSecret(AccountServiceClient::clientTokenAccount), std::nullopt) << "no token is kept";
    };

    TestHttpServer elsewhere;
    // A complete token reply, so following the redirect would end in a sign-in as another user
    // instead of some unrelated error.
    elsewhere.setReply("POST", "/v1/oauth/token",
                       TestHttpReply::json(200, QJsonObject{{"client_token", "stolen"},
                                                            {"user", QJsonObject{{"id", "user_2"}}},
                                                            {"session", QJsonObject{{"id", "sess_2"}}}}));
    // These two statuses keep the method and the body, so a client that followed them would post
    // the code and verifier again to the new address.
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        TestHttpReply redirect = TestHttpReply::text(status, "");
        redirect.headers.append({"Location", elsewhere.url(QStringLiteral("/v1/oauth/token")).toEncoded()});
        fake.server.setReply("POST", "/v1/oauth/token", redirect);
        expectRefused(u"The Tamvel account service sent the request on to another address, where Tamvel doesn't send "
                      "your sign-in, keys or codes, so it stopped."_qs);
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the code and verifier went nowhere else";

    using Reply = HostilePeer::Reply;
    for (const Reply reply : {Reply::endless, Reply::announced, Reply::tinyChunks}) {
        SCOPED_TRACE(HostilePeer::name(reply));
        HostilePeer peer(reply);
        ASSERT_TRUE(peer.isListening());
        // Points the client's token exchange at the peer instead of the fake; the sign-in page and
        // its callback still come from the fake.
        Settings::setValue(ServiceEndpoints::accountServiceURLKey, peer.url().toString());
        const long grown = PeakMemory::growthKiB(
            [&] { expectRefused(u"The Tamvel account service sent a reply larger than Tamvel reads (256 KB), so it stopped."_qs); });
        // The limit is 24 MiB, far above the 256 KB that the client reads, so ordinary allocations
        // fit while a reply collected without bound would not.
        EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
    }
}
