/*
 * Runs upsertRule over a table of stylesheets and compares the whole returned text, so spacing and
 * untouched neighbours count as much as the edited declaration. Each row hands over the
 * declarations to set, the names to remove, a selector, an optional media prelude and the sheet.
 * Rows that edit an existing rule expect its body rewritten in place; rows that add one expect it
 * after the existing text or last in its media block. The rows share no state, so their order does
 * not matter.
 */
#include "WritersTestSupport.h"

#include "properties/PropertiesCSSRuleEditor.h"

#include <gtest/gtest.h>

using namespace PropertiesCSSRuleEditor;

namespace {

// Compared as spelled: a sheet that writes (max-width:640px) without the space holds another
// block, and a second one is appended. The in-place row and the last-in-block row match only
// because their sheets repeat this exact spacing.
const QString mobile = QStringLiteral("@media (max-width: 640px)");

} // namespace

TEST(CssRuleEditor, UpsertRule)
{
    struct Case
    {
        const char *name;
        // Changes the first declaration of a name: setting green on "color: red; color: blue"
        // gives green, then blue. Names match whatever their letter case. A changed one keeps its
        // spelling (Color), one added to an existing rule is lowercased (Margin becomes margin),
        // and one in a new rule is written as passed.
        Declarations set;
        // A name the rule doesn't declare still reflows the body, but where the rule or its media
        // block is absent the sheet must come back unchanged, trailing blanks included. With set
        // empty as well, even an existing .card{} stays as it is.
        QStringList remove;
        // Matched as a whole prelude, ignoring letter case and the blanks around commas. So .card
        // matches neither ".card, .tile" nor a .card with a comment right before it, and a
        // separate rule is appended in both cases.
        QString selector;
        std::optional<QString> media;
        // Before an appended rule, trailing spaces and newlines are cut and two newlines written.
        // The cut stops at a carriage return: "a{}\r\n" loses only its \n and continues with
        // "\n\n.card".
        QString sheet;
        QString expected;
    };
    const Declarations blue{{"color", "blue"}};
    const QList<Case> cases{
        {"new rule in an empty sheet", {{"color", "red"}}, {}, ".card", {}, "", "\n\n.card {\n  color: red;\n}\n"},
        {"set and remove rewrite the body", {{"color", "red"}}, {"margin"}, ".card", {},
         ".card { color: blue; margin: 0 }", ".card {\n  color: red;\n}"},
        {"compact rule keeps its prelude and braces", blue, {}, "a", {}, "a{color:red}", "a{\n  color: blue;\n}"},
        {"only the first of two declarations changes", {{"color", "green"}}, {}, ".x", {},
         ".x { color: red; color: blue }", ".x {\n  color: green;\n  color: blue;\n}"},
        {"removing the only declaration", {}, {"color"}, ".card", {}, ".card { color: red }", ".card {\n}"},
        {"removing an undeclared property still reflows", {}, {"margin"}, ".card", {}, ".card { color: red }",
         ".card {\n  color: red;\n}"},
        {"removal without a rule changes nothing", {}, {"color"}, ".card", {}, "a { b: c }  \n", "a { b: c }  \n"},
        {"removal without the media block changes nothing", {}, {"color"}, ".card", mobile, ".card { color: red }\n",
         ".card { color: red }\n"},
        {"a comment before the rule makes it another prelude", blue, {}, ".card", {},
         "/* Cards */\n.card { color: red }", "/* Cards */\n.card { color: red }\n\n.card {\n  color: blue;\n}\n"},
        {"selector letter case is ignored", blue, {}, ".card", {}, ".Card { color: red }", ".Card {\n  color: blue;\n}"},
        {"selector list spacing is ignored", blue, {}, ".card,.hero", {}, ".card , .hero {}",
         ".card , .hero {\n  color: blue;\n}"},
        {"a selector list is not the single selector", blue, {}, ".card", {}, ".card, .tile { color: red }",
         ".card, .tile { color: red }\n\n.card {\n  color: blue;\n}\n"},
        {"the first of duplicate rules is edited", blue, {}, ".card", {}, ".card { color: red }\n.card { color: green }",
         ".card {\n  color: blue;\n}\n.card { color: green }"},
        {"braces inside quotes open nothing", blue, {}, "a[title='{']", {}, "a[title='{'] { color: red }",
         "a[title='{'] {\n  color: blue;\n}"},
        {"a stray closing brace is skipped", blue, {}, ".card", {}, "}\n.card { color: red }", "}\n.card {\n  color: blue;\n}"},
        {"an import statement does not join the prelude", blue, {}, ".card", {}, "@import url(a.css);\n.card { color: red }",
         "@import url(a.css);\n.card {\n  color: blue;\n}"},
        {"a semicolon inside url() stays in its declaration", blue, {}, ".card", {},
         ".card { background: url(data:image/png;base64,AA); color: red }",
         ".card {\n  background: url(data:image/png;base64,AA);\n  color: blue;\n}"},
        {"a brace inside an unquoted url() opens no block: the rule is edited, not repeated", blue, {}, "#hero", {},
         "#hero { background: url(img/{a}.png); color: red }\n", "#hero {\n  background: url(img/{a}.png);\n  color: blue;\n}\n"},
        {"clearing a declaration after such a url()", {}, {"color"}, "#hero", {},
         "#hero { background: url(a{.png); color: red }", "#hero {\n  background: url(a{.png);\n}"},
        {"a name keeps its case on change, an added one is lowercased", {{"color", "blue"}, {"Margin", "0"}}, {}, ".card",
         {}, ".card { Color: red }", ".card {\n  Color: blue;\n  margin: 0;\n}"},
        {"a new rule writes names as passed", {{"Margin", "0"}}, {}, ".card", {}, "", "\n\n.card {\n  Margin: 0;\n}\n"},
        {"trailing blanks give way to one empty line", blue, {}, ".card", {}, "a { color: red }\n\n\n  ",
         "a { color: red }\n\n.card {\n  color: blue;\n}\n"},
        {"a carriage return stops the trim", blue, {}, ".card", {}, "a{}\r\n", "a{}\r\n\n.card {\n  color: blue;\n}\n"},
        {"a comment inside the edited body goes, one outside stays", blue, {}, ".card", {},
         ".card { /* old colour */ color: red; }\n/* keep */\n", ".card {\n  color: blue;\n}\n/* keep */\n"},
        {"an unparsable fragment stays on its own line", blue, {}, ".card", {}, ".card { *zoom: 1; color: red }",
         ".card {\n  *zoom: 1;\n  color: blue;\n}"},
        {"a rule inside the media block is edited in place", blue, {}, ".card", mobile,
         ".card { color: red }\n@media (max-width: 640px) {\n  .card { color: red; }\n}",
         ".card { color: red }\n@media (max-width: 640px) {\n  .card {\n    color: blue;\n  }\n}"},
        {"a new rule goes last in the media block", blue, {}, ".card", mobile,
         "@media (max-width: 640px) {\n  .a { color: red; }\n}\n",
         "@media (max-width: 640px) {\n  .a { color: red; }\n\n  .card {\n    color: blue;\n  }\n}\n"},
        {"a media prelude spelled otherwise is another block", blue, {}, ".card", mobile,
         "@media (max-width:640px) { .card { color: red } }",
         "@media (max-width:640px) { .card { color: red } }\n\n@media (max-width: 640px) {\n  .card {\n    color: blue;\n  }\n}\n"},
        {"a top-level-only rule does not serve a breakpoint", blue, {}, ".card", mobile, ".card { color: red }",
         ".card { color: red }\n\n@media (max-width: 640px) {\n  .card {\n    color: blue;\n  }\n}\n"},
        {"nothing to set or remove", {}, {}, ".card", {}, ".card{}", ".card{}"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and since they all fail on the same
    // statement the streamed name is what tells them apart.
    for (const Case &c : cases)
        EXPECT_EQ(upsertRule(c.set, c.remove, c.selector, c.media, c.sheet), c.expected) << c.name;
}

