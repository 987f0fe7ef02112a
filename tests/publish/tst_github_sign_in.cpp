// The device-code sign-in against a local server that speaks GitHub's
// device authorization protocol; a stepped clock stands in for waiting.
#include "publish/git/GitHubDeviceSignIn.h"
#include "publish/git/GitHubHosts.h"

#include "platform/HttpError.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQueue>

#include <gtest/gtest.h>

using namespace GitHubDeviceSignIn;
using Kind = GitHubDeviceAuthError::Kind;

namespace {

// Time moves only when the poll pauses, by exactly the pause.
class SteppedClock : public Pauses
{
public:
    QDateTime now() const override { return m_now; }
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken) override
    {
        pauses << int(duration.count() / 1000);
        m_now = m_now.addMSecs(duration.count());
        co_return;
    }
    QList<int> pauses;

private:
    QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
};

struct DeviceFlow : ::testing::Test
{
    void SetUp() override
    {
        GitHubHosts::setURLsForTesting(web.url(), api.url());
        GitHubOAuthConfig::setClientIDForTesting(QStringLiteral("Iv1TamvelTest0000001"));
        web.setHandler("POST", "/login/oauth/access_token", [this](const TestHttpRequest &) {
            return pollReplies.size() > 1 ? pollReplies.dequeue() : pollReplies.head();
        });
    }
    void TearDown() override
    {
        GitHubHosts::setURLsForTesting({}, {});
        GitHubOAuthConfig::setClientIDForTesting({});
    }

    static TestHttpReply error(const char *code, int status = 200)
    {
        return TestHttpReply::json(status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)}});
    }

    GitHubDeviceAuthError pollFailure(int interval, int expiresIn)
    {
        try {
            awaitTask(pollGitHubDeviceToken(QStringLiteral("dev-123"), interval, expiresIn, clock));
        } catch (const GitHubDeviceAuthError &failure) {
            return failure;
        }
        ADD_FAILURE() << "the poll ended with a token";
        return GitHubDeviceAuthError(Kind::requestFailed);
    }

    TestHttpServer web;
    TestHttpServer api;
    SteppedClock clock;
    QQueue<TestHttpReply> pollReplies;
};

} // namespace

TEST_F(DeviceFlow, TheCodeIsAskedForWithTheClientAndRepoScope)
{
    web.setReply("POST", "/login/device/code",
                 TestHttpReply::json(200, QJsonObject{{"device_code", "dev-123"}, {"user_code", "WDJB-MJHT"},
                                                      {"verification_uri", "https://github.com/login/device"},
                                                      {"expires_in", 899}, {"interval", 5}}));
    const GitHubDeviceCodeResponse reply = awaitTask(requestGitHubDeviceCode());
    EXPECT_EQ(reply, (GitHubDeviceCodeResponse{"dev-123", "WDJB-MJHT", "https://github.com/login/device", 899, 5}));
    const TestHttpRequest request = web.lastRequest();
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"client_id", "Iv1TamvelTest0000001"}, {"scope", "repo"}}));
}

TEST_F(DeviceFlow, CodeRequestFailures)
{
    web.setReply("POST", "/login/device/code", TestHttpReply::json(503, QJsonObject{{"error", "unavailable"}}));
    try {
        awaitTask(requestGitHubDeviceCode());
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.description(), QStringLiteral("GitHub sign-in failed: GitHub didn't respond as expected."));
    }
    web.setReply("POST", "/login/device/code", TestHttpReply::json(200, QJsonObject{{"device_code", "d"}, {"user_code", "U"}}));
    try {
        awaitTask(requestGitHubDeviceCode());
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.kind(), Kind::unreadableReply);
    }
    // A build without a client sends nothing.
    GitHubOAuthConfig::setClientIDForTesting(GitHubOAuthConfig::placeholderClientID);
    const int before = int(web.requests().size());
    try {
        awaitTask(requestGitHubDeviceCode());
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.kind(), Kind::notConfigured);
    }
    EXPECT_EQ(web.requests().size(), before);
}

TEST_F(DeviceFlow, PollingWaitsTheIntervalAndFiveSecondsMorePerSlowDown)
{
    pollReplies << error("authorization_pending", 400) << error("slow_down") << error("slow_down")
                << error("authorization_pending") << TestHttpReply::text(200, "not json")
                << TestHttpReply::json(200, QJsonObject{{"access_token", "gho_Approved"}, {"error", "ignored"}});
    EXPECT_EQ(awaitTask(pollGitHubDeviceToken(QStringLiteral("dev-123"), 5, 900, clock)), QStringLiteral("gho_Approved"));
    EXPECT_EQ(clock.pauses, (QList<int>{5, 5, 10, 15, 15, 15}));
    const TestHttpRequest request = web.lastRequest();
    EXPECT_EQ(request.json().toObject(), (QJsonObject{{"client_id", "Iv1TamvelTest0000001"}, {"device_code", "dev-123"},
                                                      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
}

TEST_F(DeviceFlow, HowAPollEnds)
{
    struct Case
    {
        const char *name;
        QList<TestHttpReply> replies;
        int interval, expiresIn;
        Kind kind;
        QString text;
        QList<int> pauses;
    };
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

    api.setReply("GET", "/user", TestHttpReply::json(401, QJsonObject{{"message", "Bad credentials"}}));
    try {
        awaitTask(fetchGitHubLogin(QStringLiteral("gho_Revoked")));
        ADD_FAILURE();
    } catch (const GitHubDeviceAuthError &failure) {
        EXPECT_EQ(failure.description(), QStringLiteral("GitHub sign-in failed: Couldn't read the signed-in GitHub account."));
    }
}

TEST(GitHubHostsForTesting, OnlyThisComputerMayStandInForGitHub)
{
    GitHubHosts::setURLsForTesting(QUrl(QStringLiteral("https://github.example.com")), QUrl(QStringLiteral("http://127.0.0.1:9")));
    EXPECT_EQ(GitHubHosts::webURL(), QUrl(QStringLiteral("https://github.com")));
    EXPECT_EQ(GitHubHosts::apiURL(), QUrl(QStringLiteral("http://127.0.0.1:9")));
    GitHubHosts::setURLsForTesting({}, {});
    EXPECT_EQ(GitHubHosts::apiURL(), QUrl(QStringLiteral("https://api.github.com")));
}
