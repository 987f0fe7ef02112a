#include "models/ModelAnswerBounds.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/LastResort.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class OllamaClientTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings::setValue(OllamaClient::baseURLKey, server.url(QString()).toString()); }
    void TearDown() override { Settings::remove(OllamaClient::baseURLKey); }

    template<typename T>
    std::optional<OllamaClientError::Kind> clientFailure(QCoro::Task<T> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const OllamaClientError &error) {
            return error.kind;
        }
        return std::nullopt;
    }

    TestHttpServer server;
};

QUrl closedPortURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

QByteArray ndjson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject chatLine(const QString &content, bool done = false)
{
    return {{"model", "m"},
            {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
            {"done", done}};
}

// Cuts the bytes into pieces of the given sizes, cycling through them.
QList<QByteArray> cutInto(const QByteArray &bytes, const QList<int> &sizes)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0, i = 0; at < bytes.size(); at += sizes[i++ % sizes.size()])
        pieces.append(bytes.mid(at, sizes[i % sizes.size()]));
    return pieces;
}

} // namespace

TEST_F(OllamaClientTest, EndpointsAppendOnePathComponentToTheSetAddress)
{
    Settings::remove(OllamaClient::baseURLKey);
    EXPECT_EQ(OllamaClient::ollamaEndpoint("api/tags"), QUrl("http://127.0.0.1:11434/api/tags"));

    const struct
    {
        const char *set;
        const char *endpoint;
    } cases[] = {
        {"http://192.168.1.20:11434", "http://192.168.1.20:11434/api/tags"},
        {" https://models.example.test/ollama/ ", "https://models.example.test/ollama/api/tags"},
        {"", "http://127.0.0.1:11434/api/tags"},
        {"ftp://192.168.1.20:11434", "http://127.0.0.1:11434/api/tags"},
        {"192.168.1.20:11434", "http://127.0.0.1:11434/api/tags"},
        {"http://:11434", "http://127.0.0.1:11434/api/tags"},
        {"http://me:secret@192.168.1.20:11434", "http://127.0.0.1:11434/api/tags"},
    };
    for (const auto &c : cases) {
        Settings::setValue(OllamaClient::baseURLKey, QString::fromUtf8(c.set));
        EXPECT_EQ(OllamaClient::ollamaEndpoint("api/tags"), QUrl(c.endpoint)) << c.set;
    }
}

TEST_F(OllamaClientTest, TagsBecomeModelsInServerOrder)
{
    const auto entry = [](const QString &name, const QJsonValue &parameterSize) {
        QJsonObject object{{"name", name}, {"size", 4200000000LL}, {"digest", "sha256:x"}};
        if (!parameterSize.isUndefined())
            object.insert("details", QJsonObject{{"parameter_size", parameterSize}, {"family", "fam"}});
        return object;
    };
    const QJsonArray entries{entry("sample-coder:14b", "14.8B"), entry("samplecode:7b", "7B"),
                             entry("sample-coder:latest", QJsonValue::Undefined),
                             entry("sample:7b-instruct", QJsonValue::Undefined), entry("tiny3:3.8b", QJsonValue::Undefined),
                             entry("embed-text:latest", "137M"), entry("nine:latest", "9B"), entry("almost:latest", "8.9B"),
                             entry("almost:latest", "8.9B")};
    // The status is not looked at.
    server.setReply("GET", "/api/tags", TestHttpReply::json(500, QJsonObject{{"models", entries}}));
    const QList<LocalAIModel> models = awaitTask(OllamaClient::fetchOllamaTags(3));

    using Tier = LocalAIModelTier;
    const QList<std::tuple<QString, std::optional<QString>, Tier>> expected{
        {"sample-coder:14b", "14.8B", Tier::capable}, {"samplecode:7b", "7B", Tier::compact},
        {"sample-coder:latest", std::nullopt, Tier::capable}, {"sample:7b-instruct", std::nullopt, Tier::compact},
        {"tiny3:3.8b", std::nullopt, Tier::compact}, {"embed-text:latest", "137M", Tier::compact},
        {"nine:latest", "9B", Tier::capable}, {"almost:latest", "8.9B", Tier::compact},
        {"almost:latest", "8.9B", Tier::compact}};
    ASSERT_EQ(models.size(), expected.size());
    for (qsizetype i = 0; i < models.size(); ++i) {
        const auto &[name, label, tier] = expected[i];
        EXPECT_EQ(models[i], (LocalAIModel{"ollama:" + name, name, LocalAIModelSource::ollama, label, tier})) << i;
    }
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
}

TEST_F(OllamaClientTest, UndecodableListsAndDeadServersGiveEmptyLists)
{
    for (const QByteArray &body :
         {QByteArray(R"({"models":[{"name":"a"},{"size":1}]})"), QByteArray(R"({"models":[{"name":"a","size":"big"}]})"),
          QByteArray(R"({"models":[{"name":"a","details":{"parameter_size":7}}]})"), QByteArray(R"({"other":[]})"),
          QByteArray("not json")}) {
        server.setReply("GET", "/api/tags", TestHttpReply::text(200, body, "application/json"));
        EXPECT_TRUE(awaitTask(OllamaClient::fetchOllamaTags(3)).isEmpty()) << body.toStdString();
    }
    for (const QByteArray &body : {QByteArray(R"({"models":[{"name":"a"},{"size":1}]})"),
                                   QByteArray(R"({"models":[{"name":7}]})"), QByteArray("[]")}) {
        server.setReply("GET", "/api/ps", TestHttpReply::text(200, body, "application/json"));
        EXPECT_TRUE(awaitTask(OllamaClient::fetchOllamaRunningModels(3)).isEmpty()) << body.toStdString();
    }
    server.setReply("GET", "/api/ps",
                    TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{QJsonObject{{"name", "b:1"}, {"size", 5}},
                                                                               QJsonObject{{"name", "a:2"}}}}}));
    EXPECT_EQ(awaitTask(OllamaClient::fetchOllamaRunningModels(3)), (QStringList{"b:1", "a:2"}));

    server.setReply("GET", "/api/tags", TestHttpReply::stalled());
    EXPECT_TRUE(awaitTask(OllamaClient::fetchOllamaTags(0.2)).isEmpty());
    Settings::setValue(OllamaClient::baseURLKey, closedPortURL().toString());
    EXPECT_TRUE(awaitTask(OllamaClient::fetchOllamaRunningModels(3)).isEmpty());
}

TEST_F(OllamaClientTest, VersionProbeIsTrueOnlyFor200)
{
    server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.9.0"}}));
    EXPECT_TRUE(awaitTask(OllamaClient::fetchOllamaVersion(1.5)));
    server.setReply("GET", "/api/version", TestHttpReply::text(404, "404 page not found"));
    EXPECT_FALSE(awaitTask(OllamaClient::fetchOllamaVersion(1.5)));
    server.setReply("GET", "/api/version", TestHttpReply::stalled());
    EXPECT_FALSE(awaitTask(OllamaClient::fetchOllamaVersion(0.2)));
    Settings::setValue(OllamaClient::baseURLKey, closedPortURL().toString());
    EXPECT_FALSE(awaitTask(OllamaClient::fetchOllamaVersion(1.5)));
}

TEST_F(OllamaClientTest, WarmUpPostsAndMonitorsUntilTheAnswer)
{
    server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "1"}}));
    LogCapture log;
    // The answer waits for two of the monitor's probes, however slow the computer.
    TestHttpReply slow = TestHttpReply::json(200, QJsonObject{{"done", true}});
    slow.sendWhen = [&log, deadline = QDeadlineTimer(kLastResortWaitMs)] {
        return log.linesContaining("Still waiting on warm-up").size() >= 2 || deadline.hasExpired();
    };
    server.setReply("POST", "/api/generate", slow);

    awaitTask(OllamaClient::warmUpOllamaModel("sample:7b", 65536, 900, {}, 60ms));
    const TestHttpRequest request = server.requests().first();
    EXPECT_EQ(request.path, "/api/generate");
    EXPECT_EQ(request.body, R"({"model":"sample:7b","stream":false,"options":{"num_ctx":65536}})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const qsizetype lines = log.linesContaining("Still waiting on warm-up for sample:7b at ").size();
    EXPECT_GE(lines, 2);
    EXPECT_EQ(log.linesContaining("Ollama API reachable: true").size(), lines);

    // The monitor ended with the exchange.
    const qsizetype probes = server.requests().size();
    QTimer::singleShot(300ms, [] {});
    server.waitForRequests(int(probes) + 1, 300);
    EXPECT_EQ(server.requests().size(), probes);
    EXPECT_EQ(log.linesContaining("Still waiting").size(), lines);
}

TEST_F(OllamaClientTest, WarmUpFailures)
{
    server.setReply("POST", "/api/generate", TestHttpReply::text(404, R"({"error":"model not found"})"));
    EXPECT_EQ(clientFailure(OllamaClient::warmUpOllamaModel("missing", 16384, 900)), OllamaClientError::requestFailed);

    server.setReply("POST", "/api/generate", TestHttpReply::stalled());
    CancelToken cancel;
    QTimer::singleShot(50ms, [cancel] { cancel.cancel(); });
    try {
        awaitTask(OllamaClient::warmUpOllamaModel("slow", 16384, 900, cancel));
        ADD_FAILURE() << "warm-up did not fail";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isCancelled());
    }
    try {
        awaitTask(OllamaClient::warmUpOllamaModel("slow", 16384, 0.2));
        ADD_FAILURE() << "warm-up did not fail";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isTimedOut());
    }
}

TEST_F(OllamaClientTest, EachModelKeepsOneContextWindowUntilUnloaded)
{
    server.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    server.setReply("POST", "/api/chat", TestHttpReply::json(200, chatLine("{}", true)));
    const QList<OllamaClient::ChatMessagePayload> small{{"user", "hi", std::nullopt}};
    const QList<OllamaClient::ChatMessagePayload> large{{"user", QString(300000, u'x'), std::nullopt}};
    const auto windows = [&] {
        QList<int> seen;
        for (const TestHttpRequest &request : server.requests())
            if (request.json().toObject()["model"] == "session:7b")
                seen << request.json().toObject()["options"].toObject()["num_ctx"].toInt();
        return seen;
    };

    awaitTask(OllamaClient::warmUpOllamaModel("session:7b", 65536, 900));
    awaitTask(OllamaClient::sendOllamaStructuredChat("session:7b", small, QJsonObject{{"type", "object"}}, 2048));
    awaitTask(OllamaClient::sendOllamaChat("session:7b", small));
    awaitTask(OllamaClient::streamOllamaChat("session:7b", small, 1024, {}));
    EXPECT_EQ(windows(), (QList<int>{65536, 65536, 65536, 65536})) << "one window, the warm-up's, for every request";

    // A request that needs more widens the window for all that follow.
    awaitTask(OllamaClient::sendOllamaStructuredChat("session:7b", large, QJsonObject{{"type", "object"}}, 2048));
    awaitTask(OllamaClient::sendOllamaStructuredChat("session:7b", small, QJsonObject{{"type", "object"}}, 2048));
    EXPECT_EQ(windows().mid(4), (QList<int>{131072, 131072}));

    // Another model has its own; an unloaded model starts again from what it needs.
    awaitTask(OllamaClient::sendOllamaStructuredChat("other:7b", small, QJsonObject{{"type", "object"}}, 2048));
    EXPECT_EQ(server.lastRequest().json().toObject()["options"].toObject()["num_ctx"].toInt(), 16384);
    awaitTask(OllamaClient::unloadOllamaModel("session:7b"));
    awaitTask(OllamaClient::warmUpOllamaModel("session:7b", 16384, 900));
    EXPECT_EQ(windows().last(), 16384);
}

TEST_F(OllamaClientTest, UnloadNeverFailsAndLogs)
{
    LogCapture log;
    server.setReply("POST", "/api/generate", TestHttpReply::text(404, "not loaded"));
    awaitTask(OllamaClient::unloadOllamaModel("sample:7b"));
    EXPECT_EQ(server.lastRequest().body, R"({"model":"sample:7b","keep_alive":0,"stream":false})");
    EXPECT_EQ(log.linesContaining("Requested Ollama unload sample:7b").size(), 1);

    Settings::setValue(OllamaClient::baseURLKey, closedPortURL().toString());
    awaitTask(OllamaClient::unloadOllamaModel("sample:7b"));
    const QStringList failures = log.linesContaining("Couldn't request Ollama unload sample:7b: ");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith("[error]")) << failures.first().toStdString();
}

TEST(OllamaChatOptions, WindowFollowsTheEstimate)
{
    const auto options = [](qsizetype characters, qint64 numPredict) {
        return OllamaClient::makeOllamaChatOptions({{"user", QString(characters, 'x'), std::nullopt}}, numPredict);
    };
    const QList<std::tuple<qsizetype, qint64, qint64>> cases{
        {0, 512, 16384},         {2, 512, 16384},           {36864, 4096, 16384}, {36867, 4096, 32768},
        {98306, 32768, 65536},   {98307, 32768, 131072},    {10'000'000, 32768, 131072},
    };
    for (const auto &[characters, numPredict, window] : cases) {
        EXPECT_EQ(options(characters, numPredict), (OllamaClient::ChatOptions{window, numPredict})) << characters;
    }
    EXPECT_EQ(OllamaClient::makeOllamaChatOptions({}, 32768).numCtx, 65536);
    // User-perceived characters: a flag of two code points counts once.
    const QString flags = QString::fromUtf8("🇩🇪").repeated(36867);
    EXPECT_EQ(OllamaClient::makeOllamaChatOptions({{"user", flags, std::nullopt}}, 4096).numCtx, 32768);
}

TEST(OllamaChatBodies, ImagesListsAndKeyOrder)
{
    const QList<OllamaClient::ChatMessagePayload> messages{
        {"system", "be brief", std::nullopt}, {"user", "look", QStringList{}}, {"user", "this", QStringList{"QUJD"}}};
    EXPECT_EQ(OllamaClient::chatRequestBody("m", messages, true, OllamaClient::makeOllamaChatOptions(messages, 512)),
              R"({"model":"m","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"look","images":[]},)"
              R"({"role":"user","content":"this","images":["QUJD"]}],"stream":true,"think":false,)"
              R"("options":{"num_ctx":16384,"num_predict":512}})");
    const QJsonObject format{{"type", "object"}};
    const QJsonObject structured
        = QJsonDocument::fromJson(OllamaClient::structuredChatRequestBody("m", messages, format,
                                                                     OllamaClient::makeOllamaChatOptions(messages, 2048))).object();
    const QJsonArray sent = structured["messages"].toArray();
    EXPECT_FALSE(sent[0].toObject().contains("images"));
    EXPECT_FALSE(sent[1].toObject().contains("images"));
    EXPECT_EQ(sent[2].toObject()["images"].toArray(), QJsonArray{"QUJD"});
    EXPECT_EQ(structured["format"].toObject(), format);
    EXPECT_EQ(structured["stream"], false);
    EXPECT_EQ(structured["think"], false);
    EXPECT_EQ(structured["options"].toObject(),
              (QJsonObject{{"num_ctx", 16384}, {"num_predict", 2048}, {"temperature", 0}}));
}

TEST_F(OllamaClientTest, StreamedChatFeedsPiecesAndStopsAtDone)
{
    const QByteArray body = ndjson(chatLine("Hé")) + "not json\n\n" + ndjson(chatLine(""))
        + ndjson(chatLine("llo ✓\nwor")) + ndjson(chatLine("ld", true))
        + ndjson(chatLine("after done"));
    for (const QList<int> &sizes : {QList<int>{1}, QList<int>{3, 7}, QList<int>{int(body.size())}}) {
        server.setReply("POST", "/api/chat", TestHttpReply::streamed(cutInto(body, sizes)));
        QStringList pieces;
        const QString reply = awaitTask(OllamaClient::streamOllamaChat(
                                            "m", {{"user", "hi", std::nullopt}}, 32768,
                                            [&](const QString &piece) { pieces << piece; }))
                                  .text;
        EXPECT_EQ(reply, QString::fromUtf8("Héllo ✓\nworld"));
        EXPECT_EQ(pieces, (QStringList{QString::fromUtf8("Hé"), QString::fromUtf8("llo ✓\nwor"), "ld"}));
    }
    const QJsonObject sent = server.lastRequest().json().toObject();
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["options"].toObject()["num_ctx"], 65536);
    EXPECT_FALSE(sent["messages"].toArray()[0].toObject().contains("images"));
}

TEST_F(OllamaClientTest, StreamedChatFailures)
{
    int fed = 0;
    const auto sink = [&](const QString &) { ++fed; };
    server.setReply("POST", "/api/chat", TestHttpReply::text(404, R"({"error":"model 'x' not found"})"));
    EXPECT_EQ(clientFailure(OllamaClient::streamOllamaChat("x", {}, 32768, sink)), OllamaClientError::requestFailed);

    server.setReply("POST", "/api/chat",
                    TestHttpReply::streamed({ndjson(chatLine("")), ndjson(chatLine("", true))}));
    EXPECT_EQ(clientFailure(OllamaClient::streamOllamaChatForRepair("m", {}, 32768, sink)),
              OllamaClientError::emptyResponse);
    EXPECT_EQ(fed, 0);

    // A cancel mid-stream ends the call; what was fed stays fed.
    TestHttpReply endless = TestHttpReply::streamed({ndjson(chatLine("first"))});
    endless.stallAfterPieces = true;
    server.setReply("POST", "/api/chat", endless);
    CancelToken cancel;
    try {
        awaitTask(OllamaClient::streamOllamaChat(
            "m", {}, 32768, [&](const QString &) { ++fed, cancel.cancel(); }, cancel));
        ADD_FAILURE() << "no failure";
    } catch (const HttpError &error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_EQ(fed, 1);
}

TEST_F(OllamaClientTest, PlainAndStructuredChats)
{
    server.setReply("POST", "/api/chat", TestHttpReply::json(200, chatLine("{\"answer\":42}", true)));
    EXPECT_EQ(awaitTask(OllamaClient::sendOllamaChat("m", {{"user", "q", std::nullopt}})), "{\"answer\":42}");
    EXPECT_EQ(server.lastRequest().json().toObject()["stream"], false);
    EXPECT_EQ(awaitTask(OllamaClient::sendOllamaStructuredChat("m", {}, QJsonObject{{"type", "object"}}, 1024)),
              "{\"answer\":42}");

    server.setReply("POST", "/api/chat", TestHttpReply::json(200, chatLine("")));
    EXPECT_EQ(clientFailure(OllamaClient::sendOllamaChat("m", {})), OllamaClientError::emptyResponse);
    EXPECT_EQ(clientFailure(OllamaClient::sendOllamaStructuredChat("m", {}, {}, 1024)),
              OllamaClientError::emptyResponse);

    server.setReply("POST", "/api/chat", TestHttpReply::text(200, "{\"message\":{\"content\":\"no role\"}}"));
    EXPECT_THROW(awaitTask(OllamaClient::sendOllamaChat("m", {})), std::runtime_error);

    LogCapture log;
    server.setReply("POST", "/api/chat", TestHttpReply::text(500, "{\"error\":\"bad schema\"}"));
    EXPECT_EQ(clientFailure(OllamaClient::sendOllamaChat("m", {})), OllamaClientError::requestFailed);
    EXPECT_TRUE(log.linesContaining("structured").isEmpty());
    EXPECT_EQ(clientFailure(OllamaClient::sendOllamaStructuredChat("m", {}, {}, 1024)),
              OllamaClientError::requestFailed);
    EXPECT_EQ(log.linesContaining("[error] com.kelvoran.Tamvel.Network: Ollama structured request failed: {\"error\":\"bad schema\"}")
                  .size(),
              1);
    server.setReply("POST", "/api/chat", TestHttpReply::text(500, "\xff\xfe"));
    awaitTask([&]() -> QCoro::Task<void> {
        try {
            co_await OllamaClient::sendOllamaStructuredChat("m", {}, {}, 1024);
        } catch (const OllamaClientError &) {
        }
    }());
    EXPECT_EQ(log.linesContaining("[error] com.kelvoran.Tamvel.Network: Ollama structured request failed: Structured request failed")
                  .size(),
              1);
}

// An answer is bounded by the tokens its request asks for: a gigantic one is
// refused while little of it has been read, whole or streamed, and a long
// text inside a small body is refused too.
TEST_F(OllamaClientTest, AnswersPastTheirTokensAreRefused)
{
    const auto tooLarge = [](auto &&task) {
        try {
            awaitTask(std::move(task));
        } catch (const HttpError &error) {
            return error.isTooLarge();
        }
        return false;
    };
    constexpr qint64 budget = 2048;
    // 20 MB of a rule for #hero, as one JSON reply that never ends.
    TestHttpReply whole;
    whole.framing = TestHttpReply::Framing::closeDelimited;
    whole.headers = {{"Content-Type", "application/json"}};
    whole.pieces = {{R"({"model":"m","message":{"role":"assistant","content":"#hero { color: red; )", 0}};
    whole.endlessPiece = QByteArray("margin: 0; ").repeated(1000);
    server.setReply("POST", "/api/chat", whole);
    qint64 sent = server.bodyBytesSent();
    EXPECT_TRUE(tooLarge(OllamaClient::sendOllamaStructuredChat("m", {}, QJsonObject{{"type", "object"}}, budget)));
    EXPECT_LT(server.bodyBytesSent() - sent, 20LL << 20) << "read past its bound";

    // Streamed: line after line of content, far past what 2,048 tokens write.
    const QList<QByteArray> lines(200, ndjson(chatLine(QString(4000, u'x'))));
    server.setReply("POST", "/api/chat", TestHttpReply::streamed(lines, 1));
    qsizetype fed = 0;
    EXPECT_TRUE(
        tooLarge(OllamaClient::streamOllamaChat("m", {}, budget, [&](const QString &piece) { fed += piece.size(); })));
    EXPECT_GT(fed, 0);
    EXPECT_LE(fed, ModelAnswerBounds::textCharacters(budget)) << "fed past its bound";
    EXPECT_TRUE(server.waitForAbandonedReplies(2));

    // A complete small body whose text alone is past what 100 tokens write.
    server.setReply("POST", "/api/chat", TestHttpReply::json(200, chatLine(QString(40'000, u'y'), true)));
    EXPECT_TRUE(tooLarge(OllamaClient::sendOllamaStructuredChat("m", {}, {}, 100)));
    EXPECT_EQ(awaitTask(OllamaClient::sendOllamaStructuredChat("m", {}, {}, 8192)).size(), 40'000);
}
