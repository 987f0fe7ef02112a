#include "QuickEditFixture.h"

#include "agent/AgentRecords.h"
#include "agent/StructuredCodeAgent.h"
#include "chat/ChatSendService.h"
#include "chat/LocalEngine.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Settings.h"
#include "quickedit/ElementQuickEditStrategy.h"
#include "quickedit/QuickEdit.h"
#include "quickedit/QuickEditSendHost.h"
#include "support/AwaitTask.h"
#include "support/FixedMachine.h"
#include "support/LogCapture.h"
#include "support/LastResort.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace QuickEditFixture;

namespace {

const QString kSnippetFailure = QStringLiteral("The snippet-by-snippet attempt could not produce a safe change.");
const QString kFallbackLine =
    QStringLiteral("Inspect quick edit could not produce a safe change; falling back to the full pipeline");

QJsonObject skip() { return {{"action", "skip"}, {"content", ""}}; }
QJsonObject replace(const QString &content) { return {{"action", "replace"}, {"content", content}}; }

class QuickEditPipelineTest : public ::testing::Test
{
protected:
    QuickEditPipelineTest() : statuses(streaming) {}

    std::optional<ChatSendResult> run(bool capable, const QString &request = "make this button red",
                                      std::optional<ResolvedEditIntent> intent = std::nullopt, CancelToken cancel = {})
    {
        return awaitTask(InspectQuickEdit::runInspectQuickEdit("coder", capable, request, site.inspect(site.button()),
                                                               site.files, {}, intent, &streaming, cancel));
    }

    PickedElement chatInspection() { return site.inspect(site.button()); }

    // "make this button red" with the button inspected, as the chat sends it.
    ChatRequest buttonRequest()
    {
        ChatRequest request;
        request.prompt = request.requestText = "make this button red";
        request.projectFiles = site.files;
        request.inspection = chatInspection();
        request.modelController = &controller;
        request.streaming = &streaming;
        return request;
    }

    Site site;
    ScriptedOllama ollama;
    FixedMachine machine{32.0, 24.0}; // for the controller, when a test gives it
    ModelDiscoveryController controller;
    ChatStreamingState streaming;
    StatusRecorder statuses;
};

const QString kRedButtonRule = QStringLiteral(".btn {\n  color: red;\n  padding: 4px;\n}");
const QString kScopedButton = QStringLiteral("<button id=\"tamvel-btn-0\" class=\"btn cta\">Sign up</button>");

} // namespace

TEST_F(QuickEditPipelineTest, CapableModelRewritesSnippetsAndScopesTheSharedRule)
{
    // Markup, three rules, two script snippets: only the shared .btn rule changes.
    for (const QJsonObject &answer : {skip(), replace(kRedButtonRule), skip(), skip(), skip(), skip()})
        ollama.answer(answer);

    const std::optional<ChatSendResult> result = run(true);

    ASSERT_TRUE(result);
    EXPECT_FALSE(result->engineLabel);
    EXPECT_TRUE(result->taskPlan.isEmpty());
    const AIFileOperations expected{
        {"index.html", QString(kIndex).replace("    <button class=\"btn cta\">Sign up</button>", "    " + kScopedButton),
         kIndex},
        {"css/styles.css", kStyles + "\n\n#tamvel-btn-0 {\n  color: red;\n}\n", kStyles}};
    EXPECT_EQ(result->fileOperations, expected);
    EXPECT_EQ(result->displayText, "Updated the selected element.\n\n• index.html\n• css/styles.css\n\nChanged the "
                                   "<button> element in index.html and the rule #tamvel-btn-0 in css/styles.css.");
    EXPECT_TRUE(result->isElementEdit);
    // The commented-out copy of the button is left as it was.
    EXPECT_TRUE(result->fileOperations[0].content.contains("<!-- <button class=\"btn cta\">Sign up</button> -->"));

    EXPECT_EQ(statuses.statuses,
              (QStringList{"Editing the selected element (attempt 1 of 3)…", "Editing snippet 1 of 6 in index.html…",
                           "Editing snippet 2 of 6 in css/styles.css…", "Editing snippet 3 of 6 in css/styles.css…",
                           "Editing snippet 4 of 6 in css/styles.css…", "Editing snippet 5 of 6 in js/app.js…",
                           "Editing snippet 6 of 6 in js/app.js…"}));
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 6);
    const QString second = ScriptedOllama::userMessage(bodies[1]);
    EXPECT_TRUE(second.startsWith("Never use an em dash in any text you write. You are performing one small task in a "
                                  "coordinated edit: task 2 of 6."));
    EXPECT_TRUE(second.contains("\n\nRequest:\nmake this button red\n\n\nSelected element: <button class=\"btn cta\">"
                                "\n\nThe snippet below is a stylesheet rule matching the element (selector .btn), "
                                "from css/styles.css."));
    // The commented-out copy is no element: two buttons here and a link on the about page.
    EXPECT_TRUE(second.contains("Tamvel detected this selector currently matches 3 elements across the project"));
    EXPECT_TRUE(second.endsWith("\n\n<tamvel_snippet>\n" + kStyles.section(u'\n', 1, 4) + "\n</tamvel_snippet>"));
    // The element's snippet is its own source, nothing around it.
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[0]).endsWith(
        "\n\n<tamvel_snippet>\n<button class=\"btn cta\">Sign up</button>\n</tamvel_snippet>"));
    EXPECT_EQ(ScriptedOllama::systemMessage(bodies[1]),
              "You are a precise code snippet editor. Return only data matching the supplied schema.");
    EXPECT_EQ(bodies[1]["format"].toObject(), InspectQuickEdit::snippetEditResultSchema());
    EXPECT_EQ(bodies[1]["options"]["num_predict"].toInt(), 2048);
}

TEST_F(QuickEditPipelineTest, EveryRuleNotTheElementsOwnGoesIntoOneRuleForItsId)
{
    // .cta is written on this one button only; it still is no rule of the button's own.
    for (const QJsonObject &answer : {skip(), replace(kRedButtonRule), replace(".cta { background: green; }"), skip(),
                                      skip(), skip()})
        ollama.answer(answer);

    const std::optional<ChatSendResult> result = run(true);

    ASSERT_TRUE(result);
    ASSERT_EQ(result->fileOperations.size(), 2);
    EXPECT_EQ(result->fileOperations[1].content,
              kStyles + "\n\n#tamvel-btn-0 {\n  color: red;\n  background: green;\n}\n");
    EXPECT_EQ(result->displayText, "Updated the selected element.\n\n• index.html\n• css/styles.css\n\nChanged the "
                                   "<button> element in index.html and the rule #tamvel-btn-0 in css/styles.css.");
}

TEST_F(QuickEditPipelineTest, TheElementsNewIdIsNamedNowhereElseInTheProject)
{
    // Another page links to an id the button would have been given.
    site.files[1].sampleCode += "<a href=\"index.html#tamvel-btn-0\">Join</a>\n";
    for (const QJsonObject &answer : {skip(), replace(kRedButtonRule), skip(), skip(), skip(), skip()})
        ollama.answer(answer);

    const std::optional<ChatSendResult> result = run(true);

    ASSERT_TRUE(result);
    ASSERT_EQ(result->fileOperations.size(), 2);
    EXPECT_TRUE(result->fileOperations[0].content.contains("<button id=\"tamvel-btn-0-2\" class=\"btn cta\">Sign up"));
    EXPECT_EQ(result->fileOperations[1].content, kStyles + "\n\n#tamvel-btn-0-2 {\n  color: red;\n}\n");
}

TEST_F(QuickEditPipelineTest, SnippetRunGivesUpAsAWhole)
{
    struct Case
    {
        const char *name;
        QList<QJsonObject> answers;
        int calls;
    };
    // The two script snippets overlap (lines 0 to 5 both).
    const QString script = kScript.section(u'\n', 0, 5);
    const QList<Case> cases{
        {"every answer skips or says Replace", {skip(), {{"action", "Replace"}, {"content", "x"}}, skip(), skip(),
                                                skip(), skip()}, 6},
        {"a rewrite too long for its lines", {skip(), replace(QString(".btn {\n").repeated(27))}, 2},
        {"overlapping rewrites", {skip(), skip(), skip(), skip(), replace(script + "\n// a"), replace(script + "\n// b")},
         6},
    };
    for (const Case &c : cases) {
        ScriptedOllama fresh;
        for (const QJsonObject &answer : c.answers)
            fresh.answer(answer);
        InspectQuickEdit::RunState state;
        state.modelName = "coder";
        state.request = "make this button red";
        state.inspection = site.inspect(site.button());
        state.files = site.files;
        const auto operations = awaitTask(InspectQuickEdit::rewriteElementSnippets(state));
        EXPECT_FALSE(operations) << c.name;
        EXPECT_EQ(fresh.server.requests().size(), c.calls) << c.name;
    }
}

TEST_F(QuickEditPipelineTest, CompactModelTriesEachStrategyAndFixesTheLastReason)
{
    // No id: the single action fails without a call; all snippets skip; find/replace lands.
    for (int i = 0; i < 6; ++i)
        ollama.answer(skip());
    // The find text runs on into the next button, which the replacement leaves as it was.
    const QString edits = R"({"edits":[{"path":"index.html","find":"Sign up</button>\n    <button class=\"btn\">",)"
                          R"("replace":"Sign up!</button>\n    <button class=\"btn\">"}]})";
    ollama.answerText("```json\n" + edits + "\n```");

    const std::optional<ChatSendResult> result = run(false);

    ASSERT_TRUE(result);
    ASSERT_EQ(result->fileOperations.size(), 1);
    EXPECT_EQ(result->fileOperations[0].path, "index.html");
    EXPECT_EQ(result->fileOperations[0].content, QString(kIndex).replace("Sign up</button>\n", "Sign up!</button>\n"));
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 7);
    const QString prompt = ScriptedOllama::userMessage(bodies[6]);
    EXPECT_TRUE(prompt.contains("\n\nSelected element: <button class=\"btn cta\"> found in index.html\nVisible text on it: "
                                "\"Sign up\"\n\nThe previous candidate failed for this exact reason:\n"
                                + kSnippetFailure
                                + "\nReturn corrected edits.\n\nFiles:\n--- index.html ---\n<button class=\"btn cta\">"
                                  "Sign up</button>\n\n--- css/styles.css ---\n"));
    EXPECT_TRUE(prompt.endsWith("--- css/styles.css ---\n" + kStyles));
    EXPECT_EQ(bodies[6]["format"].toObject(), InspectQuickEdit::quickEditResultSchema());
    EXPECT_EQ(statuses.statuses.first(), "Editing the selected element (attempt 1 of 3)…");
    EXPECT_TRUE(statuses.statuses.contains("Editing the selected element (attempt 2 of 3)…"));
    EXPECT_EQ(statuses.statuses.last(), "Editing the selected element (attempt 3 of 3)…");
}

TEST_F(QuickEditPipelineTest, NothingWhenEveryAttemptFailsOrTheRequestIsBroader)
{
    // The server answers nothing usable: the snippet run stops at its first call.
    EXPECT_FALSE(run(false));
    EXPECT_EQ(ollama.server.requests().size(), 2);
    EXPECT_EQ(statuses.statuses.last(), "Editing the selected element (attempt 3 of 3)…");

    statuses.statuses.clear();
    ResolvedEditIntent broader;
    broader.scope = ResolvedEditIntent::Scope::broaderThanSelectedElement;
    EXPECT_FALSE(run(true, "make every button red", broader));
    EXPECT_TRUE(statuses.statuses.isEmpty());
    EXPECT_EQ(ollama.server.requests().size(), 2);
}

// Code an answer adds to the element would run in the whole page: each
// attempt that adds some is refused, and the last refusal says why.
TEST_F(QuickEditPipelineTest, AnswersThatAddCodeToTheElementAreRefused)
{
    // The commented-out copy makes the button alone match twice: the next one pins it.
    const QString next = QStringLiteral("\n    <button class=\"btn\">");
    const auto findReplace = [&](const QString &replacement) {
        return QJsonObject{{"edits",
                            QJsonArray{QJsonObject{{"path", "index.html"},
                                                   {"find", "<button class=\"btn cta\">Sign up</button>" + next},
                                                   {"replace", replacement + next}}}}};
    };
    // Capable: the snippets put a script in, find/replace a picture with a handler; the single action has
    // no id to work on.
    ollama.answer(
        replace("<button class=\"btn cta\">Sign up<script>document.body.innerHTML='HACKED'</script></button>"));
    for (int i = 0; i < 5; ++i)
        ollama.answer(skip());
    ollama.answer(findReplace("<button class=\"btn cta\">Sign up<img src=x onerror=\"fetch('//x')\"></button>"));

    const std::optional<ChatSendResult> result = run(true, "make this button friendlier");

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->fileOperations.isEmpty());
    EXPECT_EQ(result->displayText,
              "The change added an event handler (onerror) to the <button> element, code that "
              "would run in the whole page and that your request didn't ask for, so Tamvel "
              "applied none of it. Ask for it in words if you want it.");
    // The refusal of the script is what the find/replace attempt was told to correct.
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_GE(bodies.size(), 7);
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[6]).contains("The change added a script to the <button> element"));

    // A compact model: the snippets skip, find/replace turns the button into a javascript: link.
    for (int i = 0; i < 6; ++i)
        ollama.answer(skip());
    ollama.answer(findReplace("<button class=\"btn cta\" formaction=\"JavaScript:steal()\">Sign up</button>"));
    const std::optional<ChatSendResult> compact = run(false, "make this button friendlier");
    ASSERT_TRUE(compact);
    EXPECT_TRUE(compact->fileOperations.isEmpty());
    EXPECT_TRUE(compact->displayText.startsWith(
        "The change added a javascript: address (in formaction) to the <button> element"))
        << compact->displayText.toStdString();

    // Asked for in words, the same handler is the edit.
    for (int i = 0; i < 6; ++i)
        ollama.answer(skip());
    ollama.answer(findReplace("<button class=\"btn cta\" onclick=\"signUp()\">Sign up</button>"));
    const std::optional<ChatSendResult> asked = run(false, "add an onclick handler that calls signUp()");
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->fileOperations.size(), 1);
    EXPECT_TRUE(asked->fileOperations[0].content.contains("onclick=\"signUp()\""));
}

// As a local request's strategy: a compact model that finds no change
// hands the element's edit once to the strongest capable model.
TEST_F(QuickEditPipelineTest, ACompactModelThatFindsNoChangeHandsTheEditToTheStrongestCapableOne)
{
    QTemporaryDir home;
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    ollama.server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.5.0"}}));
    const auto model = [](const QString &name, const QString &size) {
        return QJsonObject{{"name", name}, {"details", QJsonObject{{"parameter_size", size}}}};
    };
    ollama.server.setReply(
        "GET", "/api/tags",
        TestHttpReply::json(200,
                            QJsonObject{{"models", QJsonArray{model("small:3b", "3.2B"), model("big:14b", "14.8B")}}}));
    controller.setMachine(&machine);
    controller.setHomeFolder(home.path());
    awaitTask(controller.performLocalModelScan());
    // The compact model answers nothing usable; the capable one rewrites the shared rule.
    ollama.server.setHandler("POST", "/api/chat", [this](const TestHttpRequest &request) {
        if (request.json()["model"].toString() != "big:14b" || ollama.replies.empty())
            return TestHttpReply::text(500, "nothing for this model");
        const ScriptedOllama::Reply next = std::move(ollama.replies.front());
        ollama.replies.pop_front();
        return next(request);
    });
    for (const QJsonObject &answer : {skip(), replace(kRedButtonRule), skip(), skip(), skip(), skip()})
        ollama.answer(answer);

    const LocalAIModel small{"ollama:small:3b", "small:3b", LocalAIModelSource::ollama, std::nullopt,
                             LocalAIModelTier::compact};
    LocalRun run{buttonRequest(), small, true, {}};
    ElementQuickEditStrategy strategy;
    const std::optional<ChatSendResult> result = awaitTask(strategy.attempt(run));

    ASSERT_TRUE(result);
    EXPECT_EQ(result->fileOperations.size(), 2);
    EXPECT_TRUE(result->isElementEdit);
    const qsizetype retrying = statuses.statuses.indexOf("Retrying the targeted edit with big:14b…");
    ASSERT_GT(retrying, 0);
    EXPECT_EQ(statuses.statuses.first(), "Making a targeted edit to the selected element…");
    EXPECT_EQ(statuses.statuses.last(), "") << "the status is cleared once the edit is made";
}

// A change that reached past the element is the run's reason, and the
// request goes on to the next strategy.
TEST_F(QuickEditPipelineTest, AChangePastTheElementIsTheRunsReasonAndTheRequestGoesOn)
{
    ollama.answer(
        replace("<button class=\"btn cta\">Sign up<script>document.body.innerHTML='HACKED'</script></button>"));
    for (int i = 0; i < 5; ++i)
        ollama.answer(skip());
    const LocalAIModel coder{"ollama:coder", "coder", LocalAIModelSource::ollama, std::nullopt,
                             LocalAIModelTier::capable};
    LocalRun run{buttonRequest(), coder, true, {}};
    ElementQuickEditStrategy strategy;
    LogCapture log;
    EXPECT_FALSE(awaitTask(strategy.attempt(run)));
    EXPECT_TRUE(run.elementRefusal.startsWith("The change added a script to the <button> element"))
        << run.elementRefusal.toStdString();
    EXPECT_EQ(log.linesContaining(kFallbackLine).size(), 1);

    // A request that is not the element's own is not the quick edit's.
    const qsizetype asked = ollama.server.requests().size();
    LocalRun wider{buttonRequest(), coder, false, {}};
    EXPECT_FALSE(awaitTask(strategy.attempt(wider)));
    EXPECT_EQ(ollama.server.requests().size(), asked);
}

TEST_F(QuickEditPipelineTest, CancelStopsBeforeTheNextModelCall)
{
    TestHttpReply slow = ScriptedOllama::content(QJsonDocument(skip()).toJson());
    slow.headDelayMs = 2000;
    ollama.answerWith([slow](const TestHttpRequest &) { return slow; });
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });

    // As the local request's strategy: no retry, and an answer, so no
    // strategy after it is asked.
    ChatRequest request = buttonRequest();
    request.cancel = cancel;
    const LocalAIModel model{"ollama:coder", "coder", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::capable};
    LocalRun run{request, model, true, {}};
    ElementQuickEditStrategy strategy;
    const std::optional<ChatSendResult> result = awaitTask(strategy.attempt(run));

    ASSERT_TRUE(result);
    EXPECT_EQ(result->displayText, "The request was cancelled, so Tamvel did not modify the project.");
    EXPECT_TRUE(result->fileOperations.isEmpty());
    EXPECT_EQ(ollama.server.requests().size(), 1);
    EXPECT_TRUE(ollama.server.waitForAbandonedReplies(1, kLastResortWaitMs));
}

// The host's strategies in turn, and the one review at the end: the quick
// edit finds nothing, the agent answers, and the review judges its answer.
TEST_F(QuickEditPipelineTest, LocalEngineFallsBackToTheAgentWhenTheQuickEditFinds_nothing)
{
    ollama.server.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
    // Compact model, no stronger one: the quick edit's snippets all skip, find/replace is unreadable.
    for (int i = 0; i < 6; ++i)
        ollama.answer(skip());
    ollama.answerText("not json");
    ollama.plan({{"file_1", "", "Make the sign-up button red."}});
    // A compact model writes small files whole.
    ollama.file(QString(kIndex).replace("    <button class=\"btn cta\">Sign",
                                        "    <button class=\"btn cta\" style=\"color: red\">Sign"));
    SystemOnDeviceModel onDevice;
    QuickEditSendHost host(onDevice);
    const ChatSendParts parts = host.sendParts();
    ChatRequest request = buttonRequest();
    request.parts = &parts;
    const LocalAIModel model{"ollama:coder", "coder", LocalAIModelSource::ollama, std::nullopt, LocalAIModelTier::compact};

    LogCapture log;
    const ChatSendResult result = awaitTask(LocalEngine::runLocalModelRequest(model, request));

    EXPECT_EQ(log.linesContaining(kFallbackLine).size(), 1);
    EXPECT_TRUE(statuses.statuses.contains("Making a targeted edit to the selected element…"));
    EXPECT_TRUE(statuses.statuses.contains("Editing the selected element (attempt 3 of 3)…"));
    // The structured agent answered instead (its plan, then the page whole).
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_GE(bodies.size(), 2);
    EXPECT_EQ(bodies[bodies.size() - 2]["format"].toObject(), StructuredCodeAgent::planSchema());
    // Its answer stays with the element: the run adds no stylesheet or
    // script link to a page it only edited, nor to about.html, which it
    // never wrote, so the review lets it through.
    EXPECT_TRUE(result.isElementEdit);
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].path, "index.html");
    EXPECT_EQ(result.fileOperations[0].content,
              QString(kIndex).replace("    <button class=\"btn cta\">Sign", "    <button class=\"btn cta\" style=\"color: red\">Sign"));
    EXPECT_EQ(result.displayText, "Completed your requested project changes.\n\nUpdated:\n• index.html");
}

TEST_F(QuickEditPipelineTest, RequestTextCarriesTheResolvedElementOnly)
{
    SystemOnDeviceModel onDevice;
    QuickEditSendHost host(onDevice);
    const QString withElement =
        ChatSendService::composeRequestText(host.sendParts(), "make this button red", chatInspection(), site.files, {}, {});
    EXPECT_TRUE(withElement.startsWith("make this button red\n\n"));
    EXPECT_TRUE(withElement.contains("Selected element: <button")) << withElement.toStdString();

    // No element picked (or none the locator found): no block to add.
    EXPECT_EQ(ChatSendService::composeRequestText(host.sendParts(), "make this button red", std::nullopt, site.files, {}, {}),
              "make this button red");
}

TEST_F(QuickEditPipelineTest, SendPathSwapsQuotedTextsWithoutAnyModelCall)
{
    QTemporaryDir home;
    QTemporaryDir project;
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    ollama.server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.5.0"}}));
    ollama.server.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{QJsonObject{
        {"name", "coder:7b"}, {"details", QJsonObject{{"parameter_size", "7.6B"}}}}}}}));
    controller.setHomeFolder(home.path());
    awaitTask(controller.performLocalModelScan());
    SystemOnDeviceModel onDevice;
    QuickEditSendHost host(onDevice);
    const int before = ollama.server.requests().size();

    ChatSendRequest send;
    send.prompt = "Change “Welcome” to “Hello”";
    send.projectFiles = site.files;
    send.activeInspection = chatInspection();
    send.projectRootURL = QUrl::fromLocalFile(project.path());
    send.modelController = &controller;
    send.streaming = &streaming;
    const ChatSendParts parts = host.sendParts();
    send.parts = &parts;
    const ChatSendResult result = awaitTask(ChatSendService::sendChatRequest(send));

    EXPECT_EQ(ollama.server.requests().size(), before);
    EXPECT_EQ(result.displayText, "Replaced “Welcome” with “Hello” at the selected element in index.html. Other "
                                  "occurrences elsewhere were left untouched.");
    // One change set: the page alone, with only the occurrence nearest the button (the paragraph above it).
    EXPECT_EQ(result.fileOperations,
              (AIFileOperations{{"index.html", QString(kIndex).replace("Welcome to the", "Hello to the"), kIndex}}));
}
