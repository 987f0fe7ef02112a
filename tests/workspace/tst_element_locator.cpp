// The element a person picked in the preview is found in the source by the
// preview's mark, or, without a fresh mark, only when one element is exactly
// it; anything less certain finds nothing.
#include "markup/SourceElements.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

namespace {

// A dashboard as themes write it: bars told apart by a class, look-alike
// items, copies of tags in a comment, a script's string and a textarea, and a
// template's row.
const QString kDashboard = QStringLiteral(
    "<!DOCTYPE html>\n<html><head><title>Dashboard</title>\n"
    "<script>window.noteTag = '<p class=\"note\">';</script>\n</head><body>\n"
    "<!-- <div class=\"progress-bar bg-danger\" role=\"progressbar\"></div> -->\n"
    "<div class=\"chart\"><canvas id=\"sales\"></canvas></div>\n"
    "<h4 class=\"small\">Server Migration</h4>\n"
    "<div class=\"progress\"><div class=\"progress-bar bg-danger\" role=\"progressbar\" style=\"width: 20%\"></div></div>\n"
    "<h4 class=\"small\">Customer Database</h4>\n"
    "<div class=\"progress\"><div class=\"progress-bar\" role=\"progressbar\" style=\"width: 60%\"></div></div>\n"
    "<ul><li>Salt</li><li>Salt</li></ul>\n"
    "<template><li class=\"row\">Row</li></template>\n"
    "<textarea><p class=\"note\">Hi</p></textarea>\n"
    "<p class=\"note\">Hi</p>\n"
    "<p id=\"total\" class=\"lead\">12</p>\n"
    "<img src=\"a.png\" alt=\"Team\" class=\"photo\"><img src=\"b.png\" alt=\"Logo\" class=\"photo\">\n"
    "</body></html>\n");

const QString kDangerBar =
    QStringLiteral("<div class=\"progress-bar bg-danger\" role=\"progressbar\" style=\"width: 20%\">");
const QString kDatabaseBar = QStringLiteral("<div class=\"progress-bar\" role=\"progressbar\" style=\"width: 60%\">");

ReportedElement element(const QString &tag, const QString &className, const QString &text = {}, const QString &id = {},
                        const QMap<QString, QString> &attributes = {})
{
    ReportedElement selection;
    selection.tag = tag;
    selection.className = className;
    selection.text = text;
    selection.elementID = id;
    selection.attributes = attributes;
    return selection;
}

// The mark the preview gives the nth element written as `startTag`.
SourceElements::Mark markOf(const QString &page, const QString &startTag, int nth = 0)
{
    const QList<SourceElements::Token> tags = SourceElements::startTags(page);
    for (qsizetype n = 0; n < tags.size(); ++n)
        if (page.mid(tags[n].start, tags[n].end - tags[n].start) == startTag && nth-- == 0)
            return SourceElements::markOf(page, n);
    ADD_FAILURE() << "no such tag: " << startTag.toStdString();
    return {};
}

ReportedElement marked(ReportedElement selection, const SourceElements::Mark &mark)
{
    selection.sourceMark = mark;
    return selection;
}

// The page as it was before its text changed.
const SourceElements::Mark kStale{SourceElements::stamp(QStringLiteral("an older text")), 3};

TarnProjectFile pageFile(const QString &path, const QString &text)
{
    return {QUuid::createUuid(), path.section(u'/', -1), path, TarnProjectLanguage::html, text};
}

} // namespace

TEST(ElementLocator, FindsThePickedElementOrNothing)
{
    const QString &page = kDashboard;
    const SourceElements::Mark scriptMade{SourceElements::stamp(page), -1};
    struct Case
    {
        const char *name;
        ReportedElement selection;
        QString startTag; // empty: none
        int nth = 0;
    };
    ReportedElement counted = element("div", "progress-bar bg-danger");
    counted.occurrenceIndex = 9; // what the page counts once a chart script added its own elements
    const QList<Case> cases{
        // By a mark of this text.
        {"the bar picked, however many elements a script added before it", marked(counted, markOf(page, kDangerBar)),
         kDangerBar},
        {"classes a script added", marked(element("div", "progress-bar bg-danger show"), markOf(page, kDangerBar)),
         kDangerBar},
        {"the second of two look-alikes", marked(element("li", "", "Salt"), markOf(page, "<li>", 1)), "<li>", 1},
        {"a template's row", marked(element("li", "row", "Row"), markOf(page, "<li class=\"row\">")),
         "<li class=\"row\">"},
        {"an element a script made", marked(element("div", "chartjs-size-monitor"), scriptMade), {}},
        {"a mark on another tag", marked(element("div", "progress-bar"), markOf(page, "<h4 class=\"small\">")), {}},
        {"a mark where another id is written", marked(element("p", "lead", "12", "sum"), markOf(page, "<p id=\"total\" class=\"lead\">")),
         {}},
        {"an id only the page shows (a script's, or one an undo took away)",
         marked(element("h4", "small", "Server Migration", "migration"), markOf(page, "<h4 class=\"small\">")), {}},
        {"a mark past the last element", marked(element("div", ""), {SourceElements::stamp(page), 999}), {}},
        // Without a mark of this text: only the one element exactly like it.
        {"no mark: the one element exactly like it", element("div", "progress-bar bg-danger"), kDangerBar},
        {"a changed text: the one element exactly like it", marked(element("div", "progress-bar"), kStale),
         kDatabaseBar},
        {"source classes only some of the shown ones", marked(element("div", "progress-bar bg-danger show"), kStale), {}},
        {"look-alikes", marked(element("li", "", "Salt"), kStale), {}},
        {"copies in a comment, a script's string and a textarea are no elements", element("p", "note", "Hi"),
         "<p class=\"note\">"},
        {"an id names it though scripts changed its classes and text", marked(element("p", "lead counted", "40", "total"), kStale),
         "<p id=\"total\" class=\"lead\">"},
        {"its written attributes tell it from a look-alike", element("img", "photo", {}, {}, {{"alt", "Logo"}}),
         "<img src=\"b.png\" alt=\"Logo\" class=\"photo\">"},
        {"an attribute the source writes and the page lacks", element("img", "photo"), {}},
        {"a script-made element of a changed text", marked(element("div", "chart"), {kStale.stamp, -1}), {}},
    };
    for (const Case &c : cases) {
        const auto place = ElementLocator::locate(c.selection, page);
        if (c.startTag.isEmpty()) {
            EXPECT_FALSE(place) << c.name;
            continue;
        }
        ASSERT_TRUE(place) << c.name;
        const auto mark = markOf(page, c.startTag, c.nth);
        const qsizetype expected = SourceElements::startTags(page).value(mark.ordinal).start;
        EXPECT_EQ(place->start, expected) << c.name;
        EXPECT_EQ(page.mid(place->start, place->startTagEnd - place->start), c.startTag) << c.name;
        EXPECT_EQ(place->matchText, c.startTag.section(u' ', 0, 0).section(u'>', 0, 0)) << c.name;
    }
    // The writers count start tags alone, not the "<p" in the script's
    // string or the textarea: the paragraph's is the first.
    EXPECT_EQ(ElementLocator::locate(element("p", "note", "Hi"), page)->occurrenceIndex, 0);
    // The place spans the element through its end tag; a void one is its tag.
    const auto total = ElementLocator::locate(element("p", "lead", "12", "total"), page);
    ASSERT_TRUE(total && total->end);
    EXPECT_EQ(page.mid(total->start, *total->end - total->start), "<p id=\"total\" class=\"lead\">12</p>");
    EXPECT_EQ(page.mid(*total->contentEnd, *total->end - *total->contentEnd), "</p>");
    const auto logo = ElementLocator::locate(element("img", "photo", {}, {}, {{"alt", "Logo"}}), page);
    ASSERT_TRUE(logo && logo->end);
    EXPECT_EQ(*logo->end, logo->startTagEnd);
}

TEST(ElementLocator, AMarkNamesItsPageAndOtherwiseOnlyThePagePickedOnIsSearched)
{
    const QString footer = QStringLiteral("<footer class=\"site\"><p>\u00A9 Harbor</p></footer>");
    const QString home = "<html><body><h1>Home</h1>" + footer + "</body></html>";
    const QString about = "<html><body><h1>About</h1><p>Us</p>" + footer + "</body></html>";
    const QList<TarnProjectFile> files{pageFile("index.html", home), pageFile("about.html", about),
                                       {QUuid::createUuid(), "site.css", "site.css", TarnProjectLanguage::css, "p{}"}};
    const ReportedElement line = element("p", "", "\u00A9 Harbor");

    // A mark names an element of the page shown; another page's mark is no
    // mark there, and the element is looked for on the page shown alone.
    const auto byMark = ElementLocator::resolve(marked(line, markOf(about, "<p>", 1)), files, {}, files[1].id);
    ASSERT_TRUE(byMark);
    EXPECT_EQ(byMark->filePath, "about.html");
    EXPECT_EQ(byMark->place.occurrenceIndex, 1) << "the about page's own paragraph comes first";
    const auto elsewhere = ElementLocator::resolve(marked(line, markOf(about, "<p>", 1)), files, {}, files[0].id);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->filePath, "index.html") << "the page shown's own line, found by what it is";
    EXPECT_FALSE(ElementLocator::resolve(marked(element("h1", "", "About"), markOf(about, "<h1>")), files, {}, files[0].id))
        << "about.html's heading, by its mark, from the home page";

    // Live text counts: once about.html changes, its old mark no longer names it.
    const ProjectFileContents edited{{files[1].id, "<html><body><p>\u00A9 Harbor</p></body></html>"}};
    EXPECT_EQ(ElementLocator::resolve(marked(line, markOf(about, "<p>", 1)), files, edited, files[1].id)
                  ->place.occurrenceIndex,
              0);

    // Without a mark: the page it was picked on, or one page alone holding it.
    EXPECT_EQ(ElementLocator::resolve(line, files, {}, files[0].id)->filePath, "index.html");
    EXPECT_FALSE(ElementLocator::resolve(line, files, {}, std::nullopt)) << "two pages hold it";
    EXPECT_EQ(ElementLocator::resolve(element("p", "", "Us"), files, {}, files[2].id)->filePath, "about.html");

    EXPECT_EQ(ElementLocator::otherPagesHolding(line, files[0].id, files, {}), QStringList{"about.html"});

    // Found again: by its place in the text it was found in; in a text changed
    // since, by what its tag wrote (an id given it since aside), and the mark a
    // page built from that text gives it (html, body, h1, p, footer, then this p).
    const PickedElement picked = *byMark;
    EXPECT_EQ(ElementLocator::placeNow(picked, about), picked.place);
    const QString written = QString(about).replace("<p>\u00A9", "<p id=\"x\">\u00A9");
    const auto again = ElementLocator::placeNow(picked, written);
    ASSERT_TRUE(again);
    EXPECT_EQ(written.mid(again->start, again->startTagEnd - again->start), "<p id=\"x\">");
    EXPECT_EQ(ElementLocator::markNow(picked, written), SourceElements::markValue(SourceElements::markOf(written, 5)));
    const auto moved = ElementLocator::placeNow(picked, files, edited);
    ASSERT_TRUE(moved) << "the footer's line, now the page's only paragraph";
    EXPECT_EQ(moved->start, edited.value(files[1].id).indexOf("<p>"));
    EXPECT_EQ(ElementLocator::markNow(picked, QStringLiteral("<p>Us</p>")), QString());
}

// Elements whose text the parser moved (formatting left open across
// paragraphs, text fostered out of a table, the adoption agency's clones)
// are found again by their marks, with the text the page shows them with.
TEST(ElementLocator, ElementsWhoseTextTheParserMovedAreFoundAgain)
{
    struct Case
    {
        const char *name;
        QString page;
        QString startTag; // the element picked
        int nth;          // among the start tags written so
        ReportedElement shown;
    };
    const QList<Case> cases{
        {"a paragraph whose text is in a b left open", "<p><b>one</p><p>two</p>", "<p>", 1, element("p", "", "")},
        {"that b's clone in it", "<p><b>one</p><p>two</p>", "<b>", 0, element("b", "", "two")},
        {"an a across paragraphs, its clone", "<p><a href=\"#x\">Menu<p>More", "<a href=\"#x\">", 0, element("a", "", "More")},
        {"text fostered out of a table into the div", "<div class=\"wrap\"><table>Note<tr><td>1</td></tr></table></div>",
         "<div class=\"wrap\">", 0, element("div", "wrap", "Note")},
        {"a paragraph the adoption agency gave the text after the b", "<b>1<p>2</b>3</p>", "<p>", 0, element("p", "", "3")},
        {"text before the body tag is the body's", "Sale<body class=\"shop\"><h1>Shop</h1>", "<body class=\"shop\">", 0,
         element("body", "shop", "Sale")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SourceElements::Mark mark = markOf(c.page, c.startTag, c.nth);
        ReportedElement picked = marked(c.shown, mark);
        picked.sourceMark.made = SourceElements::Mark::Made{c.shown.elementID, c.shown.className, c.shown.text};
        const auto place = ElementLocator::locate(picked, c.page);
        ASSERT_TRUE(place);
        EXPECT_EQ(c.page.mid(place->start, place->startTagEnd - place->start), c.startTag);
        // A text the parser gives it nowhere is another element's (one it
        // gives no text at all, a script may fill).
        picked.sourceMark.made->text = QStringLiteral("Something else");
        EXPECT_EQ(ElementLocator::locate(picked, c.page).has_value(), c.shown.text.isEmpty());
    }
}

// In a text changed since the pick, a description names the element only
// where it was its alone in the text it was read in and is one start tag's
// alone now; an element in a template is none. Otherwise the pick is let go.
TEST(ElementLocator, AChangedTextFindsThePickOnlyByWhatWasItsAlone)
{
    const auto card = [](const QString &name, const QString &href) {
        return QStringLiteral("<div class=\"card\"><h3>%1</h3><a class=\"btn\" href=\"%2\">Buy</a></div>\n").arg(name, href);
    };
    const auto page = [](const QString &body) { return "<html><body>\n" + body + "<p>Footer</p>\n</body></html>"; };
    struct Row
    {
        const char *name;
        QString before;
        QString startTag; // picked, the first written so
        QString after;
        QString found;    // the start tag found, its text before it; empty: none
    };
    const QString twoCards = page(card("Tea", "#tea") + card("Cake", "#cake"));
    const QString sameLinks = page(card("Tea", "#") + card("Cake", "#"));
    const QString sharedID = page("<p id=\"note\" class=\"n\">Soon</p>\n<p id=\"note\" class=\"n\">Soon</p>\n");
    const QString ownID = page("<p id=\"first\" class=\"n\">Soon</p>\n<p class=\"n\">Soon</p>\n");
    const QString templated = page("<ul><li class=\"row\">Row</li></ul><template><li class=\"row\">Row</li></template>\n");
    const QList<Row> rows{
        {"a link told apart by its href, its card deleted", twoCards, "<a class=\"btn\" href=\"#tea\">",
         page(card("Cake", "#cake")), {}},
        {"a link told apart by its href, after a change elsewhere", twoCards, "<a class=\"btn\" href=\"#tea\">",
         QString(twoCards).replace("Footer", "Fine print"), "<h3>Tea</h3><a class=\"btn\" href=\"#tea\">"},
        {"look-alike links, their card deleted", sameLinks, "<a class=\"btn\" href=\"#\">", page(card("Cake", "#")), {}},
        {"look-alike links, after a change elsewhere", sameLinks, "<a class=\"btn\" href=\"#\">",
         QString(sameLinks).replace("Footer", "Fine print"), {}},
        {"a shared id, the picked note given its own", sharedID, "<p id=\"note\" class=\"n\">",
         QString(sharedID).replace(0, sharedID.indexOf("note") + 4, sharedID.left(sharedID.indexOf("note")) + "mine"), {}},
        {"its own id renamed, a look-alike beside it", ownID, "<p id=\"first\" class=\"n\">",
         QString(ownID).replace("id=\"first\"", "id=\"lead\""), {}},
        {"its own id kept, the text around it changed", ownID, "<p id=\"first\" class=\"n\">",
         QString(ownID).replace("Footer", "Fine print"), "<p id=\"first\" class=\"n\">"},
        {"its own id, now written only inside a template", ownID, "<p id=\"first\" class=\"n\">",
         QString(ownID).replace("<p id=\"first\" class=\"n\">Soon</p>", "<template><p id=\"first\" class=\"n\">Soon</p></template>"),
         {}},
        {"a template's look-alike is no element: after a change elsewhere", templated, "<li class=\"row\">",
         QString(templated).replace("Footer", "Fine print"), "<ul><li class=\"row\">"},
        {"a template's look-alike is no element: the picked one deleted", templated, "<li class=\"row\">",
         QString(templated).replace("<ul><li class=\"row\">Row</li></ul>", "<ul></ul>"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype start = row.before.indexOf(row.startTag);
        ASSERT_GE(start, 0);
        const QList<SourceElements::Token> tokens = SourceElements::tokens(row.before);
        const auto at = std::find_if(tokens.cbegin(), tokens.cend(), [&](const SourceElements::Token &token) {
            return token.kind == SourceElements::Token::Kind::startTag && token.start == start;
        });
        ASSERT_NE(at, tokens.cend());
        ElementPlace picked{start, at->end, std::nullopt, std::nullopt, row.before.mid(start, at->nameEnd - start),
                            SourceElements::occurrenceOf(row.before, tokens, at - tokens.cbegin())};
        const PickedElement pick{{}, QUuid::createUuid(), "index.html", picked, row.before};
        EXPECT_EQ(ElementLocator::placeNow(pick, row.before)->start, start) << "in its own text, its place";
        const auto now = ElementLocator::placeNow(pick, row.after);
        if (row.found.isEmpty()) {
            EXPECT_FALSE(now) << row.after.mid(now ? now->start : 0, 60).toStdString();
            EXPECT_TRUE(ElementLocator::markNow(pick, row.after).isEmpty());
            continue;
        }
        if (!now) {
            ADD_FAILURE() << "not found";
            continue;
        }
        const QString tag = row.found.mid(row.found.lastIndexOf(u'<'));
        EXPECT_EQ(now->start, row.after.indexOf(row.found) + row.found.size() - tag.size());
    }
}
