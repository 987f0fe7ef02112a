// The device-code sign-in against a local server that speaks GitHub's
// device authorization protocol; a stepped clock stands in for waiting.
#include "publish/git/GitHubDeviceSignIn.h"
#include "publish/git/GitHubHosts.h"

#include "platform/HttpError.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"
#include "support/HostilePeer.h"
#include "support/TestClock.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQueue>

#include <gtest/gtest.h>

using namespace GitHubDeviceSignIn;
using Kind = GitHubDeviceAuthError::Kind;

namespace {

// Shared stage for the sign-in tests: one local server takes the web host's part, another the API
// host's, and polls are answered from pollReplies. gtest builds a new fixture for each test, so
// queue, clock and recorded requests start fresh between tests, but not between the rounds of a
// loop inside one test.
struct DeviceFlow : ::testing::Test
{
    void SetUp() override
    {
        // Replies come out in order, and the last one stays in the queue and repeats for as long
        // as polling goes on. A single queued "authorization_pending" therefore means pending
        // forever. The queue must hold at least one reply before a poll arrives, because head() on
        // an empty QQueue is invalid.
        web.setHandler("POST", "/login/oauth/access_token", [this](const TestHttpRequest &) {
            return pollReplies.size() > 1 ? pollReplies.dequeue() : pollReplies.head();
        });
    }
    // The status defaults to 200 because GitHub's token endpoint reports OAuth errors in the body
    // of a successful response; callers pass another status to show that the body still decides.
    static TestHttpReply error(const char *code, int status = 200)
    {
        return TestHttpReply::json(status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)}});
    }

    // Runs a poll that is meant to fail and hands back its error, so callers can check kind, text
    // and pauses together. Both arguments are in seconds. Other exception types aren't caught here
    // and fail the test by themselves.
    GitHubDeviceAuthError pollFailure(int interval, int expiresIn)
    {
        try {
            awaitTask(pollGitHubDeviceToken(kClient, QStringLiteral("dev-123"), interval, expiresIn, clock));
        } catch (const GitHubDeviceAuthError &failure) {
            return failure;
        }
        // ADD_FAILURE records the failure and carries on, which a function with a return value
        // needs: the fatal gtest macros only work where the function returns void. The error
        // returned below just fills the return type.
        ADD_FAILURE() << "the poll ended with a token";
        return GitHubDeviceAuthError(Kind::requestFailed);
    }

    static inline const QString kClient = QStringLiteral("Iv1TamvelTest0000001");
    TestHttpServer web;
    TestHttpServer api;
    // Declared after both servers because its initializer reads their URLs, and members are built
    // in declaration order. It is also destroyed before them.
    gittest::GitHubAddresses addresses{web.url(), api.url()};
    TestClock clock;
    QQueue<TestHttpReply> pollReplies;
};

} // namespace

TEST_F(DeviceFlow, TheCodeIsAskedForWithTheClientAndRepoScope)
{
    web.setReply("POST", "/login/device/code",
                 TestHttpReply::json(200, QJsonObject{{"device_code", "dev-123"}, {"user_code", "WDJB-MJHT"},
                                                      {"verification_uri", "https://github.com/login/device"},
                                                      {"expires_in", 899}, {"interval", 5}}));
    const GitHubDeviceCodeResponse reply = awaitTask(requestGitHubDeviceCode(kClient));
    // Compares every field of the parsed reply in one go. The lifetime is 899, not a round 900, so
    // a fixed 900 in place of the parsed value would fail here.
    EXPECT_EQ(reply, (GitHubDeviceCodeResponse{"dev-123", "WDJB-MJHT", "https://github.com/login/device", 899, 5}));
    const TestHttpRequest request = web.lastRequest();
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"client_id", "Iv1TamvelTest0000001"}, {"scope", "repo"}}));
}

TEST_F(DeviceFlow, CodeRequestFailures)
{
    // A server error ends in a general sentence; the "unavailable" from the body must not show up
    // in it.
    web.setReply("POST", "/login/device/code", TestHttpReply::json(503, QJsonObject{{"error", "unavailable"}}));
    try {
        awaitTask(requestGitHubDeviceCode(kClient));
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.description(), QStringLiteral("GitHub sign-in failed: GitHub didn't respond as expected."));
    }
    // The status is fine but verification_uri, expires_in and interval are absent, so the reply
    // counts as unreadable instead of yielding a half-filled code.
    web.setReply("POST", "/login/device/code", TestHttpReply::json(200, QJsonObject{{"device_code", "d"}, {"user_code", "U"}}));
    try {
        awaitTask(requestGitHubDeviceCode(kClient));
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.kind(), Kind::unreadableReply);
    }
    // A build without a client sends nothing.
    const int before = int(web.requests().size());
    try {
        awaitTask(requestGitHubDeviceCode(GitHubOAuthConfig::placeholderClientID));
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.kind(), Kind::notConfigured);
    }
    // The count was taken after the two earlier requests, so equality shows that the refusal
    // happened before anything reached the server.
    EXPECT_EQ(web.requests().size(), before);
}

TEST_F(DeviceFlow, PollingWaitsTheIntervalAndFiveSecondsMorePerSlowDown)
{
    // Six replies, one for each expected pause. The first has status 400 yet still means pending,
    // the fifth isn't JSON and must not end the poll, and the last carries both a token and an
    // error, where the token wins.
    pollReplies << error("authorization_pending", 400) << error("slow_down") << error("slow_down")
                << error("authorization_pending") << TestHttpReply::text(200, "not json")
                << TestHttpReply::json(200, QJsonObject{{"access_token", "gho_Approved"}, {"error", "ignored"}});
    EXPECT_EQ(awaitTask(pollGitHubDeviceToken(kClient, QStringLiteral("dev-123"), 5, 900, clock)), QStringLiteral("gho_Approved"));
    // Each wait comes before its request. The first slow_down arrives after the second 5 second
    // wait and raises the next to 10; the second raises it to 15, which then holds through the
    // pending and unreadable replies until the token comes.
    EXPECT_EQ(clock.pauses, (QList<int>{5, 5, 10, 15, 15, 15}));
    const TestHttpRequest request = web.lastRequest();
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"client_id", "Iv1TamvelTest0000001"}, {"device_code", "dev-123"},
                                                      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
}

TEST_F(DeviceFlow, HowAPollEnds)
{
    // One row per ending: the replies to queue, the interval and lifetime in seconds, then the
    // expected error kind, user-facing text and exact list of waits.
    struct Case
    {
        const char *name;
        QList<TestHttpReply> replies;
        int interval, expiresIn;
        Kind kind;
        QString text;
        QList<int> pauses;
    };
    // The waits show where the deadline falls. With interval 5 and lifetime 12, two waits reach 10
    // seconds, still inside, and the third reaches 15, past the end. With 10 and 10, a single wait
    // uses up the lifetime, so the slow_down earns no further one. An interval of 0 is raised to 1
    // second, and a lifetime of 0 ends before any wait.
    const QList<Case> cases = {
        {"denied", {error("access_denied")}, 5, 900, Kind::authorizationDenied, "Sign-in was declined in the browser.", {5}},
        {"expired", {error("authorization_pending"), error("expired_token")}, 5, 900, Kind::expired,
         "That sign-in code expired before it was approved. Try again.", {5, 5}},
        {"another code", {error("unsupported_grant_type")}, 5, 900, Kind::requestFailed, "GitHub sign-in failed: unsupported_grant_type", {5}},
        {"deadline while pending", {error("authorization_pending")}, 5, 12, Kind::timedOut,
         "Tamvel stopped waiting for approval. Try signing in again.", {5, 5, 5}},
        {"slow_down after the deadline", {error("slow_down")}, 10, 10, Kind::timedOut,
         "Tamvel stopped waiting for approval. Try signing in again.", {10}},
        {"no interval waits a second", {error("access_denied")}, 0, 900, Kind::authorizationDenied,
         "Sign-in was declined in the browser.", {1}},
        {"already expired sends nothing", {error("access_denied")}, 5, 0, Kind::timedOut,
         "Tamvel stopped waiting for approval. Try signing in again.", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.pauses.clear();
        // The final reply of a case is never dequeued, so without this it would be served first in
        // the next case. The pauses are cleared for the same reason: they would pile up across
        // rows.
        pollReplies.clear();
        for (const TestHttpReply &reply : c.replies)
            pollReplies.enqueue(reply);
        const GitHubDeviceAuthError failure = pollFailure(c.interval, c.expiresIn);
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_EQ(failure.description(), c.text);
        EXPECT_EQ(clock.pauses, c.pauses);
    }
}

TEST_F(DeviceFlow, TheLoginOfTheToken)
{
    api.setReply("GET", "/user", TestHttpReply::json(200, QJsonObject{{"login", "hazel"}, {"id", 7}}));
    EXPECT_EQ(awaitTask(fetchGitHubLogin(QStringLiteral("gho_Approved"))), QStringLiteral("hazel"));
    EXPECT_EQ(api.lastRequest().header("Authorization"), "Bearer gho_Approved");
    EXPECT_EQ(api.lastRequest().header("Accept"), "application/vnd.github+json");

    // A rejected token gives a sentence about the account, not the server's own "Bad credentials".
    api.setReply("GET", "/user", TestHttpReply::json(401, QJsonObject{{"message", "Bad credentials"}}));
    try {
        awaitTask(fetchGitHubLogin(QStringLiteral("gho_Revoked")));
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.description(), QStringLiteral("GitHub sign-in failed: Couldn't read the signed-in GitHub account."));
    }
}

// The poll sends the device code and takes back the token publishing pushes
// with: a redirect elsewhere sends neither the code nor the asking there,
// and no token from there comes back; each request's answer is bounded.
TEST_F(DeviceFlow, SignInKeepsItsCodeHomeAndItsAnswersBounded)
{
    // This server would answer both paths with valid replies, so a client that followed the
    // redirect would succeed and be noticed, by the missing error as well as by the recorded
    // request.
    TestHttpServer elsewhere;
    elsewhere.setReply("POST", "/login/oauth/access_token", TestHttpReply::json(200, QJsonObject{{"access_token", "gho_stolen"}}));
    elsewhere.setReply("POST", "/login/device/code",
                       TestHttpReply::json(200, QJsonObject{{"device_code", "d"}, {"user_code", "U"}, {"verification_uri", "https://x"},
                                                            {"expires_in", 900}, {"interval", 5}}));
    const QString redirected = u"GitHub sign-in failed: GitHub sent the request on to another address, where Tamvel doesn't "
                               "send your sign-in, keys or codes, so it stopped."_qs;
    // These two statuses tell a client to repeat the same method and body at the new address, so
    // following one would post the device code there again.
    for (const int status : {307, 308}) {
        for (const char *path : {"/login/oauth/access_token", "/login/device/code"}) {
            TestHttpReply redirect = TestHttpReply::text(status, "");
            redirect.headers.append({"Location", elsewhere.url(QString::fromLatin1(path)).toEncoded()});
            pollReplies.clear();
            pollReplies.enqueue(redirect);
            web.setReply("POST", path, redirect);
        }
        EXPECT_EQ(pollFailure(5, 900).description(), redirected) << status;
        try {
            awaitTask(requestGitHubDeviceCode(kClient));
            ADD_FAILURE() << "a code from elsewhere";
        } catch (const GitHubDeviceAuthError &failure) {
            EXPECT_EQ(failure.description(), redirected) << status;
        }
    }
    // Checked once after both rounds, so it covers the poll and the code request under each
    // status.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the device code went nowhere else";

    using Reply = HostilePeer::Reply;
    for (const Reply reply : {Reply::endless, Reply::announced, Reply::tinyChunks}) {
        SCOPED_TRACE(HostilePeer::name(reply));
        HostilePeer peer(reply);
        ASSERT_TRUE(peer.isListening());
        // Both hosts now lead to the peer, since the login lookup goes to the API address while
        // the poll and the code request go to the web address. This has to be repeated each round,
        // as every peer is a new object with its own URL.
        addresses.point(peer.url(), peer.url());
        const QString sentence = u"GitHub sign-in failed: GitHub sent a reply larger than Tamvel reads (64 KB), so it stopped."_qs;
        QStringList said;
        // All three requests run inside the measured call, so the growth covers them together.
        const long grown = PeakMemory::growthKiB([&] {
            said << pollFailure(5, 900).description();
            try {
                awaitTask(requestGitHubDeviceCode(kClient));
            } catch (const GitHubDeviceAuthError &failure) {
                said << failure.description();
            }
            try {
                awaitTask(fetchGitHubLogin(u"gho_token"_qs));
            } catch (const GitHubDeviceAuthError &failure) {
                said << failure.description();
            }
        });
        // Requires exactly three identical sentences. A code request or login lookup that returned
        // normally would add nothing to the list, so the shorter list fails too.
        EXPECT_EQ(said, QStringList(3, sentence));
        // The limit is 24 MiB, far above the 64 KB a reply may take, which leaves room for
        // ordinary allocation while still catching a reply that is buffered without end.
        EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
    }
}

// Uses no fixture, because DeviceFlow would already have pointed the hosts at its own servers.
TEST(GitHubHosts, OnlyThisComputerMayStandInForGitHub)
{
    {
        // The two addresses are judged separately: the remote web address is passed over for the
        // real host, while the loopback API address is accepted.
        gittest::GitHubAddresses addresses(QUrl(QStringLiteral("https://github.example.com")), QUrl(QStringLiteral("http://127.0.0.1:9")));
        EXPECT_EQ(GitHubHosts::webURL(), QUrl(QStringLiteral("https://github.com")));
        EXPECT_EQ(GitHubHosts::apiURL(), QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Being loopback isn't enough: a URL carrying a user name and password is refused, and so
        // is a scheme such as ftp.
        addresses.point(QUrl(QStringLiteral("http://user:pw@127.0.0.1:9")), QUrl(QStringLiteral("ftp://127.0.0.1:9")));
        EXPECT_EQ(GitHubHosts::webURL(), QUrl(QStringLiteral("https://github.com")));
        EXPECT_EQ(GitHubHosts::apiURL(), QUrl(QStringLiteral("https://api.github.com")));
    }
    // The inner block has ended and taken its addresses object with it, so no override may remain
    // in the settings and the real host is back.
    EXPECT_FALSE(Settings::contains(GitHubHosts::apiURLKey));
    EXPECT_EQ(GitHubHosts::apiURL(), QUrl(QStringLiteral("https://api.github.com")));
}

TEST(GitHubHosts, ARepositoryTargetIsReadOneWay)
{
    // A bare name takes the login as its owner and gives nothing when the login is empty.
    // Surrounding whitespace, a trailing slash and a final ".git" are dropped, but in
    // "owner/repo.git/" the slash comes last, so the name keeps its ".git".
    const struct
    {
        QString target;
        QString login;
        std::optional<GitHubHosts::RepositoryTarget> parsed;
    } targets[] = {
        {u"my-site"_qs, u"User1"_qs, GitHubHosts::RepositoryTarget{u"User1"_qs, u"my-site"_qs}},
        {u"single"_qs, QString(), std::nullopt},
        {u"owner/repo"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo"_qs}},
        {u"https://github.com/owner/repo.git"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo"_qs}},
        {u"http://github.com/owner/repo"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo"_qs}},
        {u" git@github.com:ada/site.git \n"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"ada"_qs, u"site"_qs}},
        {u"ssh://git@github.com/owner/repo/"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo"_qs}},
        {u"github.com/owner/repo"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo"_qs}},
        {u"owner/repo.git/"_qs, u"u"_qs, GitHubHosts::RepositoryTarget{u"owner"_qs, u"repo.git"_qs}},
        {u"///"_qs, u"u"_qs, std::nullopt},
    };
    for (const auto &t : targets)
        EXPECT_EQ(GitHubHosts::parseRepositoryTarget(t.target, t.login), t.parsed) << t.target.toStdString();

    // The web host is the one named, a loopback stand-in's too.
    gittest::GitHubAddresses addresses(QUrl(QStringLiteral("http://127.0.0.1:8123")), QUrl());
    // The configured web address has port 8123 and the target names no port, yet it still parses:
    // a match on the host name is enough.
    EXPECT_EQ(GitHubHosts::parseRepositoryTarget(u"http://127.0.0.1/hazel/bakery"_qs, u"u"_qs),
              (GitHubHosts::RepositoryTarget{u"hazel"_qs, u"bakery"_qs}));
}
