#include "QuickEditFixture.h"

#include "quickedit/QuickEdit.h"
#include "quickedit/QuickEditResults.h"

#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

using namespace InspectQuickEdit;
using namespace QuickEditFixture;

namespace {

QString reasonOf(const AttemptOutcome &outcome)
{
    const QString *reason = std::get_if<QString>(&outcome);
    return reason ? *reason : QString();
}

AIFileOperations operationsOf(const AttemptOutcome &outcome)
{
    const AIFileOperations *operations = std::get_if<AIFileOperations>(&outcome);
    return operations ? *operations : AIFileOperations{};
}

} // namespace

TEST(QuickEditResults, ReadingReplies)
{
    const QString bare = R"({"edits":[{"path":"a.css","find":"x","replace":"y","reason":"extra keys are ignored"}]})";
    const QList<QuickEditResult::Edit> expected{{"a.css", "x", "y"}};
    struct Case
    {
        const char *name;
        QString reply;
        std::optional<QList<QuickEditResult::Edit>> expected;
    };
    const QList<Case> cases{
        {"bare", "  " + bare + "\n", expected},
        {"fenced with a language", "```json\n" + bare + "\n```", expected},
        {"opening fence only", "```json\n" + bare, std::nullopt},
        {"text before the fence", "Here:\n```\n" + bare + "\n```", std::nullopt},
        {"missing replace", R"({"edits":[{"path":"a","find":"x"}]})", std::nullopt},
        {"find as a number", R"({"edits":[{"path":"a","find":1,"replace":"y"}]})", std::nullopt},
        {"empty list decodes", R"({"edits":[]})", QList<QuickEditResult::Edit>{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeQuickEditReply(c.reply), c.expected) << c.name;

    EXPECT_EQ(decodeMicroResult(
                  R"({"action":"paint","class_name":"","replacement_class":"","css_property":"","css_value":""})")
                  ->action,
              "paint");
    EXPECT_FALSE(decodeMicroResult(R"({"action":"none"})"));
    EXPECT_FALSE(decodeSnippetEditResult("```\n{\"action\":\"skip\",\"content\":\"\"}\n```"));
    EXPECT_EQ(microResultSchema()["required"].toArray().size(), 5);
    EXPECT_EQ(snippetEditResultSchema()["properties"]["action"]["enum"].toArray(), (QJsonArray{"replace", "skip"}));
    EXPECT_FALSE(quickEditResultSchema()["additionalProperties"].toBool(true));
}

TEST(SingleAction, CarriesOutTheChosenAction)
{
    const QString page = "<link rel=\"stylesheet\" href=\"b.css\"><link rel=\"stylesheet\" href=\"a.css\">\n"
                         "<section id=\"hero\" class=\"btn  btn-primary  shadow\"></section>\n"
                         "<p id=\"q\" class='lead'></p>\n<p id=\"t\" class=\"a\tb\"></p>\n<p id=\"d\" class=\"x y x\"></p>\n"
                         "<i id=\"dup\" class=\"k\"></i><i id=dup></i>\n";
    const QList<TarnProjectFile> files{projectFile("index.html", page), projectFile("c.css", "div {}"),
                                       projectFile("a.css", "body {}"), projectFile("b.css", "p {}")};
    struct Case
    {
        const char *name;
        QString tag;
        QString id;
        MicroResult answer;
        std::optional<QString> expectedPage; // for class actions
        std::optional<QString> expectedSheet; // for add_rule, the last stylesheet the page loads
    };
    const QList<Case> cases{
        {"remove_class joins with single spaces", "section", "hero", {"remove_class", "btn-primary", "", "", ""},
         QString(page).replace("btn  btn-primary  shadow", "btn shadow"), std::nullopt},
        {"replace_class in place", "section", "hero", {"replace_class", " btn ", "button big", "", ""},
         QString(page).replace("btn  btn-primary  shadow", "button big btn-primary shadow"), std::nullopt},
        {"only the first of twin classes", "p", "d", {"remove_class", "x", "", "", ""},
         QString(page).replace("x y x", "y x"), std::nullopt},
        {"replacement with a quote", "section", "hero", {"replace_class", "btn", "a\"b", "", ""}, std::nullopt,
         std::nullopt},
        {"a single-quoted attribute read as the parser reads it", "p", "q", {"remove_class", "lead", "", "", ""},
         QString(page).replace(" class='lead'", ""), std::nullopt},
        {"a tab splits classes as the page does", "p", "t", {"remove_class", "a", "", "", ""},
         QString(page).replace("\"a\tb\"", "\"b\""), std::nullopt},
        {"add_rule lowercases the property", "section", "hero", {"add_rule", "", "", "Font-Size", " 14px "}, std::nullopt,
         "body {}\n\n#hero { font-size: 14px; }\n"},
        {"add_rule names the id the source writes", "section", "hero", {"add_rule", "", "", "color", "red"}, std::nullopt,
         "body {}\n\n#hero { color: red; }\n"},
        {"add_rule for an id another element has too", "i", "dup", {"add_rule", "", "", "color", "red"}, std::nullopt,
         std::nullopt},
        {"property outside a-z and hyphen", "section", "hero", {"add_rule", "", "", "margin2", "0"}, std::nullopt,
         std::nullopt},
        {"value with a semicolon", "section", "hero", {"add_rule", "", "", "color", "red; color: blue"}, std::nullopt,
         std::nullopt},
        {"none", "section", "hero", {"none", "", "", "", ""}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        ReportedElement reported;
        reported.tag = c.tag;
        reported.elementID = c.id;
        // The first of the two that share an id is picked where it stands.
        PickedElement first;
        first.reported = reported;
        first.fileID = files[0].id;
        first.place.matchText = "<i";
        first.readIn = page;
        const std::optional<PickedElement> inspection =
            c.id == u"dup" ? std::optional(first) : ElementLocator::resolve(reported, files, {}, files[0].id);
        ASSERT_TRUE(inspection) << c.name;
        const auto operations = applyMicroAction(c.answer, *inspection, "change it", files, {});
        if (c.expectedPage) {
            ASSERT_TRUE(operations) << c.name;
            EXPECT_EQ(*operations, (AIFileOperations{{"index.html", *c.expectedPage, page}})) << c.name;
        } else if (c.expectedSheet) {
            ASSERT_TRUE(operations) << c.name;
            EXPECT_EQ(*operations, (AIFileOperations{{"a.css", *c.expectedSheet, "body {}"}})) << c.name;
        } else {
            EXPECT_FALSE(operations) << c.name;
        }
    }
}

TEST(FindReplace, EditsAreCheckedAndAppliedPerFile)
{
    Site site;
    const QString rule = ".cta { background: blue; }";
    struct Case
    {
        const char *name;
        QList<QuickEditResult::Edit> edits;
        QString reason;                  // empty: success
        QList<QString> changedPaths = {}; // on success
    };
    const QList<Case> cases{
        {"no edits", {}, "The candidate returned no edits."},
        {"unknown path", {{"shop.html", "a", "b"}}, "The candidate targeted shop.html, which is not an existing project file."},
        {"append on a page", {{"index.html", " ", "p{}"}, {"css/styles.css", rule, ".cta{}"}},
         "The candidate used an empty find value on index.html, but appending is only allowed for stylesheets."},
        {"blank append changes nothing", {{"css/styles.css", "", "  \n"}},
         "The candidate edits did not change css/styles.css."},
        {"find in two places", {{"index.html", "Welcome", "Hi"}},
         "index.html hunk #1's FIND text matched 2 different places in the current file, so Tamvel couldn't safely tell "
         "which one to change."},
        {"two spellings are one file", {{"./CSS/styles.css", rule, ".cta { background: red; }"},
                                        {"css//Styles.css", "", "#x { color: red; }"}},
         "", {"css/styles.css"}},
        // The answer was given the files' paths: one that names none is not guessed at.
        {"a folder the project lacks", {{"zzz/styles.css", rule, ".cta{}"}},
         "The candidate targeted zzz/styles.css, which is not an existing project file."},
        {"the file's name alone", {{"styles.css", rule, ".cta{}"}},
         "The candidate targeted styles.css, which is not an existing project file."},
    };
    for (const Case &c : cases) {
        const AttemptOutcome outcome = applyQuickEdits(c.edits, "make it red", site.files, {});
        EXPECT_EQ(reasonOf(outcome), c.reason) << c.name;
        QStringList paths;
        for (const AIFileOperation &operation : operationsOf(outcome))
            paths << operation.path;
        EXPECT_EQ(paths, c.changedPaths) << c.name;
    }
    // The replacement first, then the appended rule after a blank line.
    const AIFileOperations merged = operationsOf(applyQuickEdits(
        {{"css/styles.css", rule, ".cta { background: red; }"}, {"CSS/STYLES.CSS", "", "\n#x { color: red; }\n"}},
        "make it red", site.files, {}));
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].content, QString(kStyles).replace("blue", "red") + "\n\n#x { color: red; }\n");
    EXPECT_EQ(merged[0].expectedOriginalContent, kStyles);
}

TEST(QuickEditPipelineTexts, SummaryNotesAndReply)
{
    ReportedElement selection;
    selection.tag = "section";
    EXPECT_EQ(elementSummary(selection), "<section>");
    EXPECT_EQ(visibleTextNote(selection), "");
    selection.colorRules = {".a { color: red }"};
    EXPECT_EQ(renderedStateNotes(selection), "") << "no measured colour, no notes";

    selection.computedColor = "rgb(0, 0, 0)";
    selection.computedBackground = "rgb(255, 255, 255)";
    selection.colorRules.clear();
    selection.text = " Hi ";
    EXPECT_EQ(visibleTextNote(selection), "\nVisible text on it: \" Hi \"");
    const QString notes = renderedStateNotes(selection);
    EXPECT_TRUE(notes.startsWith("\nRendered state in the live preview right now: text color rgb(0, 0, 0) on background "
                                 "rgb(255, 255, 255). This is the ground truth"));
    EXPECT_FALSE(notes.contains("Inline style"));
    EXPECT_FALSE(notes.contains("CSS rules currently matching"));
    EXPECT_TRUE(notes.endsWith("instead of adding a new rule that will lose to it."));

    EXPECT_EQ(summaryText({{"index.html", "", std::nullopt}, {"css/site.css", "", std::nullopt}}),
              "Updated the selected element.\n\n• index.html\n• css/site.css");
    // What changed goes after the files, never in their place.
    EXPECT_EQ(summaryText({{"index.html", "", std::nullopt}}, {"the <h1> element in index.html"}),
              "Updated the selected element.\n\n• index.html\n\nChanged the <h1> element in index.html.");
    EXPECT_EQ(summaryText({{"index.html", "", std::nullopt}, {"css/site.css", "", std::nullopt}},
                          {"the <h1> element in index.html", "the rule #a in css/site.css", "the rule #b in css/site.css"}),
              "Updated the selected element.\n\n• index.html\n• css/site.css\n\nChanged the <h1> element in "
              "index.html, the rule #a in css/site.css and the rule #b in css/site.css.");
    EXPECT_EQ(attemptOrder(false),
              (std::array{QuickEditStrategy::singleAction, QuickEditStrategy::snippetRewrite, QuickEditStrategy::findReplace}));
    EXPECT_EQ(attemptOrder(true),
              (std::array{QuickEditStrategy::snippetRewrite, QuickEditStrategy::findReplace, QuickEditStrategy::singleAction}));
}
