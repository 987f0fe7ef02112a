// A provider that redirects elsewhere never receives the key there: each
// cloud client against two servers on loopback, the second a different origin.
#include "models/CloudAIClient.h"
#include "platform/HttpClient.h"
#include "platform/HttpSecrets.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace {

// Mixed case on purpose for the tests below: the upper-case and lower-case forms both differ from
// the key itself, so a search that minds case would miss them.
const QString apiKey = QStringLiteral("sk-Redirect-0123456789abcdef");

// What differs between providers in these tests: the path to script, the header that carries the
// key, and the call itself. The call takes the API base as an argument, so that a test can point
// it at its own server.
struct ProviderCase
{
    const char *name;
    QByteArray path;
    QByteArray keyHeader;
    std::function<QCoro::Task<StreamedReply>(QUrl apiBase, StreamingChunkSink)> send;
};

// The order matters: the redaction test below takes index 1 and scripts OpenAI's path for it.
QList<ProviderCase> providerCases()
{
    const QList<CloudChatMessage> messages{{"user", "Make a page"}};
    // Makes the call for one of the three providers that share a client. The messages and the
    // provider are captured by value because the returned function outlives this one; references
    // would dangle.
    const auto completions = [messages](CloudAPIProvider provider) {
        return [messages, provider](QUrl apiBase, StreamingChunkSink sink) {
            return streamOpenAICompatibleChat(apiKey, "m", "", messages, {},
                                              CloudAIClient::chatCompletionsEndpoint(provider, apiBase),
                                              std::move(sink));
        };
    };
    return {
        {"anthropic", "/v1/messages", "x-api-key",
         [messages](QUrl apiBase, StreamingChunkSink sink) {
             return streamAnthropicChat(apiKey, "m", "", messages, {}, apiBase, std::move(sink));
         }},
        {"openAI", "/v1/chat/completions", "Authorization", completions(CloudAPIProvider::openAI)},
        {"deepSeek", "/chat/completions", "Authorization", completions(CloudAPIProvider::deepSeek)},
        {"perplexity", "/chat/completions", "Authorization", completions(CloudAPIProvider::perplexity)},
        {"google", "/v1beta/models/m:streamGenerateContent", "x-goog-api-key",
         [messages](QUrl apiBase, StreamingChunkSink sink) {
             return streamGeminiChat(apiKey, "m", "", messages, {}, apiBase, std::move(sink));
         }},
    };
}

// The Location is a full URL, so it can name another server. Under HTTP, a 307 asks the client to
// repeat the same method and body at the new address, which makes it the strictest default here.
TestHttpReply redirectTo(const QUrl &location, int status = 307)
{
    TestHttpReply reply = TestHttpReply::text(status, QByteArray());
    reply.headers.append({"Location", location.toString(QUrl::FullyEncoded).toUtf8()});
    return reply;
}

// One line in each provider's format, so that whichever client followed the redirect would find
// text it can read. Each client passes over the two lines that aren't in its own format.
QByteArray textEvents()
{
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"ok\"}}\n"
           "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n"
           "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"ok\"}]}}]}\n";
}

class KeyRedirects : public ::testing::Test
{
protected:
    // Ignores case, so a key that was logged in lower or upper case counts as a leak as well.
    void TearDown() override
    {
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(apiKey, Qt::CaseInsensitive)) << line.toStdString();
    }
    LogCapture log;
    // One pair for the whole test: a server that vanished leaves kept-alive
    // connections behind that a new one on the same port would inherit.
    TestHttpServer provider;
    TestHttpServer elsewhere;
};

} // namespace

TEST_F(KeyRedirects, AKeyNeverFollowsARedirectToAnotherOrigin)
{
    for (const ProviderCase &c : providerCases()) {
        // Clients commonly turn a POST into a GET on 301 and 302, but repeat it with its body on
        // 307 and 308. The key header could travel along either way, so all four are tried.
        for (int status : {301, 302, 307, 308}) {
            // The servers are kept for all 20 rounds, five providers with four statuses, and their
            // request lists keep growing. The provider's count is therefore compared with its
            // value before the round, while the other server's list must stay empty throughout.
            const qsizetype providerBefore = provider.requests().size();
            provider.setReply("POST", c.path, redirectTo(elsewhere.url(QString::fromUtf8(c.path)), status));
            elsewhere.setReply("POST", c.path, TestHttpReply::streamed({textEvents()}, 0, "text/event-stream"));
            bool failed = false;
            try {
                awaitTask(c.send(provider.url(QString()), {}));
            } catch (const std::exception &error) {
                failed = true;
                // The error text is a way out for the key too, since it may be shown or logged, so
                // it is searched as well.
                EXPECT_FALSE(QString::fromUtf8(error.what()).contains(apiKey, Qt::CaseInsensitive)) << c.name;
            }
            EXPECT_TRUE(failed) << c.name << " " << status;
            EXPECT_EQ(provider.requests().size(), providerBefore + 1) << c.name;
            // Looks for the key inside the header's value because Authorization has "Bearer " in
            // front of it. This also shows that the key really was sent to the first server,
            // without which the check on the second would prove nothing.
            EXPECT_EQ(provider.lastRequest().header(c.keyHeader).contains(apiKey.toUtf8()), true) << c.name;
            EXPECT_TRUE(elsewhere.requests().isEmpty()) << c.name << " " << status << ": the key reached another origin";
        }
    }
}

TEST_F(KeyRedirects, AKeyQuotedInAnotherCaseIsRedactedToo)
{
    // A provider may quote the key in a different case than it was sent. All three forms must give
    // the same message, with just the key replaced.
    for (const QString &quoted : {apiKey, apiKey.toUpper(), apiKey.toLower()}) {
        provider.setReply("POST", "/v1/chat/completions",
                          TestHttpReply::text(401, "Incorrect API key provided: " + quoted.toUtf8(), "application/json"));
        try {
            awaitTask(providerCases()[1].send(provider.url(QString()), {}));
            ADD_FAILURE() << "no failure";
        } catch (const CloudAIClientError &error) {
            EXPECT_EQ(error.message, QStringLiteral("HTTP 401: Incorrect API key provided: [API key]")) << quoted.toStdString();
        }
    }
}

TEST(HttpRedirects, OnlyRequestsWithoutSecretsOrBodiesFollowAnotherOrigin)
{
    // Each row is one request and what should become of it when the server redirects to another
    // origin. The fields with defaults come last, so that rows without a body can leave them out.
    const struct
    {
        const char *name;
        HttpHeaderList headers;
        QString query;
        bool followed;
        QByteArray body = {}; // sent with POST and a 307, which sends it again
        QByteArray contentType = "application/json";
        // Follows from the field before it: a request that may not be followed is taken to carry a
        // secret. The last two rows override this with false, because their bodies hold no secret
        // and still must not leave the origin.
        bool secret = !followed;
    } cases[] = {
        {"no secret", {{"Accept", "text/plain"}}, {}, true},
        {"bearer token", {{"Authorization", "Bearer t"}}, {}, false},
        {"key header in any case", {{"X-API-KEY", "k"}}, {}, false},
        {"cookie", {{"Cookie", "s=1"}}, {}, false},
        {"key in the query", {}, QStringLiteral("key=k"), false},
        {"harmless query", {}, QStringLiteral("alt=sse"), true},
        {"a sign-in code and verifier in the body", {}, {}, false,
         R"({"grant_type":"authorization_code","code":"c","code_verifier":"v"})"},
        {"a device code in the body", {}, {}, false, R"({"client_id":"id","device_code":"d"})"},
        {"a refresh token nested in the body", {}, {}, false, R"({"grant":{"refresh_token":"r"}})"},
        {"a password in a form", {}, {}, false, "user=me&Password=p", "application/x-www-form-urlencoded"},
        {"a body meant as JSON that doesn't read as such", {}, {}, false, R"({"code": )"},
        // A body of any kind stays with the origin it was meant for: a chat's words, a project's files.
        {"a harmless body", {}, {}, false, R"({"question":"How?","items":[1,2]})", "application/json", false},
        {"plain text that says code", {}, {}, false, "code=1", "text/plain", false},
    };
    for (const auto &c : cases) {
        // New servers for each row, so the second one's request count starts at zero.
        TestHttpServer first;
        TestHttpServer second;
        const QByteArray method = c.body.isEmpty() ? "GET" : "POST";
        first.setReply(method, "/a", redirectTo(second.url(QStringLiteral("/b")), c.body.isEmpty() ? 302 : 307));
        second.setReply(method, "/b", TestHttpReply::text(200, "there"));
        HttpRequest request(first.url(QStringLiteral("/a")), 1 << 20);
        if (!c.query.isEmpty())
            request.url.setQuery(c.query);
        // Replaces the whole header list, so the Content-Type has to be set after it or it would
        // be lost.
        request.headers = c.headers;
        if (!c.body.isEmpty()) {
            request.method = "POST";
            request.body = c.body;
            request.setHeader("Content-Type", c.contentType);
        }
        // Two separate questions: whether the request holds a secret, and whether it may go to
        // another origin. A secret rules out the second, but so does any body, as the "harmless
        // body" row shows with false for both.
        EXPECT_EQ(Http::carriesSecret(request), c.secret) << c.name;
        EXPECT_EQ(Http::mayLeaveOrigin(request), c.followed) << c.name;
        try {
            // Tests the same decision in practice. If the redirect is followed, the answer has to
            // be the second server's "there"; if not, sending fails with a refused reply instead
            // of returning the redirect as a response.
            const HttpResponse response = awaitTask(Http::send(request));
            EXPECT_TRUE(c.followed) << c.name;
            EXPECT_EQ(response.body, "there") << c.name;
        } catch (const HttpError &error) {
            EXPECT_FALSE(c.followed) << c.name << ": " << error.description().toStdString();
            EXPECT_TRUE(error.isRefusedReply()) << c.name;
        }
        // Counts what really arrived at the other origin, which an error on the client's side
        // alone would not prove.
        EXPECT_EQ(second.requests().size(), c.followed ? 1 : 0) << c.name;
    }
}
