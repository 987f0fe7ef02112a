// How each provider's stream can end, served by a local server that frames
// the events as the provider documents them: CRLF or LF line ends, comments,
// pings, event lines, and the body cut into pieces inside lines and inside
// UTF-8 characters.
#include "models/CloudAIClient.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString apiKey = QStringLiteral("sk-test-0123456789abcdef");
// Two- three- and four-byte characters, so pieces cut inside them.
const QString first = QString::fromUtf8("Fresh 🍞 ");
const QString second = QString::fromUtf8("bread ✓ café");
const QString whole = first + second;

struct Case
{
    const char *name;
    QByteArray body;
    QString expected; // "<ending>: <text>" or "error <kind>: <message>"
};

struct Delivery
{
    const char *name;
    int pieceSize; // 0: the body in one piece
    int delayMs;
    TestHttpReply::Framing framing;
};

const QList<Delivery> deliveries{
    {"one piece, chunked", 0, 0, TestHttpReply::Framing::chunked},
    {"1-byte pieces, chunked", 1, 0, TestHttpReply::Framing::chunked},
    {"5-byte pieces, ended by close", 5, 1, TestHttpReply::Framing::closeDelimited},
};

TestHttpReply deliver(const QByteArray &body, const Delivery &delivery, const QByteArray &contentType)
{
    TestHttpReply reply;
    reply.headers = {{"Content-Type", contentType}};
    reply.framing = delivery.framing;
    const qsizetype size = delivery.pieceSize > 0 ? delivery.pieceSize : body.size();
    for (qsizetype at = 0; at < body.size(); at += size)
        reply.pieces.append({body.mid(at, size), delivery.delayMs});
    return reply;
}

QString endingName(ReplyEnding ending)
{
    switch (ending) {
    case ReplyEnding::complete: return QStringLiteral("complete");
    case ReplyEnding::lengthLimit: return QStringLiteral("length limit");
    case ReplyEnding::cutOff: return QStringLiteral("cut off");
    }
    return {};
}

QString kindName(int kind, bool cloud)
{
    if (cloud) {
        switch (CloudAIClientError::Kind(kind)) {
        case CloudAIClientError::requestFailed: return QStringLiteral("request failed");
        case CloudAIClientError::missingAPIKey: return QStringLiteral("missing key");
        case CloudAIClientError::emptyResponse: return QStringLiteral("empty");
        case CloudAIClientError::streamFailed: return QStringLiteral("stream error");
        }
    }
    switch (OllamaClientError::Kind(kind)) {
    case OllamaClientError::requestFailed: return QStringLiteral("request failed");
    case OllamaClientError::emptyResponse: return QStringLiteral("empty");
    case OllamaClientError::streamFailed: return QStringLiteral("stream error");
    case OllamaClientError::cutOff: return QStringLiteral("cut off");
    }
    return {};
}

// The outcome of one call in the form of Case::expected; the sink's pieces
// must add up to a returned reply.
QString outcomeOf(QCoro::Task<StreamedReply> &&task, const QStringList &fed)
{
    try {
        const StreamedReply reply = awaitTask(std::move(task));
        if (fed.join(QString()) != reply.text)
            return QStringLiteral("sink got ") + fed.join(u'|');
        return endingName(reply.ending) + QStringLiteral(": ") + reply.text;
    } catch (const CloudAIClientError &error) {
        return QStringLiteral("error ") + kindName(error.kind, true) + QStringLiteral(": ") + error.message;
    } catch (const OllamaClientError &error) {
        return QStringLiteral("error ") + kindName(error.kind, false) + QStringLiteral(": ") + error.message;
    } catch (const HttpError &error) {
        return QStringLiteral("transport error: ") + error.description();
    }
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One server-sent event: an optional event line, the data line, a blank line.
QByteArray sse(const QByteArray &eventName, const QJsonObject &data, const QByteArray &eol = "\r\n")
{
    const QByteArray eventLine = eventName.isEmpty() ? QByteArray() : "event: " + eventName + eol;
    return eventLine + "data: " + compact(data) + eol + eol;
}

class StreamEndingsTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings::setValue(OllamaClient::baseURLKey, server.url(QString()).toString()); }
    void TearDown() override
    {
        Settings::remove(OllamaClient::baseURLKey);
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(apiKey)) << line.toStdString();
    }

    // Every case through every delivery.
    void expectEndings(const QList<Case> &cases, const QByteArray &path, const QByteArray &contentType,
                       const std::function<QCoro::Task<StreamedReply>(StreamingChunkSink)> &call)
    {
        for (const Case &row : cases) {
            for (const Delivery &delivery : deliveries) {
                server.setReply("POST", path, deliver(row.body, delivery, contentType));
                QStringList fed;
                const QString outcome = outcomeOf(call([&](const QString &piece) { fed << piece; }), fed);
                EXPECT_EQ(outcome, row.expected) << row.name << ", " << delivery.name;
            }
        }
    }

    LogCapture log;
    TestHttpServer server;
    const QList<CloudChatMessage> conversation{{QStringLiteral("user"), QStringLiteral("Make a page")}};
};

QJsonObject anthropicDelta(const QString &text)
{
    return {{"type", "content_block_delta"},
            {"index", 0},
            {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}};
}

QByteArray anthropicOpening()
{
    return sse("message_start", {{"type", "message_start"},
                                 {"message", QJsonObject{{"id", "msg_1"}, {"role", "assistant"}, {"content", QJsonArray{}}}}})
        + sse("content_block_start", {{"type", "content_block_start"},
                                      {"index", 0},
                                      {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}})
        + sse("ping", {{"type", "ping"}}) + sse("content_block_delta", anthropicDelta(first)) + ": a comment\r\n"
        + sse("ping", {{"type", "ping"}}) + sse("content_block_delta", anthropicDelta(second));
}

QByteArray anthropicClosing(const QString &stopReason)
{
    return sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}})
        + sse("message_delta", {{"type", "message_delta"},
                                {"delta", QJsonObject{{"stop_reason", stopReason}, {"stop_sequence", QJsonValue()}}},
                                {"usage", QJsonObject{{"output_tokens", 12}}}})
        + sse("message_stop", {{"type", "message_stop"}});
}

QByteArray anthropicError(const QString &type, const QString &message)
{
    return sse("error", {{"type", "error"}, {"error", QJsonObject{{"type", type}, {"message", message}}}});
}

} // namespace

TEST_F(StreamEndingsTest, Anthropic)
{
    const QList<Case> cases{
        {"complete", anthropicOpening() + anthropicClosing("end_turn"), "complete: " + whole},
        {"stop sequence", anthropicOpening() + anthropicClosing("stop_sequence"), "complete: " + whole},
        {"length stop", anthropicOpening() + anthropicClosing("max_tokens"), "length limit: " + whole},
        {"no message_stop", anthropicOpening(), "cut off: " + whole},
        {"stop without message_stop", anthropicOpening() + anthropicClosing("end_turn").chopped(40),
         "cut off: " + whole},
        {"refusal", anthropicOpening() + anthropicClosing("refusal"), "cut off: " + whole},
        {"error event mid-stream",
         anthropicOpening() + anthropicError("overloaded_error", "Overloaded") + anthropicClosing("end_turn"),
         "error stream error: Overloaded"},
        {"error event that quotes the key", sse("content_block_delta", anthropicDelta(first))
                                                 + anthropicError("authentication_error", "bad key " + apiKey),
         "error stream error: bad key [API key]"},
        {"error event before any text", anthropicError("api_error", "Internal server error"),
         "error stream error: Internal server error"},
    };
    expectEndings(cases, "/v1/messages", "text/event-stream", [&](StreamingChunkSink sink) {
        return streamAnthropicChat(apiKey, "claude-sonnet-4-6", "", conversation, {}, server.url(QString()), sink);
    });
}

namespace {

QByteArray completionChunk(const QJsonObject &delta, const QJsonValue &finishReason, const QByteArray &eol)
{
    const QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}};
    return sse({}, {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"choices", QJsonArray{choice}}}, eol);
}

QByteArray completionOpening(const QByteArray &eol)
{
    return completionChunk({{"role", "assistant"}, {"content", ""}}, QJsonValue(), eol) + ": keep-alive" + eol + eol
        + completionChunk({{"content", first}}, QJsonValue(), eol)
        + completionChunk({{"content", second}}, QJsonValue(), eol);
}

} // namespace

TEST_F(StreamEndingsTest, ChatCompletions)
{
    const QList<std::tuple<CloudAPIProvider, QByteArray, QByteArray>> providers{
        {CloudAPIProvider::openAI, "/v1/chat/completions", "\n"},
        {CloudAPIProvider::deepSeek, "/chat/completions", "\r\n"},
        {CloudAPIProvider::perplexity, "/chat/completions", "\n"}};
    for (const auto &[provider, path, eol] : providers) {
        SCOPED_TRACE(CloudAPIProviders::rawValue(provider).toStdString());
        const QByteArray done = "data: [DONE]" + eol + eol;
        const QList<Case> cases{
            {"complete", completionOpening(eol) + completionChunk({}, "stop", eol) + done, "complete: " + whole},
            {"stop reason without [DONE]", completionOpening(eol) + completionChunk({}, "stop", eol),
             "complete: " + whole},
            {"[DONE] without a stop reason", completionOpening(eol) + done, "complete: " + whole},
            {"length stop", completionOpening(eol) + completionChunk({}, "length", eol) + done,
             "length limit: " + whole},
            {"content filter", completionOpening(eol) + completionChunk({}, "content_filter", eol) + done,
             "cut off: " + whole},
            {"no [DONE] and no stop reason", completionOpening(eol), "cut off: " + whole},
            {"error chunk mid-stream",
             completionOpening(eol)
                 + sse({}, {{"error", QJsonObject{{"message", "The server had an error while processing your request."},
                                                  {"type", "server_error"}}}},
                       eol)
                 + done,
             "error stream error: The server had an error while processing your request."},
            {"error given as text", completionOpening(eol) + sse({}, {{"error", "upstream timeout"}}, eol),
             "error stream error: upstream timeout"},
        };
        expectEndings(cases, path, "text/event-stream", [&](StreamingChunkSink sink) {
            return streamOpenAICompatibleChat(apiKey, "model-x", "", conversation, {},
                                              CloudAIClient::chatCompletionsEndpoint(provider, server.url(QString())),
                                              sink);
        });
    }
}

namespace {

QByteArray geminiChunk(const QString &text, const QString &finishReason = {})
{
    QJsonObject candidate{{"content", QJsonObject{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}}},
                          {"index", 0}};
    if (!finishReason.isEmpty())
        candidate.insert("finishReason", finishReason);
    return sse({}, {{"candidates", QJsonArray{candidate}},
                    {"usageMetadata", QJsonObject{{"promptTokenCount", 4}}},
                    {"modelVersion", "gemini-3.1-pro-preview"}});
}

} // namespace

TEST_F(StreamEndingsTest, Gemini)
{
    const QByteArray opening = geminiChunk(first);
    const QList<Case> cases{
        {"complete", opening + geminiChunk(second, "STOP"), "complete: " + whole},
        {"finish reason in a last chunk without text",
         opening + geminiChunk(second) + sse({}, {{"candidates", QJsonArray{QJsonObject{{"finishReason", "STOP"}}}}}),
         "complete: " + whole},
        {"length stop", opening + geminiChunk(second, "MAX_TOKENS"), "length limit: " + whole},
        {"safety stop", opening + geminiChunk(second, "SAFETY"), "cut off: " + whole},
        {"early end", opening + geminiChunk(second), "cut off: " + whole},
        {"error mid-stream",
         opening + sse({}, {{"error", QJsonObject{{"code", 503},
                                                  {"message", "The model is overloaded. Please try again later."},
                                                  {"status", "UNAVAILABLE"}}}}),
         "error stream error: The model is overloaded. Please try again later."},
    };
    expectEndings(cases, "/v1beta/models/gemini-3.1-pro-preview:streamGenerateContent", "text/event-stream",
                  [&](StreamingChunkSink sink) {
                      return streamGeminiChat(apiKey, "gemini-3.1-pro-preview", "", conversation, {},
                                              server.url(QString()), sink);
                  });
}

namespace {

QByteArray ollamaLine(const QJsonObject &object)
{
    return compact(object) + '\n';
}

QByteArray ollamaPiece(const QString &content)
{
    return ollamaLine({{"model", "m"},
                       {"created_at", "2026-01-01T00:00:00Z"},
                       {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                       {"done", false}});
}

QJsonObject ollamaDone(const QString &reason)
{
    QJsonObject done{{"model", "m"},
                     {"message", QJsonObject{{"role", "assistant"}, {"content", ""}}},
                     {"done", true},
                     {"total_duration", 1200}};
    if (!reason.isEmpty())
        done.insert("done_reason", reason);
    return done;
}

} // namespace

TEST_F(StreamEndingsTest, OllamaChat)
{
    const QByteArray opening = ollamaPiece(first) + ollamaPiece(second);
    const QList<Case> cases{
        {"complete", opening + ollamaLine(ollamaDone("stop")), "complete: " + whole},
        {"done without a reason", opening + ollamaLine(ollamaDone({})), "complete: " + whole},
        {"length stop", opening + ollamaLine(ollamaDone("length")), "length limit: " + whole},
        {"no done line", opening, "cut off: " + whole},
        {"error line after some content",
         opening + ollamaLine({{"error", "an error was encountered while running the model: unexpected EOF"}}),
         "error stream error: an error was encountered while running the model: unexpected EOF"},
    };
    expectEndings(cases, "/api/chat", "application/x-ndjson", [&](StreamingChunkSink sink) {
        return OllamaClient::streamOllamaChat("m", {{"user", "hi", std::nullopt}}, 32768, sink);
    });
}

TEST_F(StreamEndingsTest, OllamaWholeReplies)
{
    struct Row
    {
        const char *name;
        QJsonObject body;
        QString expected;
    };
    QJsonObject lengthStop = ollamaDone("length");
    lengthStop.insert("message", QJsonObject{{"role", "assistant"}, {"content", "{\"answer\":"}});
    QJsonObject complete = ollamaDone("stop");
    complete.insert("message", QJsonObject{{"role", "assistant"}, {"content", "{\"answer\":42}"}});
    const QList<Row> rows{
        {"complete", complete, "{\"answer\":42}"},
        {"length stop", lengthStop, "error cut off: "},
        {"error", {{"error", "model runner has unexpectedly stopped"}},
         "error stream error: model runner has unexpectedly stopped"},
    };
    const auto outcome = [](QCoro::Task<QString> &&task) {
        try {
            return awaitTask(std::move(task));
        } catch (const OllamaClientError &error) {
            return QStringLiteral("error ") + kindName(error.kind, false) + QStringLiteral(": ") + error.message;
        }
    };
    for (const Row &row : rows) {
        server.setReply("POST", "/api/chat", TestHttpReply::json(200, row.body));
        EXPECT_EQ(outcome(OllamaClient::sendOllamaStructuredChat("m", {}, QJsonObject{{"type", "object"}}, 1024)),
                  row.expected)
            << row.name;
        EXPECT_EQ(outcome(OllamaClient::sendOllamaChat("m", {})), row.expected) << row.name;
    }
}
