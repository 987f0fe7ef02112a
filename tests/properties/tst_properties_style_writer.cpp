/*
 * Checks how a batch of property edits for one picked element becomes whole-file operations on its
 * page and stylesheet. A test describes the element, turns it into a selection and a place in the
 * page text, and hands both to plan together with the project files and any live texts. The result
 * is compared in full: selector, notes, assigned id, and operations that carry both the new text
 * and the text they were computed from. A plan can also be absent when there is nothing to write,
 * or present with a refusal and no operations. The last test covers the CSS for the live preview,
 * which takes a handle instead of a page.
 */
#include "WritersTestSupport.h"

#include "properties/PropertiesStyleWriter.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

using namespace PropertiesStyleWriter;
using WritersTest::projectFile;

namespace {

// The comment holds copies of the span and of a div, so a search that counted commented-out markup
// would pick the wrong place. Several elements share the class card, and the ids and inline styles
// serve single cases in Plans. An element added here must not repeat a fragment that edited()
// looks up, since that takes the last match.
const QString page = R"(<html><head><link rel="stylesheet" href="styles.css"></head>
<body>
<!-- old: <span>Plain</span> <div class="wide">x</div> -->
<section id="hero" class="banner">Welcome</section>
<div class="card wide">One</div>
<div class="card">Two</div>
<b class="solo card">Three</b>
<em class="promo">Tag</em>
<span>Plain</span>
<p class="note p-4 text-red" style="color: red; margin: 0">Hi</p>
<h2 id="intro" class="p-4" style="padding: 1px">Intro</h2>
<div id="1st">First</div>
<i class="md:w-1/2">Half</i>
</body></html>
)";

// Ends in one newline, which the cases cut off with chopped(1) before they add a blank line and
// the new rule. The 640px block lets a mobile edit go into an existing media block, while no
// 1024px block exists, so a tablet edit has to append one.
const QString sheet = ".card { color: red; }\n.wide { margin: 0; }\n.solo { }\n.note { color: blue; }\n"
                      "@media (max-width: 640px) { .promo { x: y } }\n.md\\:w-1\\/2 { }\n";

// Filled by position in the case tables, so the order of the fields matters. Origins come last and
// are left out where no existing rule competes with the edit.
struct Element
{
    QString tag, id, className, text;
    QMap<QString, PropertyOriginRecord> origins;
};

// The list is built from html and css, so it has to stay declared after them. It holds copies with
// the same ids, which lets a test use project.css.id as a key for live text.
struct Project
{
    TarnProjectFile html = projectFile("index.html", page);
    TarnProjectFile css = projectFile("styles.css", sheet);
    QList<TarnProjectFile> files{html, css};
};

// Builds a batch whose map key and property name agree for each edit. An empty value stands for a
// removal. With the default scopes the rule gets neither a pseudo-class nor a media block.
PropertyEditBatch batch(const QMap<QString, QString> &values, PropertyStateScope state = PropertyStateScope::normal,
                        PropertyBreakpointScope breakpoint = PropertyBreakpointScope::all)
{
    PropertyEditBatch result{state, breakpoint, {}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.edits.insert(it.key(), PropertyEdit{it.key(), it.value(), QString()});
    return result;
}

// Copies the tag, id, classes and origins but not the text, which only picked() uses to find the
// element. The handle is a fixed placeholder.
PropertiesElementSelection selectionOf(const Element &element)
{
    PropertiesElementSelection selection = emptyPropertiesSelection();
    selection.handle = "sp-1-a";
    selection.tag = element.tag;
    selection.elementID = element.id;
    selection.className = element.className;
    selection.origins = element.origins;
    return selection;
}

// The element where the locator finds it in the page (no mark: by its id, or
// its tag, classes and text).
PickedElement picked(const TarnProjectFile &page, const Element &element, const ProjectFileContents &contents = {})
{
    ReportedElement reported;
    reported.tag = element.tag;
    reported.elementID = element.id;
    reported.className = element.className;
    reported.text = element.text;
    const std::optional<PickedElement> found = ElementLocator::resolve(reported, {page}, contents, page.id);
    EXPECT_TRUE(found) << element.tag.toStdString() << " " << element.text.toStdString();
    // A failed EXPECT does not end the test, so an empty element is returned instead of reading an
    // empty optional.
    return found.value_or(PickedElement{});
}

// The element whose start tag is the nth that opens so in the page's live text.
PickedElement at(const TarnProjectFile &page, const QString &opening, qint64 nth = 0,
                 const ProjectFileContents &contents = {})
{
    // Sets the place by hand instead of asking the locator, so a test can name an exact
    // occurrence, counted from zero, or one that does not exist. Pass the same contents here as to
    // plan, so that the occurrence is counted in the text plan reads.
    PickedElement element;
    element.fileID = page.id;
    element.filePath = page.path;
    element.place.matchText = opening;
    element.place.occurrenceIndex = nth;
    element.readIn = currentTextOf(page, contents);
    return element;
}

// Builds an expected file text from a fixture. The replacements run in turn, each on the result of
// the one before.
QString edited(QString text, const QList<std::pair<QString, QString>> &replacements)
{
    for (const auto &[from, to] : replacements) {
        const qsizetype at = text.lastIndexOf(from); // the live element, not its commented-out copy
        EXPECT_GE(at, 0) << from.toStdString();
        text.replace(at, from.size(), to);
    }
    return text;
}

// Derives the origin from the specificity: any id in the selector makes it an id rule. "#page
// .intro" with {1, 1, 0} therefore counts as one, although it does not name the element's own id.
PropertyOriginRecord rule(const QString &selector, bool important, PropertySpecificity specificity)
{
    const PropertyValueOrigin origin = specificity.ids > 0 ? PropertyValueOrigin::idRule : PropertyValueOrigin::classRule;
    return {origin, selector, important, specificity};
}

} // namespace

// Every write goes into the element's own id rule: never into a class rule,
// which other elements can match, and no class of the element goes.
TEST(StyleWriter, Plans)
{
    using enum PropertyStateScope;
    using enum PropertyBreakpointScope;
    struct Case
    {
        const char *name;
        Element element;
        PropertyEditBatch batch;
        // The element's id as a selector, followed by the state's suffix, as in "#hero:hover". An
        // identifier cannot start with a digit, so the id "1st" is written with its first
        // character as a hex escape and a space, giving "#\31 st".
        QString selector;
        // Pairs for edited(), applied to the page fixture. An element without an id gets one built
        // from its first class, or from its tag if it has no class: "solo card" gives
        // tamvel-solo-1 and the bare span gives tamvel-span-1. The same page write also drops an
        // inline declaration for an edited property, so "color: red; margin: 0" becomes "margin:
        // 0" when only color is set.
        QList<std::pair<QString, QString>> pageEdits; // none: the page is not written
        std::optional<QString> css;                   // none: the stylesheet is not written
        // In the order they are reported: the new id first, then the removed inline declarations.
        // The selectors in the !important note follow the sorted property names, color, gap,
        // padding-top, and not the order of the batch.
        QStringList notes;
        std::optional<QString> assignedID;
    };
    // The importance case covers each way a rule can compete with "#intro", which weighs {1, 0,
    // 0}. An important class rule (color) and a heavier selector of {1, 1, 0} (padding-top) both
    // force !important. A plain class rule (margin-bottom) loses to the id anyway. An own rule
    // that was important (font-size) stays so without a note. A value that already says "!
    // important" (gap) is not marked twice. The inline origin of height adds nothing, as the
    // page's style attribute holds only padding.
    const QList<Case> cases{
        {"own id, hover at the mobile breakpoint",
         {"section", "hero", "banner", "Welcome"},
         batch({{"color", "red"}}, hover, mobile),
         "#hero:hover",
         {},
         edited(sheet, {{"{ .promo { x: y } }", "{ .promo { x: y }\n\n  #hero:hover {\n    color: red;\n  }\n}"}}),
         {},
         std::nullopt},
        {"own id at tablet appends a media block",
         {"section", "hero", "banner", "Welcome"},
         batch({{"color", "red"}}, focus, tablet),
         "#hero:focus-visible",
         {},
         sheet.chopped(1) + "\n\n@media (max-width: 1024px) {\n  #hero:focus-visible {\n    color: red;\n  }\n}\n",
         {},
         std::nullopt},
        {"a class only this element uses is still not its own",
         {"b", "", "solo card", "Three"},
         batch({{"color", "blue"}}),
         "#tamvel-solo-1",
         {{"<b class=\"solo card\">", "<b id=\"tamvel-solo-1\" class=\"solo card\">"}},
         sheet.chopped(1) + "\n\n#tamvel-solo-1 {\n  color: blue;\n}\n",
         {"Gave this element the id tamvel-solo-1 so its styles stay its own."},
         "tamvel-solo-1"},
        // The commented-out copy of the span comes first in the text and is passed over.
        {"neither id nor class",
         {"span", "", "", "Plain"},
         batch({{"color", "blue"}}),
         "#tamvel-span-1",
         {{"<span>Plain", "<span id=\"tamvel-span-1\">Plain"}},
         sheet.chopped(1) + "\n\n#tamvel-span-1 {\n  color: blue;\n}\n",
         {"Gave this element the id tamvel-span-1 so its styles stay its own."},
         "tamvel-span-1"},
        {"an inline declaration makes way, the classes stay",
         {"p", "", "note p-4 text-red", "Hi"},
         batch({{"color", "green"}, {"padding", ""}}),
         "#tamvel-note-1",
         {{"<p class=\"note p-4 text-red\" style=\"color: red; margin: 0\">",
           "<p id=\"tamvel-note-1\" class=\"note p-4 text-red\" style=\"margin: 0\">"}},
         sheet.chopped(1) + "\n\n#tamvel-note-1 {\n  color: green;\n}\n",
         {"Gave this element the id tamvel-note-1 so its styles stay its own.",
          "Removed the inline color so the stylesheet rule takes effect."},
         "tamvel-note-1"},
        {"what wins now decides the importance",
         {"h2",
          "intro",
          "p-4",
          "Intro",
          {{"color", rule(".text-red", true, {0, 1, 0})},
           {"padding-top", rule("#page .intro", false, {1, 1, 0})},
           {"margin-bottom", rule(".mb-0", false, {0, 1, 0})},
           {"font-size", rule("#intro", true, {1, 0, 0})},
           {"width", rule("#intro", false, {1, 0, 0})},
           {"gap", rule(".g-2", true, {0, 1, 0})},
           {"height", {PropertyValueOrigin::inlineStyle, "style attribute", true, {}}}}},
         batch({{"color", "green"},
                {"padding-top", "2px"},
                {"margin-bottom", "3px"},
                {"font-size", "4px"},
                {"width", "5px"},
                {"gap", "6px ! important"},
                {"height", "7px"}}),
         "#intro",
         {},
         sheet.chopped(1)
             + "\n\n#intro {\n  color: green !important;\n  font-size: 4px !important;\n  gap: 6px ! important;\n"
               "  height: 7px;\n  margin-bottom: 3px;\n  padding-top: 2px !important;\n  width: 5px;\n}\n",
         {"Written !important to win over \u201c.text-red\u201d, \u201c.g-2\u201d, \u201c#page .intro\u201d."},
         std::nullopt},
        {"an own id is escaped in the selector",
         {"div", "1st", "", "First"},
         batch({{"color", "red"}}),
         "#\\31 st",
         {},
         sheet.chopped(1) + "\n\n#\\31 st {\n  color: red;\n}\n",
         {},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Project project;
        const PickedElement context = picked(project.html, c.element);
        const auto result = plan(selectionOf(c.element), context, c.batch, project.files, {});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->selector, c.selector);
        EXPECT_EQ(result->stylesheetPath, "styles.css");
        EXPECT_EQ(result->notes, c.notes);
        EXPECT_EQ(result->assignedElementID, c.assignedID);
        // Operations are compared as a list, so the order counts: the page first, then the
        // stylesheet. The third value is the text the operation expects to replace.
        AIFileOperations expected;
        if (!c.pageEdits.isEmpty())
            expected.append({"index.html", edited(page, c.pageEdits), page});
        if (c.css)
            expected.append({"styles.css", *c.css, sheet});
        EXPECT_EQ(result->operations, expected);
    }
}

// The footer of a second page, styled after the first page's: its new id is
// one no page or stylesheet of the project names yet, so the first page's
// rule keeps styling only the first page's footer.
TEST(StyleWriter, ANewIdIsNewToTheWholeProject)
{
    // Neither the id attribute nor the rule for tamvel-span-1 is in about.html, the page being
    // styled. One is in index.html and the other in styles.css, so the search for a free id has to
    // go beyond the edited page.
    const QString footer = "<html><head><link rel=\"stylesheet\" href=\"styles.css\"></head><body>"
                           "<footer><span>Copyright &copy; Ada 2021</span></footer></body></html>";
    // QString::replace changes the string in place, so it runs on a copy and footer stays as it is
    // for the second page.
    const TarnProjectFile home = projectFile("index.html", QString(footer).replace("<span>", "<span id=\"tamvel-span-1\">"));
    const TarnProjectFile about = projectFile("about.html", footer);
    const TarnProjectFile css = projectFile("styles.css", "#tamvel-span-1 {\n  color: red;\n}\n");
    const auto result =
        plan(selectionOf({"span", "", "", ""}), at(about, "<span"), batch({{"color", "blue"}}), {home, about, css}, {});
    ASSERT_TRUE(result);
    // The taken name tamvel-span-1 is kept as the base and gets a further suffix, giving
    // tamvel-span-1-2.
    EXPECT_EQ(result->selector, "#tamvel-span-1-2");
    // Checked with ASSERT because the lines below index both operations.
    ASSERT_EQ(result->operations.size(), 2);
    EXPECT_EQ(result->operations[0].path, "about.html");
    EXPECT_TRUE(result->operations[0].content.contains("<span id=\"tamvel-span-1-2\">"));
    EXPECT_EQ(result->operations[1].content, css.sampleCode + "\n#tamvel-span-1-2 {\n  color: blue;\n}\n");
}

// In each of these cases plan returns no result at all. That differs from a refusal, which returns
// a result with no operations and a sentence to show.
TEST(StyleWriter, NothingToWrite)
{
    const Project project;
    const PickedElement context = at(project.html, "<section");
    const auto hero = selectionOf({"section", "hero", "banner", "Welcome"});
    // The sheet has no #hero rule, so there is nothing to take color out of, and the page already
    // links the sheet.
    EXPECT_FALSE(plan(hero, context, batch({{"color", ""}}), project.files, {}))
        << "removing a property from a rule that does not exist";
    EXPECT_FALSE(plan(hero, context, PropertyEditBatch{}, project.files, {}));
    EXPECT_FALSE(plan(hero, context, batch({{"color", "red"}}), {}, {}));
    PickedElement gone = context;
    // A fresh id matches no file of the project, so the page the element was picked in cannot be
    // found.
    gone.fileID = QUuid::createUuid();
    EXPECT_FALSE(plan(hero, gone, batch({{"color", "red"}}), project.files, {}));
    const auto unplaced = selectionOf({"span", "", "", "Nowhere"});
    // Occurrence 1 is the second "<span", and the page has only one outside the comment. The
    // element has no id either, so there is no start tag to write a new one into.
    EXPECT_FALSE(plan(unplaced, at(project.html, "<span", 1), batch({{"color", "red"}}), project.files, {}))
        << "an element without a selector whose tag cannot be found";
}

TEST(StyleWriter, LiveTextsAreRead)
{
    Project project;
    const QString livePage = "<html><head><link rel=\"stylesheet\" href=\"styles.css\"></head><p id=\"x\">Hi</p></html>";
    // Keyed by file id. Both live texts differ from the stored ones: the element with the id x
    // exists only here, and so does its rule.
    const ProjectFileContents contents{{project.html.id, livePage}, {project.css.id, "#x { color: red }"}};
    const PickedElement context = at(project.html, "<p", 0, contents);
    const auto result = plan(selectionOf({"p", "x", "", "Hi"}), context, batch({{"color", "blue"}}), project.files, contents);
    ASSERT_TRUE(result);
    // Only the stylesheet is written, since the live page already has the link and the id. The
    // existing rule is changed in place and laid out anew, without a second #x rule after it. The
    // expected original is the live text, not the stored sheet.
    EXPECT_EQ(result->operations,
              (AIFileOperations{{"styles.css", "#x {\n  color: blue;\n}", QString("#x { color: red }")}}));
}

TEST(StyleWriter, NewStylesheetForAProjectWithoutOne)
{
    const TarnProjectFile post = projectFile("blog/post.html", "<html><head></head><body><p>Hi</p></body></html>");
    // A script beside the page makes sure that other files of the project are not mistaken for a
    // stylesheet.
    const QList<TarnProjectFile> files{post, projectFile("blog/app.js", "")};
    const PickedElement context = at(post, "<p");
    // The link and the new id go into the same file, so they have to arrive as one operation on
    // the page. The link is relative to the page, hence "styles.css" and not "blog/styles.css".
    const QString linkedPage = "<html><head>  <link rel=\"stylesheet\" href=\"styles.css\">\n</head><body>"
                               "<p id=\"tamvel-p-1\">Hi</p></body></html>";
    struct Case
    {
        const char *name;
        PropertyEditBatch batch;
        QString css;
    };
    // A new rule is set off by a blank line even in an empty file, so the content starts with two
    // newlines. A removal yields a plan here, unlike in NothingToWrite, because the page gets its
    // link and the file is created all the same.
    const QList<Case> cases{
        {"a value", batch({{"color", "red"}}), "\n\n#tamvel-p-1 {\n  color: red;\n}\n"},
        {"a removal still creates the empty stylesheet", batch({{"color", ""}}), ""},
    };
    for (const Case &c : cases) {
        const auto result = plan(selectionOf({"p", "", "", "Hi"}), context, c.batch, files, {});
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->stylesheetPath, "blog/styles.css") << c.name;
        // The new stylesheet has nullopt as its expected original, because no such file exists
        // yet.
        EXPECT_EQ(result->operations, (AIFileOperations{{"blog/post.html", linkedPage, post.sampleCode},
                                                        {"blog/styles.css", c.css, std::nullopt}}))
            << c.name;
        EXPECT_EQ(result->notes, (QStringList{"Created blog/styles.css for this project's styles.",
                                              "Gave this element the id tamvel-p-1 so its styles stay its own."}))
            << c.name;
    }
}

// An id another start tag of the page carries too, in any spelling, gets no
// rule: it would style both. The element is refused with a sentence, and
// nothing is written.
TEST(StyleWriter, AnIdAnotherElementHasTooIsRefused)
{
    // Each of these reads as the id "note" once parsed: attribute names ignore case, quotes are
    // optional, the spaces around the value are cut, and &#111; is the letter o. A plain text
    // search for id="note" would find only the first.
    const QList<std::pair<const char *, QString>> firsts{
        {"the same spelling", "<p id=\"note\">One</p>"},
        {"unquoted", "<p id=note>One</p>"},
        {"single quotes, spaces and capitals", "<div ID = ' note '>One</div>"},
        {"a reference", "<p id=\"n&#111;te\">One</p>"},
    };
    for (const auto &[name, first] : firsts) {
        SCOPED_TRACE(name);
        const TarnProjectFile html = projectFile(
            "index.html", "<html><head><link rel=\"stylesheet\" href=\"styles.css\"></head><body>" + first
                              + "<p id=\"note\">Two</p></body></html>");
        const TarnProjectFile css = projectFile("styles.css", "p {}\n");
        // The picked element is the second one. It is occurrence 1 of "<p" when the first is also
        // a p, and occurrence 0 when the first is a div.
        const auto result = plan(selectionOf({"p", "note", "", "Two"}), at(html, "<p", first.startsWith("<p") ? 1 : 0),
                                 batch({{"width", "31%"}}), {html, css}, {});
        // A refusal is a result in its own right, so the plan must be present. The empty
        // operations are what keeps the files untouched.
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->operations.isEmpty());
        ASSERT_TRUE(result->refusal);
        EXPECT_TRUE(result->refusal->contains("\u201Cnote\u201D")) << result->refusal->toStdString();
    }
}

// The link a first style edit adds goes in where the parser ends the head;
// a picked element after that point keeps its place, even another link.
TEST(StyleWriter, ThePickedElementKeepsItsPlaceUnderANewLink)
{
    // The picked preload link is the first "<link" of this text. The new stylesheet link goes in
    // ahead of it and takes that position, so counting occurrences in the new text would lead to
    // the wrong tag.
    const TarnProjectFile html = projectFile(
        "index.html", "<!DOCTYPE html>\n<head><title>x</title></head>\n<body><link rel=\"preload\" href=\"f.woff\">\n"
                      "<p>Hi</p></body>");
    const auto result = plan(selectionOf({"link", "", "", ""}), at(html, "<link"), batch({{"display", "none"}}), {html}, {});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->operations.size(), 2);
    EXPECT_EQ(result->operations[0].content,
              "<!DOCTYPE html>\n<head><title>x</title>  <link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n"
              "<body><link id=\"tamvel-link-1\" rel=\"preload\" href=\"f.woff\">\n<p>Hi</p></body>");
    // The start is an offset into the new page text, after both the link and the id have gone in,
    // so it is checked against the operation's content and not against html.
    ASSERT_TRUE(result->elementStart);
    EXPECT_TRUE(result->operations[0].content.mid(*result->elementStart).startsWith("<link id=\"tamvel-link-1\""));
}

TEST(StyleWriter, PreviewCss)
{
    using enum PropertyStateScope;
    using enum PropertyBreakpointScope;
    struct Case
    {
        const char *name;
        QString handle;
        PropertyStateScope state;
        PropertyBreakpointScope breakpoint;
        QMap<QString, QString> values;
        QString expected;
    };
    // The rule selects by the handle attribute and marks each declaration !important, so an
    // unsaved value shows over the page's normal rules. Blank values are dropped. If none is left,
    // or the handle is empty, the result is an empty string, with no empty rule or media block
    // around it.
    const QList<Case> cases{
        {"sorted, blanks left out, no wrapper for all widths", "sp-1", normal, all,
         {{"width", "10px"}, {"color", "red"}, {"gap", " "}},
         "[data-tamvel-props-handle=\"sp-1\"] {\n  color: red !important;\n  width: 10px !important;\n}"},
        {"state and breakpoint", "sp-2", hover, mobile, {{"color", "red"}},
         "@media (max-width: 640px) {\n[data-tamvel-props-handle=\"sp-2\"]:hover {\n  color: red !important;\n}\n}"},
        {"all blank", "sp-1", normal, all, {{"color", "  "}}, ""},
        {"no handle", "", normal, all, {{"color", "red"}}, ""},
        {"no values", "sp-1", normal, tablet, {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(previewCSS(c.handle, c.state, c.breakpoint, c.values), c.expected) << c.name;
}
