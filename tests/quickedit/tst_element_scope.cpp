// An element picked in the preview is found where it stands in its page,
// and an edit of it may change only that source and the element's own rules.
#include "agent/AgentTestSupport.h"

#include "quickedit/DirectTextReplacement.h"
#include "workspace/ElementEditScope.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

namespace {

// The shapes that used to lead the resolver astray: an entity in a list
// item's text, a paragraph holding a link, a footer with a year, pictures
// with framework utility classes, and an element a script makes.
const QString kProbe = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
    "  <link rel=\"stylesheet\" href=\"vendor/kit.css\">\n  <link rel=\"stylesheet\" href=\"css/style.css\">\n"
    "  <script>document.body.insertAdjacentHTML('beforeend', '<div class=\"promo\">Today only</div>');</script>\n"
    "</head>\n<body>\n  <ul>\n    <li>Salt &amp; pepper</li>\n    <li>Olive oil</li>\n"
    "    <li class=\"pick\">Salt &amp; pepper</li>\n  </ul>\n"
    "  <!-- <p>Please read <a href=\"guide.html\">our guide</a> before you start.</p> -->\n"
    "  <p>Please read <a href=\"guide.html\">our guide</a> before you start.</p>\n"
    "  <img src=\"team.jpg\" class=\"mb-2 mx-auto img-fluid rounded-circle\" alt=\"Our team\">\n"
    "  <img src=\"logo.png\" class=\"mb-2\" alt=\"Logo\">\n"
    "  <footer><p>&copy; 2024 Probe Inc.</p></footer>\n</body>\n</html>\n");
// Both pictures of kProbe carry mb-2, so a change to that rule reaches past either one, while
// rounded-circle stands on the first picture alone. The tests below edit this text by replacing
// margin-bottom:.5rem; if that string goes, the replacement changes nothing and their rows no
// longer test a shared rule.
const QString kStyle = QStringLiteral(".mb-2{margin-bottom:.5rem!important}\n.rounded-circle{border-radius:50%!important}\n"
                                      "li { color: #333; }\n");

// A stylesheet no page links, and a framework's (that the page links).
const QString kOldStyle = QStringLiteral(".rounded-circle{border-radius:50%}\n");

// Builds the preview's report by hand, with neither a source mark nor an id, so the locator has to
// work from tag, text, class, attributes and occurrence. The occurrence counts from 0. A test that
// needs the id sets elementID on the result itself.
ReportedElement picked(const QString &tag, const QString &text, qint64 occurrence = 0,
                       const QString &className = QString(), QMap<QString, QString> attributes = {})
{
    ReportedElement selection;
    selection.tag = tag;
    selection.text = text;
    selection.occurrenceIndex = occurrence;
    selection.className = className;
    selection.attributes = std::move(attributes);
    return selection;
}

// A small project around kProbe. The page links css/style.css and vendor/kit.css but not
// css/old.css, which gives the scope tests one stylesheet of each sort: loaded, loaded but a
// framework's, and not loaded.
struct Site
{
    // probe.html has to stay first, because element() takes files[0].id as the page the report
    // comes from.
    QList<TarnProjectFile> files{projectFile("probe.html", kProbe), projectFile("css/style.css", kStyle),
                                 projectFile("about.html", page("About", "<p>About us</p>")),
                                 projectFile("css/old.css", kOldStyle), projectFile("vendor/kit.css", kOldStyle)};

    PickedElement element(const ReportedElement &selection) const
    {
        const auto found = ElementLocator::resolve(selection, files, {}, files[0].id);
        // An ASSERT can't stand in a function that returns a value, so a failed lookup is recorded
        // here and an empty element goes back; the test then runs on and has already failed.
        EXPECT_TRUE(found);
        return found.value_or(PickedElement{});
    }
};

} // namespace

// Goes there and back for each report: locate() finds a place in the page, placeNow() finds the
// element again from that place, and the text between its start and end must be the whole element
// as written, end tag included.
TEST(ElementLocator, TheLocatedElementIsFoundWholeAgain)
{
    struct Case
    {
        const char *name;
        ReportedElement selection;
        QString source; // empty: not found
    };
    // Texts are given as shown, so &amp; reads as & and the paragraph's text has two spaces where
    // its link's words are left out. Occurrences are numbered among elements of the same tag and
    // text whatever their class: the plain salt item is 0 and the one with class pick is 1, with
    // the olive oil item between them not counted. The Logo picture is likewise 1, though the
    // first picture has other classes.
    const QList<Case> cases{
        {"text with an entity, as the page shows it", picked("li", "Salt & pepper"), "<li>Salt &amp; pepper</li>"},
        {"the second look-alike, as the page counts them", picked("li", "Salt & pepper", 1, "pick"),
         "<li class=\"pick\">Salt &amp; pepper</li>"},
        {"a class the source lacks", picked("li", "Olive oil", 0, "active"), {}},
        {"a paragraph holding a link, not its commented-out copy",
         picked("p", "Please read  before you start."),
         "<p>Please read <a href=\"guide.html\">our guide</a> before you start.</p>"},
        {"a picture, its written alt checked too", picked("img", "", 1, "mb-2", {{"alt", "Logo"}}),
         "<img src=\"logo.png\" class=\"mb-2\" alt=\"Logo\">"},
        {"a footer line with a named entity", picked("p", "\u00A9 2024 Probe Inc."), "<p>&copy; 2024 Probe Inc.</p>"},
        {"an element a script made: its markup is only a string", picked("div", "Today only", 0, "promo"), {}},
        {"another tag with the same text", picked("span", "Olive oil"), {}},
    };
    for (const Case &c : cases) {
        const auto place = ElementLocator::locate(c.selection, kProbe);
        // A row without a source must find nothing at all; a near match would let an edit land on
        // the wrong element. The loop moves on here because there is no place to look up again.
        if (c.source.isEmpty()) {
            EXPECT_FALSE(place) << c.name;
            continue;
        }
        ASSERT_TRUE(place) << c.name;
        // What the picked element carries finds the whole element.
        const auto whole = ElementLocator::placeNow({c.selection, {}, {}, *place, kProbe}, kProbe);
        // The end is an optional of its own, so both are checked before they are dereferenced
        // below. A failure here leaves the test and the remaining rows don't run.
        ASSERT_TRUE(whole && whole->end) << c.name;
        EXPECT_EQ(whole->start, place->start) << c.name;
        // mid() takes a length, hence end minus start, with the end lying just past the closing
        // tag. For the footer line that is 29 characters, from <p> through </p>.
        EXPECT_EQ(kProbe.mid(whole->start, *whole->end - whole->start), c.source) << c.name;
    }
}

// Each row hands the review one batch of file operations for a picked element and expects either a
// refusal or the exact list of changes it allows.
TEST(ElementEditScope, OnlyTheElementsSourceAndItsOwnRules)
{
    Site site;
    const PickedElement item = site.element(picked("li", "Salt & pepper"));
    const PickedElement photo =
        site.element(picked("img", "", 0, "mb-2 mx-auto img-fluid rounded-circle", {{"alt", "Our team"}}));
    // The page once the first picture has been given an id. The src is part of the search text so
    // that the logo picture stays as it is.
    const QString withID = QString(kProbe).replace("<img src=\"team.jpg\"", "<img id=\"team\" src=\"team.jpg\"");
    // Builds an edit of probe.html by replacing text in a copy, since replace() changes the string
    // it is called on and swaps every match. That is why rows about the first item search as far
    // as the following <li>Olive: "Salt &amp; pepper" alone would change its look-alike too. The
    // third value is the page before the edit.
    const auto probe = [](const QString &from, const QString &to) {
        return AIFileOperation{"probe.html", QString(kProbe).replace(from, to), kProbe};
    };
    // Unlike probe, this takes the complete new stylesheet, so a row that adds a rule passes
    // kStyle with the rule appended.
    const auto style = [](const QString &text) { return AIFileOperation{"css/style.css", text, kStyle}; };

    struct Case
    {
        const char *name;
        PickedElement element;
        AIFileOperations operations;
        QStringList changes; // empty: refused
        // Set where the person asked for a change to every such element. It opens the site's own
        // shared rules, such as .mb-2, but not a framework's stylesheet, as the vendor/kit.css row
        // shows.
        bool everyElementOfKind = false;
    };
    // The id and its rule arrive in one batch, so whether #team is the picture's own must be
    // judged by the page as edited: the same rule without the id is refused. Having the id is not
    // enough either, since the rule must also go in a stylesheet that the page loads and that
    // isn't a framework's.
    const QList<Case> cases{
        {"its text", item, {probe("Salt &amp; pepper</li>\n    <li>Olive", "Salt &amp; vinegar</li>\n    <li>Olive")},
         {"the <li> element in probe.html"}},
        {"an inline style on a head element", item, {probe("<meta charset=\"utf-8\">", "<meta charset=\"utf-8\" style=\"color:red\">")}},
        {"a sibling added after it", item, {probe("pepper</li>\n    <li>Olive", "pepper</li><li>New</li>\n    <li>Olive")}},
        {"its look-alike further down", item, {probe("<li class=\"pick\">Salt &amp; pepper", "<li class=\"pick\">Salt")}},
        {"an id and a rule for it", photo,
         {{"probe.html", withID, kProbe}, style(kStyle + "\n#team {\n  width: 50%;\n}\n")},
         {"the <img> element in probe.html", "the rule #team in css/style.css"}},
        {"a framework class every picture uses", photo,
         {style(QString(kStyle).replace("margin-bottom:.5rem", "margin-bottom:2rem"))}},
        {"the same, asked for every picture", photo,
         {style(QString(kStyle).replace("margin-bottom:.5rem", "margin-bottom:2rem"))},
         {"rules in css/style.css"}, true},
        {"a rule for an id the element does not have", photo, {style(kStyle + "\n#team { width: 50%; }\n")}},
        {"its own rule where the page doesn't load it", photo,
         {{"probe.html", withID, kProbe}, {"css/old.css", kOldStyle + "#team { width: 50%; }\n", kOldStyle}}},
        {"its own rule in a framework's stylesheet", photo,
         {{"probe.html", withID, kProbe}, {"vendor/kit.css", kOldStyle + "#team { width: 50%; }\n", kOldStyle}}},
        {"a framework's rule, asked for every picture", photo,
         {{"vendor/kit.css", ".rounded-circle{border-radius:10%}\n", kOldStyle}}, {}, true},
        {"another page", item, {{"about.html", page("About", "<p>About them</p>"), std::nullopt}}},
        {"a new file", item, {{"js/new.js", "x", std::nullopt}}},
    };
    for (const Case &c : cases) {
        const ElementEditReview review =
            ElementEditScope::review(c.element, c.operations, site.files, {}, c.everyElementOfKind, QString());
        if (c.changes.isEmpty()) {
            // A refusal must also carry a sentence, because that is what tells the person why
            // nothing was applied.
            EXPECT_EQ(review.kind, ElementEditReview::Kind::outside) << c.name;
            EXPECT_FALSE(review.sentence.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(review.kind, ElementEditReview::Kind::confined) << c.name << review.sentence.toStdString();
            // Compared as a whole list, so order counts: the page's element comes before the rule
            // written for it.
            EXPECT_EQ(review.changes, c.changes) << c.name;
        }
    }
    // The refusal names what was reached.
    const ElementEditReview shared =
        ElementEditScope::review(photo, {style(QString(kStyle).replace("margin-bottom:.5rem", "margin-bottom:2rem"))},
                                 site.files, {}, false, {});
    // The whole sentence is compared, curly quotes included, so a change of wording in the review
    // has to be made here as well. It names both the selector and the file.
    EXPECT_EQ(shared.sentence, "The change reached past the marked element (the rule \u201C.mb-2\u201D in css/style.css, "
                               "which other elements can match), so Tamvel applied none of it.");
}

// An id more than one start tag carries, in any spelling, names other
// elements too: a rule for it is none of the picked element's own.
TEST(ElementEditScope, ASharedIdIsNoElementsOwn)
{
    struct Case
    {
        const char *name;
        QString body;    // the second paragraph is the one picked
        QString edited;  // its start tag after the edit
        bool confined;
    };
    // In the first five rows the edited start tag equals the one already there, so the page
    // doesn't change and the verdict hangs on the #note rule alone. In the last two the edit
    // itself brings the id. The spellings must all read as note: &#110; is the letter n, and the
    // attribute's capitals and the spaces around its value make no difference.
    const QList<Case> cases{
        {"its own id", "<p id=\"a\">One</p><p id=\"note\">Two</p>", "<p id=\"note\">", true},
        {"the same id in the same quotes", "<p id=\"note\">One</p><p id=\"note\">Two</p>", "<p id=\"note\">", false},
        {"unquoted, as minifiers write it", "<p id=note>One</p><p id=\"note\">Two</p>", "<p id=\"note\">", false},
        {"spaced and in capitals", "<p ID = ' note '>One</p><p id=\"note\">Two</p>", "<p id=\"note\">", false},
        {"as a reference", "<p id=\"&#110;ote\">One</p><p id=\"note\">Two</p>", "<p id=\"note\">", false},
        {"an id the edit gives it that another has", "<p id=\"note\">One</p><p>Two</p>", "<p id=\"note\">", false},
        {"a new id of its own", "<p id=\"a\">One</p><p>Two</p>", "<p id=\"note\">", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The link matters: a rule in a stylesheet the page doesn't load is refused for that
        // reason alone, and the rows expected to pass would fail.
        const QString pageText = page("Notes", c.body, "<link rel=\"stylesheet\" href=\"css/style.css\">\n");
        const QList<TarnProjectFile> files{projectFile("index.html", pageText), projectFile("css/style.css", "p {}\n")};
        // Searching from the word One skips the first paragraph's start tag, so this is the second
        // <p. The end is the next > plus one, which holds only while no value in that tag contains
        // a >.
        const qsizetype second = pageText.indexOf("<p", pageText.indexOf("One"));
        const qsizetype secondEnd = pageText.indexOf(">", second) + 1;
        // Filled in by hand rather than through the locator, so the test depends on the review
        // alone. Index 1, counted from 0, is the second paragraph, and the short text <p fits its
        // start tag with or without an id.
        PickedElement picked;
        picked.reported.tag = "p";
        picked.fileID = files[0].id;
        picked.place.matchText = "<p";
        picked.place.occurrenceIndex = 1;
        picked.readIn = pageText;
        const AIFileOperations operations{
            {"index.html", QString(pageText).replace(second, secondEnd - second, c.edited), pageText},
            {"css/style.css", "p {}\n\n#note {\n  width: 31%;\n}\n", "p {}\n"}};
        const ElementEditReview review = ElementEditScope::review(picked, operations, files, {}, false, QString());
        EXPECT_EQ(review.kind == ElementEditReview::Kind::confined, c.confined) << review.sentence.toStdString();
    }
}

// Code runs in the whole page, not in the element: an element's edit adds
// none unless the person asked for it in words.
TEST(ElementEditScope, CodeAddedToTheElementNeedsARequestInWords)
{
    const QString hero = QStringLiteral("<h1 id=\"hero\">Welcome</h1>");
    // The page already runs a script and has an onclick outside the heading. Neither may count as
    // added by an edit of the heading, yet the go() handler being in use there doesn't permit it
    // on the heading.
    const QString withScript =
        page("Home", "  <script src=\"app.js\"></script>\n  " + hero + "\n  <a href=\"#x\" onclick=\"go()\">Go</a>");
    const QList<TarnProjectFile> files{projectFile("index.html", withScript)};
    ReportedElement welcome = picked("h1", "Welcome");
    welcome.elementID = "hero";
    const auto heading = ElementLocator::resolve(welcome, files, {}, files[0].id);
    ASSERT_TRUE(heading);
    // Swaps the heading as a whole and leaves the rest of the page alone, so whatever the review
    // objects to comes from the new heading. It relies on hero standing in the page exactly as
    // written above.
    const auto edited = [&](const QString &element) {
        return AIFileOperations{{"index.html", QString(withScript).replace(hero, element), withScript}};
    };

    struct Case
    {
        const char *name;
        QString element;
        QString request;
        bool refused;
    };
    // Code has to be recognised as a browser would read it. In the spelled-out address &#x6A; is
    // j, and the leading space and the tab are dropped, which leaves javascript:alert(1); the
    // srcdoc value decodes to a script element. The last row is the opposite: the same words as
    // plain text are neither attribute nor address. A request opens the way by naming the script,
    // the handler or the click event.
    const QList<Case> cases{
        {"a script inside", "<h1 id=\"hero\">Welcome<script>document.body.innerHTML='HACKED'</script></h1>",
         "make the heading friendlier", true},
        {"a handler on the start tag", "<h1 id=\"hero\" onmouseover=\"steal()\">Welcome</h1>", "make it bigger", true},
        {"a handler on a picture inside", "<h1 id=\"hero\">Welcome<img src=x onerror=\"fetch('//evil')\"></h1>",
         "add a picture", true},
        {"a javascript: address, spelled to hide it",
         "<h1 id=\"hero\"><a href=\" &#x6A;ava\tscript:alert(1)\">Welcome</a></h1>", "make it a link", true},
        {"a script in an iframe's document",
         "<h1 id=\"hero\">Welcome<iframe srcdoc=\"&lt;script&gt;x()&lt;/script&gt;\"></iframe></h1>", "embed a frame",
         true},
        {"a handler a script already uses elsewhere, on this element", "<h1 id=\"hero\" onclick=\"go()\">Welcome</h1>",
         "make it bigger", true},
        {"a script asked for", "<h1 id=\"hero\">Welcome<script>greet()</script></h1>",
         "add a script that greets the visitor", false},
        {"a handler asked for by its name", "<h1 id=\"hero\" onclick=\"greet()\">Welcome</h1>",
         "add an onclick that greets", false},
        {"a handler asked for as what happens on click", "<h1 id=\"hero\" onclick=\"greet()\">Welcome</h1>",
         "add a click event handler", false},
        {"text that only looks like code", "<h1 id=\"hero\">Welcome, onclick=\"x\" javascript:</h1>", "reword it",
         false},
    };
    for (const Case &c : cases) {
        const ElementEditReview review =
            ElementEditScope::review(*heading, edited(c.element), files, {}, false, c.request);
        EXPECT_EQ(review.kind, c.refused ? ElementEditReview::Kind::outside : ElementEditReview::Kind::confined)
            << c.name << ": " << review.sentence.toStdString();
    }
    // Code the element already held may stay as it is.
    const QList<TarnProjectFile> scripted{
        projectFile("index.html", QString(withScript).replace(hero, "<h1 id=\"hero\" onclick=\"go()\">Welcome</h1>"))};
    // Located afresh, because heading was read from a page whose <h1> had no onclick, and the
    // review needs the element as it stands before this edit.
    const auto clickable = ElementLocator::resolve(welcome, scripted, {}, scripted[0].id);
    ASSERT_TRUE(clickable);
    const QString kept = scripted[0].sampleCode;
    // Only the words change while onclick stays on the tag, and the request doesn't mention code.
    // It passes because the handler is no addition.
    EXPECT_EQ(ElementEditScope::review(*clickable,
                                       {{"index.html", QString(kept).replace(">Welcome<", ">Hello<"), kept}}, scripted,
                                       {}, false, "say hello")
                  .kind,
              ElementEditReview::Kind::confined);

    const ElementEditReview refused = ElementEditScope::review(
        *heading, edited("<h1 id=\"hero\" onmouseover=\"steal()\">Welcome</h1>"), files, {}, false, "bigger");
    EXPECT_EQ(refused.sentence,
              "The change added an event handler (onmouseover) to the <h1> element, code that would "
              "run in the whole page and that your request didn't ask for, so Tamvel applied none of "
              "it. Ask for it in words if you want it.");

    // A new id orphans what named the old one, and the summary says so.
    const ElementEditReview renamed =
        ElementEditScope::review(*heading, edited("<h1 id=\"banner\">Welcome</h1>"), files, {}, false, "rename it");
    // Changing the id is allowed, but the list then has a second entry giving both ids, so the
    // person learns that rules and links for #hero have lost their target.
    EXPECT_EQ(renamed.changes,
              (QStringList{"the <h1> element in index.html",
                           "the id of the <h1> element changed from \u201Chero\u201D to \u201Cbanner\u201D: "
                           "rules and links that name #hero no longer reach it"}));
}

TEST(ElementEditScope, ReadingRequestsAndSelectors)
{
    // The word "all" isn't enough by itself: it has to range over elements of a kind or the whole
    // site. "All of this text" stays within one element, and "all of these edits" speaks of the
    // edits.
    for (const auto &[request, every] : QList<std::pair<QString, bool>>{{"make every button red", true},
                                                                       {"Make all the images round", true},
                                                                       {"apply this site-wide", true},
                                                                       {"make all of this text bold", false},
                                                                       {"make this picture smaller", false},
                                                                       {"Visual edit 1 of 2: Bolder\n\nContext that "
                                                                        "applies to all of these edits: warm tones",
                                                                        false}})
        EXPECT_EQ(ElementEditScope::asksForEveryElementOfKind(request), every) << request.toStdString();
    // A selector is the element's own only if each part of its comma list matches that element by
    // its id. States, pseudo-elements and :not() still do; "#team img" reaches its descendants,
    // "#team-2" is a different id, and ".card" spoils the list it stands in.
    for (const auto &[selector, own] : QList<std::pair<QString, bool>>{{"#team", true},
                                                                      {"#team:hover, #team::after", true},
                                                                      {"#team:not(.x)", true},
                                                                      {"#team-2", false},
                                                                      {"#team img", false},
                                                                      {"#team, .card", false},
                                                                      {".mb-2", false}})
        EXPECT_EQ(ElementEditScope::isOwnIDSelector(selector, "team"), own) << selector.toStdString();
}

// Covers replacements made straight from the words of a request: text is matched as shown and
// written back as source, and where the target is unclear no replacement comes back.
TEST(DirectText, TheMarkedElementsTextAsThePageShowsIt)
{
    using DirectTextReplacement::applyDirectTextReplacement;
    Site site;
    const auto item = site.element(picked("li", "Salt & pepper"));
    const auto said = applyDirectTextReplacement("Change the text to \"Salt & vinegar\"", site.files, {}, item);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isElementEdit);
    // The typed & must be written as &amp;, and the rest of the page must stay the same to the
    // character. The look-alike with class pick doesn't match the <li> in this search text, so it
    // is expected to keep its pepper.
    EXPECT_EQ(said->fileOperations.value(0).content,
              QString(kProbe).replace("<li>Salt &amp; pepper</li>", "<li>Salt &amp; vinegar</li>"));
    // Which of a paragraph's words around its link the new text replaces is a question for the model.
    const auto paragraph = site.element(picked("p", "Please read  before you start."));
    // The paragraph's own text lies in two pieces, before and after the link, and the request
    // doesn't say which one it replaces, so nothing is returned.
    EXPECT_FALSE(applyDirectTextReplacement("Change the text to \"Read our guide first.\"", site.files, {}, paragraph));

    // The year inside the marked footer line, though another stands nearer its start tag.
    const QString footer = page("Probe", "<p>Since 2024</p><footer><p>&copy; 2024 Probe</p></footer>");
    const QList<TarnProjectFile> files{projectFile("probe.html", footer)};
    // Resolved without naming the page the report came from, unlike the lookups above; the tag and
    // text are enough in this one-file project.
    const auto line = ElementLocator::resolve(picked("p", "\u00A9 2024 Probe"), files, {}, std::nullopt);
    ASSERT_TRUE(line);
    const auto year = applyDirectTextReplacement("Change \"2024\" to \"2025\"", files, {}, line);
    ASSERT_TRUE(year);
    // The expected page is made by replacing "&copy; 2024", not the bare year, because "Since
    // 2024" in the first paragraph must stay.
    EXPECT_EQ(year->fileOperations.value(0).content, QString(footer).replace("&copy; 2024", "&copy; 2025"));
}
