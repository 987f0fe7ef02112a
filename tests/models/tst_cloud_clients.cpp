/*
 * Runs the Anthropic, chat-completions and Gemini streaming clients against a scripted local HTTP
 * server. Each network test sets a reply, awaits a client's task, and then compares the joined
 * text with the fragments its sink received and, in some tests, the request the server recorded.
 * Replies are mostly cut into pieces of a few bytes, so that lines have to be put together again
 * across reads. The reply must be set before the call is made, and the fragment list is shared
 * within a test, so loops clear it before each run. URL builders, request bodies and the "data:"
 * line parser are also checked directly, with nothing sent.
 */
#include "models/CloudAIClient.h"
#include "models/ModelAnswerBounds.h"
#include "platform/HttpLineReader.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The leak checks look for this exact text: TearDown in the log lines, the Gemini test in the
// request target, and the 401 test expects it to be replaced by "[API key]".
const QString apiKey = QStringLiteral("sk-test-0123456789abcdef");

// GoogleTest builds a new fixture for each TEST_F, so the recorded requests and fragments don't
// carry over from one test to the next. They do carry over between the rounds of a loop inside one
// test.
class CloudClientsTest : public ::testing::Test
{
protected:
    // Runs after each test body, also when an ASSERT ended it early, so each TEST_F here doubles
    // as a check that no captured log line holds the key.
    void TearDown() override
    {
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
    }

    // Every provider's API host, in the test.
    QUrl base() const { return server.url(QString()); }

    // The returned sink holds a pointer to the fixture and appends in order of arrival. It doesn't
    // empty the list, so a test that makes several calls has to do that itself if it compares
    // fragments.
    StreamingChunkSink collect()
    {
        return [this](const QString &fragment) { fragments << fragment; };
    }

    // Awaits the task and hands the client's error back by value, so that a test can compare the
    // kind, the message or both. An exception of an unrelated type isn't caught here and fails the
    // test.
    CloudAIClientError failure(QCoro::Task<StreamedReply> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const CloudAIClientError &error) {
            return error;
        }
        // Reached when the task succeeded. No test in this file expects missingAPIKey or this
        // message, so an unexpected success shows up as a mismatch.
        return CloudAIClientError(CloudAIClientError::missingAPIKey, "(no failure)");
    }

    // Declared before the server, so it is constructed first and destroyed after it.
    LogCapture log;
    TestHttpServer server;
    QStringList fragments;
};

// Builds one "data:" line. Compact JSON writes a newline inside a string as an escape, so an
// object always stays on one line. The default ending is a single newline with no blank line after
// it, so consecutive events are told apart only if the client handles each data line by itself.
QByteArray event(const QJsonObject &object, const QByteArray &ending = "\n")
{
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + ending;
}

QJsonObject anthropicDelta(const QString &text)
{
    return {{"type", "content_block_delta"},
            {"index", 0},
            {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}};
}

QJsonObject completionChunk(const QString &content)
{
    return {{"id", "c1"}, {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", content}}}}}}};
}

// Carries more text than a client should deliver. For geminiChunk("Hi ") the tests expect just "Hi
// ": the first part of the first candidate, without "second part" or "other candidate".
QJsonObject geminiChunk(const QString &text)
{
    const QJsonObject candidate{{"content", QJsonObject{{"role", "model"},
                                                         {"parts", QJsonArray{QJsonObject{{"text", text}},
                                                                              QJsonObject{{"text", "second part"}}}}}}};
    const QJsonObject other{{"content", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "other candidate"}}}}}}};
    return {{"candidates", QJsonArray{candidate, other}}};
}

// Cuts by bytes, not characters, so a multi-byte character can be split between pieces. The last
// piece may be shorter: 10 bytes with size 7 give pieces of 7 and 3. An empty input gives no
// pieces. The size must be above zero, or the loop would never advance.
QList<QByteArray> cutInto(const QByteArray &bytes, int size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

// The assistant turn in the middle is what shows how each provider names that role: it stays
// "assistant" for Anthropic and becomes "model" for Gemini.
const QList<CloudChatMessage> conversation{{"user", "Make a page"}, {"assistant", "Done."}, {"user", "Now blue"}};

} // namespace

TEST_F(CloudClientsTest, AnthropicStreamsOnlyTextDeltas)
{
    // Mixes CRLF and LF endings and surrounds four text deltas with lines that must add nothing:
    // other event types, a comment, an upper-case "DATA:" field, a line that isn't JSON, and a
    // message_delta that has a text of its own. If "NO" or "IGNORED" turns up in the reply, the
    // client has stopped checking the field name or the event type.
    const QByteArray body = "event: message_start\r\n"
                            "data: {\"type\":\"message_start\",\"message\":{\"id\":\"m1\"}}\r\n\r\n"
                            ": keep-alive comment\r\n"
                            "event: ping\r\ndata: {\"type\": \"ping\"}\r\n\r\n"
        + event(anthropicDelta("Hel"), "\r\n") + "DATA: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"NO\"}}\n"
        + event(anthropicDelta(QString::fromUtf8("lo ✓\nwor"))) + event(anthropicDelta("")) + "data: not json\n"
        + event({{"type", "message_delta"}, {"delta", QJsonObject{{"text", "IGNORED"}}}}) + event(anthropicDelta("ld"))
        + event({{"type", "message_stop"}});
    // Size 1 splits each CRLF pair and the three UTF-8 bytes of the check mark, size 7 cuts at
    // uneven places within lines, and the full size delivers everything in one piece. The result
    // must be the same for all three.
    for (int size : {1, 7, int(body.size())}) {
        fragments.clear();
        server.setReply("POST", "/v1/messages", TestHttpReply::streamed(cutInto(body, size), 0, "text/event-stream"));
        const QString reply = awaitTask(streamAnthropicChat(apiKey, "claude-x", "You build sites.", conversation, {},
                                                            base(), collect()))
                                  .text;
        EXPECT_EQ(reply, QString::fromUtf8("Hello ✓\nworld")) << size;
        // Four deltas were sent but three fragments arrive, because the empty one isn't passed to
        // the sink. Fragments also keep the provider's boundaries, whatever the size of the
        // network pieces.
        EXPECT_EQ(fragments, (QStringList{"Hel", QString::fromUtf8("lo ✓\nwor"), "ld"})) << size;
    }
    // Looks at the request of the last round only; the arguments that shape it are the same in
    // each round.
    const TestHttpRequest request = server.lastRequest();
    EXPECT_EQ(request.header("x-api-key"), apiKey.toUtf8());
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject sent = request.json().toObject();
    EXPECT_EQ(sent["model"], "claude-x");
    EXPECT_EQ(sent["max_tokens"], 8192);
    EXPECT_EQ(sent["system"], "You build sites.");
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["messages"].toArray()[1].toObject(), (QJsonObject{{"role", "assistant"}, {"content", "Done."}}));
    // Model, max_tokens, system, stream and messages. The count makes the test fail if another
    // field is added to the request.
    EXPECT_EQ(sent.size(), 5);
}

TEST_F(CloudClientsTest, ChatCompletionsStopAtDone)
{
    // An empty content, a blank line and a chunk with no choices come before the end marker, and
    // none of them may produce a fragment or an error. The chunk after "[DONE]" shows that reading
    // stops at the marker and not at the end of the body.
    const QByteArray body = event(completionChunk("")) + event(completionChunk("One ")) + "\n"
        + event(QJsonObject{{"choices", QJsonArray{}}}) + event(completionChunk("two")) + "data: [DONE]\n"
        + event(completionChunk(" never read"));
    // The three providers share one client and one wire format and differ in the path: only
    // OpenAI's starts with "/v1".
    const QList<std::pair<CloudAPIProvider, QByteArray>> providers{
        {CloudAPIProvider::openAI, "/v1/chat/completions"},
        {CloudAPIProvider::deepSeek, "/chat/completions"},
        {CloudAPIProvider::perplexity, "/chat/completions"}};
    for (const auto &[provider, path] : providers) {
        fragments.clear();
        server.setReply("POST", path, TestHttpReply::streamed(cutInto(body, 5), 0, "text/event-stream"));
        const QUrl endpoint = CloudAIClient::chatCompletionsEndpoint(provider, base());
        EXPECT_EQ(endpoint.path().toUtf8(), path);
        // Compares the text and the ending together: the reply has to count as complete once
        // "[DONE]" is seen, although more bytes follow it.
        EXPECT_EQ(awaitTask(streamOpenAICompatibleChat(apiKey, "gpt-x", "System text", conversation, {}, endpoint,
                                                       collect())),
                  (StreamedReply{"One two", ReplyEnding::complete}));
        EXPECT_EQ(fragments, (QStringList{"One ", "two"}));
        const TestHttpRequest request = server.lastRequest();
        EXPECT_EQ(request.header("Authorization"), "Bearer " + apiKey.toUtf8());
        EXPECT_EQ(request.header("Accept"), "text/event-stream");
        const QJsonObject sent = request.json().toObject();
        // Three fields against Anthropic's five: no token limit is sent, and the system text
        // travels as a message instead of a field.
        EXPECT_EQ(sent.size(), 3);
        EXPECT_EQ(sent["stream"], true);
        const QJsonArray messages = sent["messages"].toArray();
        // The system message plus the three turns of the conversation. ASSERT ends the test here
        // on a mismatch, before the fixed indexes below are used.
        ASSERT_EQ(messages.size(), 4);
        EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "System text"}}));
        EXPECT_EQ(messages[3].toObject(), (QJsonObject{{"role", "user"}, {"content", "Now blue"}}));
    }
    // An invalid URL is how the function answers for a provider that has no chat-completions
    // endpoint.
    EXPECT_FALSE(CloudAIClient::chatCompletionsEndpoint(CloudAPIProvider::anthropic, base()).isValid());
}

TEST_F(CloudClientsTest, GeminiKeepsTheKeyOutOfTheAddress)
{
    // An empty candidate list and an event without candidates must be passed over quietly. There
    // is no end marker in this stream; the reply is finished when the body ends.
    const QByteArray body = event(geminiChunk("Hi ")) + event(QJsonObject{{"candidates", QJsonArray{}}})
        + event(QJsonObject{{"usageMetadata", QJsonObject{}}}) + event(geminiChunk("there"));
    server.setReply("POST", "/v1beta/models/gemini-3.5-flash:streamGenerateContent",
                    TestHttpReply::streamed(cutInto(body, 3), 0, "text/event-stream"));
    EXPECT_EQ(awaitTask(streamGeminiChat(apiKey, "gemini-3.5-flash", "Sys", conversation, {}, base(), collect())).text,
              "Hi there");
    EXPECT_EQ(fragments, (QStringList{"Hi ", "there"}));
    const TestHttpRequest request = server.lastRequest();
    // The exact comparison leaves no room for a key parameter. The next two checks confirm that
    // the key is absent from the whole request target and travels in a header instead.
    EXPECT_EQ(request.query, "alt=sse");
    EXPECT_FALSE(request.target.contains(apiKey.toUtf8()));
    EXPECT_EQ(request.header("x-goog-api-key"), apiKey.toUtf8());
    EXPECT_TRUE(request.header("Accept").isEmpty() || request.header("Accept") != "text/event-stream");
    const QJsonObject sent = request.json().toObject();
    EXPECT_EQ(sent["systemInstruction"].toObject(), (QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "Sys"}}}}}));
    QStringList roles;
    for (const QJsonValue &content : sent["contents"].toArray())
        roles << content.toObject()["role"].toString();
    // The system text is sent apart from the conversation, so there are three roles here and not
    // four.
    EXPECT_EQ(roles, (QStringList{"user", "model", "user"}));

    // A model id is one path segment, whatever it holds.
    EXPECT_EQ(CloudAIClient::geminiStreamURL(base(), "a/b?c#d").toString(QUrl::FullyEncoded),
              server.url("/v1beta/models/a%2Fb%3Fc%23d:streamGenerateContent?alt=sse").toString(QUrl::FullyEncoded));
}

TEST(CloudAPIHosts, EachProviderIsReachedAtItsOwnHost)
{
    using namespace CloudAIClient;
    // The other tests pass the local server's address as the base; this one passes the real one.
    // It only builds URLs, so nothing is sent.
    const auto own = [](CloudAPIProvider provider) { return apiBaseURL(provider); };
    EXPECT_EQ(anthropicMessagesURL(own(CloudAPIProvider::anthropic)), QUrl("https://api.anthropic.com/v1/messages"));
    EXPECT_EQ(chatCompletionsEndpoint(CloudAPIProvider::openAI, own(CloudAPIProvider::openAI)),
              QUrl("https://api.openai.com/v1/chat/completions"));
    EXPECT_EQ(chatCompletionsEndpoint(CloudAPIProvider::deepSeek, own(CloudAPIProvider::deepSeek)),
              QUrl("https://api.deepseek.com/chat/completions"));
    EXPECT_EQ(chatCompletionsEndpoint(CloudAPIProvider::perplexity, own(CloudAPIProvider::perplexity)),
              QUrl("https://api.perplexity.ai/chat/completions"));
    EXPECT_EQ(geminiStreamURL(own(CloudAPIProvider::google), "g").toString(QUrl::FullyEncoded),
              "https://generativelanguage.googleapis.com/v1beta/models/g:streamGenerateContent?alt=sse");
}

TEST_F(CloudClientsTest, DataLinesWithoutTheSpaceAreRead)
{
    // The space after "data:" is optional; only one leading space belongs to the field's syntax.
    const auto bare = [](const QJsonObject &object) {
        return "data:" + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
    };
    const auto padded = [](const QJsonObject &object) {
        // Two spaces: the first belongs to the field's syntax and the second stays in the value,
        // where the JSON parser skips it as whitespace.
        return "data:  " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
    };
    struct Row
    {
        const char *name;
        QByteArray path;
        QByteArray body;
        // Holds the call back until the loop has cleared the fragments and set the row's reply. A
        // task created while the table is being built could start its request too early.
        std::function<QCoro::Task<StreamedReply>()> call;
    };
    // Each row mixes lines with no space, one space and two spaces after the colon, so a client
    // that handles only one form loses a word of "One two three". The chat-completions row also
    // has the end marker without its space.
    const QList<Row> rows{
        {"anthropic", "/v1/messages",
         event(anthropicDelta("One ")) + bare(anthropicDelta("two ")) + padded(anthropicDelta("three"))
             + bare({{"type", "message_stop"}}),
         [&] { return streamAnthropicChat(apiKey, "claude-x", "", conversation, {}, base(), collect()); }},
        {"chat completions", "/v1/chat/completions",
         bare(completionChunk("One ")) + event(completionChunk("two ")) + padded(completionChunk("three"))
             + "data:[DONE]\n\n" + event(completionChunk(" never read")),
         [&] {
             return streamOpenAICompatibleChat(apiKey, "gpt-x", "", conversation, {},
                                               CloudAIClient::chatCompletionsEndpoint(CloudAPIProvider::openAI, base()),
                                               collect());
         }},
        {"gemini", "/v1beta/models/g:streamGenerateContent",
         bare(geminiChunk("One ")) + event(geminiChunk("two ")) + padded(geminiChunk("three")),
         [&] { return streamGeminiChat(apiKey, "g", "", conversation, {}, base(), collect()); }},
    };
    for (const Row &row : rows) {
        fragments.clear();
        // Pieces of four bytes cut through the five-byte "data:" prefix itself.
        server.setReply("POST", row.path, TestHttpReply::streamed(cutInto(row.body, 4), 0, "text/event-stream"));
        const StreamedReply reply = awaitTask(row.call());
        EXPECT_EQ(reply.text, "One two three") << row.name;
        EXPECT_EQ(fragments, (QStringList{"One ", "two ", "three"})) << row.name;
    }

    // The result tells an empty value from no match: "data:" gives an empty view, while a line
    // that doesn't begin with exactly "data:" in lower case gives nothing. Finding "data:" further
    // along the line isn't enough.
    EXPECT_EQ(serverSentEventData("data:x"), QByteArrayView("x"));
    EXPECT_EQ(serverSentEventData("data: x"), QByteArrayView("x"));
    EXPECT_EQ(serverSentEventData("data:  x"), QByteArrayView(" x"));
    EXPECT_EQ(serverSentEventData("data:"), QByteArrayView(""));
    EXPECT_FALSE(serverSentEventData("event: data: x"));
    EXPECT_FALSE(serverSentEventData("Data: x"));
    EXPECT_FALSE(serverSentEventData(": data: x"));
}

TEST_F(CloudClientsTest, ErrorStatusesAndEmptyStreams)
{
    // Anthropic and Gemini failures carry a fixed message with neither the status nor the
    // provider's body. The chat-completions client, tested below, reports both.
    server.setReply("POST", "/v1/messages", TestHttpReply::text(429, R"({"type":"error"})"));
    EXPECT_EQ(failure(streamAnthropicChat(apiKey, "m", "", conversation, {}, base(), collect())),
              CloudAIClientError(CloudAIClientError::requestFailed, "Streaming request failed"));
    server.setReply("POST", "/v1beta/models/m:streamGenerateContent", TestHttpReply::text(400, "bad"));
    EXPECT_EQ(failure(streamGeminiChat(apiKey, "m", "", conversation, {}, base(), collect())),
              CloudAIClientError(CloudAIClientError::requestFailed, "Streaming request failed"));

    const QUrl endpoint = CloudAIClient::chatCompletionsEndpoint(CloudAPIProvider::openAI, base());
    const QByteArray unauthorized = "{\n  \"error\": {\n    \"message\": \"Incorrect API key provided: " + apiKey.toUtf8()
        + "\",\n    \"code\": \"invalid_api_key\"\n  }\n}\n";
    server.setReply("POST", "/v1/chat/completions", TestHttpReply::text(401, unauthorized, "application/json"));
    // The line breaks of the body are dropped but its indentation stays, which explains the runs
    // of spaces in the expected text. The key that the provider quoted back is replaced before the
    // message is built into the error.
    EXPECT_EQ(failure(streamOpenAICompatibleChat(apiKey, "m", "", conversation, {}, endpoint, collect())),
              CloudAIClientError(CloudAIClientError::requestFailed,
                                 "HTTP 401: {  \"error\": {    \"message\": \"Incorrect API key provided: [API key]\","
                                 "    \"code\": \"invalid_api_key\"  }}"));

    // With no body to quote, the message falls back to the fixed text plus the status.
    server.setReply("POST", "/v1/chat/completions", TestHttpReply::text(500, ""));
    EXPECT_EQ(failure(streamOpenAICompatibleChat(apiKey, "m", "", conversation, {}, endpoint, collect())).message,
              "Streaming request failed (HTTP 500)");

    // The error body is read only until about 2000 characters are gathered.
    const QByteArray line(100, 'e');
    // Offers 30 lines of 100 characters, 3000 in all. Twenty lines make exactly 2000 and one more
    // is still taken, so 21 lines or 2100 characters are expected, without their newlines.
    TestHttpReply endless = TestHttpReply::streamed(QList<QByteArray>(30, line + "\n"));
    endless.status = 503;
    endless.stallAfterPieces = true;
    server.setReply("POST", "/v1/chat/completions", endless);
    EXPECT_EQ(failure(streamOpenAICompatibleChat(apiKey, "m", "", conversation, {}, endpoint, collect())).message,
              "HTTP 503: " + QString(line.repeated(21)));

    // A stream that succeeds and ends properly but holds no text is an error too, with a kind of
    // its own.
    server.setReply("POST", "/v1/messages",
                    TestHttpReply::streamed({"event: ping\n", event({{"type", "message_stop"}}), "data: [DONE]\n"}));
    EXPECT_EQ(failure(streamAnthropicChat(apiKey, "m", "", conversation, {}, base(), collect())).kind,
              CloudAIClientError::emptyResponse);
    // The list isn't cleared in this test, so this covers all six calls above: no error body may
    // reach the sink as if it were answer text.
    EXPECT_TRUE(fragments.isEmpty());
}

TEST_F(CloudClientsTest, KeysThatCannotBeSentAreRefused)
{
    const qsizetype before = server.requests().size();
    // A line break inside the key would end the header early and turn the rest into a header of
    // its own. The unchanged request count shows that the call fails before anything reaches the
    // server.
    EXPECT_EQ(failure(streamAnthropicChat("sk-a\r\nX-Injected: 1", "m", "", conversation, {}, base(), collect())).kind,
              CloudAIClientError::requestFailed);
    EXPECT_EQ(server.requests().size(), before);
}

TEST(CloudRequestBodies, ImagesGoIntoTheLastMessage)
{
    const QList<CloudChatMessage> two{{"user", "first"}, {"user", "second"}};
    const QList<CloudChatImage> images{{"QUJD", "image/png"}, {"REVG", "image/jpeg"}};
    // The array's name is a parameter because Gemini calls it "contents" and the others
    // "messages". A missing array comes back empty.
    const auto messagesOf = [](const QByteArray &body, const char *key) {
        return QJsonDocument::fromJson(body).object()[key].toArray();
    };

    const QJsonArray anthropic = messagesOf(CloudAIClient::anthropicRequestBody("m", "s", two, images), "messages");
    EXPECT_EQ(anthropic[0].toObject()["content"], "first");
    // With images, the last message's content changes from a plain string to an array of parts,
    // while the earlier message keeps its string. Anthropic's order is images first and text last,
    // so two images and one text give indexes 0, 1 and 2.
    const QJsonArray anthropicParts = anthropic[1].toObject()["content"].toArray();
    ASSERT_EQ(anthropicParts.size(), 3);
    EXPECT_EQ(anthropicParts[0].toObject(),
              (QJsonObject{{"type", "image"},
                           {"source", QJsonObject{{"type", "base64"}, {"media_type", "image/png"}, {"data", "QUJD"}}}}));
    EXPECT_EQ(anthropicParts[2].toObject(), (QJsonObject{{"type", "text"}, {"text", "second"}}));
    EXPECT_EQ(anthropic[1].toObject()["role"], "user");

    const QJsonArray completions
        = messagesOf(CloudAIClient::openAICompatibleRequestBody("m", "s", two, images), "messages");
    // Index 2 and not 1, because the system text takes the first place in this format. Here the
    // text comes before the images, and each image is a data URL made from its media type and its
    // base64 data.
    const QJsonArray completionParts = completions[2].toObject()["content"].toArray();
    ASSERT_EQ(completionParts.size(), 3);
    EXPECT_EQ(completionParts[0].toObject(), (QJsonObject{{"type", "text"}, {"text", "second"}}));
    EXPECT_EQ(completionParts[2].toObject(),
              (QJsonObject{{"type", "image_url"}, {"image_url", QJsonObject{{"url", "data:image/jpeg;base64,REVG"}}}}));

    // Gemini's system text stays outside the array, so the last message is at index 1 again. Its
    // parts also start with the text.
    const QJsonArray gemini = messagesOf(CloudAIClient::geminiRequestBody("s", two, images), "contents");
    const QJsonArray geminiParts = gemini[1].toObject()["parts"].toArray();
    ASSERT_EQ(geminiParts.size(), 3);
    EXPECT_EQ(geminiParts[0].toObject(), (QJsonObject{{"text", "second"}}));
    EXPECT_EQ(geminiParts[1].toObject(),
              (QJsonObject{{"inlineData", QJsonObject{{"mimeType", "image/png"}, {"data", "QUJD"}}}}));

    // No messages: the images are dropped.
    for (const QByteArray &body : {CloudAIClient::anthropicRequestBody("m", "s", {}, images),
                                   CloudAIClient::openAICompatibleRequestBody("m", "s", {}, images),
                                   CloudAIClient::geminiRequestBody("s", {}, images)})
        EXPECT_FALSE(body.contains("QUJD")) << body.toStdString();
}

// A provider's answer is bounded as a local model's: Anthropic's by the
// 8,192 tokens the request states, the others by the most any model writes.
TEST_F(CloudClientsTest, AnswersPastTheirBoundAreRefused)
{
    // True only for an HttpError that reports an oversized reply. Success and other HTTP errors
    // both count as not refused.
    const auto refused = [](QCoro::Task<StreamedReply> &&task) {
        try {
            awaitTask(std::move(task));
        } catch (const HttpError &error) {
            return error.isTooLarge();
        }
        return false;
    };
    // 100 deltas of 4000 characters make 400,000, nearly 49 for each of the 8,192 tokens, which
    // has to be well past the bound.
    const QList<QByteArray> deltas(100, event(anthropicDelta(QString(4000, u'x'))));
    server.setReply("POST", "/v1/messages", TestHttpReply::streamed(deltas, 1, "text/event-stream"));
    EXPECT_TRUE(refused(streamAnthropicChat(apiKey, "claude-x", "s", conversation, {}, base(), collect())));
    qsizetype fed = 0;
    for (const QString &fragment : std::as_const(fragments))
        fed += fragment.size();
    // Some text must have arrived first, which shows that the answer was cut off on the way and
    // not refused at the start. The next check shows that the total handed to the sink never went
    // over the bound.
    EXPECT_GT(fed, 0);
    EXPECT_LE(fed, ModelAnswerBounds::textCharacters(CloudAIClient::anthropicMaxTokens));

    // One event that alone is past the stream's bound is never held whole.
    TestHttpReply endless =
        TestHttpReply::streamed({"data: {\"choices\":[{\"delta\":{\"content\":\""}, 0, "text/event-stream");
    // These bytes contain no newline, so the data line is never completed and no event can be
    // parsed from it. The limit therefore has to count bytes that are still being gathered, not
    // just finished lines.
    endless.endlessPiece = QByteArray(16 * 1024, 'y');
    server.setReply("POST", "/v1/chat/completions", endless);
    EXPECT_TRUE(refused(streamOpenAICompatibleChat(apiKey, "gpt-x", "s", conversation, {},
                                                   server.url("/v1/chat/completions"), collect())));
}
