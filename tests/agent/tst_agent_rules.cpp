/*
 * Runs the functions that turn a person's request and a project's files into work for a model, and
 * compares what comes back with exact values. Project files become entries keyed file_1, file_2
 * and so on; a decoded plan is matched against those entries to give work targets, and the request
 * rules then edit that target list in place next to a set of claimed keys. The later tests follow
 * the run on to linking stylesheets and scripts into staged pages, the text sent for one file, and
 * the limits on how a file may be edited. Prompt and message wording is compared as text, so
 * rewording it means changing the expectations here too.
 */
#include "AgentTestSupport.h"

#include "agent/AgentTargetRules.h"
#include "agent/FileAttempts.h"
#include "chat/SystemPrompt.h"

#include <gtest/gtest.h>

using namespace StructuredCodeAgent;

namespace {

// Keeps the targets' order, so one list comparison checks which files were chosen and where each
// one stands.
QStringList paths(const QList<WorkTarget> &targets)
{
    QStringList result;
    for (const WorkTarget &target : targets)
        result.append(target.path);
    return result;
}

// Builds a target for a file the project already has: the entry's key serves as the plan's file
// id, the new path stays empty, and both the file and its path are filled in.
WorkTarget existing(const FileEntry &entry, const QString &purpose = QStringLiteral("p"))
{
    return {{entry.first, QString(), purpose}, entry.second, entry.second.path};
}

// The counterpart for a file still to be made: the id is the literal "new", the plan carries the
// path, and there is no project file behind it.
WorkTarget created(const QString &path) { return {{QStringLiteral("new"), path, QStringLiteral("p")}, std::nullopt, path}; }

// ---- Answer records ----

TEST(AgentRecords, RepliesDecodeWithOrWithoutOneFence)
{
    // The reply below carries an additional "extra" key that has no place in this record, so
    // equality also shows that unknown keys are ignored.
    const Plan plan{"s", {{"file_1", "", "do it"}}};
    const QString json = R"({"summary":"s","targets":[{"file_id":"file_1","new_path":"","purpose":"do it","extra":1}]})";
    EXPECT_EQ(decodeStructuredReply<Plan>(json), plan);
    EXPECT_EQ(decodeStructuredReply<Plan>("\n\n  " + json + "\n\n"), plan);
    EXPECT_EQ(decodeStructuredReply<Plan>("```json\n" + json + "\n```"), plan);
    // The language tag after the fence is optional, and prose after the closing fence is dropped
    // rather than breaking the decode.
    EXPECT_EQ(decodeStructuredReply<Plan>("```\n" + json + "\n```\nHope this helps!"), plan);
    // Inside the raw string the backslash and n are a JSON escape; decoding turns them into the
    // real line break that the expected value holds.
    EXPECT_EQ(decodeStructuredReply<FileResult>(R"({"content":"a\nb","note":"x"})"), FileResult{"a\nb"});
    // Decoding checks types, not ranges: an end of -2 before a start of 3 is still a valid record.
    // Judging line numbers is left to the region functions tested at the end.
    EXPECT_EQ(decodeStructuredReply<RegionResult>(R"({"start_line":3,"end_line":-2})"), (RegionResult{3, -2}));
    EXPECT_EQ(decodeStructuredReply<EditResult>(R"({"edits":[{"find":"a","replace":"b"}]})"),
              (EditResult{{{"a", "b"}}}));
    // Empty lists are valid answers, so a caller has to handle a plan without targets or an edit
    // result without edits itself.
    EXPECT_TRUE(decodeStructuredReply<EditResult>(R"({"edits":[]})").edits.isEmpty());
    EXPECT_TRUE(decodeStructuredReply<Plan>(R"({"summary":"","targets":[]})").targets.isEmpty());
}

TEST(AgentRecords, AnswersThatAreNotTheRecordFail)
{
    // Apart from the two fence cases, each text breaks the record in its own way: a target without
    // its purpose, null where a string belongs, an object where a list belongs, a list at the top
    // level, and plain prose.
    const QStringList plans{
        "```{\"summary\":\"s\",\"targets\":[]}```", // one line: not unwrapped
        "```json\n{\"summary\":\"s\",\"targets\":[]}",  // never closed
        R"({"summary":"s","targets":[{"file_id":"file_1","new_path":""}]})",
        R"({"summary":null,"targets":[]})",
        R"({"summary":"s","targets":{}})",
        R"(["summary"])",
        "Here is the plan.",
    };
    for (const QString &text : plans)
        EXPECT_THROW(decodeStructuredReply<Plan>(text), DecodingError) << text.toStdString();
    // Numbers are not coerced: a quoted 3 fails here and 2.5 fails on the next line instead of
    // being rounded to a line number.
    EXPECT_THROW(decodeStructuredReply<RegionResult>(R"({"start_line":"3","end_line":4})"), DecodingError);
    EXPECT_THROW(decodeStructuredReply<RegionResult>(R"({"start_line":2.5,"end_line":4})"), DecodingError);
    EXPECT_THROW(decodeStructuredReply<FileResult>(R"({"content":42})"), DecodingError);
    EXPECT_THROW(decodeStructuredReply<EditResult>(R"({"edits":[{"find":"a"}]})"), DecodingError);
}

// ---- Planner ----

TEST(AgentPlanner, ManifestAndInventoryAreBounded)
{
    // Keys count from 1 in the order of the project's files, and the manifest gives one line to
    // each file without a trailing line break.
    QList<TarnProjectFile> files{projectFile("index.html", "<p>hi</p>"), projectFile("css/site.css", "body{}")};
    EXPECT_EQ(plannerManifest(makeFileEntries(files)), "file_1 | index.html | HTML\nfile_2 | css/site.css | CSS");

    // One file is over the 12000 character limit and one sits exactly on it; only the one that
    // lost text gets the excerpt marker.
    files = {projectFile("a.js", QString(15000, u'a')), projectFile("b.js", QString(12000, u'b'))};
    QString inventory = buildPlannerInventory(makeFileEntries(files), {});
    EXPECT_EQ(inventory, "--- file_1 | a.js ---\n" + QString(12000, u'a') + "\n[planner excerpt ends here]\n\n"
                             + "--- file_2 | b.js ---\n" + QString(12000, u'b'));

    files.clear();
    for (int i = 0; i < 7; ++i)
        files.append(projectFile(QStringLiteral("f%1.js").arg(i), QString(13000, u'x')));
    // Live contents are looked up by file id and replace the text stored in the project file, so
    // the first file costs 4 characters of the budget instead of 13000.
    ProjectFileContents contents{{files[0].id, "live"}};
    inventory = buildPlannerInventory(makeFileEntries(files), contents);
    EXPECT_TRUE(inventory.startsWith("--- file_1 | f0.js ---\nlive\n\n"));
    EXPECT_TRUE(inventory.endsWith("--- file_7 | f6.js ---\n(contents omitted from planner inventory)"));
    // Four files cut at 12000, the sixth at what is left of the 60000.
    EXPECT_EQ(inventory.count("[planner excerpt ends here]"), 5);
    // The sum behind 11996: "live" takes 4 and files two to five take 12000 each, which makes
    // 48004, and 60000 - 48004 = 11996. Headings and markers are not counted against the budget.
    // The seventh file finds nothing left and gets the omitted note.
    EXPECT_TRUE(inventory.contains("--- file_6 | f5.js ---\n" + QString(11996, u'x') + "\n[planner excerpt ends here]"));
}

// Guards against prompt size growing with the project, and checks that what is left out is chosen
// by distance from the request and is admitted to both the model and the person.
TEST(AgentPlanner, ThePromptOfATwentyThousandFileProjectStaysWithinItsBudget)
{
    // A dashboard template's pages and assets among thousands of other files.
    const auto page = [](const QString &title, const QString &links) {
        return "<html><head><link href=\"css/sb-admin-2.min.css\" rel=\"stylesheet\"></head><body><h1>" + title + "</h1>"
               + links + "<script src=\"js/sb-admin-2.min.js\"></script></body></html>";
    };
    // The links form a chain, index to charts to tables, so the charts page has one neighbour that
    // links to it and one that it links to.
    QList<TarnProjectFile> files{projectFile("index.html", page("Dashboard", "<a href=\"charts.html\">Charts</a>")),
                                 projectFile("charts.html", page("Charts", "<a href=\"tables.html\">Tables</a>")),
                                 projectFile("tables.html", page("Tables", "")),
                                 projectFile("css/sb-admin-2.min.css", "body{}"), projectFile("js/sb-admin-2.min.js", "x();")};
    // Fills up to 20000 with 19995 generated scripts. The remainder by 300 spreads them over
    // folders pkg0 to pkg299, so module7 lands in pkg7, the folder a later request names.
    for (int i = 0; files.size() < 20000; ++i)
        files.append(projectFile(QStringLiteral("vendor/pkg%1/dist/module%2.js").arg(i % 300).arg(i), "m();"));
    const QList<FileEntry> entries = makeFileEntries(files);
    const QString request = "Rename the heading on the charts page to Team Charts";
    const PlannerView view = plannerView(entries, {}, request);
    const QString manifest = plannerManifest(view);
    // The inventory is built from the nearness order, not the project order, so its character
    // budget is spent first on the files closest to the request.
    const QString prompt = plannerUserMessage(recentConversationText({}), request, manifest,
                                              buildPlannerInventory(view.byNearness, {}));

    EXPECT_LT(prompt.size(), 100000) << "within the planner's budget, however large the project";
    EXPECT_EQ(view.projectFiles, 20000);
    EXPECT_TRUE(view.isPartial());
    // The page the request names comes first, with what it loads and links to and the home page.
    ASSERT_FALSE(view.byNearness.isEmpty());
    // charts.html is second in the project but first by nearness, because the request speaks of
    // the charts page.
    EXPECT_EQ(view.byNearness.first().second.path, "charts.html");
    for (const char *near : {"index.html", "tables.html", "css/sb-admin-2.min.css", "js/sb-admin-2.min.js"})
        EXPECT_TRUE(manifest.contains(QStringLiteral("| %1 |").arg(QLatin1String(near)))) << near;
    // The key must not follow the position in the shortened list: a plan's file id is looked up
    // among the project's entries, so a renumbered key would point at another file.
    EXPECT_TRUE(manifest.contains("file_2 | charts.html | HTML")) << "keys stay the files' places in the project";
    // The number of listed files is read from the view, so this wording check does not depend on
    // how many files happen to fit.
    EXPECT_TRUE(manifest.endsWith(QStringLiteral("(The project has 20000 files; this manifest lists the %1 nearest the "
                                                 "request, by name, folder and links. Plan only files listed here, or new ones.)")
                                      .arg(view.shown.size())));
    // The person's note writes the total with a thousands separator, and %L1 formats the shown
    // count the same way; the manifest's sentence above uses plain digits.
    EXPECT_EQ(plannerScopeNote(view),
              QStringLiteral("This project has 20,000 files, more than the planner is shown at once: it saw the %L1 "
                             "nearest your request (by name, folder and links). Name a file or folder in the request to "
                             "bring it into view.")
                  .arg(view.shown.size()));

    // A folder the request names is near too; a small project is shown whole, in its order.
    const PlannerView folder = plannerView(entries, {}, "fix the script in pkg7");
    EXPECT_TRUE(plannerManifest(folder).contains("vendor/pkg7/dist/module7.js"));
    // The first five entries are the handwritten pages and assets, few enough to be shown whole.
    // The manifest then equals the one made straight from the entries, and there is no note.
    const PlannerView small = plannerView(entries.mid(0, 5), {}, request);
    EXPECT_FALSE(small.isPartial());
    EXPECT_EQ(plannerManifest(small), plannerManifest(entries.mid(0, 5)));
    EXPECT_TRUE(plannerScopeNote(small).isEmpty());
}

TEST(AgentPlanner, ConversationKeepsTheLastEightMessagesCut)
{
    EXPECT_EQ(recentConversationText({}), "No earlier conversation.");
    QList<TarnChatMessage> history;
    // Even numbers become user messages and odd ones assistant messages. With the two long ones
    // below there are 22 messages, so the last eight start at number 14.
    for (int i = 0; i < 20; ++i)
        history.append(TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user, QString::number(i)));
    history.append(TarnChatMessage::make(TarnChatRole::assistant, QString(601, u'z')));
    history.append(TarnChatMessage::make(TarnChatRole::user, QString(600, u'y')));
    // Splitting by line gives one item per message only because no message in this history
    // contains a line break.
    const QStringList lines = recentConversationText(history).split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "User: 14");
    EXPECT_EQ(lines[5], "Tamvel: 19");
    // 601 characters is one over the limit, so the text is cut to 600 and gets an ellipsis; the
    // 600 character message after it passes unchanged.
    EXPECT_EQ(lines[6], "Tamvel: " + QString(600, u'z') + "…");
    EXPECT_EQ(lines[7], "User: " + QString(600, u'y'));
}

TEST(AgentPlanner, WorkTargetsDropInvalidAndRepeatedEntries)
{
    const QList<TarnProjectFile> files{projectFile("index.html", "a"), projectFile("about.html", "b"),
                                       projectFile("blog/post.html", "c")};
    const QList<FileEntry> entries = makeFileEntries(files);
    // Ten planned entries leave three targets. A repeated key, a key in the wrong case and an
    // unknown key yield nothing; About.HTML matches an existing page when case is ignored; and
    // ../evil.html leads out of the project.
    const Plan plan{"s",
                    {{"file_2", "", "first"},
                     {"file_2", "", "again"},
                     {"New", "x.html", "capital"},
                     {"file_7", "", "unknown"},
                     {"new", "About.HTML", "exists"},
                     {"new", "../evil.html", "unsafe"},
                     {"new", "pages/contact.html", "no folder"},
                     {"new", "blog/new.html", "folder exists"},
                     {"new", "./contact.html", "root"},
                     {"new", "CONTACT.html", "same new path"}}};
    QSet<QString> claimed;
    const QList<WorkTarget> targets = buildWorkTargets(plan, entries, files, "add a contact page", claimed);
    // "./contact.html" comes out without its prefix, and CONTACT.html adds no second target, so
    // new paths are compared without regard to case. The purpose checked below shows that the
    // first entry for a key wins.
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "blog/new.html", "contact.html"}));
    EXPECT_EQ(targets[0].plan.purpose, "first");
    EXPECT_EQ(targets[0].file, files[1]);
    EXPECT_FALSE(targets[2].file);
    // A new file is claimed under "new:" plus its path, an existing one under its key, so later
    // rules can see that either is already planned.
    EXPECT_TRUE(claimed.contains("new:contact.html"));

    // The set belongs to the caller and collects claims across calls, so it is emptied before an
    // independent plan is tried.
    claimed.clear();
    const QList<WorkTarget> named =
        buildWorkTargets({"s", {{"new", "pages/contact.html", "p"}}}, entries, files, "put it under Pages", claimed);
    // The project has no pages folder, and under the first request nothing was placed in one. Here
    // the request itself says "Pages", and the same path is accepted, again ignoring case.
    EXPECT_EQ(paths(named), QStringList{"pages/contact.html"});
}

// ---- Page scope, order, shared assets ----

TEST(AgentTargetRules, RequestWordLists)
{
    // The first two requests differ only by "button": naming an element means that markup may have
    // to change, so the request no longer counts as style alone. Asking for every page does the
    // same.
    EXPECT_TRUE(isStyleOnlyRequest("make the colors warmer"));
    EXPECT_FALSE(isStyleOnlyRequest("make the button colors warmer"));
    EXPECT_FALSE(isStyleOnlyRequest("change the colors on every page"));
    EXPECT_TRUE(isThemeOnlyRequest("Add a Dark Mode toggle"));
    // A theme request stops being one as soon as it asks for something else too, and "toggle"
    // without a theme word is not enough.
    EXPECT_FALSE(isThemeOnlyRequest("add a dark mode toggle and a search box"));
    EXPECT_FALSE(isThemeOnlyRequest("add a toggle"));
}

// Sorting works in place and by kind: HTML pages, then stylesheets, then scripts. logo.svg is none
// of these and goes last.
TEST(AgentTargetRules, TargetsSortPagesStylesheetsScripts)
{
    QList<WorkTarget> targets;
    for (const char *path : {"script.js", "about.html", "styles.css", "index.html", "logo.svg"})
        targets.append(created(path));
    sortWorkTargets(targets);
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "index.html", "styles.css", "script.js", "logo.svg"}));
}

TEST(AgentTargetRules, PageWideRequestsReachEveryPage)
{
    const QList<TarnProjectFile> files{projectFile("index.html", ""), projectFile("about.html", ""),
                                       projectFile("home.html", ""), projectFile("blog/index.html", ""),
                                       projectFile("blog/post.htm", ""), projectFile("site.css", "")};
    const QList<FileEntry> entries = makeFileEntries(files);

    // The claimed set must match the targets beside it, two existing pages and one new one, since
    // expansion uses it to avoid adding a page twice.
    QSet<QString> claimed{"file_1", "file_2", "new:index.html"};
    QList<WorkTarget> targets{existing(entries[0]), existing(entries[1]), created("index.html")};
    expandPageWideTargets("Update the footer on all pages except the homepage", entries, claimed, targets);
    // Leaving out the homepage removes the planned index.html and keeps home.html and
    // blog/index.html from being added, so the name counts in a subfolder too. The index.html
    // still shown is the new file, which stays. blog/post.htm is added, so the short extension
    // counts as a page.
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "index.html", "blog/post.htm"}));
    EXPECT_EQ(targets[2].plan.purpose, "Apply the requested page-wide change consistently to this page.");
    EXPECT_TRUE(targets[2].plan.newPath.isEmpty());

    claimed = {"file_2"};
    targets = {existing(entries[1])};
    expandPageWideTargets("change the font across the site", entries, claimed, targets);
    // Planned targets keep their place and the missing pages follow in project order. Without an
    // exception the homepages are included, while the stylesheet is not a page and is left out.
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "index.html", "home.html", "blog/index.html", "blog/post.htm"}));

    targets = {existing(entries[1])};
    expandPageWideTargets("change the font", entries, claimed, targets);
    // Without words that reach across the site the list stays as planned.
    EXPECT_EQ(targets.size(), 1);
}

TEST(AgentTargetRules, SharedAssetsFollowTheRequestWords)
{
    const QList<TarnProjectFile> pages{projectFile("index.html", ""), projectFile("about.html", "")};
    // Runs the rule on a chosen set of planned files, given as indexes into the project, with no
    // live contents. Each planned file is also claimed, which is the state a built plan leaves
    // behind.
    auto targetsFor = [](const QString &request, const QList<TarnProjectFile> &files, QList<int> planned) {
        const QList<FileEntry> entries = makeFileEntries(files);
        QSet<QString> claimed;
        QList<WorkTarget> targets;
        for (int i : planned) {
            targets.append(existing(entries[i]));
            claimed.insert(entries[i].first);
        }
        addSharedAssetTargets(request, files, {}, entries, claimed, targets);
        return targets;
    };

    QList<WorkTarget> targets = targetsFor("add an interactive menu and a modern site design", pages, {1, 0});
    // "interactive menu" asks for a script and "modern site design" for a stylesheet. The project
    // has neither, so both are planned as new files, after the pages, which keep the planned order
    // of about before index.
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "index.html", "styles.css", "script.js"}));
    EXPECT_EQ(targets[2].plan.fileID, "new");
    EXPECT_EQ(targets[2].plan.newPath, "styles.css");

    // For a request about style alone the planned pages are dropped as well: new colors belong in
    // the stylesheet and the markup need not change.
    EXPECT_EQ(paths(targetsFor("use warmer colors", pages, {0, 1})), QStringList{"styles.css"});

    QList<TarnProjectFile> withSheet = pages;
    withSheet.append(projectFile("css/site.css", ""));
    targets = targetsFor("make the design more modern", withSheet, {0});
    // An existing stylesheet is reused through its own key, file_3, instead of planning a second
    // one, and the page stays because this request is not style alone.
    EXPECT_EQ(paths(targets), (QStringList{"index.html", "css/site.css"}));
    EXPECT_EQ(targets[1].plan.fileID, "file_3");
    EXPECT_TRUE(targets[1].plan.newPath.isEmpty());
    EXPECT_EQ(targets[1].plan.purpose, "Create the complete shared visual design for every HTML page, including "
                                       "responsive layout, typography, colors, components, and polished states.");

    // Preprocessor sources and modules are not loadable as they are.
    QList<TarnProjectFile> sources = pages;
    sources.append(projectFile("main.scss", ""));
    sources.append(projectFile("app.mjs", ""));
    EXPECT_EQ(paths(targetsFor("add a dark mode toggle", sources, {0})),
              (QStringList{"index.html", "styles.css", "script.js"}));

    const QList<TarnProjectFile> data{projectFile("b.json", ""), projectFile("a.md", "")};
    // The same kind of wish adds nothing here, since the project has no HTML page that could load
    // a stylesheet or script.
    EXPECT_EQ(paths(targetsFor("modern site design with a menu", data, {1, 0})), (QStringList{"a.md", "b.json"}));
}

TEST(AgentTargetRules, InspectedElementScoping)
{
    const QList<TarnProjectFile> files{projectFile("index.html", ""), projectFile("about.html", ""),
                                       projectFile("styles.css", ""), projectFile("app.js", "")};
    const QList<FileEntry> entries = makeFileEntries(files);
    const QList<WorkTarget> planned{existing(entries[0]), existing(entries[1]), existing(entries[2]),
                                    existing(entries[3]), created("new.html")};
    QList<WorkTarget> targets = planned;
    // The inspected page is passed by file id. Other existing pages are dropped, and so are the
    // stylesheet and script, as nothing in this request calls for them; a newly planned page
    // stays.
    scopeToInspectedPage("make its heading bigger", files[1].id, targets);
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "new.html"}));
    targets = planned;
    scopeToInspectedPage("make its font size bigger on click", files[1].id, targets);
    // "font size" keeps the stylesheet and "on click" keeps the script, yet index.html is still
    // dropped.
    EXPECT_EQ(paths(targets), (QStringList{"about.html", "styles.css", "app.js", "new.html"}));
}

// The rules read the person's own words, as words: a design word inside
// another word, inside the new text a change names, or only in what the app
// adds (the inspected element's description, Visual Edit's framing) asks
// for no shared file; a real wish for a look still does.
TEST(AgentTargetRules, TargetsFollowThePersonsOwnWordsAsWords)
{
    const QString linked = page("Home", "<h1>Welcome</h1>", "  <link rel=\"stylesheet\" href=\"css/site.css\">\n");
    const QList<TarnProjectFile> files{projectFile("index.html", linked), projectFile("about.html", linked),
                                       projectFile("css/site.css", "h1 { color: navy; }")};
    const QList<FileEntry> entries = makeFileEntries(files);
    // One request as the person typed it, whether it came with an inspected element, and the paths
    // that must remain once the rules have run.
    struct Case
    {
        const char *ownWords;
        bool inspected;
        QStringList expected;
    };
    const QStringList onePage{"index.html"};
    const QStringList pageAndSheet{"index.html", "css/site.css"};
    // Words that belong to the new text do not count, as with "Modern Design Studio". A second
    // wish after that text does: "Hello, and give the site a modern look" brings in the
    // stylesheet, while "and then make it bigger" names no look and leaves the page alone.
    const QList<Case> cases{
        // Text changes of one element.
        {"Change the main title to Build your future", false, onePage},
        {"Rename the quiz heading to Guide", false, onePage},
        {"Change the main title to Modern Design Studio", false, onePage},
        {"Make the title say Professional Layouts for every page", false, onePage},
        {"Set the button label to \"Dark mode\"", false, onePage},
        {"Set the button label to \u201CDark mode\u201D", true, onePage},
        {"Change this link's text to Order", true, onePage},
        {"Change the heading to Bold Colours and then make it bigger", true, onePage},
        // Wishes for a look.
        {"Make the design more modern", false, pageAndSheet},
        {"Redesign the header", false, pageAndSheet},
        {"Change the text colour to navy", false, pageAndSheet},
        {"Change the title to Hello, and give the site a modern look", false, pageAndSheet},
        {"Change the heading to Hello and restyle it with a darker colour", true, pageAndSheet},
        {"Make its text colorful", true, pageAndSheet},
    };
    for (const Case &c : cases) {
        // What a planner reading the app's whole request may plan: the page,
        // and with an element's description of its colors, the stylesheet too.
        QList<WorkTarget> targets{existing(entries[0])};
        QSet<QString> claimed{entries[0].first};
        // This makes the table test both directions. Without inspection the stylesheet is absent
        // at first and the rules must add it; with inspection it is already planned and the rules
        // must remove or keep it.
        if (c.inspected) {
            targets.append(existing(entries[2]));
            claimed.insert(entries[2].first);
        }
        // The inspected page is passed as an optional id, and the rules get the person's own
        // words, not the longer request the planner may have read.
        applyRequestRules(c.ownWords, files, {}, entries, c.inspected ? std::optional(files[0].id) : std::nullopt,
                          claimed, targets);
        EXPECT_EQ(paths(targets), c.expected) << c.ownWords;
    }
    const QString shared = "Create the complete shared visual design for every HTML page, including "
                           "responsive layout, typography, colors, components, and polished states.";
    // The table compares paths alone, so one case is repeated here to check the purpose given to
    // the added stylesheet.
    QList<WorkTarget> targets{existing(entries[0])};
    QSet<QString> claimed{entries[0].first};
    applyRequestRules("Make the design more modern", files, {}, entries, std::nullopt, claimed, targets);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[1].plan.purpose, shared);
}

TEST(AgentTargetRules, RelativeAssetPaths)
{
    EXPECT_EQ(relativeAssetPath("index.html", "styles.css"), "styles.css");
    EXPECT_EQ(relativeAssetPath("blog/post.html", "styles.css"), "../styles.css");
    // Folder names are compared ignoring case, so Blog and blog are the same folder and one step
    // up from "a" is enough.
    EXPECT_EQ(relativeAssetPath("Blog/a/post.html", "blog/css/x.css"), "../css/x.css");
    // The leading and doubled slashes count for nothing: the page lies two folders deep, in a and
    // b, which gives two steps up.
    EXPECT_EQ(relativeAssetPath("/a//b/page.html", "c/x.js"), "../../c/x.js");
    // The element goes just before the closing head tag, matched in any case, with an indent and a
    // line break. Without a head it is put in front of the text.
    EXPECT_EQ(withHeadElement("<x>", "<HEAD></HEAD>"), "<HEAD>  <x>\n</HEAD>");
    EXPECT_EQ(withHeadElement("<x>", "<p>"), "<x>\n<p>");
    // Without a closing body tag the element is appended on its own line. A frameset page has no
    // body that could run a script, so it comes back unchanged.
    EXPECT_EQ(withBodyElement("<x>", "<p>a"), "<p>a\n<x>\n");
    EXPECT_EQ(withBodyElement("<x>", "<frameset></frameset>"), "<frameset></frameset>");
}

TEST(AgentTargetRules, LinkingSharedAssetsIntoTheRunsOwnPages)
{
    const QString plain = "<html><head></head><body></body></html>";
    const QList<TarnProjectFile> files{projectFile("index.html", plain), projectFile("blog/post.html", plain),
                                       projectFile("linked.html", "<!-- styles.css script.js -->" + plain),
                                       projectFile("CAPS.html", "<HTML><HEAD></HEAD><BODY></BODY></HTML>"),
                                       projectFile("main.css", ""), projectFile("old.mjs", "")};
    const ProjectFileContents contents{{files[0].id, plain + " "}};
    // Both templates end with the closing tag because the element is inserted right before it. %1
    // takes the step from the page's folder up to the root, "../" for a page in blog.
    const QString tags = "  <link rel=\"stylesheet\" href=\"%1styles.css\">\n</head>";
    const QString script = "  <script src=\"%1script.js\"></script>\n</body>";
    // A page the run made that already loads both, from the site's root and from its folder.
    const QString loading = "<html><head><link href=\"/styles.css?v=3\" rel=\"stylesheet\"></head>"
                            "<body><script src=\"./../script.js#x\"></script></body></html>";
    // The third field is the content an operation expects to replace; nullopt marks a file that is
    // new in this run. That makes both assets new here, which the note depends on.
    const AIFileOperations staged{{"styles.css", "a{}", std::nullopt},
                                  {"script.js", "x()", std::nullopt},
                                  {"blog/post.html", "<head></head><body>new</body>", plain},
                                  {"SHOP/Index.html", loading, std::nullopt},
                                  {"CAPS.html", "<HTML><HEAD></HEAD><BODY><p>x</p></BODY></HTML>", files[3].sampleCode}};
    const SharedAssetLinks linked = linkSharedAssets(staged, files, contents);
    ASSERT_EQ(linked.operations.size(), 5) << "pages the run did not write are never reached";
    EXPECT_EQ(linked.operations[0], staged[0]);
    EXPECT_EQ(linked.operations[1], staged[1]);
    // Only the content gains the links. The expected original stays as it was, since it describes
    // the file before the run and not the result.
    EXPECT_EQ(linked.operations[2], (AIFileOperation{"blog/post.html",
                                                     "<head>" + tags.arg("../") + "<body>new" + script.arg("../"), plain}));
    EXPECT_EQ(linked.operations[3], staged[3]) << "what a page already loads is never added";
    EXPECT_EQ(linked.operations[4].content, "<HTML><HEAD>  <link rel=\"stylesheet\" href=\"styles.css\">\n</HEAD><BODY><p>x</p>  "
                                            "<script src=\"script.js\"></script>\n</BODY></HTML>");
    ASSERT_TRUE(linked.note);
    // The note has one line for each new asset. blog/post.html and CAPS.html are not counted
    // because this run writes them, which leaves index.html and linked.html.
    EXPECT_EQ(*linked.note,
              "styles.css is new and linked from the pages this change wrote; 2 other pages (index.html, linked.html) "
              "don't load it yet, and were left as they are. Ask to link it there too if it should be used there.\n"
              "script.js is new and linked from the pages this change wrote; 2 other pages (index.html, linked.html) "
              "don't load it yet, and were left as they are. Ask to link it there too if it should be used there.")
        << "a file's name in a comment is no link";

    // Without staged assets, a page the run made takes the project's first
    // plain stylesheet (a module script is not one); a page it only edited doesn't.
    const SharedAssetLinks fromProject = linkSharedAssets(
        {{"new.html", plain, std::nullopt}, {"index.html", plain + "<!-- edited -->", plain}}, {files[0], files[4], files[5]}, {});
    ASSERT_EQ(fromProject.operations.size(), 2);
    EXPECT_TRUE(fromProject.operations[0].content.contains("href=\"main.css\""));
    EXPECT_FALSE(fromProject.operations[0].content.contains("old.mjs"));
    EXPECT_EQ(fromProject.operations[1].content, plain + "<!-- edited -->");
    EXPECT_FALSE(fromProject.note) << "main.css is not new";
    EXPECT_TRUE(linkSharedAssets({}, {files[0]}, {}).operations.isEmpty());
}

TEST(AgentTargetRules, SharedAssetsAreNeverAPageSpecificFile)
{
    const auto site = [](const QString &head, const QString &body) {
        return "<html><head>" + head + "</head><body>" + body + "</body></html>";
    };
    const QString common = "<link rel=\"stylesheet\" href=\"css/styles.css\">";
    const QString commonScript = "<script src=\"js/scripts.js\"></script>";
    // Used by one page alone, so it stands for a file that must not be taken for the site's shared
    // script.
    const QString chartScript = "<script src=\"assets/demo/chart-area-demo.js\"></script>";
    // The chart demo comes first in the project, but only charts.html loads it.
    const QList<TarnProjectFile> files{
        projectFile("assets/demo/chart-area-demo.js", "chart();"), projectFile("css/charts.css", "a{}"),
        projectFile("css/styles.css", "b{}"),
        projectFile("charts.html", site(common + "<link rel=\"stylesheet\" href=\"css/charts.css\">",
                                         commonScript + chartScript)),
        projectFile("index.html", site(common, commonScript)), projectFile("js/scripts.js", "site();"),
        projectFile("tables.html", site(common, commonScript))};
    const QString editedIndex = site(common, "<h1>Bigger</h1>" + commonScript);
    // A project with no shared asset at all: several stylesheets and scripts, and one page that
    // loads none of them.
    const QList<TarnProjectFile> withoutShared{files[0], files[1], projectFile("css/print.css", "p{}"),
                                               projectFile("a.html", site("", "")), projectFile("b.js", "b();")};
    // Whether the run's operation newly names the asset.
    const auto gained = [](const AIFileOperation &operation, const QString &asset) {
        return operation.content.contains(asset) && !operation.expectedOriginalContent.value_or(QString()).contains(asset);
    };

    // linkedInto lists pages expected beyond the staged ones, and absent lists assets that no
    // operation may newly mention.
    struct Case { const char *name; QList<TarnProjectFile> files; AIFileOperations staged; QStringList linkedInto; QStringList absent; };
    const Case cases[] = {
        {"a page edit links nothing new", files, {{"index.html", editedIndex, files[4].sampleCode}}, {},
         {"chart-area-demo.js", "charts.css"}},
        {"an edited page-specific script stays with its page", files,
         {{"assets/demo/chart-area-demo.js", "chart(2);", "chart();"}}, {}, {"chart-area-demo.js"}},
        {"a new script of the run reaches no page it didn't write", files, {{"js/extra.js", "extra();", std::nullopt}},
         {}, {"chart-area-demo.js"}},
        {"several files and none on every page", withoutShared, {{"a.html", site("", "<p>x</p>"), site("", "")}}, {},
         {"chart-area-demo.js", "charts.css", "print.css", "b.js"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AIFileOperations linked = linkSharedAssets(c.staged, c.files, {}).operations;
        QStringList written;
        for (const AIFileOperation &operation : linked) {
            written.append(operation.path);
            for (const QString &asset : c.absent)
                EXPECT_FALSE(gained(operation, asset)) << operation.path.toStdString() << " " << asset.toStdString();
        }
        for (const QString &page : c.linkedInto)
            EXPECT_TRUE(written.contains(page)) << page.toStdString();
        // linkedInto is empty in each case, so as many operations must come back as were staged:
        // linking may change what a run writes but may not add another page to it.
        EXPECT_EQ(linked.size(), c.staged.size() + c.linkedInto.size());
    }

    // A behaviour request takes the script every page loads, and adds none
    // when several scripts are each a page's own.
    const auto scriptTargets = [](const QList<TarnProjectFile> &project) {
        const QList<FileEntry> entries = makeFileEntries(project);
        QSet<QString> claimed;
        QList<WorkTarget> targets;
        addSharedAssetTargets("add an interactive menu", project, {}, entries, claimed, targets);
        return paths(targets);
    };
    // js/scripts.js is chosen because all three pages load it, although the chart demo stands
    // earlier in the project.
    EXPECT_EQ(scriptTargets(files), QStringList{"js/scripts.js"});
    // Existing scripts that no page shares are not reused, and no new script.js is planned either.
    // That differs from the project above whose one script was a module and which did get a new
    // file.
    EXPECT_EQ(scriptTargets(withoutShared), QStringList{});
}

// ---- File task prompt and attempts ----

TEST(AgentFileTask, NewFileTaskTextInFull)
{
    const WorkTarget target = created("about.html");
    // The date is an input rather than read from the clock, so the expected text holds on whatever
    // day the test runs.
    FileTaskInputs inputs{"add an about page", "No earlier conversation.", "1. about.html: Create it.",
                          relatedProjectFilesText("about.html", {}, {}, {}), target, std::nullopt,
                          targetDirective(target), QString(), QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)};
    const QString expected =
        "Never use an em dash (—) anywhere in any text you write into the site; use a period, comma, colon, or "
        "parentheses instead.\n\nToday's date: "
        "March 7, 2026. Copyright years and other date-sensitive text must match it.\n\nOverall request:\nadd an about page\n\n"
          "Recent conversation, oldest first, for resolving references like \"it\" or \"the same color\":\n"
          "No earlier conversation.\n\nComplete coordinated project plan:\n1. about.html: Create it.\n\n"
          "Related project files needed to implement this file consistently:\n<tamvel_related_project_files>\n"
          "No related files are available yet.\n</tamvel_related_project_files>\n\nThis file's assigned purpose:\n"
          "p\n\n\nFile ID: new\nReal path: about.html\nCurrent content status: This is a new empty file.\n"
          "This is a new file. Keep it concise and complete. For HTML, use the shared CSS and JavaScript files from "
          "the coordinated plan instead of embedding large style or script blocks. Keep a new HTML document below 300 "
          "lines, a stylesheet below 800 lines, and a script below 400 lines. Prefer fewer polished sections over "
          "repetitive filler. Closing and validating the file is more important than adding more content.\n\n"
        + siteRulesText() + "\n<tamvel_current_file>\n\n</tamvel_current_file>";
    // The site rules are spliced into the expected text by calling the same function, so this
    // comparison checks where they stand; the two lines below check how they begin and end.
    EXPECT_EQ(fileTaskText(inputs), expected);
    EXPECT_TRUE(siteRulesText().startsWith("Never use an em dash (—) anywhere"));
    EXPECT_TRUE(siteRulesText().endsWith("never ships with a dead link."));
}

TEST(AgentFileTask, SiteRulesPinTheSameScriptsAsTheChatPrompt)
{
    const QString systemPrompt = SystemPrompt::resourceText("system-prompt");
    // Matches whole script tags loaded over https, so the comparison covers the address and every
    // attribute, the integrity hash included. Changing a script in one prompt means changing it in
    // the other.
    const QRegularExpression scriptTag(R"(<script src="https://[^"]+"[^>]*></script>)");
    int found = 0;
    for (auto match = scriptTag.globalMatch(siteRulesText()); match.hasNext(); ++found) {
        const QString tag = match.next().captured(0);
        EXPECT_TRUE(systemPrompt.contains(tag)) << tag.toStdString();
    }
    // Without this count the test would also pass if the pattern matched nothing and the loop
    // never ran.
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(siteRulesText().contains("integrity=\"sha384-"));
}

TEST(AgentFileTask, RelatedFilesAreBoundedAndSkipTheTarget)
{
    const QList<TarnProjectFile> files{projectFile("b.css", QString(12000, u'b')), projectFile("A.js", QString(9000, u'a')),
                                       projectFile("c.html", QString(15000, u'c')), projectFile("d.txt", ""),
                                       projectFile("e.txt", "late"), projectFile("Page.HTML", "self")};
    const AIFileOperations staged{{"A.js", "staged", std::nullopt}, {"new.js", "fresh", std::nullopt}};
    const QString text = relatedProjectFilesText("page.html", files, {}, staged);
    // Files are sorted by path ignoring case, staged text replaces the project's own, and each
    // file is cut at 10000 characters without a marker. Empty d.txt still gets its heading, and
    // Page.HTML is left out because it is the target itself in another case.
    EXPECT_EQ(text, "--- A.js ---\nstaged\n\n--- b.css ---\n" + QString(10000, u'b') + "\n\n--- c.html ---\n"
                        + QString(10000, u'c') + "\n\n--- d.txt ---\n\n\n--- e.txt ---\nlate\n\n--- new.js ---\n"
                        + "fresh");
    const QList<TarnProjectFile> big{projectFile("a", QString(10000, u'a')), projectFile("b", QString(10000, u'b')),
                                     projectFile("c", QString(10000, u'c')), projectFile("d", "dropped")};
    // Three files of 10000 characters use up the shared budget, so the fourth is left out, heading
    // and all, short as it is.
    EXPECT_FALSE(relatedProjectFilesText("x", big, {}, {}).contains("--- d ---"));
}

TEST(AgentFileAttempts, StrategiesAndTokenBudgets)
{
    using enum FileEditStrategy;
    using S = QList<FileEditStrategy>;
    // The list gives the order of attempts. A file that does not exist yet has nothing to edit or
    // select from, so it gets whole-file attempts, two instead of three.
    EXPECT_EQ(strategyList(std::nullopt, LocalAIModelTier::capable), (S{wholeFile, wholeFile}));
    EXPECT_EQ(strategyList(QString(9000, u'x'), LocalAIModelTier::capable), (S{edits, snippet, wholeFile}));
    EXPECT_EQ(strategyList(QString(4000, u'x'), LocalAIModelTier::compact), (S{wholeFile, snippet, snippet}));
    // For the compact tier 4000 characters is the last length that starts with the whole file; one
    // more and the first try becomes a snippet.
    EXPECT_EQ(strategyList(QString(4001, u'x'), LocalAIModelTier::compact), (S{snippet, snippet, edits}));
    // Counted as user-perceived characters: a flag is one.
    EXPECT_EQ(strategyList(QString(3999, u'x') + "🇩🇪", LocalAIModelTier::compact).first(), wholeFile);

    EXPECT_EQ(wholeFileTokenBudget(std::nullopt), 16384);
    EXPECT_EQ(wholeFileTokenBudget(QString("abc")), 16384);
    EXPECT_EQ(wholeFileTokenBudget(QString(100, u'x')), 12288 + 4096);
    // The figures fit half the length, at least 12288, plus 4096, capped at 32768. Here 15000 +
    // 4096 = 19096; for 60000 characters 30000 + 4096 = 34096 is cut to the cap.
    EXPECT_EQ(wholeFileTokenBudget(QString(30000, u'x')), 19096);
    EXPECT_EQ(wholeFileTokenBudget(QString(60000, u'x')), 32768);
}

TEST(AgentFileAttempts, RegionSelectionIsClampedAndBounded)
{
    EXPECT_EQ(numberedListing("a\nb"), "1|a\n2|b");
    // A final line break counts as starting one more, empty line, so the listing numbers it and a
    // selection may name it.
    EXPECT_EQ(numberedListing("a\n"), "1|a\n2|");
    using Range = std::pair<qint64, qint64>;
    EXPECT_EQ(clampRegion({0, 5}, 10), (Range{1, 5}));
    // An end before the start is raised to the start, giving one line, and a start past the end of
    // the file is moved to the last line.
    EXPECT_EQ(clampRegion({7, 3}, 10), (Range{7, 7}));
    EXPECT_EQ(clampRegion({12, 20}, 10), (Range{10, 10}));
    EXPECT_EQ(clampRegion({0, 50}, 40), (Range{1, 40}));
    // A range that holds no line of the file is refused rather than moved onto one.
    for (const auto &[start, end] : QList<Range>{{12, 20}, {11, 11}, {-5, -5}, {-3, 0}, {0, 0}})
        EXPECT_FALSE(checkRegionInside({start, end}, 10)) << start << "-" << end;
    for (const auto &[start, end] : QList<Range>{{0, 1}, {10, 12}, {7, 3}, {-5, 3}})
        EXPECT_TRUE(checkRegionInside({start, end}, 10)) << start << "-" << end;
    EXPECT_EQ(checkRegionInside({-5, -5}, 10).error().text,
              "The selected line range (-5 to -5) lies outside the file, whose lines "
              "are numbered 1 to 10. Select lines from the numbered listing.");

    EXPECT_TRUE(checkRegionRange(1, 26, 40));
    EXPECT_FALSE(checkRegionRange(1, 27, 40));
    EXPECT_TRUE(checkRegionRange(1, 39, 39));
    EXPECT_TRUE(checkRegionRange(1, 160, 600));
    EXPECT_EQ(checkRegionRange(1, 161, 600).error().text,
              "The selected line range (1-161) covered most of the file instead of the smallest region that must "
              "change. Select only the lines the request is actually about.");

    // Line numbers start at 1 and both ends are replaced. The replacement may have more or fewer
    // lines than the region it takes over.
    EXPECT_EQ(spliceRegion("a\nb\nc", 2, 2, "x\ny"), "a\nx\ny\nc");
    EXPECT_EQ(spliceRegion("a\nb\nc", 2, 3, "x\n"), "a\nx\n");
    // An empty replacement leaves one empty line in place of the region, so the line break before
    // c remains.
    EXPECT_EQ(spliceRegion("a\nb\nc", 1, 2, ""), "\nc");
}

} // namespace
