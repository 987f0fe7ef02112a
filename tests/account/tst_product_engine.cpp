/*
 * Sends chat prompts through the real send service and product engine to a test HTTP server, with
 * a fake account that supplies the token and records credits, sign-outs and refreshes. The server
 * streams model replies or errors; the pipeline turns them into display text, file operations and
 * status lines, and asks again when an edit doesn't fit the page. Tests check both ends: what was
 * posted to /api/chat and what the result, the account and the statuses hold afterwards. The
 * server's address must be in the settings before a send, and the fake account must be installed
 * in the host.
 */
#include "ProductAccountFake.h"
#include "ProductBackend.h"
#include "chat/ChatStreamingState.h"
#include "chat/ChatTestSupport.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"

#include "account/ProductChatClient.h"
#include "chat/ChatSendService.h"
#include "chat/ProductCloudEngine.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ChatTestSupport;
using namespace ProductBackend;

namespace {

// Edits in the tests are matched against this text: "<h1>Fresh bread daily</h1>" occurs in it,
// "<h1>Stale</h1>" does not.
const QString kIndex = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Bakery</title>\n"
                                      "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
                                      "<h1>Fresh bread daily</h1>\n</body>\n</html>");

// Mixes the parts a reply can have: a plan block, a sentence, a file block and a closing sentence.
// Only the two sentences should reach the person; the file block becomes a file operation.
QString aboutPageReply()
{
    return QStringLiteral("```plan\n- About page (about.html)\n```\nI added an about page.\n```file:about.html\n"
                          "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>About</title>\n"
                          "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1>About us</h1>\n"
                          "<p>We bake at dawn.</p>\n</body>\n</html>\n```\nIt tells the story.\n");
}

// Builds a reply with one edit block for index.html. The edit can be applied only if find occurs
// in that page, so the argument decides whether a correction pass follows.
QString headingEdit(const QString &find, const QString &replace)
{
    return QStringLiteral("Changed.\n```edit:index.html\n<<<<<<< FIND\n") + find + QStringLiteral("\n=======\n") + replace
        + QStringLiteral("\n>>>>>>> REPLACE\n```\n");
}

// Keeps the project's files, the selected model and the recorded statuses between sends, so a test
// that sends several times clears what it counts.
class ProductEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
        Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString());
        // Connects the host's product requests to the fake account in place of a real account
        // store.
        account.installInto(host);
        controller = std::make_unique<ModelDiscoveryController>();
        controller->setHomeFolder(home.path());
        controller->setSelectedModelID(QStringLiteral("tamvel-ai"));
        files = {projectFile(QStringLiteral("index.html"), kIndex),
                 projectFile(QStringLiteral("styles.css"), QStringLiteral("body { margin: 0; }"))};
        ChatStreamingState *state = &streaming;
        QObject::connect(state, &ChatStreamingState::activeRequestStatusChanged, state, [this, state] {
            statuses << state->activeRequestStatus().value_or(QStringLiteral("<none>"));
        });
    }
    void TearDown() override { Settings::remove(TamvelAIClient::serviceBaseURLKey); }

    // Waits for the complete send, correction passes included, so the server's requests and the
    // account's counters are final when it returns.
    ChatSendResult send(const QString &prompt, QList<TarnChatMessage> history = {})
    {
        ChatSendRequest sending;
        sending.prompt = prompt;
        sending.projectFiles = files;
        sending.history = history;
        sending.projectRootURL = QUrl::fromLocalFile(project.path());
        sending.currentPageFilePath = QStringLiteral("index.html");
        sending.modelController = controller.get();
        sending.streaming = &streaming;
        sending.parts = &host.parts;
        return awaitTask(ChatSendService::sendChatRequest(sending));
    }

    // Leaves out requests to other paths, so the counts and positions in the tests refer to chat
    // passes only.
    QList<TestHttpRequest> chatRequests() const
    {
        QList<TestHttpRequest> matching;
        for (const TestHttpRequest &request : backend.requests())
            if (request.path == "/api/chat")
                matching << request;
        return matching;
    }

    // Completed tasks leave the list 20 ms after they are done.
    ChatStreamingState streaming{std::chrono::milliseconds(20)};
    QTemporaryDir home;
    QTemporaryDir project;
    TestHttpServer backend;
    ProductAccountFake account;
    ChatSendHostStub host;
    std::unique_ptr<ModelDiscoveryController> controller;
    // Copied into each request, so a send does not alter what the next one starts from.
    QList<TarnProjectFile> files;
    QStringList statuses;
};

} // namespace

TEST_F(ProductEngineTest, ReplyStreamsIntoThePipelineWithItsStatusLinesAndCredits)
{
    // The 3 and 97 are the credits used and remaining that the account must receive below.
    backend.setReply("POST", "/api/chat", streamedReply(aboutPageReply(), 3, 97, 9));
    QList<TarnChatMessage> history;
    // Makes m0 to m24, with the person on even numbers and the assistant on odd ones.
    for (int i = 0; i < 25; ++i)
        history << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user, QStringLiteral("m%1").arg(i));
    LogCapture log;

    const ChatSendResult result = send(QStringLiteral("add an about page"), history);

    EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    // The reply does carry a plan, but its task is done by the end of the send and is not handed
    // back as open.
    EXPECT_TRUE(result.taskPlan.isEmpty());
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].path, QStringLiteral("about.html"));
    // The plan and file blocks are cut out and the sentences around them joined by a single line
    // break.
    EXPECT_EQ(result.displayText, QStringLiteral("I added an about page.\nIt tells the story."));
    EXPECT_EQ(statuses.first(), QStringLiteral("Generating your reply with Tamvel AI…"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Writing about.html…")));
    EXPECT_EQ(statuses.last(), QStringLiteral("<none>"));

    ASSERT_EQ(chatRequests().size(), 1);
    const TestHttpRequest request = chatRequests().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + account.token->toUtf8());
    const QJsonObject body = request.json().toObject();
    EXPECT_EQ(body[QStringLiteral("complexity")].toString(), QStringLiteral("small"));
    const QJsonArray messages = body[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 11) << "the last ten messages and the request";
    // The last ten of 25 messages start at index 25 - 10 = 15, and 15 is odd, so the first one
    // sent is the assistant's. The new prompt follows as the eleventh.
    EXPECT_EQ(messages[0][QStringLiteral("content")].toString(), QStringLiteral("m15"));
    EXPECT_EQ(messages[0][QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    EXPECT_EQ(messages[10][QStringLiteral("content")].toString(), QStringLiteral("add an about page"));
    // The project's files travel in the system text, not among the messages.
    EXPECT_TRUE(body[QStringLiteral("system")].toString().contains(QStringLiteral("index.html")));

    // Exactly one entry, so the credits of a single reply are not counted twice.
    EXPECT_EQ(account.credits, (QList<std::pair<std::optional<qint64>, std::optional<qint64>>>{{3, 97}}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Tamvel AI deployed tamvel-large-2 for a small request")).size(), 1);
    // The token goes out in the request's header and must not show up in a log line.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(*account.token)) << line.toStdString();
}

TEST_F(ProductEngineTest, WithoutSignInNothingIsSent)
{
    // An empty token is how the fake stands for a person who is not signed in.
    account.token.reset();
    const ChatSendResult result = send(QStringLiteral("add an about page"));
    EXPECT_EQ(result.displayText, ProductCloudEngine::signInFirstText);
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(account.credits.isEmpty());
    // Even a send that stops before the network announces a status and clears it again.
    EXPECT_EQ(statuses.last(), QStringLiteral("<none>"));
}

TEST_F(ProductEngineTest, FailuresBecomeSentences)
{
    // Naming the design reference changes the sentence for used-up credits, so one row needs this
    // prompt.
    const QString designPrompt = QStringLiteral("Use Dovovi Zevovido to restyle the home page");
    struct Row
    {
        const char *name;
        TestHttpReply reply;
        QString prompt;
        QString text;
        int signOuts;
        int refreshes;
    };
    // The kind of failure decides what happens to the account. A 401 signs out and refreshes
    // nothing. Used-up credits keep the session and refresh the account, whether they come as a
    // 402 or as an error event inside a stream that had begun normally. A 500 or an empty stream
    // does neither. An error text from the service is put into the sentence; the 402 with "{}" has
    // none, so a built-in one takes its place.
    const QList<Row> rows{
        {"refused session", errorReply(401, R"({"error":"expired"})"), QStringLiteral("add an about page"),
         QStringLiteral("Your Tamvel AI session expired. Open File > Account… and sign in again."), 1, 0},
        {"credits used up", errorReply(402, "{}"), QStringLiteral("add an about page"),
         QStringLiteral("⚠️ Tamvel AI couldn't run this prompt: Your Tamvel AI credits for this billing period are "
                        "used up.\n\nThis usually means the plan's included credits are used up for this billing "
                        "period, or Tamvel's own AI funds are exhausted. Buy more credits or check your usage in "
                        "File > Account…."),
         0, 1},
        {"credits used up on a design reference", errorReply(402, R"({"error":"Out of credits."})"), designPrompt,
         QStringLiteral("⚠️ Tamvel AI couldn't run this Dovovi Zevovido request: Out of credits.\n\nDovovi Zevovido "
                        "only runs on Tamvel AI. Buy more credits in File > Account… to keep going, or wait for your "
                        "plan's included credits to renew."),
         0, 1},
        {"team limit in the stream",
         TestHttpReply::streamed({event({{QStringLiteral("type"), QStringLiteral("error")},
                                         {QStringLiteral("error"), QStringLiteral("member_credit_limit")}})},
                                 0, "text/event-stream"),
         QStringLiteral("add an about page"),
         QStringLiteral("⚠️ Tamvel AI couldn't run this prompt: member_credit_limit\n\nThis usually means the plan's "
                        "included credits are used up for this billing period, or Tamvel's own AI funds are "
                        "exhausted. Buy more credits or check your usage in File > Account…."),
         0, 1},
        {"service error", errorReply(500, R"({"error":"Upstream timed out"})"), QStringLiteral("add an about page"),
         QStringLiteral("Tamvel AI couldn't complete this request: Upstream timed out"), 0, 0},
        {"empty stream", TestHttpReply::streamed({"\n"}, 0, "text/event-stream"), QStringLiteral("add an about page"),
         ProductCloudEngine::unreachableText, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake sets the counters back to zero, so the sign-outs and refreshes checked below
        // belong to this row alone. The host is then connected again.
        account = ProductAccountFake{};
        account.installInto(host);
        // Without this, the check of the last status could pass on an entry left by the row
        // before.
        statuses.clear();
        backend.setReply("POST", "/api/chat", row.reply);
        const ChatSendResult result = send(row.prompt);
        EXPECT_EQ(result.displayText, row.text);
        EXPECT_TRUE(result.fileOperations.isEmpty());
        EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel AI")));
        EXPECT_EQ(account.signOuts, row.signOuts);
        EXPECT_EQ(account.refreshes, row.refreshes);
        EXPECT_EQ(statuses.last(), QStringLiteral("<none>"));
    }

    // Nothing listens on the backend's address.
    Settings::setValue(TamvelAIClient::serviceBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
    // The account is still the one from the last row and has a token, so the send gets as far as
    // the connection and fails there.
    const ChatSendResult unreachable = send(QStringLiteral("add an about page"));
    EXPECT_EQ(unreachable.displayText, ProductCloudEngine::unreachableText);
    EXPECT_FALSE(unreachable.displayText.contains(*account.token));
}

TEST_F(ProductEngineTest, SessionRefusedDuringTheSecondPassDropsEverything)
{
    // Counts requests on the server's side: the first reply and two correction attempts make 3.
    int calls = 0;
    backend.setHandler("POST", "/api/chat", [&](const TestHttpRequest &) {
        ++calls;
        // The edit looks for a heading that index.html doesn't have, so the first reply and the
        // first correction both fail to apply and lead to another pass. The third request is the
        // one refused.
        if (calls <= 2)
            return streamedReply(headingEdit(QStringLiteral("<h1>Stale</h1>"), QStringLiteral("<h1>Warm</h1>")), 1, 50);
        return errorReply(401, "{}");
    });

    const ChatSendResult result = send(QStringLiteral("change the heading to warm bread"));

    EXPECT_EQ(calls, 3);
    EXPECT_EQ(result.displayText, ProductCloudEngine::sessionExpiredText);
    // The refusal outranks the edits received before it: none of them is handed back, not even as
    // a partial result.
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(account.signOuts, 1);
    // Credits are recorded as each reply arrives, so the later refusal doesn't take them back.
    EXPECT_EQ(account.credits.size(), 2) << "both replies that arrived were counted";
    // A token kept from the first pass would give 1 here.
    EXPECT_EQ(account.tokenRequests, 3) << "the token is read anew for every pass";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Correcting the edit before applying it (attempt 2 of 2)…")));
    // A pass sends its one correction message with the request's size class.
    const QJsonObject pass = chatRequests().at(1).json().toObject();
    // The first request and its correction are told apart by position: at(0) is the person's
    // prompt, at(1) the first correction. The correction's complexity must equal the first one's
    // and not be worked out from the correction text.
    EXPECT_EQ(pass[QStringLiteral("messages")].toArray().size(), 1);
    EXPECT_EQ(pass[QStringLiteral("complexity")], chatRequests().at(0).json()[QStringLiteral("complexity")]);
}

TEST_F(ProductEngineTest, CorrectionPassRepairsTheEdit)
{
    int calls = 0;
    backend.setHandler("POST", "/api/chat", [&](const TestHttpRequest &) {
        // The counter is compared before it goes up, so only the first call gets the edit that
        // can't be applied; later ones get a heading that is in the page.
        return streamedReply(calls++ == 0 ? headingEdit(QStringLiteral("<h1>Stale</h1>"), QStringLiteral("<h1>Warm</h1>"))
                                          : headingEdit(QStringLiteral("<h1>Fresh bread daily</h1>"),
                                                        QStringLiteral("<h1>Warm bread daily</h1>")));
    });
    const ChatSendResult result = send(QStringLiteral("change the heading to warm bread"));
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    // The operation carries the page's full content after the edit, not the edit block itself.
    EXPECT_TRUE(result.fileOperations[0].content.contains(QStringLiteral("<h1>Warm bread daily</h1>")));
    // The failed first reply is counted as well as the one that repaired it.
    EXPECT_EQ(account.credits.size(), 2);
}

TEST_F(ProductEngineTest, DesignReferenceGoesToTheProductServiceWhateverIsSelected)
{
    // A local model is selected, so a request reaching the server below shows that the prompt
    // outranked the selection.
    controller->setSelectedModelID(QStringLiteral("ollama:qwen-coder:7b"));
    backend.setReply("POST", "/api/chat",
                     streamedReply(QStringLiteral("Restyled.\n```file:styles.css\nbody { margin: 0; color: #333; }\n```\n")));
    const ChatSendResult result = send(QStringLiteral("Use Dovovi Zevovido to restyle the home page"));
    EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    EXPECT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    ASSERT_EQ(chatRequests().size(), 1);
    // The prompt asks for a restyle of a single page, yet the design reference alone raises it to
    // the largest class.
    EXPECT_EQ(chatRequests().first().json()[QStringLiteral("complexity")].toString(), QStringLiteral("large"));
}

// Checks the size classes directly, without a server or an account.
TEST(ProductCloudEngine, RequestComplexity)
{
    struct Row
    {
        const char *name;
        QString prompt;
        bool noFiles;
        QString expected;
    };
    // The first two rows share a prompt and differ only in noFiles, so the step from small to
    // large comes from the empty project. The last two are both heavy, but only generating a
    // website is large; a change across existing pages is medium.
    const QList<Row> rows{
        {"light edit", QStringLiteral("add an about page"), false, QStringLiteral("small")},
        {"empty project", QStringLiteral("add an about page"), true, QStringLiteral("large")},
        {"design reference, however light", QStringLiteral("Use Dovovi Zevovido for this"), false,
         QStringLiteral("large")},
        {"heavy website generation", QStringLiteral("build me a website for my bakery"), false, QStringLiteral("large")},
        {"heavy, another kind", QStringLiteral("change the colour on every page"), false, QStringLiteral("medium")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProductCloudEngine::requestComplexity(row.prompt, row.noFiles), row.expected) << row.name;
}
