// The guide's answer engines against an Ollama server and the product
// backend, both on loopback, and an on-device model the test installs.
#include "support/AwaitTask.h"
#include "support/FakeOnDeviceModel.h"
#include "support/LogCapture.h"
#include "support/QStringPrinting.h"
#include "support/TestHttpServer.h"

#include "account/ProductChatClient.h"
#include "extras/GuideAnswerEngines.h"
#include "extras/GuideCatalog.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace GuideAnswerEngines;

namespace {

// Prints an answer as its label in square brackets followed by its text, for example "[On-device]
// Press Ctrl+Z."
inline void PrintTo(const GuideAnswer &answer, std::ostream *out)
{
    *out << "[" << answer.engineLabel.toStdString() << "] " << answer.text.toStdString();
}

const QString kQuestion = QStringLiteral("How do I undo an AI edit?");
// The text has Markdown, an empty line and a list inside but no blanks at either end. Comparing an
// answer with it therefore shows that only the ends were trimmed and the inside came through
// unchanged.
const QString kAnswer = QStringLiteral("Open the Edit menu and choose **Undo** (Ctrl+Z).\n\n1. Edit > Undo");

// The product account as the guide sees it.
class AccountStandIn : public GuideAccountAccess
{
public:
    // An empty optional stands for a signed-out account; a value is the session token that the
    // cloud request carries as its bearer token.
    std::optional<QString> token;
    // Counts the calls to sessionToken(), so a test can tell an account that was never consulted
    // (0) from one that was consulted and had no token (1).
    int asked = 0;
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        ++asked;
        co_return token;
    }
};

// Builds the body of Ollama's model list from pairs of name and parameter size. With an empty list
// it still returns a "models" key holding an empty array, which means a reachable server with
// nothing installed rather than a malformed reply.
QJsonObject tagsWith(const QList<std::pair<QString, QString>> &models)
{
    QJsonArray list;
    for (const auto &[name, size] : models)
        list.append(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("details"), QJsonObject{{QStringLiteral("parameter_size"), size}}}});
    return QJsonObject{{QStringLiteral("models"), list}};
}

// The reply of a chat that is not streamed: the whole text arrives in one object that is already
// marked as done. This fits the request, which turns streaming off.
TestHttpReply wholeOllamaReply(const QString &content)
{
    return TestHttpReply::json(200, QJsonObject{{QStringLiteral("model"), QStringLiteral("m")},
                                                {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                                        {QStringLiteral("content"), content}}},
                                                {QStringLiteral("done"), true},
                                                {QStringLiteral("done_reason"), QStringLiteral("stop")}});
}

// A successful reply of the product backend. The text goes in as given, so a caller can pass
// blanks to see how an answer without content is treated.
TestHttpReply productReply(const QString &text)
{
    return TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), text},
                                                {QStringLiteral("model_deployed"), QStringLiteral("tamvel-small-1")},
                                                {QStringLiteral("credits_used"), 1},
                                                {QStringLiteral("credits_remaining"), 99}});
}

// Each test starts from a state in which both the local server and the cloud could answer, then
// takes away or breaks what it needs. The engines are tried in the order on-device, local, cloud,
// and the fixed fallback text comes last. No on-device model is set here, so by default the local
// model answers.
class GuideAnswersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both clients find their servers through these settings, so the loopback addresses must
        // be stored before a question is asked.
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString());
        account->token = QStringLiteral("sess_guide_41c");
        // The fixture keeps its own pointer to the same account, so a test can clear the token or
        // read the count after the engines were set up.
        engines.account = account;
        // A fixed amount of memory keeps the choice of the local model independent of the machine
        // that runs the tests.
        engines.physicalMemoryGiB = 16;
        // Short limits so that a silent peer ends the exchange at once.
        engines.limits = {0.3, 0.3, 0.5, 0.5};
        // The local engine makes three exchanges in turn: the version check, the model list and
        // the chat. A test that breaks one of them replaces just that reply, and the others stay
        // as set here.
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")}}));
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, tagsWith({{QStringLiteral("llama3.2:3b"), QStringLiteral("3.2B")}})));
        // The blanks around the answer are deliberate. Tests expect exactly kAnswer back, so they
        // fail if the engine stops trimming the model's text.
        ollama.setReply("POST", "/api/chat", wholeOllamaReply(QStringLiteral("  ") + kAnswer + QStringLiteral("\n ")));
        backend.setReply("POST", "/api/chat", productReply(kAnswer));
    }
    // The settings outlive the fixture, while its servers close with it. Without the removal a
    // later test could be sent to an address where nothing listens any more.
    void TearDown() override
    {
        Settings::remove(OllamaClient::baseURLKey);
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
    }

    // Runs the whole chain of engines and waits for the answer, so the servers' request lists are
    // complete when it returns.
    GuideAnswer ask(const QString &question = kQuestion) { return awaitTask(answerGuideQuestion(question, engines)); }

    // Counts by path alone, whatever the method. Ollama and the product backend both use
    // /api/chat, so the server has to be named to tell a local chat from a cloud chat.
    int requestsTo(const TestHttpServer &server, const QByteArray &path) const
    {
        const QList<TestHttpRequest> requests = server.requests();
        return int(std::count_if(requests.begin(), requests.end(), [&](const auto &r) { return r.path == path; }));
    }

    TestHttpServer ollama;
    TestHttpServer backend;
    std::shared_ptr<AccountStandIn> account = std::make_shared<AccountStandIn>();
    Engines engines;
};

} // namespace

TEST_F(GuideAnswersTest, LocalModelAnswersWithTheGuidePromptAndItsLabel)
{
    // The label names the engine and, for a local model, the model too, because the user sees from
    // it where the answer came from.
    EXPECT_EQ(ask(), (GuideAnswer{kAnswer, QStringLiteral("Local \u00B7 llama3.2:3b")}));

    const QJsonObject body = ollama.lastRequest().json().toObject();
    EXPECT_EQ(ollama.lastRequest().path, "/api/chat");
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"llama3.2:3b");
    // The default of true makes a missing field fail here. Ollama streams unless told otherwise,
    // so the request has to carry an explicit false.
    EXPECT_FALSE(body.value(QStringLiteral("stream")).toBool(true));
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    // An assertion rather than an expectation, since the lines below index both messages.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("role")).toString(), u"system");
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(), guideSystemPrompt(kQuestion));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("role")).toString(), u"user");
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(), kQuestion);
    EXPECT_FALSE(messages[1].toObject().contains(QStringLiteral("images")));
    EXPECT_TRUE(backend.requests().isEmpty()) << "the cloud is not asked once a local model answered";
    EXPECT_EQ(account->asked, 0);
}

TEST_F(GuideAnswersTest, SystemPromptIsTheInstructionsThenTheReferenceOfTheTrimmedQuestion)
{
    const QString prompt = guideSystemPrompt(kQuestion);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are the built-in help guide inside Tamvel, a Linux desktop app")));
    // The prompt must end with exactly the text the catalogue gives for the question with a limit
    // of 7 entries, so nothing may follow the reference.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Reference, the only source of truth for Tamvel's features:\n")
                                + GuideCatalog::guideContextText(kQuestion, 7)));
    // The reference puts single line feeds between its entries, so the pairs counted here are only
    // those between paragraphs: three gaps for four paragraphs.
    EXPECT_EQ(prompt.count(QStringLiteral("\n\n")), 3) << "four paragraphs, one empty line apart";
    EXPECT_FALSE(prompt.contains(QStringLiteral("macOS")));
    EXPECT_FALSE(prompt.contains(u'⌘'));
    // The question is sent trimmed.
    ask(QStringLiteral("  \n") + kQuestion + QStringLiteral("\t\n"));
    // Index 1 is the user's message; index 0 is the system prompt.
    EXPECT_EQ(ollama.lastRequest().json()[QStringLiteral("messages")][1][QStringLiteral("content")].toString(), kQuestion);
}

TEST_F(GuideAnswersTest, ProductEngineAnswersWhenNoLocalModelIsInstalled)
{
    // The server is up but lists no model, so the local engine gives up after the model list and
    // sends no chat.
    ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, tagsWith({})));
    EXPECT_EQ(ask(), (GuideAnswer{kAnswer, QStringLiteral("Tamvel AI")}));

    EXPECT_EQ(requestsTo(ollama, "/api/chat"), 0);
    ASSERT_EQ(backend.requests().size(), 1);
    const TestHttpRequest request = backend.lastRequest();
    EXPECT_EQ(request.header("Authorization"), "Bearer sess_guide_41c");
    const QJsonObject body = request.json().toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical order. Comparing the whole list
    // also fails when the request gains a field, which checking single values would miss.
    EXPECT_EQ(body.keys(), (QStringList{"complexity", "messages", "system"}));
    EXPECT_EQ(body.value(QStringLiteral("complexity")).toString(), u"small");
    EXPECT_EQ(body.value(QStringLiteral("system")).toString(), guideSystemPrompt(kQuestion));
    // The system prompt travels in its own field here, unlike in the Ollama request, so the list
    // holds the user's message alone.
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), kQuestion}}}));
}

TEST_F(GuideAnswersTest, FallbackTextWhenNeitherEngineAnswers)
{
    // A failing version check ends the local engine at its first exchange. With the token gone as
    // well, neither engine can answer and the fixed text is left.
    ollama.setReply("GET", "/api/version", TestHttpReply::text(500, "down"));
    account->token.reset();
    EXPECT_EQ(ask(), (GuideAnswer{fallbackText, QStringLiteral("Tamvel Guide")}));
    EXPECT_EQ(requestsTo(ollama, "/api/tags"), 0) << "an unreachable server is not asked for its models";
    EXPECT_TRUE(backend.requests().isEmpty()) << "signed out: the cloud is skipped";
    // The account is asked once and has no token, which is why the backend sees no request at all.
    EXPECT_EQ(account->asked, 1);
}

TEST_F(GuideAnswersTest, SignedOutWithoutAnAccountAtAllSkipsTheCloud)
{
    ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, tagsWith({})));
    // This differs from an account without a token: there is no account object to ask, and the
    // chain must still reach the fallback text.
    engines.account.reset();
    EXPECT_EQ(ask().text, fallbackText);
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(GuideAnswersTest, EmptyAnswersCountAsNone)
{
    // Both replies are well formed and successful but hold only white space. Trimming leaves
    // nothing, so each counts as no answer and the chain goes on.
    ollama.setReply("POST", "/api/chat", wholeOllamaReply(QStringLiteral(" \n\t ")));
    backend.setReply("POST", "/api/chat", productReply(QStringLiteral("\n  \n")));
    EXPECT_EQ(ask(), (GuideAnswer{fallbackText, QStringLiteral("Tamvel Guide")}));
    // One chat at each server shows that both engines were really asked and their blank text was
    // dropped, not that they were skipped.
    EXPECT_EQ(requestsTo(ollama, "/api/chat"), 1);
    EXPECT_EQ(requestsTo(backend, "/api/chat"), 1);
}

TEST_F(GuideAnswersTest, FailuresOfEitherPeerPassTheQuestionOn)
{
    // Each failure handed on leaves a line in the log that says why.
    LogCapture log;
    class ThrowingOnDeviceModel : public FakeOnDeviceModel
    {
        QCoro::Task<std::optional<QJsonObject>> respond(Request) override
        {
            throw std::runtime_error("model assets missing");
            // Never reached, but it makes this function a coroutine. The exception is then kept in
            // the task and rethrown where the task is awaited, as with a real model that fails
            // while it works. Without it the throw would leave the call itself.
            co_return std::nullopt;
        }
    };
    engines.onDevice = std::make_shared<ThrowingOnDeviceModel>();
    // This reply stays for all three questions below, while the cloud's reply changes: first the
    // good one from SetUp, then an error status, then a success whose body is not JSON.
    ollama.setReply("POST", "/api/chat", TestHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("model not loaded")}}));
    EXPECT_EQ(ask().engineLabel, u"Tamvel AI");
    backend.setReply("POST", "/api/chat", TestHttpReply::json(402, QJsonObject{{QStringLiteral("error"), QStringLiteral("out of credits")}}));
    EXPECT_EQ(ask().engineLabel, u"Tamvel Guide");
    backend.setReply("POST", "/api/chat", TestHttpReply::text(200, "not json", "application/json"));
    EXPECT_EQ(ask().engineLabel, u"Tamvel Guide");

    // The three questions each fail on the device and at the local server, which gives three lines
    // for either. The cloud answers the first question and fails the other two, so it has two
    // lines, and only one of them carries the text of the 402 reply.
    EXPECT_EQ(log.linesContaining(u"The guide's on-device model gave no answer"_qs).size(), 3);
    EXPECT_EQ(log.linesContaining(u"model assets missing"_qs).size(), 3);
    EXPECT_EQ(log.linesContaining(u"The guide's local model gave no answer"_qs).size(), 3);
    EXPECT_EQ(log.linesContaining(u"The guide's Tamvel cloud gave no answer"_qs).size(), 2);
    EXPECT_EQ(log.linesContaining(u"out of credits"_qs).size(), 1);
}

TEST_F(GuideAnswersTest, EmptyQuestionAsksNoEngine)
{
    auto onDevice = std::make_shared<FakeOnDeviceModel>();
    // The model has an answer ready, so a question passed on by mistake would show up both in the
    // text and in the recorded requests.
    onDevice->answer = QJsonObject{{QStringLiteral("answer"), QStringLiteral("unused")}};
    engines.onDevice = onDevice;
    // The question is blank after trimming. It gets its own fixed text, not the fallback, and the
    // check comes before any engine or the account is asked.
    EXPECT_EQ(ask(QStringLiteral(" \n\t\r\n ")), (GuideAnswer{emptyQuestionText, QStringLiteral("Tamvel Guide")}));
    EXPECT_TRUE(onDevice->requests.isEmpty());
    EXPECT_TRUE(ollama.requests().isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_EQ(account->asked, 0);
}

TEST_F(GuideAnswersTest, OnDeviceModelAnswersFirstWhenItHasText)
{
    auto onDevice = std::make_shared<FakeOnDeviceModel>();
    // The model answers with an object whose "answer" field holds the text. The blanks around it
    // must be gone from the result.
    onDevice->answer = QJsonObject{{QStringLiteral("answer"), QStringLiteral("  Press Ctrl+Z.  ")}};
    engines.onDevice = onDevice;
    EXPECT_EQ(ask(), (GuideAnswer{QStringLiteral("Press Ctrl+Z."), QStringLiteral("On-device")}));
    ASSERT_EQ(onDevice->requests.size(), 1);
    EXPECT_EQ(onDevice->requests[0].instructions, guideSystemPrompt(kQuestion));
    EXPECT_EQ(onDevice->requests[0].prompt, kQuestion);
    EXPECT_TRUE(ollama.requests().isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());

    // Blank text is no answer: the local model is asked next.
    onDevice->answer = QJsonObject{{QStringLiteral("answer"), QStringLiteral(" \n ")}};
    // The engines share this fake, so changing its answer takes effect for the next question. With
    // only blanks it falls through to the local model set up in SetUp.
    EXPECT_EQ(ask().engineLabel, QStringLiteral("Local \u00B7 llama3.2:3b"));
}

TEST_F(GuideAnswersTest, EachExchangeEndsAtItsLimitAndTheNextEngineAnswers)
{
    // The limits the guide runs with.
    const Limits standard;
    EXPECT_EQ(standard.ollamaVersion, 1.5);
    EXPECT_EQ(standard.ollamaTags, 3.0);
    EXPECT_EQ(standard.ollamaChat, 600);
    EXPECT_EQ(standard.cloudChat, 600);

    struct Case
    {
        const char *what;
        QByteArray method;
        QByteArray path;
        // Says which role is to fall silent by pointing at the fixture's server for it. That
        // server itself gets no requests in the loop, because each round runs its own pair.
        TestHttpServer *server;
        QString label;
    };
    const QList<Case> cases{
        {"version check", "GET", "/api/version", &ollama, QStringLiteral("Tamvel AI")},
        {"model list", "GET", "/api/tags", &ollama, QStringLiteral("Tamvel AI")},
        {"local chat", "POST", "/api/chat", &ollama, QStringLiteral("Tamvel AI")},
        {"cloud chat", "POST", "/api/chat", &backend, QStringLiteral("Tamvel Guide")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New servers for each case, so that a request count starts at zero and no stalled
        // exchange of an earlier case is left on them.
        TestHttpServer localPeer;
        TestHttpServer cloudPeer;
        Settings::setValue(OllamaClient::baseURLKey, localPeer.url().toString());
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, cloudPeer.url().toString());
        localPeer.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{}));
        localPeer.setReply("GET", "/api/tags", TestHttpReply::json(200, tagsWith({{QStringLiteral("qwen2.5:1.5b"), QStringLiteral("1.5B")}})));
        localPeer.setReply("POST", "/api/chat", wholeOllamaReply(kAnswer));
        cloudPeer.setReply("POST", "/api/chat", productReply(kAnswer));
        TestHttpServer *silent = c.server == &ollama ? &localPeer : &cloudPeer;
        // The cloud is reached only when the local engine has nothing to offer. Without the empty
        // model list the local model would answer and the silent cloud would go unnoticed.
        if (c.server == &backend)
            localPeer.setReply("GET", "/api/tags", TestHttpReply::json(200, tagsWith({})));
        // Comes after the good replies because it replaces one of them. In the "model list" case
        // the version check still succeeds, the list never arrives, and the cloud answers once the
        // limit has passed.
        silent->setReply(c.method, c.path, TestHttpReply::stalled());
        EXPECT_EQ(ask().engineLabel, c.label);
        if (QByteArray(c.what) == "version check") {
            EXPECT_EQ(requestsTo(localPeer, "/api/tags"), 0);
        }
    }
}

TEST(GuideLocalModelChoice, PicksTheSmallestModelThatFits)
{
    // Without a tier the model is compact. The tier matters for a name that holds no size, such as
    // "gamma:latest".
    const auto model = [](const QString &name, std::optional<QString> label,
                          LocalAIModelTier tier = LocalAIModelTier::compact) {
        return LocalAIModel{QStringLiteral("ollama:") + name, name, LocalAIModelSource::ollama, label, tier};
    };
    struct Case
    {
        const char *what;
        QList<LocalAIModel> models;
        double ram;
        std::optional<QString> chosen;
    };
    // For the order, a name without a size counts by its tier. As a capable model gamma counts as
    // 14 and loses to delta's 10; as a compact one it counts as 3 and wins. When nothing fits in
    // memory a model is still chosen: with 4 GiB, 32 is the smaller of 70 and 32.
    const QList<Case> cases{
        // Labels with a capital B do not match: the sizes come from the names.
        {"names over labels", {model("alpha:7b", "7.6B"), model("beta:3b", "3.2B")}, 32, "beta:3b"},
        {"no size: 14 for a capable model", {model("gamma:latest", "7.2B", LocalAIModelTier::capable), model("delta:10b", {})}, 64, "delta:10b"},
        {"no size: 3 for a compact model", {model("gamma:latest", "7.2B"), model("delta:10b", {})}, 64, "gamma:latest"},
        // Memory: 7.2 from the lower-cased label needs 8.54 GiB, more than 8 GiB allows.
        {"memory check reads the lower-cased label", {model("gamma:latest", "7.2B"), model("mid:4b", {})}, 8, "mid:4b"},
        {"none fits: the smallest of all", {model("huge:70b", {}), model("big:32b", {})}, 4, "big:32b"},
        {"equal sizes: the first listed", {model("one:3b", {}), model("two:3b", {})}, 32, "one:3b"},
        {"no model", {}, 32, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<LocalAIModel> picked = pickSmallLocalModel(c.models, c.ram);
        // Compares optionals, so an empty list that must yield no model is checked in the same way
        // as a name.
        EXPECT_EQ(picked ? std::optional(picked->displayName) : std::nullopt, c.chosen) << c.what;
    }
}

TEST(GuideAnswerLinks, OnlyWebAndMailAddressesOpen)
{
    // The last address shows that the case of the scheme does not matter.
    for (const char *link : {"https://docs.example.com/undo", "http://example.com", "mailto:help@example.com", "HTTPS://EXAMPLE.COM/"})
        EXPECT_TRUE(GuideAnswerLinks::isOpenable(QUrl(QString::fromLatin1(link)))) << link;
    // Besides other schemes, the list holds web and mail addresses that lack a host or a
    // recipient, a path without a scheme, and the app's own callback address, which an answer must
    // not be able to trigger.
    for (const char *link : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", "com.kelvoran.tamvel://callback?code=1",
                             "ftp://example.com/", "/relative/path", "https://", "mailto:", "smb://server/share"})
        EXPECT_FALSE(GuideAnswerLinks::isOpenable(QUrl(QString::fromLatin1(link)))) << link;
}
