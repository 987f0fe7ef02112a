/*
 * Checks how the client of the Tamvel AI service turns HTTP traffic into answers and errors, over
 * both the streamed chat and the requests that read a whole reply. Many tests load a reply into a
 * local server, whose address the fixture stores as the service's base URL, run a request to its
 * end and compare the result. Replies are keyed by method and path, and a test sets one before it
 * sends. chatError and guideError turn a thrown service error into a value that the tables can
 * compare. The last tests check which addresses may replace the built-in one.
 */
#include "ProductBackend.h"
#include "support/AwaitTask.h"
#include "support/HostilePeer.h"
#include "support/LogCapture.h"
#include "support/QStringPrinting.h"

#include "account/ProductChatClient.h"
#include "account/ProductServiceRequests.h"
#include "platform/ServiceAddress.h"
#include "platform/ServiceEndpoints.h"
#include "platform/HttpError.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ProductBackend;
using Kind = TamvelAIClientError::Kind;

namespace {

const QString kToken = QStringLiteral("sess_9fQ2xLr7TzKp");

// Each test has its own server, since GoogleTest builds a new fixture object per test. The address
// lives in Settings, outside that object, so TearDown must remove it or a later test would start
// from it.
class ProductServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString()); }
    void TearDown() override { Settings::remove(TamvelAIClient::serviceBaseURLKey); }

    // Runs one streamed chat to its end and returns the answer; an error passes through to the
    // caller. The sink appends each piece to fed while the request runs, so a test can compare
    // what was fed with the final text. The default empty image list covers requests without an
    // images key.
    TamvelAIClient::StreamedAnswer chat(QList<CloudChatImage> images = {})
    {
        const QList<CloudChatMessage> messages{{QStringLiteral("user"), QStringLiteral("hi")},
                                               {QStringLiteral("assistant"), QStringLiteral("hello")},
                                               {QStringLiteral("user"), QStringLiteral("add a footer")}};
        const StreamingChunkSink sink = [this](const QString &chunk) { fed << chunk; };
        return awaitTask(TamvelAIClient::streamTamvelAIChat(kToken, QStringLiteral("You build sites."), messages,
                                                            QStringLiteral("small"), images, sink));
    }

    // The error a chat request ends with; fails the test when it succeeds.
    TamvelAIClientError chatError()
    {
        // Only service errors are caught here. An HttpError passes through and GoogleTest reports
        // it as a failure, which is why tests that expect one do not use this helper.
        try {
            chat();
        } catch (const TamvelAIClientError &error) {
            return error;
        }
        ADD_FAILURE() << "the request did not fail with a service error";
        // ADD_FAILURE does not leave the function, so an error still has to be returned. No test
        // here expects notSignedIn, so comparing it fails as well.
        return TamvelAIClientError(Kind::notSignedIn);
    }

    // The counterpart of chatError for a request that reads the whole reply before decoding it. It
    // posts to the same path, so one setReply serves both helpers. The last two arguments are a
    // timeout of 30 seconds and a bound of 1 << 20, or 1048576, bytes on the reply.
    TamvelAIClientError guideError()
    {
        try {
            awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(
                QStringLiteral("api/chat"), "POST", kToken, QJsonObject{{QStringLiteral("q"), 1}}, 30, 1 << 20));
        } catch (const TamvelAIClientError &error) {
            return error;
        }
        ADD_FAILURE() << "the request did not fail with a service error";
        return TamvelAIClientError(Kind::notSignedIn);
    }

    TestHttpServer backend;
    QStringList fed;
};

} // namespace

TEST_F(ProductServiceTest, StreamedChatSendsOneAuthorisedRequestAndFeedsEveryDelta)
{
    // The model and the engine label follow different paths here: start names m-early and Early,
    // done names only a model, m-final. The later model replaces the earlier one, while the label
    // keeps the value from start. The charset parameter checks that the content type is still
    // taken for an event stream.
    backend.setReply("POST", "/api/chat",
                     TestHttpReply::streamed({event({{QStringLiteral("type"), QStringLiteral("start")},
                                                     {QStringLiteral("model_deployed"), QStringLiteral("m-early")},
                                                     {QStringLiteral("engine_label"), QStringLiteral("Early")}}),
                                              delta(QStringLiteral("<h1>Hi")),
                                              delta(QStringLiteral("</h1>\nmore")),
                                              done(3, 97, QStringLiteral("m-final"))},
                                             1, "text/event-stream; charset=utf-8"));

    const auto answer = chat();

    EXPECT_EQ(answer.response.text, QStringLiteral("<h1>Hi</h1>\nmore"));
    EXPECT_EQ(answer.response.modelDeployed, std::optional(QStringLiteral("m-final")));
    EXPECT_EQ(answer.response.engineLabel, std::optional(QStringLiteral("Early")));
    EXPECT_EQ(answer.response.creditsUsed, std::optional<qint64>(3));
    EXPECT_EQ(answer.response.creditsRemaining, std::optional<qint64>(97));
    EXPECT_EQ(answer.ending, ReplyEnding::complete);
    EXPECT_EQ(fed, (QStringList{QStringLiteral("<h1>Hi"), QStringLiteral("</h1>\nmore")}));

    const TestHttpRequest request = backend.lastRequest();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Accept"), QByteArray("text/event-stream"));
    // Counted over the raw header list without regard to case, so a second header that differs
    // only in case would be caught, which reading the value by name might not show.
    int authorizations = 0;
    for (const auto &header : request.headers)
        authorizations += header.first.compare("authorization", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(authorizations, 1);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_FALSE(request.body.contains('\n')) << "compact JSON";
    const QJsonObject body = request.json().toObject();
    EXPECT_EQ(body.value(QStringLiteral("system")).toString(), QStringLiteral("You build sites."));
    EXPECT_EQ(body.value(QStringLiteral("complexity")).toString(), QStringLiteral("small"));
    EXPECT_EQ(body.value(QStringLiteral("stream")), QJsonValue(true));
    // Without images the key is left out rather than sent as an empty array.
    EXPECT_FALSE(body.contains(QStringLiteral("images")));
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                   {QStringLiteral("content"), QStringLiteral("hello")}}));

    // One image makes an "images" array of one object.
    chat({{QStringLiteral("iVBORw0KGgo="), QStringLiteral("image/png")}});
    const QJsonArray images = backend.lastRequest().json()[QStringLiteral("images")].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject(), (QJsonObject{{QStringLiteral("base64Data"), QStringLiteral("iVBORw0KGgo=")},
                                                 {QStringLiteral("mimeType"), QStringLiteral("image/png")}}));
}

TEST_F(ProductServiceTest, EventStreamEndings)
{
    // A missing credits_used has to stay empty and not become 0, which would read as a reply that
    // cost nothing.
    const QByteArray doneWithoutUsed = event({{QStringLiteral("type"), QStringLiteral("done")},
                                              {QStringLiteral("credits_remaining"), 40}});
    // In a stream an unusable figure is dropped and the reply kept: 2.5 is no whole number and "7"
    // is a string, so both come out empty. A whole JSON answer with such figures fails to decode
    // instead, as DecodingRules shows.
    const QByteArray fractionalCredits = event({{QStringLiteral("type"), QStringLiteral("done")},
                                                {QStringLiteral("credits_used"), 2.5},
                                                {QStringLiteral("credits_remaining"), QStringLiteral("7")}});
    struct Row
    {
        const char *name;
        QList<QByteArray> events;
        QString text;
        std::optional<qint64> used;
        std::optional<qint64> remaining;
        ReplyEnding ending;
    };
    // In the noise row only two deltas count. The one without a space after the colon gives x and
    // the one wrapped in tabs gives y, so the text is xy. Bad JSON, an array, a comment, an event
    // line, objects without a known type and a delta without text add nothing, and DATA in
    // capitals is not taken as data, so z is missing. A single line break is enough to end a data
    // line.
    const QList<Row> rows{
        {"done without credits_used keeps used empty", {delta(QStringLiteral("a")), doneWithoutUsed},
         QStringLiteral("a"), std::nullopt, 40, ReplyEnding::complete},
        {"credits that are not whole numbers are empty", {delta(QStringLiteral("a")), fractionalCredits},
         QStringLiteral("a"), std::nullopt, std::nullopt, ReplyEnding::complete},
        {"deltas without done are returned, cut off", {delta(QStringLiteral("par")), delta(QStringLiteral("tial"))},
         QStringLiteral("partial"), std::nullopt, std::nullopt, ReplyEnding::cutOff},
        {"done without delta is an empty answer", {done(0, 5)}, QString(), 0, 5, ReplyEnding::complete},
        {"deltas after done are still read", {delta(QStringLiteral("a")), done(1, 2), delta(QStringLiteral("b"))},
         QStringLiteral("ab"), 1, 2, ReplyEnding::complete},
        {"noise is ignored",
         {"data: not json\n\n", "data: [1,2]\n\n", ": a comment\n\n", "event: delta\n\n", "\n",
          "data: {\"text\":\"no type\"}\n\n", "data:{\"type\":\"delta\",\"text\":\"x\"}\n",
          "data:\t{\"type\":\"delta\",\"text\":\"y\"}\t\n", "data: {\"type\":\"delta\"}\n",
          "DATA: {\"type\":\"delta\",\"text\":\"z\"}\n", "data: {\"type\":\"ping\"}\n", done(1, 1)},
         QStringLiteral("xy"), 1, 1, ReplyEnding::complete},
        // Near the 64-bit limit the figures stay exact.
        {"huge credits", {event({{QStringLiteral("type"), QStringLiteral("done")},
                                 {QStringLiteral("credits_used"), std::numeric_limits<qint64>::max()},
                                 {QStringLiteral("credits_remaining"), std::numeric_limits<qint64>::min()}})},
         QString(), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), ReplyEnding::complete},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        backend.setReply("POST", "/api/chat", TestHttpReply::streamed(row.events, 0, "text/event-stream"));
        const auto answer = chat();
        EXPECT_EQ(answer.response.text, row.text);
        EXPECT_EQ(answer.response.creditsUsed, row.used);
        EXPECT_EQ(answer.response.creditsRemaining, row.remaining);
        EXPECT_EQ(answer.ending, row.ending);
    }

    // A stream with neither a delta nor a done has nothing to return, so it fails, unlike done
    // alone, which is a complete but empty answer.
    backend.setReply("POST", "/api/chat", TestHttpReply::streamed({": only a comment\n\n"}, 0, "text/event-stream"));
    EXPECT_EQ(chatError(), TamvelAIClientError(Kind::invalidResponse));
}

// The reply is whole at "done": a stream the service then holds open ends
// after a short quiet with that reply, what came promptly after "done"
// included, instead of at the request's inactivity bound. The person's stop
// in that quiet is still a stop.
TEST_F(ProductServiceTest, AStreamHeldOpenAfterDoneEndsWithTheWholeReply)
{
    // The second row sends b after done. It must still reach the text, giving ab, so the request
    // cannot end on done itself and has to wait a little.
    const struct
    {
        const char *name;
        QList<QByteArray> events;
        QString text;
    } rows[] = {
        {"held open after done", {delta(QStringLiteral("<h1>Hi")), delta(QStringLiteral("</h1>")), done(2, 8)},
         QStringLiteral("<h1>Hi</h1>")},
        {"a delta after done, then held open", {delta(QStringLiteral("a")), done(2, 8), delta(QStringLiteral("b"))},
         QStringLiteral("ab")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TestHttpReply held = TestHttpReply::streamed(row.events, 0, "text/event-stream");
        held.stallAfterPieces = true;
        backend.setReply("POST", "/api/chat", held);
        const auto answer = chat();
        EXPECT_EQ(answer.response.text, row.text);
        EXPECT_EQ(answer.response.creditsUsed, std::optional<qint64>(2));
        EXPECT_EQ(answer.response.creditsRemaining, std::optional<qint64>(8));
        EXPECT_EQ(answer.ending, ReplyEnding::complete);
    }

    TestHttpReply held = TestHttpReply::streamed({delta(QStringLiteral("a")), done(2, 8), delta(QStringLiteral("b"))}, 0,
                                                 "text/event-stream");
    held.stallAfterPieces = true;
    backend.setReply("POST", "/api/chat", held);
    const CancelToken stop;
    // The sink acts on b because that piece comes after done: the stop then falls into the quiet
    // while the request waits. The zero timer puts the cancel off until the event loop runs again,
    // so it does not happen inside the sink call.
    const StreamingChunkSink sink = [stop](const QString &chunk) {
        if (chunk == u"b")
            QTimer::singleShot(0, [stop] { stop.cancel(); });
    };
    // The request is called directly because chat() passes no stop token. A stop ends in a
    // cancelled HttpError, not a TamvelAIClientError, and the reply already complete at done is
    // not returned.
    try {
        awaitTask(TamvelAIClient::streamTamvelAIChat(kToken, QStringLiteral("You build sites."),
                                                     {{QStringLiteral("user"), QStringLiteral("hi")}},
                                                     QStringLiteral("small"), {}, sink, stop));
        ADD_FAILURE() << "the stopped request returned a reply";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isCancelled()) << error.description().toStdString();
    }
}

TEST_F(ProductServiceTest, ErrorEventsEndTheStream)
{
    // An undefined message leaves the error key out altogether, which the "no text" row needs; 42
    // puts in a key whose value is not a string.
    const auto errorEvent = [](const QJsonValue &message) {
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("error")}};
        if (!message.isUndefined())
            object.insert(QStringLiteral("error"), message);
        return event(object);
    };
    struct Row
    {
        const char *name;
        QJsonValue message;
        TamvelAIClientError expected;
    };
    // The code sits inside a longer sentence, so it has to be found within the text and not by
    // comparing the whole. The full sentence is kept as the error's message.
    const QString limit = QStringLiteral("Stopped: member_credit_limit reached for this team");
    const QList<Row> rows{
        {"member limit", limit, TamvelAIClientError(Kind::insufficientCredits, limit)},
        {"insufficient credits", QStringLiteral("insufficient_credits"),
         TamvelAIClientError(Kind::insufficientCredits, QStringLiteral("insufficient_credits"))},
        {"other text", QStringLiteral("Model overloaded"),
         TamvelAIClientError(Kind::requestFailed, QStringLiteral("Model overloaded"))},
        {"no text", QJsonValue(QJsonValue::Undefined),
         TamvelAIClientError(Kind::requestFailed, QStringLiteral("Tamvel AI stream error."))},
        {"not a string", 42, TamvelAIClientError(Kind::requestFailed, QStringLiteral("Tamvel AI stream error."))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // fed still holds the pieces of the earlier rows; without this the comparison below would
        // see "before" twice in the second row.
        fed.clear();
        backend.setReply("POST", "/api/chat",
                         TestHttpReply::streamed({delta(QStringLiteral("before")), errorEvent(row.message),
                                                  delta(QStringLiteral("after"))},
                                                 0, "text/event-stream"));
        EXPECT_EQ(chatError(), row.expected);
        EXPECT_EQ(fed, QStringList{QStringLiteral("before")}) << "nothing after the error is read";
    }
}

// Failing statuses map the same way for the streamed chat and the whole-reply requests.
TEST_F(ProductServiceTest, FailingStatuses)
{
    const QString unexpected500 = QStringLiteral("The Tamvel AI service returned an unexpected error (500).");
    const QString usedUp = QStringLiteral("Your Tamvel AI credits for this billing period are used up.");
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        QByteArray contentType;
        TamvelAIClientError expected;
    };
    // Three rules show in the table. A 402 takes the service's text if error is a string and the
    // used-up sentence otherwise. A 401 ignores the body. The 500 and 503 rows take the service's
    // text, or else a sentence with the status: 503 with an object as error gives the one ending
    // in (503).
    const QList<Row> rows{
        {"402 with the service's text", 402, R"({"error":"Top up to continue."})", "application/json",
         TamvelAIClientError(Kind::insufficientCredits, QStringLiteral("Top up to continue."))},
        {"402 without a body", 402, "", "application/json", TamvelAIClientError(Kind::insufficientCredits, usedUp)},
        {"402 that is not JSON", 402, "payment required", "text/plain",
         TamvelAIClientError(Kind::insufficientCredits, usedUp)},
        {"402 with a null error", 402, R"({"error":null})", "application/json",
         TamvelAIClientError(Kind::insufficientCredits, usedUp)},
        {"401 whatever the body", 401, R"({"error":"Top up to continue."})", "application/json",
         TamvelAIClientError(Kind::unauthorized)},
        {"500 with an HTML page", 500, "<html><body>Bad gateway</body></html>", "text/html",
         TamvelAIClientError(Kind::requestFailed, unexpected500)},
        {"500 with the service's text", 500, R"({"error":"Upstream timed out"})", "application/json",
         TamvelAIClientError(Kind::requestFailed, QStringLiteral("Upstream timed out"))},
        {"503 with an error that is not a string", 503, R"({"error":{"code":7}})", "application/json",
         TamvelAIClientError(Kind::requestFailed,
                             QStringLiteral("The Tamvel AI service returned an unexpected error (503)."))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        backend.setReply("POST", "/api/chat", errorReply(row.status, row.body, row.contentType));
        EXPECT_EQ(chatError(), row.expected) << "streamed";
        EXPECT_EQ(guideError(), row.expected) << "whole reply";
    }
}

TEST_F(ProductServiceTest, OversizedErrorBodyIsCutForTheStreamedChat)
{
    // A valid JSON body of 6000 bytes: cut after 4097 bytes it no longer decodes.
    const QByteArray longBody = R"({"error":")" + QByteArray(6000 - 12, 'x') + R"("})";
    ASSERT_EQ(longBody.size(), 6000);
    backend.setReply("POST", "/api/chat", errorReply(402, longBody));
    // After the cut the closing quote and brace are gone, so the service's text cannot be read and
    // the built-in sentence is used, as for a body that is not JSON.
    EXPECT_EQ(chatError(), TamvelAIClientError(Kind::insufficientCredits, TamvelAIClient::creditsUsedUpMessage));
    backend.setReply("POST", "/api/chat", errorReply(500, longBody));
    EXPECT_EQ(chatError(), TamvelAIClientError(Kind::requestFailed, QStringLiteral("The Tamvel AI service returned an "
                                                                                   "unexpected error (500).")));
    // The whole-reply requests map over the whole body.
    EXPECT_EQ(guideError().message(), QString(QByteArray(6000 - 12, 'x')));

    // The cut is at 4097 bytes: a body of exactly 4097 bytes still decodes.
    const QByteArray fits = R"({"error":")" + QByteArray(4097 - 12, 'y') + R"("})";
    // The filler is 4097 - 12 = 4085 characters, and the whole of it comes back as the message.
    // One byte more in the body would lose the closing brace.
    backend.setReply("POST", "/api/chat", errorReply(402, fits));
    EXPECT_EQ(chatError().message(), QString(QByteArray(4097 - 12, 'y')));
}

TEST_F(ProductServiceTest, WholeJSONAnswer)
{
    // The service answers the streaming request with plain JSON here. The chat takes it whole and
    // hands the text to the sink once, so a caller that shows what it is fed needs no second path.
    // The null engine_label comes out empty, like a missing one.
    backend.setReply("POST", "/api/chat",
                     TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("line one\nline two")},
                                                          {QStringLiteral("credits_used"), 4},
                                                          {QStringLiteral("engine_label"), QJsonValue::Null}}));
    const auto answer = chat();
    EXPECT_EQ(answer.response,
              (TamvelChatResponse{QStringLiteral("line one\nline two"), std::nullopt, std::nullopt, 4, std::nullopt}));
    EXPECT_EQ(fed, QStringList{QStringLiteral("line one\nline two")}) << "fed in one piece";

    // Valid JSON without text ends in decodingFailed here, while the whole-reply request reports
    // invalidResponse for an undecodable success.
    backend.setReply("POST", "/api/chat", TestHttpReply::json(200, QJsonObject{{QStringLiteral("reply"), 1}}));
    EXPECT_EQ(chatError().kind(), Kind::decodingFailed);
}

// Only text is required. An optional key may be missing or null, but a value of the wrong kind
// fails the whole object: credits of 1.5, "3" or 1e300 are refused rather than dropped or rounded.
TEST(TamvelChatResponse, DecodingRules)
{
    struct Row
    {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    const QList<Row> rows{
        {"only text", R"({"text":"a"})", true},
        {"nulls for the optional keys", R"({"text":"a","model_deployed":null,"credits_used":null})", true},
        {"unknown keys", R"({"text":"a","extra":[1]})", true},
        {"no text", R"({"model_deployed":"m"})", false},
        {"text of the wrong type", R"({"text":5})", false},
        {"credits with a fraction", R"({"text":"a","credits_used":1.5})", false},
        {"credits as a string", R"({"text":"a","credits_remaining":"3"})", false},
        {"credits beyond 64 bits", R"({"text":"a","credits_used":1e300})", false},
        {"not an object", R"(["text"])", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString why;
        const auto decoded = TamvelChatResponse::decode(row.json, &why);
        EXPECT_EQ(decoded.has_value(), row.decodes);
        EXPECT_EQ(why.isEmpty(), row.decodes) << "a failure says why";
    }
    // This is the largest qint64. A double cannot hold it and would give 9223372036854775808, one
    // past the range, so the figure must be read as an integer.
    EXPECT_EQ(TamvelChatResponse::decode(R"({"text":"a","credits_used":9223372036854775807})")->creditsUsed,
              std::optional<qint64>(std::numeric_limits<qint64>::max()));
}

TEST_F(ProductServiceTest, ServiceRequestHeadersAndBody)
{
    backend.setReply("GET", "/api/account", TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("ok")}}));
    const auto withToken = awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(
        QStringLiteral("api/account"), "GET", kToken, std::nullopt, 30, 1 << 20));
    EXPECT_EQ(withToken.text, QStringLiteral("ok"));
    TestHttpRequest request = backend.lastRequest();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QByteArray("/api/account"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(request.body.isEmpty());

    backend.setReply("POST", "/api/chat", TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("guide")}}));
    // Without a token the header is left out. The result is not used, yet the reply needs its
    // text, since a reply that does not decode would throw.
    awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(
        QStringLiteral("api/chat"), "POST", std::nullopt, QJsonObject{{QStringLiteral("question"), QStringLiteral("How?")}},
        600, 1 << 20));
    request = backend.lastRequest();
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    EXPECT_EQ(request.body, QByteArray(R"({"question":"How?"})"));
}

TEST_F(ProductServiceTest, UndecodableSuccessLogsTheFirst2000Bytes)
{
    struct Row
    {
        const char *name;
        QByteArray body;
        QString loggedBody;
    };
    // 1999 ASCII bytes and then "é" (2 bytes): the first 2000 bytes end inside it.
    const QByteArray splitCharacter = QByteArray(1999, 'a') + "\xC3\xA9" + QByteArray(100, 'b');
    // This is valid JSON, but it has name and no text, so it fails in decoding. The wrapper takes
    // 11 bytes: 9 + 2989 + 2 = 3000.
    const QByteArray ascii = R"({"name":")" + QByteArray(3000 - 11, 'n') + R"("})";
    const QList<Row> rows{
        {"3000 bytes", ascii, QString::fromLatin1(ascii.first(2000))},
        {"cut inside a character", splitCharacter, QStringLiteral("<non-utf8 body>")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // errorReply is used with status 200 because it takes the raw bytes; what fails here is
        // the decoding, not the status.
        backend.setReply("POST", "/api/chat", errorReply(200, row.body));
        LogCapture log;
        EXPECT_EQ(guideError(), TamvelAIClientError(Kind::invalidResponse));
        const QStringList lines = log.linesContaining(QStringLiteral("Tamvel AI response decode failed"));
        ASSERT_EQ(lines.size(), 1);
        const QString prefix = QStringLiteral("[error] com.kelvoran.Tamvel.Network: Tamvel AI response decode failed for api/chat: ");
        EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
        // Matching the end of the line also proves the limit: byte 2001 would follow the expected
        // text.
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", body: ") + row.loggedBody));
        EXPECT_FALSE(lines[0].contains(kToken));
    }
}

// A token goes only to the backend's own origin: a redirect elsewhere ends
// the request and the other server never sees the token.
TEST_F(ProductServiceTest, RedirectToAnotherOriginDoesNotCarryTheToken)
{
    // The other server has good answers for both paths, so a redirect that was followed would
    // succeed and be noticed rather than fail for another reason.
    TestHttpServer elsewhere;
    elsewhere.setReply("POST", "/api/chat", streamedReply(QStringLiteral("stolen")));
    elsewhere.setReply("GET", "/api/account", TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("x")}}));
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("GET")}) {
        // A 307 keeps method and body, so a client that followed it would post the prompt again to
        // the other server.
        TestHttpReply redirect = TestHttpReply::text(307, "");
        redirect.headers.append({"Location", elsewhere.url(method == "POST" ? QStringLiteral("/api/chat")
                                                                            : QStringLiteral("/api/account"))
                                                 .toEncoded()});
        backend.setReply(method, method == "POST" ? "/api/chat" : "/api/account", redirect);
    }

    // The streamed chat lets the HttpError through, while the whole-reply request below turns the
    // failure into a requestFailed service error.
    EXPECT_THROW(chat(), HttpError);
    try {
        awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(QStringLiteral("api/account"),
                                                                                      "GET", kToken, std::nullopt, 30, 1 << 20));
        ADD_FAILURE() << "followed the redirect";
    } catch (const TamvelAIClientError &error) {
        EXPECT_EQ(error.kind(), Kind::requestFailed);
        EXPECT_FALSE(error.message().contains(kToken));
    }
    // Stricter than a missing token: the other server must receive no request at all.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// A backend whose answer never ends, announces far too much, or trickles:
// the account's and the guide's requests end with a sentence that names the
// service, having held about their bound.
TEST_F(ProductServiceTest, RepliesWithoutEndStopAtTheirBoundWithASentence)
{
    using Reply = HostilePeer::Reply;
    // The expected sentences follow from each row's limits: the account bound reads as 256 KB, the
    // guide bound as 1 MB, and a timeout of 0.3 seconds as 300 milliseconds. Only the trickle row
    // is meant to hit its timeout; the others leave 30 or 600 seconds, so the size bound ends them
    // first.
    const struct
    {
        Reply reply;
        QString path;
        QByteArray method;
        qsizetype bound;
        double timeout;
        QString sentence;
    } cases[] = {
        {Reply::endless, QStringLiteral("api/account"), "GET", TamvelServiceRequests::accountReplyBytes, 30,
         QStringLiteral("The Tamvel AI service sent a reply larger than Tamvel reads (256 KB), so it stopped.")},
        {Reply::announced, QStringLiteral("api/account"), "GET", TamvelServiceRequests::accountReplyBytes, 30,
         QStringLiteral("The Tamvel AI service sent a reply larger than Tamvel reads (256 KB), so it stopped.")},
        {Reply::tinyChunks, QStringLiteral("api/chat"), "POST", TamvelServiceRequests::guideReplyBytes, 600,
         QStringLiteral("The Tamvel AI service sent a reply larger than Tamvel reads (1 MB), so it stopped.")},
        {Reply::endless, QStringLiteral("api/chat"), "POST", TamvelServiceRequests::guideReplyBytes, 600,
         QStringLiteral("The Tamvel AI service sent a reply larger than Tamvel reads (1 MB), so it stopped.")},
        {Reply::trickle, QStringLiteral("api/chat"), "POST", TamvelServiceRequests::guideReplyBytes, 0.3,
         QStringLiteral("The Tamvel AI service took longer than the 300 milliseconds Tamvel waits for it, so it stopped.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(HostilePeer::name(c.reply)) + " to " + c.path.toStdString());
        HostilePeer peer(c.reply);
        ASSERT_TRUE(peer.isListening());
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, peer.url().toString());
        std::optional<TamvelAIClientError> failure;
        const long grown = PeakMemory::growthKiB([&] {
            try {
                const std::optional<QJsonObject> body =
                    c.method == "POST" ? std::optional(QJsonObject{{QStringLiteral("question"), QStringLiteral("How?")}}) : std::nullopt;
                awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(c.path, c.method, kToken, body,
                                                                                              c.timeout, c.bound));
            } catch (const TamvelAIClientError &error) {
                failure = error;
            }
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::requestFailed);
        EXPECT_EQ(failure->message(), c.sentence);
        // The limit of 24 MiB leaves ample room above the 1 MB bound for buffers, yet a client
        // that kept storing an endless reply would pass it.
        EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
    }
}

TEST_F(ProductServiceTest, NoAnswerBecomesRequestFailedWithoutTheToken)
{
    // Nothing is expected to listen on this loopback port, so the connection fails. Should
    // something answer, ADD_FAILURE reports it.
    Settings::setValue(TamvelAIClient::serviceBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
    try {
        awaitTask(TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(QStringLiteral("api/account"),
                                                                                      "GET", kToken, std::nullopt, 5, 1 << 20));
        ADD_FAILURE() << "a closed port answered";
    } catch (const TamvelAIClientError &error) {
        EXPECT_EQ(error.kind(), Kind::requestFailed);
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_FALSE(error.message().contains(kToken));
    }
}

TEST(TamvelServiceBaseURL, OnlyLoopbackAddressesReplaceTheBuildsOrigin)
{
    // Read before the setting is written, as the reference for the refusals. This test has no
    // fixture, so it removes the setting itself at the end.
    const QUrl built = TamvelAIClient::tamvelServiceBaseURL();
    EXPECT_EQ(built.scheme(), QStringLiteral("https"));
    for (const char *refused : {"https://example.net/", "http://127.0.0.1.example.net/", "http://user:pw@127.0.0.1:8/",
                                "ftp://127.0.0.1/"}) {
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, QString::fromLatin1(refused));
        EXPECT_EQ(TamvelAIClient::tamvelServiceBaseURL(), built) << refused;
    }
    Settings::setValue(TamvelAIClient::serviceBaseURLKey, QStringLiteral("http://[::1]:8123/"));
    EXPECT_EQ(TamvelAIClient::endpoint(QStringLiteral("api/chat")), QUrl(QStringLiteral("http://[::1]:8123/api/chat")));
    Settings::remove(TamvelAIClient::serviceBaseURLKey);
    EXPECT_EQ(TamvelAIClient::tamvelServiceBaseURL(), built);
}

TEST(ServiceAddress, OnlyLoopbackAddressesOverrideTheBuildsAddress)
{
    const QString key = QStringLiteral("TamvelTestServiceAddress");
    const QString build = QStringLiteral("https://api.tamvel.app/");
    struct Row
    {
        const char *name;
        std::optional<QString> value;
        QString expected;
    };
    const QList<Row> rows{
        {"unset", std::nullopt, build},
        {"loopback http", QStringLiteral("http://127.0.0.1:8123/"), QStringLiteral("http://127.0.0.1:8123/")},
        {"localhost https", QStringLiteral("https://localhost:9443/"), QStringLiteral("https://localhost:9443/")},
        {"IPv6 loopback", QStringLiteral("http://[::1]:8123/"), QStringLiteral("http://[::1]:8123/")},
        {"another computer", QStringLiteral("https://example.net/"), build},
        {"a name that only starts like loopback", QStringLiteral("http://127.0.0.1.example.net/"), build},
        {"user information", QStringLiteral("http://user:pw@127.0.0.1:8123/"), build},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/"), build},
        {"not an address", QStringLiteral("::::"), build},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value)
            Settings::setValue(key, *row.value);
        else
            Settings::remove(key);
        EXPECT_EQ(ServiceAddress::resolve(build, key).toString(), row.expected);
        Settings::remove(key);
    }
    // The program has no variable of its own: the old ones move nothing.
    const QUrl product = TamvelAIClient::tamvelServiceBaseURL(), accounts = ServiceEndpoints::accountServiceBaseURL();
    // Both addresses were read before the variables are set, so any effect of a variable would
    // show as a difference. Each one is unset again before the next pass.
    for (const char *variable : {"TAMVEL_SERVICE_BASE_URL", "TAMVEL_ACCOUNT_SERVICE_URL"}) {
        qputenv(variable, "http://127.0.0.1:7001/");
        EXPECT_EQ(TamvelAIClient::tamvelServiceBaseURL(), product) << variable;
        EXPECT_EQ(ServiceEndpoints::accountServiceBaseURL(), accounts) << variable;
        qunsetenv(variable);
    }
    // The base has a path without a closing slash. Ordinary URL resolution would replace base and
    // give /api/chat; appending has to keep it and give /base/api/chat.
    EXPECT_EQ(ServiceAddress::appendingPath(QUrl(QStringLiteral("http://127.0.0.1:5/base")), QStringLiteral("api/chat")),
              QUrl(QStringLiteral("http://127.0.0.1:5/base/api/chat")));
}
