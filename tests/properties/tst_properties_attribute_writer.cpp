/*
 * Covers finding an opening tag in page source and editing its style and class attributes as text.
 * A tag is found either from a picked element, by its opening text and occurrence number, or from
 * a position, by looking for the element around it. Both ways return the tag's text and its range
 * in the page, and the tests check that the two agree. The removal functions take a tag's text and
 * return the new one, and the last test checks how ids and classes are escaped as CSS selectors.
 */
#include "WritersTestSupport.h"

#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesSelectionModel.h"

#include <gtest/gtest.h>

using namespace PropertiesAttributeWriter;

TEST(AttributeWriter, PickedElementsTagFoundAgain)
{
    struct Case
    {
        const char *name;
        QString opening;
        qint64 index;
        QString page;
        std::optional<QString> expected;
    };
    // The index counts from zero, so 1 is the second tag and 3 is past the end of three. The
    // opening text must cover a whole tag name: "<b" does not match <br>. An empty opening finds
    // nothing.
    const QList<Case> cases{
        {"the second of three", "<b", 1, "<b>1</b><b class=x>2</b><b>3</b>", "<b class=x>"},
        {"past the last", "<b", 3, "<b>1</b><b>2</b><b>3</b>", std::nullopt},
        {"another tag that starts alike", "<b", 0, "<br><b>x</b>", "<b>"},
        {"no opening", "", 0, "<b>x</b>", std::nullopt},
        // Counted as the locator counts: tags in comments and scripts are passed over.
        {"inside an HTML comment", "<b", 0, "<!-- <b> --><b id=real>Buy</b>", "<b id=real>"},
        {"inside a script", "<b", 0, "<script>'<b>'</script><b id=real>Buy</b>", "<b id=real>"},
        {"a tag at the very start", "<h1", 0, "<h1 class=title>Hi</h1>", "<h1 class=title>"},
    };
    for (const Case &c : cases) {
        PickedElement element;
        element.place.matchText = c.opening;
        element.place.occurrenceIndex = c.index;
        // The element records the same text that is searched, so the occurrence number refers to
        // this very page.
        element.readIn = c.page;
        const auto tag = openingTagOf(element, c.page);
        EXPECT_EQ(tag ? std::optional(tag->text) : std::nullopt, c.expected) << c.name;
        if (tag) {
            // The end of the range is exclusive, which makes end minus start the length of the
            // tag.
            EXPECT_EQ(c.page.mid(tag->range.start, tag->range.end - tag->range.start), tag->text) << c.name;
        }
    }
}

TEST(AttributeWriter, EnclosingOpeningTag)
{
    struct Case
    {
        const char *name;
        QString page;
        QString at; // the position is the first occurrence of this text
        std::optional<QString> expectedTag;
    };
    // A position inside a tag, or on its opening bracket, yields that tag itself, even when it is
    // void or self-closing. A position in text yields the nearest element still open there. For
    // "Three", p and span are already closed and br cannot hold content, which leaves div.
    const QList<Case> cases{
        {"sibling pairs cancel and void elements are skipped", "<div><p>One</p><br><span>Two</span> Three</div>",
         "Three", "<div>"},
        {"a mismatched closing tag ends the scan", "<section><b>x</i> Y", "Y", "<b>"},
        {"inside a self-closing tag", "<div><img src=\"a.png\" alt=\"x\"/></div>", "alt", "<img src=\"a.png\" alt=\"x\"/>"},
        {"inside a void tag", "<p><input class=\"q\"></p>", "class", "<input class=\"q\">"},
        {"the element's own opening bracket", "<ul><li>a</li></ul>", "<li", "<li>"},
        {"a quoted > does not end a tag", "<a title=\"a>b\" href=\"x\">Go</a>", "Go", "<a title=\"a>b\" href=\"x\">"},
        {"markup inside a comment is no tag", "<div><!-- <p> --> Text</div>", "Text", "<div>"},
        {"a doctype is skipped", "<!DOCTYPE html>\n<main>Hi</main>", "Hi", "<main>"},
        {"nothing encloses the start", "Hi <b>x</b>", "Hi", std::nullopt},
    };
    for (const Case &c : cases) {
        const qsizetype at = c.page.indexOf(c.at);
        // Stops on a mistyped row: indexOf gives -1 when the text is absent.
        ASSERT_GE(at, 0) << c.name;
        const auto tag = enclosingOpeningTag(at, c.page);
        if (!c.expectedTag) {
            EXPECT_FALSE(tag) << c.name;
            continue;
        }
        ASSERT_TRUE(tag) << c.name;
        EXPECT_EQ(tag->text, *c.expectedTag) << c.name;
        EXPECT_EQ(c.page.sliced(tag->range.start, tag->range.end - tag->range.start), tag->text) << c.name;
    }
    // Offset 7 falls inside the name IMG, as <div> takes up 0 to 4. The reported name is in lower
    // case although the page has capitals.
    const auto image = enclosingOpeningTag(7, "<div><IMG src=\"a\"/></div>");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->tagName, "img");
    EXPECT_TRUE(image->isSelfClosing);
}

TEST(AttributeWriter, StyleAndClasses)
{
    const QString tag = "<p style=\"color: red; margin: 0;\" class=\"p-4  text-lg\">";
    EXPECT_EQ(styleAttributeDeclarations(tag), (QMap<QString, QString>{{"color", "red"}, {"margin", "0"}}));
    // Property names are folded to lower case, the later declaration wins, and a piece without a
    // colon is dropped.
    EXPECT_EQ(styleAttributeDeclarations("<p style=\"Color: red; COLOR: blue; junk\">"),
              (QMap<QString, QString>{{"color", "blue"}}));

    // The remaining declarations are written anew without the closing semicolon, while the double
    // blank in class stays.
    EXPECT_EQ(removingStyleProperties({"Color"}, tag), "<p style=\"margin: 0\" class=\"p-4  text-lg\">");
    EXPECT_EQ(removingStyleProperties({"color", "margin"}, tag), "<p class=\"p-4 text-lg\">")
        << "an emptied style attribute goes, and the tag's blanks are tidied";
    EXPECT_EQ(removingStyleProperties({"color"}, "<p>"), "<p>");
    // HTML parsers keep the first of two equal attributes. Dropping the emptied one would bring
    // the second style to life, so it stays as an empty attribute.
    const QString twice = "<p style=\"color:red\" style=\"width:1px\">";
    EXPECT_EQ(styleAttributeDeclarations(twice), (QMap<QString, QString>{{"color", "red"}})) << "the parser's";
    EXPECT_EQ(removingStyleProperties({"color"}, twice), "<p style=\"\" style=\"width:1px\">")
        << "the ignored width stays ignored";

    // Class tokens are rejoined with single blanks, and an attribute left without tokens
    // disappears.
    EXPECT_EQ(removingClasses({"p-4"}, tag), "<p style=\"color: red; margin: 0;\" class=\"text-lg\">");
    EXPECT_EQ(removingClasses({"p-4", "text-lg"}, "<p class=\"p-4 text-lg\">"), "<p>");
    EXPECT_EQ(removingClasses({"P-4"}, "<p class=\"p-4\">"), "<p class=\"p-4\">") << "tokens compare with case";
}

TEST(AttributeWriter, SelectorsAreEscaped)
{
    EXPECT_EQ(cssSelectorForID("tamvel-btn-1"), "#tamvel-btn-1") << "the generated form needs no escape";
    // A CSS identifier cannot start with a digit. It is written as its hex code, 31 for "1", and
    // the blank ends the code so that "st" is not read as part of it.
    EXPECT_EQ(cssSelectorForID("1st"), "#\\31 st");
    EXPECT_EQ(cssSelectorForID("main:hero"), "#main\\:hero");
    EXPECT_EQ(cssSelectorForClass("w-1/2"), ".w-1\\/2");
}
