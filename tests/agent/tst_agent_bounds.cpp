// A run ends within its bounds whatever the model answers: a plan of too
// many files, a model that trickles or never stops being retried, and
// targets the change set would refuse or whose names read as others.
#include "AgentTestSupport.h"

#include "agent/StructuredCodeAgent.h"
#include "support/AwaitTask.h"


#include <gtest/gtest.h>

using namespace StructuredCodeAgent;
using namespace std::chrono_literals;

namespace {

class AgentBoundsTest : public ::testing::Test
{
protected:
    ChatSendResult run(const QString &request, RunLimits limits = {})
    {
        return awaitTask(runStructuredCodeAgent(QStringLiteral("coder"), LocalAIModelTier::capable, request, QString(), {},
                                                files, {}, std::nullopt, &streaming, QDateTime::currentDateTimeUtc(), {}, limits));
    }

    // A plan of `count` new pages, written as a model would.
    static QJsonObject newPages(int count)
    {
        QJsonArray targets;
        for (int i = 0; i < count; ++i)
            targets.append(
                QJsonObject{{"file_id", "new"}, {"new_path", QStringLiteral("p%1.html").arg(i)}, {"purpose", "x"}});
        return {{"summary", "plan"}, {"targets", targets}};
    }

    ScriptedOllama ollama;
    ChatStreamingState streaming;
    QList<TarnProjectFile> files{projectFile("index.html", page("Home", "  <h1>Home</h1>"))};
};

} // namespace

TEST_F(AgentBoundsTest, APlanOfTooManyFilesChangesNothing)
{
    // Ten thousand targets do not fit in the plan's 4,096 tokens: each try is refused as too long.
    for (int i = 0; i < 3; ++i)
        ollama.answer(newPages(10'000));
    EXPECT_EQ(run("make pages").displayText, planFailureText);
    EXPECT_EQ(ollama.server.requests().size(), 3);

    // Sixty that fit are more than a run carries out.
    ollama.answer(newPages(60));
    const ChatSendResult result = run("make pages");
    EXPECT_EQ(result.displayText,
              "The plan named 60 files, more than the 40 Tamvel changes for one request, so it "
              "left the project untouched. Ask for the change in smaller parts.");
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(ollama.server.requests().size(), 4) << "no file was asked for";
}

TEST_F(AgentBoundsTest, ATricklingModelEndsWithinTheRunsTime)
{
    ollama.plan({{"file_1", "", "Change the heading."}});
    // One byte every 50 ms, for far longer than the run may take.
    ollama.answerWith([](const TestHttpRequest &) {
        TestHttpReply trickle = TestHttpReply::streamed(QList<QByteArray>(400, "x"), 50, "application/json");
        return trickle;
    });
    const ChatSendResult result = run("make the heading bigger", {40, 100, 1000ms});
    EXPECT_EQ(result.displayText,
              "Tamvel stopped working on your request after 1 second, the longest one request "
              "may run, so it changed nothing. Try a smaller request or a faster model.");
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_TRUE(ollama.server.waitForAbandonedReplies(1)) << "the run hung up before the trickle's end";
}

TEST_F(AgentBoundsTest, ARunStopsAfterItsRequests)
{
    files.append(projectFile("about.html", page("About", "  <h1>About</h1>")));
    ollama.plan({{"file_1", "", "x"}, {"file_2", "", "x"}});
    // Every answer unreadable: each attempt is retried until the run's requests are spent.
    for (int i = 0; i < 10; ++i)
        ollama.answerText("not json");
    const ChatSendResult result = run("change the headings", {40, 3, 1h});
    EXPECT_EQ(result.displayText,
              "Tamvel stopped working on your request after 3 requests to the model, the most "
              "one request may take, so it changed nothing. Ask for the change in smaller parts.");
    EXPECT_EQ(ollama.server.requests().size(), 3) << "the plan and two attempts";
}

// A target the change set would refuse is never asked for: neither a place
// Tamvel keeps to itself nor a name that reads as another.
TEST_F(AgentBoundsTest, TargetsAreJudgedByTheCommitsRule)
{
    const QString longName = QString(300, u'a') + ".html";
    ollama.plan({{"new", ".git/hooks/pre-commit.html", "x"},
                 {"new", ".tamvel/chats.html", "x"},
                 {"new", "bad\x01name.html", "x"},
                 {"new", longName, "x"},
                 {"new", QStringLiteral("..\u2215..\u2215evil.html"), "x"},
                 {"new", QStringLiteral("invoice\u202Elmth.js.html"), "x"},
                 {"new", QStringLiteral("contact.html"), "x"}});
    ollama.file(page("Contact", "  <p>a</p>"));

    const ChatSendResult result = run("add a contact page");

    EXPECT_EQ(ollama.server.requests().size(), 2) << "only the writable target was asked for";
    ASSERT_EQ(result.fileOperations.size(), 1);
    EXPECT_EQ(result.fileOperations.first().path, QStringLiteral("contact.html"));
    // What was left out is named, and why.
    EXPECT_TRUE(result.displayText.endsWith(
        QStringLiteral("The plan named files Tamvel doesn't write: .git/hooks/pre-commit.html and .tamvel/chats.html (Tamvel "
                       "never writes into the .git and .tamvel folders); bad[U+0001]name.html (its name holds a control "
                       "character); ")
        + QString(79, u'a') + QChar(0x2026)
        + QStringLiteral(" (its name is longer than a file system takes); ..[U+2215]..[U+2215]evil.html and "
                         "invoice[U+202E]lmth.js.html (its name holds characters that make it read as another).")))
        << result.displayText.toStdString();
}

// A plan of nothing but files Tamvel won't write: the run's words, then which and why.
TEST_F(AgentBoundsTest, APlanOfRefusedFilesSaysWhichAndWhy)
{
    ollama.plan({{"new", ".git/config", "x"}, {"new", "/etc/evil.html", "x"}, {"new", "sub/../../evil.html", "x"}});
    const ChatSendResult result = run("add a page");
    EXPECT_EQ(ollama.server.requests().size(), 1) << "only the plan was asked for";
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(result.displayText,
              QStringLiteral("The selected model did not identify any existing project file that should change, so Tamvel "
                             "left the project untouched.\n\nThe plan named files Tamvel doesn't write: .git/config (Tamvel "
                             "never writes into the .git and .tamvel folders); /etc/evil.html and sub/../../evil.html (it "
                             "leads outside the project folder)."));
}
