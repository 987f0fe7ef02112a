#include "AgentTestSupport.h"

#include "agent/LocalTargetedEdits.h"
#include "agent/StructuredCodeAgent.h"
#include "chat/ChatSendService.h"
#include "chat/LocalEngine.h"
#include "models/ModelDiscoveryController.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace LocalTargetedEdits;

namespace {

const QString fallbackLine =
    QStringLiteral("Inspect quick edit could not produce a safe change; falling back to the full pipeline");

struct QuickEditCall
{
    QString modelName;
    bool capableTier = false;
};

class HandOffTest : public ::testing::Test
{
protected:
    HandOffTest()
    {
        request.prompt = request.requestText = QStringLiteral("make the header sticky");
        request.projectFiles = {projectFile("index.html", page("Home", "  <header id=\"top\">Top</header>"))};
        request.history = {TarnChatMessage::make(TarnChatRole::user, "hello")};
        request.modelController = &controller;
        request.streaming = &streaming;
        model = {"ollama:small", "small", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::compact};
    }

    // The steps as the test scripts them.
    class ScriptedSteps : public Steps
    {
    public:
        explicit ScriptedSteps(HandOffTest &test)
            : t(test)
        {
        }
        QCoro::Task<std::optional<ChatSendResult>> runInspectQuickEdit(QString name, bool capable, QString,
                                                                       PickedElement, QList<TarnProjectFile>,
                                                                       ProjectFileContents,
                                                                       std::optional<ResolvedEditIntent>,
                                                                       ChatStreamingState *, CancelToken) override
        {
            t.quickEdits.append({name, capable});
            std::optional<ChatSendResult> answer;
            if (!t.quickEditAnswers.isEmpty())
                answer = t.quickEditAnswers.takeFirst();
            co_return answer;
        }
        std::optional<LocalAIModel> strongestCapableLocalModel(ModelDiscoveryController *) override { return t.stronger; }
        QCoro::Task<ChatSendResult> runStructuredCodeAgent(QString name, LocalAIModelTier tier, QString text,
                                                           QList<TarnChatMessage> history, QList<TarnProjectFile>,
                                                           ProjectFileContents, std::optional<QUuid> inspectedFileID,
                                                           ChatStreamingState *, CancelToken) override
        {
            t.agentCalls.append(name);
            t.agentTier = tier;
            t.agentText = text;
            t.agentHistorySize = history.size();
            t.agentInspectedFile = inspectedFileID;
            t.statusDuringAgent = t.streaming.activeRequestStatus();
            ChatSendResult answer = t.agentAnswer; // a copy: the task takes what it returns
            co_return answer;
        }

    private:
        HandOffTest &t;
    };

    void inspect()
    {
        PickedElement inspection;
        inspection.fileID = request.projectFiles[0].id;
        inspection.filePath = "index.html";
        request.inspection = inspection;
    }

    std::optional<ChatSendResult> send() { return awaitTask(runLocalTargetedEdits(request, model, &steps)); }

    ModelDiscoveryController controller;
    ChatStreamingState streaming;
    ChatRequest request;
    LocalAIModel model;
    ScriptedSteps steps{*this};
    std::optional<LocalAIModel> stronger;
    QList<std::optional<ChatSendResult>> quickEditAnswers;
    QList<QuickEditCall> quickEdits;
    QStringList agentCalls;
    LocalAIModelTier agentTier = LocalAIModelTier::compact;
    QString agentText;
    qsizetype agentHistorySize = 0;
    std::optional<QUuid> agentInspectedFile;
    std::optional<QString> statusDuringAgent;
    ChatSendResult agentAnswer{"agent answer", {}, std::nullopt, {}};
};

TEST_F(HandOffTest, QuickEditAnswerIsReturnedAsItIs)
{
    inspect();
    const ChatSendResult edited{"Updated the selected element.\n\nSticky.", {{"index.html", "x", "y"}}, std::nullopt, {}};
    quickEditAnswers = {edited};
    EXPECT_EQ(send(), edited);
    ASSERT_EQ(quickEdits.size(), 1);
    EXPECT_EQ(quickEdits[0].modelName, "small");
    EXPECT_FALSE(quickEdits[0].capableTier);
    EXPECT_TRUE(agentCalls.isEmpty());
    EXPECT_FALSE(streaming.activeRequestStatus());
}

TEST_F(HandOffTest, CompactModelRetriesOnceWithTheStrongerModel)
{
    inspect();
    stronger = LocalAIModel{"ollama:big", "big", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::capable};
    const ChatSendResult edited{"Updated the selected element.\n\nDone.", {{"index.html", "x", "y"}}, std::nullopt, {}};
    quickEditAnswers = {std::nullopt, edited};
    QStringList statuses;
    QObject::connect(&streaming, &ChatStreamingState::activeRequestStatusChanged, &streaming,
                     [&] { statuses.append(streaming.activeRequestStatusText()); });
    EXPECT_EQ(send(), edited);
    ASSERT_EQ(quickEdits.size(), 2);
    EXPECT_EQ(quickEdits[1].modelName, "big");
    EXPECT_TRUE(quickEdits[1].capableTier);
    EXPECT_EQ(statuses, (QStringList{"Making a targeted edit to the selected element…",
                                     "Retrying the targeted edit with big…", ""}));
}

TEST_F(HandOffTest, FailedQuickEditFallsBackToTheAgent)
{
    inspect();
    model.tier = LocalAIModelTier::capable;
    streaming.setStreamingDisplayText("old text");
    LogCapture log;
    agentAnswer.fileOperations = {{"index.html", "x", "y"}};
    const std::optional<ChatSendResult> result = send();
    ASSERT_TRUE(result);
    EXPECT_EQ(result, agentAnswer) << "returned as it is; the send reviews it as the element's edit";
    EXPECT_EQ(quickEdits.size(), 1);
    EXPECT_EQ(log.linesContaining(fallbackLine).size(), 1);
    EXPECT_EQ(agentCalls, QStringList{"small"});
    EXPECT_EQ(agentTier, LocalAIModelTier::capable);
    EXPECT_EQ(agentInspectedFile, request.projectFiles[0].id);
    EXPECT_EQ(agentHistorySize, 1);
    // The quick edit's status stays while the agent starts; cleared after.
    EXPECT_EQ(statusDuringAgent, "Making a targeted edit to the selected element…");
    EXPECT_TRUE(streaming.streamingDisplayText().isEmpty());
    EXPECT_FALSE(streaming.activeRequestStatus());
}

TEST_F(HandOffTest, AnElementsEditThatNoRouteMadeSaysWhyInTheElementsTerms)
{
    const QString refusal = "The change reached past the marked element (the rule “.mb-2” in css/style.css, which "
                            "other elements can match), so Tamvel applied none of it.";
    const ChatSendResult refused{refusal, {}, std::nullopt, {}, std::nullopt, true};
    struct Case
    {
        const char *name;
        QList<std::optional<ChatSendResult>> quickEdit; // the first try's, then the stronger model's
        QString reply;
    };
    const QList<Case> cases{
        {"every change reached past it", {refused}, refusal},
        {"the stronger model found none", {refused, std::nullopt}, refusal},
        {"no change was found", {std::nullopt, std::nullopt},
         "Tamvel couldn't produce a complete safe edit, so the project was not changed."},
    };
    inspect();
    stronger = LocalAIModel{"ollama:big", "big", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::capable};
    // The agent failed over a file the person never touched.
    agentAnswer.displayText = "Tamvel could not produce a valid version of js/app.min.js after 3 focused attempts.";
    for (const Case &c : cases) {
        quickEditAnswers = c.quickEdit;
        const std::optional<ChatSendResult> result = send();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->displayText, c.reply) << c.name;
        EXPECT_TRUE(result->fileOperations.isEmpty()) << c.name;
    }
    EXPECT_EQ(agentCalls.size(), cases.size());

    // A request that is not the element's own keeps the agent's words.
    request.prompt = QString(401, u'a');
    EXPECT_EQ(send()->displayText, agentAnswer.displayText);
}

TEST_F(HandOffTest, QuickEditConditions)
{
    inspect();
    request.prompt = QString(400, u'a');
    send();
    EXPECT_EQ(quickEdits.size(), 1);

    request.prompt = QString(401, u'a');
    LogCapture log;
    send();
    EXPECT_EQ(quickEdits.size(), 1);
    EXPECT_EQ(agentCalls.size(), 2);

    request.prompt = "make it blue";
    request.editIntent = ResolvedEditIntent{ResolvedEditIntent::Scope::broaderThanSelectedElement};
    send();
    EXPECT_EQ(quickEdits.size(), 1);
    EXPECT_TRUE(log.linesContaining(fallbackLine).isEmpty());
}

TEST_F(HandOffTest, OnlyChangeRequestsOnProjectsWithFilesReachTheAgent)
{
    request.requestText = "what does this page do?";
    EXPECT_FALSE(send());
    request.requestText = "make the header sticky";
    request.hasProjectFolder = false;
    EXPECT_FALSE(send());
    request.hasProjectFolder = true;
    request.projectFiles.clear();
    EXPECT_FALSE(send());
    EXPECT_TRUE(agentCalls.isEmpty());
    EXPECT_TRUE(quickEdits.isEmpty());
}

TEST_F(HandOffTest, InstalledExtensionRunsTheAgentAgainstTheLocalServer)
{
    ScriptedOllama ollama;
    model.tier = LocalAIModelTier::capable;
    ollama.plan({{"file_1", "", "Make the header sticky."}});
    ollama.edits({{"<header id=\"top\">", "<header id=\"top\" style=\"position: sticky; top: 0\">"}});
    DefaultSteps realSteps;
    const std::optional<ChatSendResult> result = awaitTask(runLocalTargetedEdits(request, model, &realSteps));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->displayText, "Completed your requested project changes.\n\nUpdated:\n• index.html");
    ASSERT_EQ(result->fileOperations.size(), 1);
    EXPECT_TRUE(result->fileOperations[0].content.contains("position: sticky"));
    EXPECT_EQ(ollama.bodies()[0]["model"].toString(), "small");
    EXPECT_FALSE(streaming.activeRequestStatus());
}

TEST_F(HandOffTest, LocalEngineHandsChangeRequestsToTheAgentAfterWarmUp)
{
    ScriptedOllama ollama;
    ollama.server.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    model.tier = LocalAIModelTier::capable;
    ollama.plan({{"file_1", "", "Make the header sticky."}});
    ollama.edits({{"<header id=\"top\">", "<header id=\"top\" class=\"sticky-top\">"}});
    // A host with the agent and no element quick edit.
    class AgentHost : public ChatSendDefaults
    {
    public:
        QCoro::Task<std::optional<ChatSendResult>> runLocalTargetedEdits(ChatRequest request, LocalAIModel model) override
        {
            return LocalTargetedEdits::runLocalTargetedEdits(std::move(request), std::move(model), &steps);
        }
        DefaultSteps steps;
    } host;
    request.host = &host;

    const ChatSendResult result = awaitTask(LocalEngine::runLocalModelRequest(model, request));

    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_TRUE(result.fileOperations[0].content.contains("class=\"sticky-top\""));
    EXPECT_EQ(ollama.bodies().last()["format"].toObject(), StructuredCodeAgent::editsSchema());

    // The warm-up and the agent's structured chats ask for one context window,
    // so the model is loaded once.
    QStringList windows;
    for (const TestHttpRequest &request : ollama.server.requests()) {
        const QJsonObject body = request.json().toObject();
        if (body["model"] == "small" && body.contains("options"))
            windows << QString::number(body["options"].toObject()["num_ctx"].toInt());
    }
    ASSERT_GE(windows.size(), 3) << "the warm-up and at least two chats";
    EXPECT_EQ(windows.count(windows.first()), windows.size()) << windows.join(' ').toStdString();
}

} // namespace
