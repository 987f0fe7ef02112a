// A local request tries its host's strategies in turn (the element's quick
// edit, then the structured agent), then the streamed reply; the agent as
// one of them answers change requests, and an element's edit it didn't make
// is said in the element's terms.
#include "AgentTestSupport.h"

#include "agent/StructuredAgentStrategy.h"
#include "agent/StructuredCodeAgent.h"
#include "chat/ChatSendService.h"
#include "chat/LocalEngine.h"
#include "chat/LocalStrategy.h"
#include "models/ModelDiscoveryController.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

namespace {

// The reply expected when an element's edit fails and no strategy left a reason; compared as a
// whole string.
const QString kNotMade =
    QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.");

// Starts each test with a one-page project, a short change request and no marked element. Tests
// alter the request or model first and build the run from them afterwards.
class HandOffTest : public ::testing::Test
{
protected:
    HandOffTest()
    {
        // Both texts are set because different checks follow different ones: the agent declines by
        // requestText, while the element edit's length limit is measured on prompt.
        request.prompt = request.requestText = QStringLiteral("make the header sticky");
        request.projectFiles = {projectFile("index.html", page("Home", "  <header id=\"top\">Top</header>"))};
        request.history = {TarnChatMessage::make(TarnChatRole::user, "hello")};
        request.modelController = &controller;
        request.streaming = &streaming;
        model = {"ollama:small", "small", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::compact};
    }

    // Marks an element in the first project file, so the file list must not be empty when this is
    // called.
    void inspect()
    {
        PickedElement inspection;
        inspection.fileID = request.projectFiles[0].id;
        inspection.filePath = "index.html";
        request.inspection = inspection;
    }

    // An empty optional means the agent declined the request; a result without file operations
    // means it took the request on and changed nothing. The run is passed by reference and must
    // live until the task has finished.
    std::optional<ChatSendResult> agentAttempt(LocalRun &run) { return awaitTask(agent.attempt(run)); }
    LocalRun runOf(bool elementEdit, const QString &refusal = {}) { return {request, model, elementEdit, refusal}; }

    // Declared first, so the server's address is in the settings before the other members are
    // built and stays there until they are gone.
    ScriptedOllama ollama;
    ModelDiscoveryController controller;
    ChatStreamingState streaming;
    ChatRequest request;
    LocalAIModel model;
    StructuredAgentStrategy agent;
};

// A strategy as a test scripts it: it notes each run it is handed and
// answers from a queue (none once the queue is empty).
class ScriptedStrategy : public LocalStrategy
{
public:
    // The call list is shared by reference between strategies, which is how a test sees their
    // order; it must outlive them.
    ScriptedStrategy(QString name, QStringList &calls)
        : m_name(std::move(name))
        , m_calls(calls)
    {
    }
    QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) override
    {
        // The reason is noted as it arrived, before this strategy can replace it, so "agent:It
        // reached the footer." shows what the previous one left.
        m_calls.append(m_name + u':' + run.elementRefusal);
        // An empty refusal leaves the run's present reason alone instead of wiping it.
        if (!refusal.isEmpty())
            run.elementRefusal = refusal;
        std::optional<ChatSendResult> answer;
        if (!answers.isEmpty())
            answer = answers.takeFirst();
        co_return answer;
    }
    // A queued nullopt declines one run, just as an empty queue does.
    QList<std::optional<ChatSendResult>> answers;
    QString refusal; // what it leaves the run as the element's reason

private:
    QString m_name;
    QStringList &m_calls;
};

// A send's parts with the strategies a test lists, and the real element review.
class ListHost : public ElementEditReviewer
{
public:
    ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) override
    {
        return ElementEditScope::review(element, operations, files, contents,
                                        ElementEditScope::asksForEveryElementOfKind(request), request);
    }
    // The parts point back at this host and hold the strategies as plain pointers, so both must
    // outlive the request's use of them. A second call replaces the parts an earlier call
    // returned.
    const ChatSendParts *with(QList<LocalStrategy *> strategies)
    {
        m_parts.emplace(ChatSendParts{*this, nullptr, nullptr, std::move(strategies)});
        return &*m_parts;
    }

private:
    std::optional<ChatSendParts> m_parts;
};

} // namespace

// Runs the whole exchange: the plan names file_1, the one project file, then the edit's find text
// matches the opening header tag in the fixture's page.
TEST_F(HandOffTest, TheAgentAnswersAChangeRequestAgainstTheLocalServer)
{
    model.tier = LocalAIModelTier::capable;
    ollama.plan({{"file_1", "", "Make the header sticky."}});
    ollama.edits({{"<header id=\"top\">", "<header id=\"top\" style=\"position: sticky; top: 0\">"}});
    // Text and status as an earlier strategy might leave them; the last two checks show that the
    // agent clears both.
    streaming.setStreamingDisplayText("old text");
    streaming.setActiveRequestStatus(QStringLiteral("Making a targeted edit to the selected element…"));
    LocalRun run = runOf(false);
    const std::optional<ChatSendResult> result = agentAttempt(run);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->displayText, "Completed your requested project changes.\n\nUpdated:\n• index.html");
    ASSERT_EQ(result->fileOperations.size(), 1);
    EXPECT_TRUE(result->fileOperations[0].content.contains("position: sticky"));
    // The server is sent the model's name, "small", not the id "ollama:small".
    EXPECT_EQ(ollama.bodies()[0]["model"].toString(), "small");
    EXPECT_FALSE(streaming.activeRequestStatus());
    EXPECT_FALSE(streaming.streamingDisplayText().contains("old text"));
}

// Each case breaks one condition and the one before it is restored, so a decline has a single
// cause. No request at the server shows that the agent declined before asking the model.
TEST_F(HandOffTest, OnlyChangeRequestsOnProjectsWithFilesReachTheAgent)
{
    request.requestText = "what does this page do?";
    LocalRun question = runOf(false);
    EXPECT_FALSE(agentAttempt(question));
    request.requestText = "make the header sticky";
    request.hasProjectFolder = false;
    LocalRun noFolder = runOf(false);
    EXPECT_FALSE(agentAttempt(noFolder));
    request.hasProjectFolder = true;
    request.projectFiles.clear();
    LocalRun noFiles = runOf(false);
    EXPECT_FALSE(agentAttempt(noFiles));
    EXPECT_TRUE(ollama.server.requests().isEmpty());
}

TEST_F(HandOffTest, AnElementsEditThatNoStrategyMadeSaysWhyInTheElementsTerms)
{
    inspect();
    // The agent fails (no model answer) over files the person never touched.
    LocalRun wider = runOf(false);
    // An element is marked, but the run is not flagged as its edit: the flag decides the wording,
    // not the mark. The empty reply queue makes the server answer 500.
    const std::optional<ChatSendResult> own = agentAttempt(wider);
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->fileOperations.isEmpty());
    EXPECT_NE(own->displayText, kNotMade) << "a request that is not the element's own keeps the agent's words";

    const QString refusal = "The change reached past the marked element (the rule “.mb-2” in css/style.css, which "
                            "other elements can match), so Tamvel applied none of it.";
    // A reason left by the quick edit becomes the reply word for word; without one the general
    // sentence is used.
    struct Case
    {
        const char *name;
        QString refusal; // what the quick edit left the run
        QString reply;
    };
    const QList<Case> cases{
        {"every change the quick edit found reached past the element", refusal, refusal},
        {"no change was found", {}, kNotMade},
    };
    for (const Case &c : cases) {
        LocalRun run = runOf(true, c.refusal);
        const std::optional<ChatSendResult> result = agentAttempt(run);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->displayText, c.reply) << c.name;
        EXPECT_TRUE(result->fileOperations.isEmpty()) << c.name;
    }
}

// The limit is inclusive: a prompt of exactly quickEditPromptLimit characters still counts, one
// more does not. A broader intent or no marked element rules the request out even when it is
// short.
TEST_F(HandOffTest, ALocalRequestIsTheElementsOwnEditOnlyWhenShortAndAboutTheElement)
{
    struct Case
    {
        const char *name;
        QString prompt;
        bool inspected;
        std::optional<ResolvedEditIntent> intent;
        bool elementEdit;
    };
    const ResolvedEditIntent broader{ResolvedEditIntent::Scope::broaderThanSelectedElement};
    const QList<Case> cases{
        {"as long as the quick edit reads", QString(ChatSendService::quickEditPromptLimit, u'a'), true, {}, true},
        {"one character longer", QString(ChatSendService::quickEditPromptLimit + 1, u'a'), true, {}, false},
        {"broader by the on-device reading", "make it blue", true, broader, false},
        {"no element picked", "make it blue", false, {}, false},
    };
    for (const Case &c : cases) {
        request.prompt = c.prompt;
        // The request is shared by all cases, so the mark of the previous one has to go before
        // this case sets its own.
        request.inspection.reset();
        if (c.inspected)
            inspect();
        request.editIntent = c.intent;
        EXPECT_EQ(ChatSendService::isElementEditRequest(request), c.elementEdit) << c.name;
    }
}

TEST_F(HandOffTest, TheStrategiesAreTriedInTurnAfterWarmUpThenTheStreamedReply)
{
    // The warm-up has its own path and so takes nothing from the chat queue.
    ollama.server.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    inspect();
    QStringList calls;
    ScriptedStrategy first("quick edit", calls);
    ScriptedStrategy second("agent", calls);
    ListHost host;
    request.parts = host.with({&first, &second});

    // The first declines and leaves its reason; the second sees it and answers.
    first.refusal = "It reached the footer.";
    const ChatSendResult answered{"Done.", {}, std::nullopt, {}};
    second.answers = {answered};
    const ChatSendResult result = awaitTask(LocalEngine::runLocalModelRequest(model, request));
    // The first entry ends at the colon because a run starts without a reason; the second carries
    // what the first strategy left.
    EXPECT_EQ(calls, (QStringList{"quick edit:", "agent:It reached the footer."}));
    EXPECT_EQ(result.displayText, "Done.");
    EXPECT_TRUE(result.isElementEdit) << "an answer to the element's own edit, whichever strategy gave it";

    // An answer ends the list.
    calls.clear();
    // Cleared so that the later round, in which both decline, records "agent:" with no reason.
    first.refusal.clear();
    first.answers = {answered};
    awaitTask(LocalEngine::runLocalModelRequest(model, request));
    EXPECT_EQ(calls, QStringList{"quick edit:"});

    // None answers: the streamed reply does (here to a question).
    calls.clear();
    // Both scripted queues are used up by now, so both strategies decline. They never contact the
    // server, which leaves the one queued chat answer to the streamed reply.
    request.prompt = request.requestText = QStringLiteral("what does the header do?");
    ollama.answerText("The header sits at the top.");
    const ChatSendResult streamed = awaitTask(LocalEngine::runLocalModelRequest(model, request));
    EXPECT_EQ(calls, (QStringList{"quick edit:", "agent:"}));
    EXPECT_TRUE(streamed.displayText.contains("The header sits at the top.")) << streamed.displayText.toStdString();

    // Without a project folder no strategy is asked.
    calls.clear();
    // The project files stay in the request, so the folder flag alone keeps the strategies out.
    request.hasProjectFolder = false;
    ollama.answerText("Sure.");
    awaitTask(LocalEngine::runLocalModelRequest(model, request));
    EXPECT_TRUE(calls.isEmpty());
}

// No element is marked here, so this is an ordinary change request, and the real agent is the
// single strategy between the warm-up and the streamed reply.
TEST_F(HandOffTest, LocalEngineHandsChangeRequestsToTheAgentAfterWarmUp)
{
    ollama.server.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    model.tier = LocalAIModelTier::capable;
    ollama.plan({{"file_1", "", "Make the header sticky."}});
    ollama.edits({{"<header id=\"top\">", "<header id=\"top\" class=\"sticky-top\">"}});
    // A host with the agent and no element quick edit.
    ListHost host;
    request.parts = host.with({&agent});

    const ChatSendResult result = awaitTask(LocalEngine::runLocalModelRequest(model, request));

    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_TRUE(result.fileOperations[0].content.contains("class=\"sticky-top\""));
    // The last request carried the edits schema, so the run ended with the agent's edit and no
    // streamed reply followed.
    EXPECT_EQ(ollama.bodies().last()["format"].toObject(), StructuredCodeAgent::editsSchema());

    // The warm-up and the agent's structured chats ask for one context window,
    // so the model is loaded once.
    QStringList windows;
    for (const TestHttpRequest &request : ollama.server.requests()) {
        const QJsonObject body = request.json().toObject();
        // Keeps the bodies that name this model and carry options, whichever path they were sent
        // to.
        if (body["model"] == "small" && body.contains("options"))
            windows << QString::number(body["options"].toObject()["num_ctx"].toInt());
    }
    // Stops the test on a short list, since the next check takes the first entry.
    ASSERT_GE(windows.size(), 3) << "the warm-up and at least two chats";
    // All are equal when the first value occurs as often as there are entries: three alike give 3
    // of 3, one that differs gives at most 2 of 3.
    EXPECT_EQ(windows.count(windows.first()), windows.size()) << windows.join(' ').toStdString();
}
