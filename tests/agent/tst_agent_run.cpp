/*
 * Runs the structured code agent from a request to its finished file operations against a scripted
 * model server, and checks what it sends, what it writes and what it tells the person. A test
 * fills the project files, queues the model's replies, awaits the run and then compares the
 * operations, the recorded request bodies and the status lines. The replies must be queued in the
 * agent's own order: the plan first, then the attempts on one file after another, where a region
 * attempt takes a line range and, if that is accepted, a fragment. Runs within one test share the
 * server, so its request log keeps growing.
 */
#include "AgentTestSupport.h"

#include "agent/AgentRecords.h"
#include "agent/FileAttempts.h"
#include "agent/StructuredCodeAgent.h"
#include "support/AwaitTask.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace StructuredCodeAgent;

namespace {

// The footer fills one whole line of a page, its two leading spaces included. That lets the same
// text serve as the FIND part of an edit and as the content of a one-line region.
const QString footer = QStringLiteral("  <footer id=\"site-footer\">Old footer</footer>");
const QString newFooter = QStringLiteral("  <footer id=\"site-footer\">New footer with contact details</footer>");
// Pages built with this link already load styles.css. The dark mode test leaves it out, so there
// the agent has to add the link itself.
const QString cssLink = QStringLiteral("  <link rel=\"stylesheet\" href=\"styles.css\">\n");

class AgentRunTest : public ::testing::Test
{
protected:
    // Blocks until the agent's task is done and hands back its result. The defaults stand for the
    // plain case: a capable model, no inspected element, a token nobody cancels and empty
    // ownWords. The tier sets how an existing page is attempted in these tests: capable goes from
    // edits to a region to the whole file, while compact starts with the whole file and then asks
    // for regions.
    ChatSendResult run(const QString &request, LocalAIModelTier tier = LocalAIModelTier::capable,
                       std::optional<QUuid> inspected = std::nullopt, CancelToken cancel = {},
                       const QString &ownWords = QString())
    {
        return awaitTask(runStructuredCodeAgent(QStringLiteral("coder"), tier, request, ownWords, {}, files, {}, inspected,
                                                &streaming, QDateTime::currentDateTimeUtc(), cancel));
    }

    // The order matters, because the manifest numbers files from one in list order: file_2 in a
    // plan is files[1], about.html, and file_4 is files[3], contact.html. The stylesheet sits
    // between the pages as file_3.
    void useFooterSite()
    {
        files = {projectFile("index.html", page("Home", "  <h1 id=\"home-title\">Home</h1>\n" + footer, cssLink)),
                 projectFile("about.html", page("About", "  <h1 id=\"about-title\">About us</h1>\n" + footer, cssLink)),
                 projectFile("styles.css", "body { margin: 0; }\n"),
                 projectFile("contact.html",
                             page("Contact", "  <h1 id=\"contact-title\">Contact</h1>\n" + footer, cssLink))};
    }

    ScriptedOllama ollama;
    ChatStreamingState streaming;
    // Built from streaming, so it has to stay declared after it: members are initialised in this
    // order and destroyed in reverse.
    StatusRecorder recorder{streaming};
    // The project handed to each run. Tests also read the original text back from here, since a
    // run reports its changes as operations and the expected results are derived from these
    // entries.
    QList<TarnProjectFile> files;
};

TEST_F(AgentRunTest, PageWideRequestWritesEveryPageButTheHomepage)
{
    useFooterSite();
    // The model plans the homepage and one page; the page-wide rule drops
    // the homepage and adds the page it forgot.
    ollama.plan({{"file_1", "", "Update the footer."}, {"file_2", "", "Update the footer."}});
    // One reply for each page that is left after the rule is applied, about.html and then
    // contact.html. With the homepage still in the plan, the first reply would go to index.html
    // and the results below would shift.
    ollama.edits({{footer, newFooter}});
    ollama.edits({{footer, newFooter}});

    const ChatSendResult result = run("update the footer on all pages except the homepage");

    EXPECT_EQ(result.displayText,
              "Completed your requested project changes.\n\nUpdated:\n• about.html\n• contact.html");
    ASSERT_EQ(result.fileOperations.size(), 2);
    EXPECT_EQ(result.fileOperations[0].path, "about.html");
    // An operation on an existing file carries the text it was based on. For a file the run
    // creates, this is nullopt instead.
    EXPECT_EQ(result.fileOperations[0].expectedOriginalContent, files[1].sampleCode);
    EXPECT_EQ(result.fileOperations[0].content, QString(files[1].sampleCode).replace(footer, newFooter));
    EXPECT_EQ(result.fileOperations[1].path, "contact.html");
    EXPECT_EQ(result.fileOperations[1].content, QString(files[3].sampleCode).replace(footer, newFooter));
    EXPECT_FALSE(result.engineLabel);
    EXPECT_TRUE(result.taskPlan.isEmpty());

    // The whole list is compared, so an extra, missing or reordered status fails too. The file
    // count is that of the corrected targets: two, although the plan's own two were not the same
    // pages.
    EXPECT_EQ(recorder.statuses, (QStringList{"Planning exact project changes…",
                                              "Planning exact project changes (attempt 1 of 3)…",
                                              "Editing about.html (file 1 of 2, attempt 1 of 3)…",
                                              "Editing contact.html (file 2 of 2, attempt 1 of 3)…"}));

    // Three requests mean that nothing was retried: the plan, then one round of edits for each
    // page.
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 3);
    const QString planner = ScriptedOllama::userMessage(bodies[0]);
    EXPECT_TRUE(planner.contains("file_1 | index.html | HTML\nfile_2 | about.html | HTML\nfile_3 | styles.css | CSS\n"
                                 "file_4 | contact.html | HTML"));
    EXPECT_TRUE(planner.contains("Recent conversation, oldest first, for resolving references like \"it\", \"that "
                                 "button\", or \"the same color\":\nNo earlier conversation.\n\nRequest:\n"
                                 "update the footer on all pages except the homepage\n\nManifest:\n"));
    // The second page's prompt carries the whole coordinated plan and the
    // first page as already staged.
    const QString contactTask = ScriptedOllama::userMessage(bodies[2]);
    // The model gave no purpose for contact.html, so the target added by the page-wide rule
    // carries a standard sentence in its place.
    EXPECT_TRUE(contactTask.contains("Complete coordinated project plan:\n1. about.html: Update the footer.\n"
                                     "2. contact.html: Apply the requested page-wide change consistently to this page.\n"));
    EXPECT_TRUE(contactTask.contains("--- about.html ---\n" + result.fileOperations[0].content));
    EXPECT_TRUE(contactTask.contains("File ID: file_4\nReal path: contact.html\n"));
}

// A plan's new page in a new folder is a new file beside the root page of
// its name, never that page; a new path the project already has is dropped.
TEST_F(AgentRunTest, ANewPageInANewFolderIsMadeAndTheHomePageStaysAsItIs)
{
    files = {projectFile("index.html", page("Home", "  <h1>Home</h1>")), projectFile("styles.css", "body{}")};
    // Only the third entry collides with the project: Index.HTML differs from index.html in case
    // alone and counts as the same path. The first two share a file name with a root file but not
    // the path.
    ollama.plan({{"new", "blog/index.html", "Create the blog's first page."},
                 {"new", "theme/styles.css", "The blog's own stylesheet."},
                 {"new", "Index.HTML", "The home page under another spelling."}});
    // New files are answered with their whole content at the first attempt, as there is no text
    // yet that an edit or a line range could refer to.
    ollama.file(page("Blog", "  <h1>Blog</h1>"));
    ollama.file("h1 { color: teal; }\n");

    // The request itself contains the words blog and theme, the two folders the plan wants to
    // make. A new folder that the request doesn't name is turned down, as the test of empty
    // targets shows with pages/extra.html.
    const ChatSendResult result = run("add a blog with a theme of its own");

    ASSERT_EQ(result.fileOperations.size(), 2) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].path, "blog/index.html");
    EXPECT_EQ(result.fileOperations[0].expectedOriginalContent, std::nullopt);
    EXPECT_TRUE(result.fileOperations[0].content.contains("<h1>Blog</h1>"));
    EXPECT_EQ(result.fileOperations[1].path, "theme/styles.css") << "the root's styles.css is not it";
    EXPECT_EQ(ollama.server.requests().size(), 3) << "the plan and the two new files: the home page is never asked for";
    // The stylesheet is linked from the new blog page, but index.html was not part of the change.
    // The run leaves that page alone and tells the person about the missing link.
    EXPECT_TRUE(result.displayText.endsWith(
        "theme/styles.css is new and linked from the pages this change wrote; 1 other page (index.html) doesn't load "
        "it yet, and was left as it is. Ask to link it there too if it should be used there."))
        << result.displayText.toStdString();
}

TEST_F(AgentRunTest, BadAnswersAreRetriedWithTheirReason)
{
    useFooterSite();
    // The first two plan replies fail in different ways, one by not being JSON and one by listing
    // no files. The third and last planning attempt is the one that succeeds.
    ollama.answerText("Sure! I'll update the footers for you.");
    ollama.plan({});
    ollama.plan({{"file_2", "", "Update the footer."}});
    // Edits that match nothing, then a region and its rewrite.
    ollama.edits({{"<footer>missing</footer>", newFooter}});
    ollama.answer({{"start_line", 10}, {"end_line", 10}});
    ollama.file(newFooter);

    const ChatSendResult result = run("update the footer on the about page");

    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].content, QString(files[1].sampleCode).replace(footer, newFooter));

    const QList<QJsonObject> bodies = ollama.bodies();
    // Three plans, one round of edits, one region choice and one fragment. The indexes below
    // follow that order, so bodies[3] is the first request about the page itself.
    ASSERT_EQ(bodies.size(), 6);
    EXPECT_FALSE(ScriptedOllama::userMessage(bodies[0]).contains("previous plan failed"));
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[1]).endsWith(
        "\nThe previous plan failed because: it was incomplete or did not match the required schema Return a "
        "complete corrected plan."));
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[2]).endsWith(
        "\nThe previous plan failed because: it contained no files Return a complete corrected plan."));
    // Reasons don't carry over from planning to editing: the first attempt on a file starts
    // without any rejection text, even after two failed plans.
    EXPECT_FALSE(ScriptedOllama::userMessage(bodies[3]).contains("previous candidate was rejected"));
    const QString reason = "The candidate's edits could not be applied: hunk #1's FIND text didn't match the current "
                           "file even ignoring whitespace and indentation, so Tamvel left the file untouched instead of "
                           "risking damage to unrelated code.";
    // The block is matched as one piece to pin the place of the reason: after the file's purpose
    // and before its File ID.
    const QString block = "Update the footer.\n\nThe previous candidate was rejected for this exact reason:\n" + reason
                          + "\nCorrect that problem in the new candidate.\n\nFile ID: file_2\n";
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[4]).contains(block));
    // A region request lists the file with line numbers, each followed by a bar. The model's
    // answer refers to these numbers, which is how 10 to 10 comes to mean the footer alone.
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[4]).contains("10|" + footer + "\n11|</body>"));
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[5]).contains(
        "Current fragment (lines 10-10 of about.html):\n<tamvel_fragment>\n" + footer + "\n</tamvel_fragment>"));
    EXPECT_TRUE(recorder.statuses.contains("Planning exact project changes (attempt 3 of 3)…"));
    EXPECT_TRUE(recorder.statuses.contains("Editing about.html (file 1 of 1, attempt 2 of 3)…"));
}

TEST_F(AgentRunTest, OneFailedFileLeavesTheProjectUnchangedAndIsNamed)
{
    useFooterSite();
    // Files are worked on in the plan's order, not the manifest's, so contact.html comes before
    // styles.css and its failure ends the run before the stylesheet's turn.
    ollama.plan({{"file_2", "", "Update the footer."},
                 {"file_4", "", "Update the footer."},
                 {"file_3", "", "Style the footer."}});
    // Compact model, short files: whole file, then two region rewrites.
    ollama.file(QString(files[1].sampleCode).replace(footer, newFooter));
    ollama.file(files[3].sampleCode);                      // unchanged
    ollama.answer({{"start_line", "nine"}, {"end_line", 9}}); // wrong type
    // Neither region answer can be read as a line range, so no fragment is requested and each of
    // the two attempts costs one request. With the plan and two whole files that makes five.
    ollama.answerText("not json at all");

    const ChatSendResult result = run("update the footer", LocalAIModelTier::compact);

    EXPECT_TRUE(result.fileOperations.isEmpty());
    // The message ends with the reason of the last attempt, not with the earlier complaint about
    // an unchanged file.
    EXPECT_EQ(result.displayText,
              "Tamvel could not produce a valid version of contact.html after 3 focused attempts, so none of the "
              "staged project changes were applied.\n\n"
                  + schemaRejection);
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 5); // styles.css is never attempted
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[3]).contains(
        "The previous candidate was rejected for this exact reason:\nThe candidate was identical to the current file "
        "and did not implement the requested change.\n"));
    EXPECT_EQ(recorder.statuses.last(), "Editing contact.html (file 2 of 3, attempt 3 of 3)…");
}

TEST_F(AgentRunTest, ADocumentPastedIntoPartOfAPageIsRetriedAndNeverWritten)
{
    useFooterSite();
    const QString other = page("Other", "  <h1>Other</h1>");
    ollama.plan({{"file_2", "", "Change the heading."}});
    // Edits, a region rewrite of lines 1-3 and a whole file: each carries a second document.
    ollama.edits({{"<!DOCTYPE html>", other + "<!DOCTYPE html>"}});
    ollama.answer({{"start_line", 1}, {"end_line", 3}});
    ollama.file(other);
    ollama.file(files[1].sampleCode + other);

    const ChatSendResult result = run("make the about heading bigger");

    EXPECT_TRUE(result.fileOperations.isEmpty());
    // The person reads a plainer wording than the model gets: the retry prompts name the doubled
    // tag, while this text says what happened to the page.
    EXPECT_TRUE(result.displayText.startsWith(
        "Tamvel could not produce a valid version of about.html after 3 focused attempts, so none of the staged "
        "project changes were applied.\n\nThe last try put a whole second page inside about.html instead of "
        "changing only the part you asked about."))
        << result.displayText.toStdString();
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 5);
    // Each reason travels in the next attempt's first request. bodies[2] asks for the region after
    // the failed edits, and bodies[4] asks for the whole file after the failed fragment.
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[2]).contains(
        "The previous candidate was rejected for this exact reason:\nThe candidate gave about.html a second doctype, "
        "which means a whole document was pasted into part of the page."));
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[4]).contains("a second <body>"));
}

TEST_F(AgentRunTest, ARegionThatTakesThePagesHeadOrNamesNoLineIsRefused)
{
    useFooterSite();
    ollama.plan({{"file_2", "", "Change the heading."}});
    // Compact model, a short page: a whole file, then two region rewrites.
    ollama.answerText("not json at all");
    ollama.answer({{"start_line", 1}, {"end_line", 3}}); // doctype, <html> and <head>
    // An empty fragment deletes the chosen lines, and with them the doctype. The check looks at
    // the assembled page, so a valid range with a readable answer can still be refused.
    ollama.file("");
    ollama.answer({{"start_line", -5}, {"end_line", -5}});

    const ChatSendResult result = run("make the about heading bigger", LocalAIModelTier::compact);

    EXPECT_TRUE(result.fileOperations.isEmpty());
    const qsizetype lineCount = files[1].sampleCode.count(u'\n') + 1;
    EXPECT_EQ(result.displayText,
              "Tamvel could not produce a valid version of about.html after 3 focused attempts, so none of the staged "
              "project changes were applied.\n\nThe selected line range (-5 to -5) lies outside the file, whose "
              "lines are numbered 1 to "
                  + QString::number(lineCount) + ". Select lines from the numbered listing.");
    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 5); // no fragment is asked for a range outside the file
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[4]).contains(
        "about.html came back without the doctype that opens the current file, so Tamvel rejected it as damaged"));
}

TEST_F(AgentRunTest, PlanFailuresAndEmptyTargetsEndTheRun)
{
    useFooterSite();
    // No server answer at all: three failed plan requests.
    EXPECT_EQ(run("update the footer").displayText, planFailureText);
    // One request for each planning attempt. The second half of the test counts on from here, so
    // its total of four means a single further request.
    EXPECT_EQ(ollama.server.requests().size(), 3);

    // Keys outside the manifest and a new file in a folder the project lacks.
    ollama.plan({{"file_9", "", "Nope."}, {"new", "pages/extra.html", "Nope."}, {"New", "x.html", "Nope."}});
    const ChatSendResult result = run("update the footer");
    EXPECT_EQ(result.displayText, noTargetsText
                                      + QStringLiteral("\n\nThe plan named files Tamvel doesn't write: pages/extra.html (it "
                                                       "would make a folder the request doesn't name)."));
    EXPECT_TRUE(result.fileOperations.isEmpty());
    EXPECT_EQ(ollama.server.requests().size(), 4);
}

TEST_F(AgentRunTest, DarkModeToggleAddsTheSharedScriptAndLinksItIntoBothPages)
{
    // The project has neither a stylesheet nor a script. The plan below names just the two pages,
    // and the agent adds styles.css and script.js as targets three and four.
    files = {projectFile("index.html", page("Home", "  <h1 id=\"home-title\">Home</h1>")),
             projectFile("about.html", page("About", "  <h1 id=\"about-title\">About</h1>"))};
    const QString toggle = QStringLiteral("  <button id=\"theme-toggle\" aria-label=\"Toggle theme\">Theme</button>\n");
    ollama.plan({{"file_1", "", "Add a theme toggle button."}, {"file_2", "", "Add a theme toggle button."}});
    // An insertion is written as an edit: the start of the heading is found and put back with the
    // button in front of it.
    ollama.edits({{"  <h1 id=\"home-title\">", toggle + "  <h1 id=\"home-title\">"}});
    ollama.edits({{"  <h1 id=\"about-title\">", toggle + "  <h1 id=\"about-title\">"}});
    const QString css = QStringLiteral(
        "html[data-theme=\"dark\"] {\n  --bg: #10131a;\n  --text: #f2f4f8;\n}\n"
        "html[data-theme=\"light\"] {\n  --bg: #fafafa;\n  --text: #1a1c22;\n}\n"
        "body {\n  background: var(--bg);\n  color: var(--text);\n}\n");
    ollama.file(css);

    const ChatSendResult result = run("Add a dark mode toggle");

    ASSERT_EQ(result.fileOperations.size(), 4) << result.displayText.toStdString();
    EXPECT_EQ(result.displayText, "Completed your requested project changes.\n\nUpdated:\n• index.html\n"
                                  "• about.html\n• styles.css\n• script.js");
    for (int i = 0; i < 2; ++i) {
        const AIFileOperation &operation = result.fileOperations[i];
        // The agent adds both links itself, as the edits above contain only the button. The
        // stylesheet goes right before </head> and the script right before </body>.
        EXPECT_TRUE(operation.content.contains(
            "  <link rel=\"stylesheet\" href=\"styles.css\">\n</head>"));
        EXPECT_TRUE(operation.content.contains(toggle));
        EXPECT_TRUE(operation.content.contains("  <script src=\"script.js\"></script>\n</body>"));
        EXPECT_EQ(operation.expectedOriginalContent, files[i].sampleCode);
    }
    EXPECT_EQ(result.fileOperations[2], (AIFileOperation{"styles.css", css, std::nullopt}));
    // The script is the agent's own fixed text, byte for byte, rather than anything the model
    // wrote.
    EXPECT_EQ(result.fileOperations[3], (AIFileOperation{"script.js", themeBehaviorScript(), std::nullopt}));
    EXPECT_TRUE(themeBehaviorScript().contains("\"tamvel-theme\""));

    // Plan, two pages and the stylesheet: the script takes no model call.
    EXPECT_EQ(ollama.server.requests().size(), 4);
    EXPECT_EQ(recorder.statuses.last(), "Creating reliable theme behavior for script.js (file 4 of 4)…");
    // The new stylesheet gets two attempts, where the existing pages in the tests above get three.
    EXPECT_TRUE(recorder.statuses.contains("Editing styles.css (file 3 of 4, attempt 1 of 2)…"));
    const QString styleTask = ScriptedOllama::userMessage(ollama.bodies()[3]);
    EXPECT_TRUE(styleTask.contains("Current content status: This is a new empty file.\nThis is a new file."));
    EXPECT_TRUE(styleTask.endsWith("<tamvel_current_file>\n\n</tamvel_current_file>"));
}

TEST_F(AgentRunTest, InspectedElementNarrowsThePlanToItsPage)
{
    useFooterSite();
    // The plan covers both pages and the stylesheet, but the inspected element belongs to
    // files[1]. Every other target is dropped, and two requests, the plan and one page, are all
    // that is sent.
    ollama.plan({{"file_1", "", "Bigger heading."}, {"file_2", "", "Bigger heading."}, {"file_3", "", "Bigger."}});
    ollama.edits({{"About us", "About our team"}});
    const ChatSendResult result = run("make the heading say more", LocalAIModelTier::capable, files[1].id);
    ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
    EXPECT_EQ(result.fileOperations[0].path, "about.html");
    EXPECT_EQ(ollama.server.requests().size(), 2);
}

// One element's text change is that page's edit alone: the words the rules
// read are the person's, not the framing and element description the app
// sends the planner, and a design word inside "build" is none.
TEST_F(AgentRunTest, ATextChangeOfOneElementWritesItsPageAlone)
{
    useFooterSite();
    const QString framed = "Visual edit 1 of 1: Change the title's text to Build your future\n\n"
                           "Selected element: <h1 id=\"home-title\">\nRendered state in the live preview right now: "
                           "text color rgb(0, 0, 0). CSS rules currently matching this element that set color or "
                           "background, in stylesheet order: h1 { color: black }";
    // The planner reads the element's colors too, and may plan the stylesheet.
    const struct
    {
        QString request;
        QString ownWords;
        std::optional<QUuid> inspected;
        QList<std::array<QString, 3>> plan;
    } cases[]{{"Change the main title to Build your future", QString(), std::nullopt,
               {{"file_1", "", "Change the title."}}},
              {framed, "Change the title's text to Build your future", files[0].id,
               {{"file_1", "", "Change the title."}, {"file_3", "", "Restyle the title."}}}};
    // The server's log covers both cases, so this skips the requests of earlier rounds: it is 0 in
    // the first round and 2 in the second.
    qsizetype asked = 0;
    for (const auto &c : cases) {
        ollama.plan(c.plan);
        ollama.edits({{"Home</h1>", "Build your future</h1>"}});
        const ChatSendResult result = run(c.request, LocalAIModelTier::capable, c.inspected, {}, c.ownWords);
        ASSERT_EQ(result.fileOperations.size(), 1) << result.displayText.toStdString();
        EXPECT_EQ(result.fileOperations[0].path, "index.html");
        EXPECT_TRUE(result.fileOperations[0].content.contains("<h1 id=\"home-title\">Build your future</h1>"));
        const QList<QJsonObject> bodies = ollama.bodies().mid(asked);
        asked += bodies.size();
        ASSERT_EQ(bodies.size(), 2) << "the plan and the page";
        EXPECT_FALSE(ScriptedOllama::userMessage(bodies[1]).contains("shared visual design"));
        // An unused reply would be taken by the next case as its plan, so the queue has to be
        // empty after each round.
        EXPECT_TRUE(ollama.replies.empty());
    }
}

TEST_F(AgentRunTest, SchemasSentMatchTheAnswerFormats)
{
    // Malformed JSON text parses to an empty object, which is why the plan is checked for content
    // before the comparisons.
    const auto json = [](const char *text) { return QJsonDocument::fromJson(text).object(); };
    const QJsonObject plan = json(R"({"type":"object",
        "properties":{"summary":{"type":"string"},
          "targets":{"type":"array","items":{"type":"object",
            "properties":{"file_id":{"type":"string"},"new_path":{"type":"string"},"purpose":{"type":"string"}},
            "required":["file_id","new_path","purpose"],"additionalProperties":false}}},
        "required":["summary","targets"],"additionalProperties":false})");
    const QJsonObject file = json(R"({"type":"object","properties":{"content":{"type":"string"}},
        "required":["content"],"additionalProperties":false})");
    const QJsonObject region = json(R"({"type":"object",
        "properties":{"start_line":{"type":"integer"},"end_line":{"type":"integer"}},
        "required":["start_line","end_line"],"additionalProperties":false})");
    const QJsonObject edits = json(R"({"type":"object",
        "properties":{"edits":{"type":"array","items":{"type":"object",
          "properties":{"find":{"type":"string"},"replace":{"type":"string"}},
          "required":["find","replace"],"additionalProperties":false}}},
        "required":["edits"],"additionalProperties":false})");
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_EQ(planSchema(), plan);
    EXPECT_EQ(fileSchema(), file);
    EXPECT_EQ(regionSchema(), region);
    EXPECT_EQ(editsSchema(), edits);

    // A capable run over one file uses all four: plan, edits, region and
    // fragment, whole file; each with its output limit.
    useFooterSite();
    ollama.plan({{"file_2", "", "Update the footer."}});
    // An empty list of edits fits the schema but changes nothing, so the first attempt fails and
    // the run moves on to a region.
    ollama.edits({});
    ollama.answer({{"start_line", 10}, {"end_line", 10}});
    ollama.file(footer);
    ollama.file(QString(files[1].sampleCode).replace(footer, newFooter));
    ASSERT_EQ(run("update the footer").fileOperations.size(), 1);

    const QList<QJsonObject> bodies = ollama.bodies();
    ASSERT_EQ(bodies.size(), 5);
    // A fragment and a whole file share one schema and differ in the output limit, 8192 against
    // 16384. The region answer is two numbers, so 512 is enough for it.
    const QList<std::pair<QJsonObject, int>> expected{{plan, 4096}, {edits, 8192}, {region, 512}, {file, 8192},
                                                      {file, 16384}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bodies[i]["format"].toObject(), expected[i].first) << i;
        EXPECT_EQ(bodies[i]["options"]["num_predict"].toInteger(), expected[i].second) << i;
        EXPECT_EQ(bodies[i]["options"]["temperature"].toInteger(), 0);
        EXPECT_EQ(bodies[i]["model"].toString(), "coder");
        // The default of true makes a missing stream key fail here, since the check needs an
        // explicit false.
        EXPECT_EQ(bodies[i]["stream"].toBool(true), false);
        EXPECT_EQ(bodies[i]["messages"].toArray().size(), 2);
        EXPECT_EQ(bodies[i]["messages"][0]["role"].toString(), "system");
        EXPECT_EQ(bodies[i]["messages"][1]["role"].toString(), "user");
    }
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[2]).contains(
        "The candidate's edits could not be applied: came back as an edit block with no recognizable <<<<<<< FIND / "
        "======= / >>>>>>> REPLACE sections, so Tamvel couldn't apply it."));
    // The region rewrite that changed nothing is refused as identical.
    EXPECT_TRUE(ScriptedOllama::userMessage(bodies[4]).contains(
        "The candidate was identical to the current file and did not implement the requested change."));
}

TEST_F(AgentRunTest, CancelAbortsTheRunningRequestAndMakesNoFurtherCalls)
{
    useFooterSite();
    CancelToken cancel;
    ollama.plan({{"file_2", "", "Update the footer."}, {"file_4", "", "Update the footer."}});
    // The cancel is queued for the event loop instead of being called here, so the handler returns
    // first and the request is really waiting on a stalled reply when it is aborted. The lambda
    // holds a copy of the token, which works because copies share one cancelled state.
    ollama.answerWith([cancel](const TestHttpRequest &) {
        QTimer::singleShot(0, [cancel] { cancel.cancel(); });
        return TestHttpReply::stalled();
    });
    // Stays unused: this reply is there so that a further call would find an answer and show up in
    // the request count.
    ollama.edits({{footer, newFooter}});

    const ChatSendResult result = run("update the footer", LocalAIModelTier::capable, std::nullopt, cancel);

    EXPECT_EQ(result.displayText, cancelledText);
    EXPECT_TRUE(result.fileOperations.isEmpty());
    // The server sees the client drop the stalled request, so the run doesn't merely stop waiting
    // for it.
    EXPECT_TRUE(ollama.server.waitForAbandonedReplies(1));
    EXPECT_EQ(ollama.server.requests().size(), 2);
    EXPECT_EQ(recorder.statuses.last(), "Editing about.html (file 1 of 2, attempt 1 of 3)…");
}

TEST_F(AgentRunTest, CancelBetweenCallsSendsNothingMore)
{
    useFooterSite();
    CancelToken cancel;
    // The status changes to Editing before the page's request goes out. Cancelling inside that
    // signal lands in the gap between two calls, so the plan stays the only request.
    QObject::connect(&streaming, &ChatStreamingState::activeRequestStatusChanged, &streaming, [&] {
        if (streaming.activeRequestStatusText().startsWith("Editing"))
            cancel.cancel();
    });
    ollama.plan({{"file_2", "", "Update the footer."}});
    ollama.edits({{footer, newFooter}});

    const ChatSendResult result = run("update the footer", LocalAIModelTier::capable, std::nullopt, cancel);

    EXPECT_EQ(result.displayText, cancelledText);
    EXPECT_EQ(ollama.server.requests().size(), 1);
}

} // namespace
