#include "ChatTestSupport.h"
#include "support/ChatHostStubs.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/OllamaStream.h"
#include "support/TestClock.h"
#include "support/TestHttpServer.h"

#include "chat/ChatSendService.h"
#include "models/ModelAnswerBounds.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "models/ProjectModelLockStore.h"
#include "platform/KeychainStore.h"
#include "platform/ReferenceDate.h"
#include "platform/Settings.h"
#include "support/LastResort.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace ChatTestSupport;

namespace {

const QString kModel = QStringLiteral("qwen-coder:7b");
const QString kIndex = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Bakery</title>\n"
                                      "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
                                      "<nav><a href=\"index.html\">Home</a></nav>\n<h1>Fresh bread daily</h1>\n</body>\n</html>");

QString aboutPageReply()
{
    QStringList page{QStringLiteral("<!DOCTYPE html>"), QStringLiteral("<html lang=\"en\">"), QStringLiteral("<head>"),
                     QStringLiteral("<title>About</title>"), QStringLiteral("<link rel=\"stylesheet\" href=\"styles.css\">"),
                     QStringLiteral("</head>"), QStringLiteral("<body>"),
                     QStringLiteral("<nav><a href=\"index.html\">Home</a> <a href=\"about.html\">About</a></nav>")};
    for (int i = 1; i <= 50; ++i)
        page << QStringLiteral("<p id=\"baker-%1\">Baker number %1 joined the team in spring.</p>").arg(i);
    page << QStringLiteral("</body>") << QStringLiteral("</html>");
    return QStringLiteral("```plan\n- About page (about.html)\n- Footer links\n```\nI added an about page.\n```file:about.html\n")
           + page.join(u'\n') + QStringLiteral("\n```\nIt lists the team.\n");
}

// The reply split into pieces of 7 characters, as a model streams it.
QStringList pieces(const QString &text, int size = 7)
{
    return replyPieces(text, size);
}

TestHttpReply ollamaStream(const QString &reply, bool stall = false)
{
    return ::ollamaStream(pieces(reply), 1, stall);
}

TestHttpReply sseStream(const QString &reply, const QByteArray &ending = "data: [DONE]\n\n")
{
    QList<QByteArray> events;
    for (const QString &piece : pieces(reply, 11)) {
        const QJsonObject delta{{QStringLiteral("choices"),
                                 QJsonArray{QJsonObject{{QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), piece}}}}}}};
        events << "data: " + QJsonDocument(delta).toJson(QJsonDocument::Compact) + "\n\n";
    }
    if (!ending.isEmpty())
        events << ending;
    return TestHttpReply::streamed(events, 1, "text/event-stream");
}

// What the streaming state published during one send.
struct Published
{
    QStringList statuses;
    QList<QList<AITaskQueueItem>> queues;
    QList<StreamingFileEvent> lastEvents;
    QString lastText;
};

class ChatSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
        Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        host.cloudAPIBases = {{CloudAPIProvider::openAI, cloud.url()}, {CloudAPIProvider::google, cloud.url()}};
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")}}));
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{QJsonObject{
            {QStringLiteral("name"), kModel}, {QStringLiteral("details"), QJsonObject{{QStringLiteral("parameter_size"), QStringLiteral("7.6B")}}}}}}}));
        ollama.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{
            QJsonObject{{QStringLiteral("name"), QStringLiteral("llama3:8b")}}, QJsonObject{{QStringLiteral("name"), kModel}}}}}));
        ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{QStringLiteral("done"), true}}));
        controller = std::make_unique<ModelDiscoveryController>();
        controller->setHomeFolder(home.path());
        awaitTask(controller->performLocalModelScan());
        files = {projectFile(QStringLiteral("index.html"), kIndex),
                 projectFile(QStringLiteral("styles.css"), QStringLiteral("body { margin: 0; color: #222; }"))};

        ChatStreamingState *state = streaming.get();
        QObject::connect(state, &ChatStreamingState::activeRequestStatusChanged, state, [this, state] {
            published.statuses << state->activeRequestStatus().value_or(QStringLiteral("<none>"));
        });
        QObject::connect(state, &ChatStreamingState::taskQueueChanged, state,
                         [this, state] { published.queues << state->taskQueue(); });
        QObject::connect(state, &ChatStreamingState::streamingFileEventsChanged, state,
                         [this, state] { published.lastEvents = state->streamingFileEvents(); });
        QObject::connect(state, &ChatStreamingState::streamingDisplayTextChanged, state,
                         [this, state] { published.lastText = state->streamingDisplayText(); });
    }

    void TearDown() override
    {
        Settings::remove(OllamaClient::baseURLKey);
    }

    // A send from the project with index.html shown, as the panel makes it.
    ChatSendRequest request(const QString &prompt) const
    {
        ChatSendRequest send;
        send.prompt = prompt;
        send.projectFiles = files;
        send.projectRootURL = QUrl::fromLocalFile(project.path());
        send.modelController = controller.get();
        send.streaming = streaming.get();
        send.parts = &host.parts;
        return send;
    }

    // The steps a test sets; the rest answer as the chat does without them.
    mutable ChatSendHostStub host;

    ChatSendResult send(const QString &prompt, QList<TarnChatMessage> history = {}, CancelToken cancel = {})
    {
        ChatSendRequest sending = request(prompt);
        sending.history = history;
        sending.currentPageFilePath = QStringLiteral("index.html");
        sending.cancel = cancel;
        return awaitTask(ChatSendService::sendChatRequest(sending));
    }

    QList<TestHttpRequest> requestsTo(TestHttpServer &server, const QByteArray &path) const
    {
        QList<TestHttpRequest> matching;
        for (const TestHttpRequest &request : server.requests())
            if (request.path == path)
                matching << request;
        return matching;
    }

    QTemporaryDir home;
    QTemporaryDir project;
    TestHttpServer ollama;
    TestHttpServer cloud;
    std::unique_ptr<ModelDiscoveryController> controller;
    // Completed tasks leave the list 20 ms after they are done.
    std::unique_ptr<ChatStreamingState> streaming = std::make_unique<ChatStreamingState>(std::chrono::milliseconds(20));
    QList<TarnProjectFile> files;
    Published published;
};

} // namespace

TEST_F(ChatSendTest, LocalModelStreamsWithProgressAndLabel)
{
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply()));
    QList<TarnChatMessage> history;
    for (int i = 0; i < 35; ++i)
        history << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user, QStringLiteral("m%1").arg(i));

    const ChatSendResult result = send(QStringLiteral("add an about page"), history);

    EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel · ") + kModel));
    EXPECT_TRUE(result.taskPlan.isEmpty());
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].path, QStringLiteral("about.html"));
    EXPECT_EQ(result.displayText, QStringLiteral("I added an about page.\nIt lists the team."));

    // The other loaded model is unloaded before the warm-up; the chat carries the last 30 messages.
    const auto generate = requestsTo(ollama, "/api/generate");
    ASSERT_EQ(generate.size(), 2);
    EXPECT_EQ(generate[0].json()[QStringLiteral("model")].toString(), QStringLiteral("llama3:8b"));
    EXPECT_EQ(generate[0].json()[QStringLiteral("keep_alive")].toInt(-1), 0);
    EXPECT_EQ(generate[1].json()[QStringLiteral("model")].toString(), kModel);
    // The warm-up loads the model with the chat's context window, so the chat does not load it again.
    const QJsonValue chatContext = requestsTo(ollama, "/api/chat").first().json()[QStringLiteral("options")][QStringLiteral("num_ctx")];
    EXPECT_GT(chatContext.toInt(), 16384);
    EXPECT_EQ(generate[1].json()[QStringLiteral("options")][QStringLiteral("num_ctx")], chatContext);
    const QJsonArray messages = requestsTo(ollama, "/api/chat").first().json()[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 32);
    EXPECT_EQ(messages[0][QStringLiteral("role")].toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[1][QStringLiteral("content")].toString(), QStringLiteral("m5"));
    EXPECT_EQ(messages[31][QStringLiteral("content")].toString(), QStringLiteral("add an about page"));
    EXPECT_EQ(controller->loadedLocalModelID(), std::optional(QStringLiteral("ollama:") + kModel));

    const QStringList expected{
        QStringLiteral("Unloading previous model to free memory…"),
        QStringLiteral("Loading ") + kModel + QStringLiteral(" into memory… this can take a few minutes for large models the first time."),
        QStringLiteral("Generating your reply…"),
        QStringLiteral("Writing about.html…"),
        QStringLiteral("Writing about.html… 25 lines so far"),
        QStringLiteral("Writing about.html… 50 lines so far"),
        QStringLiteral("Finishing the reply…"),
        QStringLiteral("<none>"),
    };
    EXPECT_EQ(published.statuses, expected);
    EXPECT_EQ(published.lastText, QStringLiteral("I added an about page.\nIt lists the team."));
    ASSERT_EQ(published.lastEvents.size(), 1);
    EXPECT_TRUE(published.lastEvents[0].isComplete);

    // The plan became the task queue; about.html ticked its task off and the rest completed at the end.
    ASSERT_GE(published.queues.size(), 3);
    const auto seeded = published.queues.at(2);
    ASSERT_EQ(seeded.size(), 2);
    EXPECT_EQ(seeded[0].status, AITaskQueueStatus::inProgress);
    EXPECT_EQ(seeded[1].status, AITaskQueueStatus::pending);
    const bool ticked = std::any_of(published.queues.cbegin(), published.queues.cend(), [](const auto &queue) {
        return queue.size() == 2 && queue[0].status == AITaskQueueStatus::completed
               && queue[1].status == AITaskQueueStatus::inProgress;
    });
    EXPECT_TRUE(ticked);
    QDeadlineTimer deadline(kLastResortWaitMs);
    while (!streaming.get()->taskQueue().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(streaming.get()->taskQueue().isEmpty());
}

TEST_F(ChatSendTest, UnappliableEditLeadsToOneCorrectionPass)
{
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    const QString badEdit = QStringLiteral("I changed the heading.\n```edit:index.html\n<<<<<<< FIND\n<h1>Stale text</h1>\n=======\n"
                                           "<h1>Warm bread</h1>\n>>>>>>> REPLACE\n```\n");
    const QString goodEdit = QStringLiteral("Fixed.\n```edit:index.html\n<<<<<<< FIND\n<h1>Fresh bread daily</h1>\n=======\n"
                                            "<h1>Warm bread daily</h1>\n>>>>>>> REPLACE\n```\n");
    int chats = 0;
    ollama.setHandler("POST", "/api/chat", [&](const TestHttpRequest &) { return ollamaStream(chats++ == 0 ? badEdit : goodEdit); });

    const ChatSendResult result = send(QStringLiteral("change the heading to warm bread"));

    ASSERT_EQ(chats, 2);
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_TRUE(result.fileOperations[0].content.contains(QStringLiteral("<h1>Warm bread daily</h1>")));
    EXPECT_EQ(result.fileOperations[0].expectedOriginalContent, std::optional(kIndex));
    EXPECT_EQ(result.displayText, QStringLiteral("Updated:\n• index.html"));
    EXPECT_TRUE(published.statuses.contains(QStringLiteral("Correcting the edit before applying it (attempt 1 of 2)…")));

    const QJsonArray passMessages = requestsTo(ollama, "/api/chat").at(1).json()[QStringLiteral("messages")].toArray();
    ASSERT_EQ(passMessages.size(), 2);
    EXPECT_TRUE(passMessages[1][QStringLiteral("content")].toString().contains(
        QStringLiteral("- index.html hunk #1's FIND text didn't match the current file")));
}

TEST_F(ChatSendTest, CorrectionPassesStopAtTheLimit)
{
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("I've updated the footer for you.")));
    const ChatSendResult result = send(QStringLiteral("make the footer darker"));
    EXPECT_EQ(requestsTo(ollama, "/api/chat").size(), 3);
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_TRUE(result.displayText.startsWith(QStringLiteral("The model reported making this change")));
    EXPECT_TRUE(published.statuses.contains(QStringLiteral("Correcting the edit before applying it (attempt 2 of 2)…")));
}

TEST_F(ChatSendTest, CloudProviderStreamsServerSentEvents)
{
    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions", sseStream(aboutPageReply()));

    const ChatSendResult result = send(QStringLiteral("add an about page"));

    EXPECT_EQ(result.engineLabel, std::optional(QStringLiteral("Tamvel powered by OpenAI")));
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(published.statuses.first(), QStringLiteral("Generating your reply…"));
    EXPECT_TRUE(published.statuses.contains(QStringLiteral("Writing about.html… 50 lines so far")));
    EXPECT_EQ(published.statuses.last(), QStringLiteral("<none>"));
    const TestHttpRequest request = cloud.lastRequest();
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test-key"));
    EXPECT_EQ(request.json()[QStringLiteral("model")].toString(), QStringLiteral("gpt-test"));
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

TEST_F(ChatSendTest, CloudStreamEndingsDecideWhatIsWritten)
{
    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    struct Row
    {
        const char *name;
        QByteArray ending;
        int files;
        QString text;
    };
    const QList<Row> rows{
        {"complete", "data: [DONE]\n\n", 1, QStringLiteral("I added an about page.\nIt lists the team.")},
        {"no [DONE] after the last file", {}, 1,
         QStringLiteral("I added an about page.\nIt lists the team.\n\n⚠️ The model's reply was cut off before it finished.")},
        // A failure mid-stream drops even the files that arrived whole.
        {"error chunk", "data: {\"error\":{\"message\":\"The server had an error\",\"type\":\"server_error\"}}\n\n", 0,
         QStringLiteral("OpenAI stopped the reply with an error:\nThe server had an error")},
    };
    for (const Row &row : rows) {
        cloud.setReply("POST", "/v1/chat/completions", sseStream(aboutPageReply(), row.ending));
        const ChatSendResult result = send(QStringLiteral("add an about page"));
        EXPECT_EQ(result.fileOperations.size(), row.files) << row.name;
        EXPECT_EQ(result.displayText, row.text) << row.name;
    }
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

TEST_F(ChatSendTest, MissingKeyAndRefusedRequest)
{
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::google));
    controller->setSelectedModelID(QStringLiteral("cloud:google:gemini-test"));
    const ChatSendResult missing = send(QStringLiteral("add a footer"));
    EXPECT_EQ(missing.displayText, QStringLiteral("Add an API key for Google in Model Management before using it."));
    EXPECT_EQ(missing.engineLabel, std::optional(QStringLiteral("Tamvel powered by Google")));
    EXPECT_TRUE(cloud.requests().isEmpty());

    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-bad"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions", TestHttpReply::text(401, "{\"error\":\"invalid key\"}", "application/json"));
    const ChatSendResult refused = send(QStringLiteral("add a footer"));
    EXPECT_TRUE(refused.displayText.startsWith(QStringLiteral("OpenAI rejected the request:\nHTTP 401")))
        << refused.displayText.toStdString();
    EXPECT_TRUE(refused.fileOperations.isEmpty());
    EXPECT_EQ(streaming.get()->activeRequestStatus(), std::nullopt);
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

// A provider that sends the request on, to another origin or round and
// round, was reached: the reply says what it did, and not that the key or
// the model may be wrong. Nothing reaches the other origin.
TEST_F(ChatSendTest, ACloudProviderThatRedirectsIsSaidToHaveRedirected)
{
    TestHttpServer elsewhere;
    const struct
    {
        CloudAPIProvider provider;
        QByteArray path;
    } providers[] = {
        {CloudAPIProvider::anthropic, "/v1/messages"},
        {CloudAPIProvider::openAI, "/v1/chat/completions"},
        {CloudAPIProvider::google, "/v1beta/models/model-test:streamGenerateContent"},
        {CloudAPIProvider::perplexity, "/chat/completions"},
        {CloudAPIProvider::deepSeek, "/chat/completions"},
    };
    for (const auto &row : providers) {
        const QString name = CloudAPIProviders::displayName(row.provider);
        const QString account = cloudAPIKeyAccount(row.provider);
        ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), account));
        host.cloudAPIBases.insert(row.provider, cloud.url());
        controller->setSelectedModelID(QStringLiteral("cloud:%1:model-test").arg(CloudAPIProviders::rawValue(row.provider)));
        const struct
        {
            const char *what;
            QUrl location;
            QString text;
        } redirects[] = {
            {"to another origin", elsewhere.url(QString::fromLatin1(row.path)),
             name + QStringLiteral(" sent the request on to another address, where Tamvel doesn't send your API key or "
                                   "your chat, so it stopped. The API key isn't the problem: try again later.")},
            {"to itself", cloud.url(QString::fromLatin1(row.path)),
             name + QStringLiteral(" sent the request on again and again, so it stopped. The API key isn't the problem: "
                                   "try again later.")},
        };
        for (const auto &redirect : redirects) {
            SCOPED_TRACE(name.toStdString() + " " + redirect.what);
            TestHttpReply moved = TestHttpReply::text(307, QByteArray());
            moved.headers.append({"Location", redirect.location.toString().toUtf8()});
            cloud.setReply("POST", row.path, moved);
            elsewhere.setReply("POST", row.path, sseStream(aboutPageReply()));

            const ChatSendResult result = send(QStringLiteral("add an about page"));

            EXPECT_EQ(result.displayText, redirect.text);
            EXPECT_TRUE(result.fileOperations.isEmpty());
            EXPECT_FALSE(requestsTo(cloud, row.path).isEmpty());
            EXPECT_TRUE(elsewhere.requests().isEmpty());
        }
        deleteKeychainSecret(account);
    }
}

// An answer past what its request asked for is stopped and said, and
// nothing of it is written: from a local model and from a provider.
TEST_F(ChatSendTest, AnAnswerPastItsBoundWritesNothing)
{
    const QString runaway = aboutPageReply() + QString(400'000, u'x');
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    ollama.setReply("POST", "/api/chat", ::ollamaStream(pieces(runaway, 4000), 1));
    const ChatSendResult local = send(QStringLiteral("add an about page"));
    EXPECT_EQ(local.displayText, ModelAnswerBounds::tooLongSentence());
    EXPECT_TRUE(local.fileOperations.isEmpty());

    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    QList<QByteArray> events;
    for (int i = 0; i < 150; ++i)
        events << "data: {\"choices\":[{\"delta\":{\"content\":\"" + QByteArray(4000, 'y') + "\"}}]}\n\n";
    cloud.setReply("POST", "/v1/chat/completions", TestHttpReply::streamed(events, 1, "text/event-stream"));
    const ChatSendResult cloudAnswer = send(QStringLiteral("add an about page"));
    EXPECT_EQ(cloudAnswer.displayText, ModelAnswerBounds::tooLongSentence());
    EXPECT_TRUE(cloudAnswer.fileOperations.isEmpty());
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

TEST_F(ChatSendTest, CancelStopsTheStream)
{
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Working on it\nstill going"), true));
    CancelToken cancel;
    QObject::connect(streaming.get(), &ChatStreamingState::streamingDisplayTextChanged, controller.get(), [&] {
        if (!streaming.get()->streamingDisplayText().isEmpty())
            QTimer::singleShot(0, [cancel] { cancel.cancel(); });
    });
    const ChatSendResult result = send(QStringLiteral("build a site"), {}, cancel);
    EXPECT_EQ(result.displayText, QStringLiteral("Tamvel couldn't reach \"") + kModel
                                      + QStringLiteral("\" through Ollama. Make sure Ollama is running (\"ollama serve\") and try again."));
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(streaming.get()->activeRequestStatus(), std::nullopt);
}

TEST_F(ChatSendTest, NoUsableModel)
{
    controller->setSelectedModelID(QStringLiteral("ollama:not-installed"));
    const ChatSendResult granted = send(QStringLiteral("add a footer"));
    ASSERT_TRUE(granted.error);
    EXPECT_EQ(granted.error->kind, ChatSendError::Kind::noModelFound);
    EXPECT_EQ(granted.displayText, granted.error->message);
    EXPECT_EQ(granted.engineLabel, std::nullopt);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, false);
    const ChatSendResult refused = send(QStringLiteral("add a footer"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, ChatSendError::Kind::discoveryNotAllowed);
}

TEST_F(ChatSendTest, DesignReferencePinsTheProjectAndComplaintsReuseTheSelection)
{
    ChatRequest seen;
    ChatSendHostStub &seams = host;
    seams.tamvelAI = [&seen](ChatRequest request) -> QCoro::Task<ChatSendResult> {
        seen = request;
        co_return ChatSendResult{QStringLiteral("done"), {}, QStringLiteral("service label"), {QStringLiteral("t")}};
    };
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);

    PickedElement recent;
    recent.filePath = QStringLiteral("index.html");
    seams.elementBlock = [](const PickedElement &inspection) {
        return inspection.filePath == QStringLiteral("index.html") ? QStringLiteral("Selected element: <h1>") : QString();
    };
    // The backend's date, as the panel hands it with the send.
    const QDateTime referenceDate(QDate(2031, 3, 7), QTime(12, 0), QTimeZone::utc());
    const auto sendWithRecent = [&](const QString &prompt) {
        ChatSendRequest sending = request(prompt);
        sending.recentInspection = recent;
        sending.referenceDate = referenceDate;
        return awaitTask(ChatSendService::sendChatRequest(sending));
    };

    const ChatSendResult result = sendWithRecent(QStringLiteral("Use Dovovi Zevovido: the heading is STILL too small"));
    EXPECT_EQ(result, (ChatSendResult{QStringLiteral("done"), {}, QStringLiteral("Tamvel AI"), {}}));
    EXPECT_TRUE(seen.systemPrompt.contains(QStringLiteral("\n\nThis is a Dovovi Zevovido request.")));
    EXPECT_TRUE(seen.systemPrompt.contains(QStringLiteral("March 7, 2031"))) << "the prompt is dated by the send";
    EXPECT_EQ(seen.referenceDate, referenceDate) << "and the date goes on with the request (the agent's files)";
    EXPECT_EQ(seen.requestText, QStringLiteral("Use Dovovi Zevovido: the heading is STILL too small\n\nSelected element: <h1>"));
    const auto lock = ProjectModelLockStore::readProjectModelLock(project.path());
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->reason, QStringLiteral("Created with Dovovi Zevovido"));

    // The lock now routes every request to the product's service; no complaint, no selection.
    sendWithRecent(QStringLiteral("add a footer"));
    EXPECT_EQ(seen.requestText, QStringLiteral("add a footer"));
    EXPECT_FALSE(seen.systemPrompt.contains(QStringLiteral("This is a Dovovi Zevovido request.")));
    EXPECT_TRUE(requestsTo(ollama, "/api/chat").isEmpty());
}

TEST_F(ChatSendTest, ShortcutsWithoutGenerationOnlyForLocalModels)
{
    int replacements = 0;
    std::optional<ResolvedEditIntent> handedOn;
    ChatSendHostStub &seams = host;
    seams.directTextReplacement = [&](const QString &prompt, const QList<TarnProjectFile> &,
                                      const ProjectFileContents &,
                                      const std::optional<PickedElement> &) -> std::optional<ChatSendResult> {
        ++replacements;
        if (!prompt.contains(u'"'))
            return std::nullopt;
        return ChatSendResult{QStringLiteral("Replaced"), {{QStringLiteral("index.html"), QStringLiteral("x"), std::nullopt}}, std::nullopt, {}};
    };
    seams.editIntent = [](QString, QString, QString) -> QCoro::Task<std::optional<ResolvedEditIntent>> {
        ResolvedEditIntent intent;
        intent.scope = ResolvedEditIntent::Scope::broaderThanSelectedElement;
        co_return intent;
    };
    seams.localStrategy = [&](LocalRun &run) -> QCoro::Task<std::optional<ChatSendResult>> {
        handedOn = run.request.editIntent;
        co_return ChatSendResult{QStringLiteral("Updated the selected element."), {}, std::nullopt, {}};
    };
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    controller->setLoadedLocalModelID(QStringLiteral("ollama:llama3:8b"));

    const ChatSendResult replaced = send(QStringLiteral("replace \"Fresh\" with \"Warm\""));
    EXPECT_EQ(replaced.displayText, QStringLiteral("Replaced"));
    EXPECT_EQ(replaced.engineLabel, std::nullopt);
    EXPECT_TRUE(ollama.requests().size() <= 3); // only the model scan of the fixture

    LogCapture log;
    PickedElement selected;
    selected.reported.text = QStringLiteral("Fresh bread daily");
    ChatSendRequest warmer = request(QStringLiteral("make the whole page warmer"));
    warmer.activeInspection = selected;
    const ChatSendResult targeted = awaitTask(ChatSendService::sendChatRequest(warmer));
    EXPECT_EQ(targeted.engineLabel, std::optional(QStringLiteral("Tamvel · ") + kModel));
    ASSERT_TRUE(handedOn.has_value());
    EXPECT_EQ(handedOn->scope, ResolvedEditIntent::Scope::broaderThanSelectedElement);
    EXPECT_EQ(log.linesContaining(QStringLiteral("MODEL SWITCH: ollama:llama3:8b -> ollama:") + kModel).size(), 1);

    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions", sseStream(QStringLiteral("Sure.")));
    const int before = replacements;
    const ChatSendResult cloudResult = send(QStringLiteral("replace \"Fresh\" with \"Warm\""));
    EXPECT_EQ(cloudResult.engineLabel, std::optional(QStringLiteral("Tamvel powered by OpenAI")));
    EXPECT_FALSE(cloud.requests().isEmpty());
    EXPECT_EQ(replacements, before);
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

TEST_F(ChatSendTest, ALocalElementEditIsReviewedWhicheverRouteAnswersIt)
{
    // Whatever answered after the quick edit (here the wider agent) wrote the page and a shared rule.
    const AIFileOperations wide{{QStringLiteral("index.html"), QStringLiteral("x"), kIndex},
                                {QStringLiteral("styles.css"), QStringLiteral("y"), std::nullopt}};
    ChatSendHostStub &seams = host;
    seams.localStrategy = [&](LocalRun &) -> QCoro::Task<std::optional<ChatSendResult>> {
        co_return ChatSendResult{QStringLiteral("Completed your requested project changes."), wide, std::nullopt, {}};
    };
    const QString refusal = QStringLiteral("The change reached past the marked element (the rule \u201Cbody\u201D in "
                                           "styles.css, which other elements can match), so Tamvel applied none of it.");
    int reviews = 0;
    seams.elementReview = [&](const AIFileOperations &operations) {
        ++reviews;
        const bool stylesheet = std::any_of(operations.cbegin(), operations.cend(), [](const AIFileOperation &o) {
            return o.path == QStringLiteral("styles.css") || o.content == QStringLiteral("beside");
        });
        return stylesheet ? ElementEditReview{ElementEditReview::Kind::outside, refusal, {}}
                          : ElementEditReview{ElementEditReview::Kind::confined, {}, {QStringLiteral("the <h1>")}};
    };
    std::optional<ResolvedEditIntent> intent;
    seams.editIntent = [&](QString, QString, QString) -> QCoro::Task<std::optional<ResolvedEditIntent>> { co_return intent; };
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    PickedElement heading;
    heading.filePath = QStringLiteral("index.html");
    heading.reported.text = QStringLiteral("Fresh bread daily");
    const auto sendAbout = [&](const QString &prompt) {
        ChatSendRequest sending = request(prompt);
        sending.activeInspection = heading;
        return awaitTask(ChatSendService::sendChatRequest(sending));
    };

    const ChatSendResult refused = sendAbout(QStringLiteral("make this heading red"));
    EXPECT_EQ(refused.displayText, refusal);
    EXPECT_TRUE(refused.fileOperations.isEmpty()) << "nothing of it is written";
    EXPECT_EQ(reviews, 1);

    // An answer that stays with the element is written as the element's edit.
    seams.localStrategy = [&](LocalRun &) -> QCoro::Task<std::optional<ChatSendResult>> {
        co_return ChatSendResult{QStringLiteral("Done."), {wide.first()}, std::nullopt, {}};
    };
    const ChatSendResult kept = sendAbout(QStringLiteral("make this heading red"));
    EXPECT_EQ(kept.fileOperations, AIFileOperations{wide.first()});
    EXPECT_TRUE(kept.isElementEdit);

    // Not the element's own edit: broader by the on-device reading, or past the quick edit's length.
    seams.localStrategy = [&](LocalRun &) -> QCoro::Task<std::optional<ChatSendResult>> {
        co_return ChatSendResult{QStringLiteral("Done."), wide, std::nullopt, {}};
    };
    intent = ResolvedEditIntent{ResolvedEditIntent::Scope::broaderThanSelectedElement};
    EXPECT_EQ(sendAbout(QStringLiteral("make the whole page warmer")).fileOperations, wide);
    intent.reset();
    EXPECT_EQ(sendAbout(QString(ChatSendService::quickEditPromptLimit + 1, u'a')).fileOperations, wide);
    EXPECT_EQ(reviews, 2);

    // The on-device model's text swap that landed on the nearest copy in
    // another element answers nothing: the request goes on, here to the wider
    // answer, which the review refuses in turn.
    const auto swapLanding = [](const QString &content) {
        return ChatSendResult{QStringLiteral("Replaced \u201C2024\u201D with \u201C2025\u201D at the selected element in "
                                             "index.html using Tamvel's on-device intent model."),
                              {{QStringLiteral("index.html"), content, kIndex}}, std::nullopt, {}, std::nullopt, true};
    };
    seams.intentTextSwap = [&](const QString &, const QString &) { return std::optional(swapLanding("beside")); };
    intent = ResolvedEditIntent{ResolvedEditIntent::Scope::selectedElementOnly, ResolvedEditIntent::ChangeKind::text, true,
                                QStringLiteral("2024"), QStringLiteral("2025")};
    const ChatSendResult onward = sendAbout(QStringLiteral("make the year 2025"));
    EXPECT_EQ(onward.displayText, refusal);
    EXPECT_TRUE(onward.fileOperations.isEmpty());
    EXPECT_EQ(reviews, 4) << "the swap and the wider answer";
    // One that stays with the element is the answer.
    seams.intentTextSwap = [&](const QString &, const QString &) { return std::optional(swapLanding("inside")); };
    EXPECT_EQ(sendAbout(QStringLiteral("make the year 2025")).fileOperations, swapLanding("inside").fileOperations);
}

TEST(ReferenceDate, TakenFromTheHealthAnswersDateHeader)
{
    TestHttpServer backend;
    TestHttpReply unavailable = TestHttpReply::text(503, QByteArray());
    unavailable.headers.append(std::pair<QByteArray, QByteArray>("Date", "Sun, 06 Nov 2033 08:49:37 GMT"));
    backend.setReply("HEAD", "/health", unavailable);
    EXPECT_EQ(awaitTask(ReferenceDate::readReferenceDate(backend.url())),
              std::optional(QDateTime(QDate(2033, 11, 6), QTime(8, 49, 37), QTimeZone::utc())));

    TestHttpReply iso = TestHttpReply::text(200, QByteArray());
    iso.headers.append(std::pair<QByteArray, QByteArray>("Date", "2034-01-01T00:00:00Z"));
    backend.setReply("HEAD", "/health", iso);
    EXPECT_EQ(awaitTask(ReferenceDate::readReferenceDate(backend.url())), std::nullopt);
}

TEST(ReferenceDate, TheClocksUntilTheBackendAnswersThenTheBackends)
{
    TestClock clock(QDateTime(QDate(2027, 3, 7), QTime(12, 0), QTimeZone::utc()));
    ReferenceDate date(clock);
    TestHttpServer backend;
    backend.setReply("HEAD", "/health", TestHttpReply::text(200, QByteArray()));
    awaitTask(date.fetchReferenceDate(backend.url()));
    EXPECT_EQ(date.referenceDate(), std::nullopt) << "an answer without a date changes nothing";
    EXPECT_EQ(date.effectiveReferenceDate(), clock.now());
    EXPECT_EQ(date.referenceYear(), 2027);
    EXPECT_EQ(date.referenceDateText(), QStringLiteral("March 7, 2027"));

    TestHttpReply dated = TestHttpReply::text(200, QByteArray());
    dated.headers.append(std::pair<QByteArray, QByteArray>("Date", "Sun, 06 Nov 2033 08:49:37 GMT"));
    backend.setReply("HEAD", "/health", dated);
    awaitTask(date.fetchReferenceDate(backend.url()));
    clock.advance(400LL * 24 * 3600 * 1000);
    EXPECT_EQ(date.effectiveReferenceDate(), QDateTime(QDate(2033, 11, 6), QTime(8, 49, 37), QTimeZone::utc()))
        << "the backend's date, however the computer's moves";
    EXPECT_EQ(date.referenceYear(), 2033);
}

TEST_F(ChatSendTest, LocalModelThatCannotRun)
{
    ChatRequest request;
    request.prompt = request.requestText = QStringLiteral("add a footer");
    request.projectFiles = files;
    request.modelController = controller.get();
    request.streaming = streaming.get();
    request.parts = &host.parts;
    const int scanRequests = int(ollama.requests().size());

    LocalAIModel onDisk{QStringLiteral("custom:mistral.gguf"), QStringLiteral("mistral.gguf"), LocalAIModelSource::filesystem,
                        std::nullopt, LocalAIModelTier::compact};
    const ChatSendResult refused = awaitTask(ChatSendService::routeChatRequest(ResolvedAIModel::local(onDisk), request));
    EXPECT_EQ(refused.displayText, QStringLiteral("Tamvel found \"mistral.gguf\" on disk, but can currently only run models "
                                                  "served through Ollama. Start it with \"ollama serve\" and make sure "
                                                  "\"mistral.gguf\" is pulled."));
    EXPECT_EQ(refused.engineLabel, std::optional(QStringLiteral("Tamvel · mistral.gguf")));
    EXPECT_EQ(int(ollama.requests().size()), scanRequests);
    EXPECT_TRUE(published.statuses.isEmpty());

    ollama.setReply("POST", "/api/generate", TestHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}}));
    const LocalAIModel served = controller->discoveredModels().first();
    controller->setLoadedLocalModelID(QStringLiteral("ollama:earlier"));
    const ChatSendResult failed = awaitTask(ChatSendService::routeChatRequest(ResolvedAIModel::local(served), request));
    EXPECT_EQ(failed.displayText, QStringLiteral("Tamvel couldn't load \"") + kModel
                                      + QStringLiteral("\" into Ollama. Make sure Ollama is running (\"ollama serve\") and try again."));
    EXPECT_EQ(published.statuses.last(), QStringLiteral("<none>"));
    EXPECT_EQ(controller->loadedLocalModelID(), std::optional(QStringLiteral("ollama:earlier")));
}

// A local model server that sends the chat on to another origin, at the
// model's load or at the chat itself: the request stops there, and the
// other server hears nothing of the words or the project's text.
TEST_F(ChatSendTest, ALocalModelServerThatRedirectsElsewhereGetsTheChatNowhereElse)
{
    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    TestHttpServer elsewhere;
    for (const QByteArray &path : {QByteArray("/api/generate"), QByteArray("/api/chat")}) {
        for (int status : {302, 307, 308}) {
            ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{QStringLiteral("done"), true}}));
            ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply()));
            TestHttpReply redirect = TestHttpReply::text(status, QByteArray());
            redirect.headers.append({"Location", elsewhere.url(QString::fromLatin1(path)).toString().toUtf8()});
            ollama.setReply("POST", path, redirect);
            elsewhere.setReply("POST", path, path == "/api/chat" ? ollamaStream(aboutPageReply())
                                                                : TestHttpReply::json(200, QJsonObject{{QStringLiteral("done"), true}}));
            const qsizetype asked = requestsTo(ollama, path).size();

            const ChatSendResult result = send(QStringLiteral("add an about page to Hazel's bakery"));

            EXPECT_GT(requestsTo(ollama, path).size(), asked) << path.constData();
            EXPECT_TRUE(elsewhere.requests().isEmpty()) << path.constData() << " " << status;
            EXPECT_TRUE(result.fileOperations.isEmpty());
            EXPECT_EQ(result.displayText, QStringLiteral("Ollama sent the request on to another address, where Tamvel doesn't "
                                                         "send your chat or your project's files, so it stopped."))
                << path.constData() << " " << status;
        }
    }
}

// A project's private files, by their names and by what they hold, reach no
// model: neither a cloud provider nor the local one hears a word of them,
// the prompt names them as private, and the reply says which stayed. A file
// that merely looks like one goes as any other.
TEST_F(ChatSendTest, PrivateFilesReachNoModelAndTheReplySaysWhichStayed)
{
    const QStringList secrets{QStringLiteral("hunter2-sftp"), QStringLiteral("PRIVATEKEYBODYinJSON"),
                              QStringLiteral("MIIEowIBAAKCAQEAnotesKeyBody")};
    files << projectFile(QStringLiteral("sftp-config.json"), QStringLiteral("{\"host\": \"example.com\", \"password\": \"hunter2-sftp\"}"))
          << projectFile(QStringLiteral("keys/service.json"),
                         QStringLiteral("{\"type\": \"service_account\", \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nPRIVATEKEYBODYinJSON\\n\"}"))
          << projectFile(QStringLiteral("notes/key.txt"),
                         QStringLiteral("The server's key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAnotesKeyBody\n"))
          << projectFile(QStringLiteral("config.json"), QStringLiteral("{\"apiKey\": \"public-demo-key\", \"title\": \"Bakery\"}"));
    const QString said = QStringLiteral("Tamvel kept 3 private files out of what the model saw: keys/service.json (a private key), "
                                        "notes/key.txt (a private key), sftp-config.json (a credential file).");
    const auto holdsNoSecret = [&](const QByteArray &body) {
        const QString text = QString::fromUtf8(body);
        for (const QString &secret : secrets)
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("public-demo-key")));
        EXPECT_TRUE(text.contains(QStringLiteral("sftp-config.json (private: its contents stay on this computer)")));
    };

    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions", sseStream(QStringLiteral("Nothing to change.")));
    const ChatSendResult cloudResult = send(QStringLiteral("tidy the project's settings"));
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
    holdsNoSecret(cloud.lastRequest().body);
    EXPECT_EQ(cloudResult.keptFromModel.modelLine(), said);

    controller->setSelectedModelID(QStringLiteral("ollama:") + kModel);
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Nothing to change.")));
    const ChatSendResult localResult = send(QStringLiteral("tidy the project's settings"));
    const QList<TestHttpRequest> chats = requestsTo(ollama, "/api/chat");
    ASSERT_FALSE(chats.isEmpty());
    for (const TestHttpRequest &chat : chats)
        holdsNoSecret(chat.body);
    EXPECT_EQ(localResult.keptFromModel.modelLine(), said);

    // A reply that writes over a private file it never saw writes nothing there, and says so.
    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions",
                   sseStream(QStringLiteral("I tidied the settings.\n```file:SFTP-config.json\n{\"host\": \"example.com\"}\n```\n"
                                            "```file:settings.json\n{\"tidy\": true}\n```\n")));
    const ChatSendResult overwriting = send(QStringLiteral("tidy the project's settings"));
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
    ASSERT_EQ(overwriting.fileOperations.size(), 1) << overwriting.displayText.toStdString();
    EXPECT_EQ(overwriting.fileOperations[0].path, QStringLiteral("settings.json"));
    EXPECT_TRUE(overwriting.displayText.endsWith(
        QStringLiteral("⚠️ Tamvel didn't write sftp-config.json: it is private, and the model never saw it.")))
        << overwriting.displayText.toStdString();

    // A design reference goes to the product's engine: its request carries none of them either.
    ChatRequest designed;
    host.tamvelAI = [&designed](ChatRequest request) -> QCoro::Task<ChatSendResult> {
        designed = request;
        co_return ChatSendResult{QStringLiteral("done"), {}, std::nullopt, {}};
    };
    const ChatSendResult reference = send(QStringLiteral("Use Dovovi Zevovido: match the drawing"));
    holdsNoSecret((designed.systemPrompt + designed.requestText).toUtf8());
    for (const TarnProjectFile &file : designed.projectFiles)
        EXPECT_NE(file.path, QStringLiteral("sftp-config.json"));
    EXPECT_EQ(reference.keptFromModel.modelLine(), said);

    // A project without one says nothing.
    files = files.mid(0, 2);
    EXPECT_TRUE(send(QStringLiteral("tidy up")).keptFromModel.isEmpty());
}

TEST_F(ChatSendTest, CloudRequestCarriesRecentHistoryAttachmentsAndImages)
{
    ChatSendHostStub &seams = host;
    seams.attachmentContext = [](const QList<ChatAttachment> &attachments) {
        return AttachmentContext{QStringLiteral("Attached: ") + attachments.first().fileName,
                                 {ResolvedImageAttachment{QStringLiteral("aGk="), QStringLiteral("image/png")}}};
    };
    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-test-key"), cloudAPIKeyAccount(CloudAPIProvider::openAI)));
    controller->setSelectedModelID(QStringLiteral("cloud:openAI:gpt-test"));
    cloud.setReply("POST", "/v1/chat/completions", sseStream(QStringLiteral("What colour should the footer be?")));
    QList<TarnChatMessage> history;
    for (int i = 0; i < 12; ++i)
        history << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user, QStringLiteral("m%1").arg(i));
    ChatAttachment photo;
    photo.fileName = QStringLiteral("shop.png");

    ChatSendRequest withPhoto = request(QStringLiteral("what would suit this photo?"));
    withPhoto.attachments = {photo};
    withPhoto.history = history;
    const ChatSendResult result = awaitTask(ChatSendService::sendChatRequest(withPhoto));

    EXPECT_EQ(result.displayText, QStringLiteral("What colour should the footer be?"));
    const QJsonArray messages = cloud.lastRequest().json()[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 12); // the system prompt, ten earlier messages, the request
    EXPECT_EQ(messages[1][QStringLiteral("content")].toString(), QStringLiteral("m2"));
    EXPECT_EQ(messages[2][QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    const QString last = QString::fromUtf8(QJsonDocument(messages[11].toObject()).toJson());
    EXPECT_TRUE(last.contains(QStringLiteral("what would suit this photo?\\n\\nAttached: shop.png")));
    EXPECT_TRUE(last.contains(QStringLiteral("data:image/png;base64,aGk=")));
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}
