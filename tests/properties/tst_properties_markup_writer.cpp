/*
 * Checks the text-level functions that find an element in a page's source and rewrite its icon or
 * glyph text. elementSpan turns a picked place, a match text with an occurrence index, into the
 * range of the inner content and that of the whole element. The icon and glyph functions take
 * inner content alone and return new content, for a caller to put back over the inner range. The
 * last test follows such a path with a plain text change, from a reported selection through
 * ElementLocator to the edited page.
 */
#include "WritersTestSupport.h"

#include "markup/ElementMarkup.h"
#include "properties/PropertiesMarkupWriter.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

using namespace PropertiesMarkupWriter;

namespace {

// The range is half-open: end is one past the last character, so equal bounds give an empty
// string. QString::sliced needs bounds within the text, which is why a span is asserted before it
// is cut out.
QString sliced(const QString &text, Range range)
{
    return text.sliced(range.start, range.end - range.start);
}

// A small stand-in for the icon model's glyph test.
bool isStarOrArrow(char32_t scalar)
{
    // Takes whole code points, because 0x1F680 lies beyond 16 bits and fills two QChars in a
    // QString; a test made QChar by QChar would never match it.
    return scalar == U'★' || scalar == U'→' || scalar == 0x1F680;
}

} // namespace

TEST(MarkupWriter, ElementSpans)
{
    struct Case
    {
        const char *name;
        QString page;
        QString match;
        // Counts matches from zero: in <b>Hi</b><b>Ho</b> index 1 is the element holding Ho.
        qint64 index;
        // nullopt expects no span at all, while an empty string expects a span with an empty inner
        // range, as for void and self-closing elements. Set it together with full, which the loop
        // dereferences without a check of its own.
        std::optional<QString> inner;
        std::optional<QString> full;
    };
    // The first row needs same-name tags counted: from the outer li the depth goes 1, 2, 1, 0, so
    // the element ends at the second </li>. Stopping at the first would cut the inner list apart.
    const QList<Case> cases{
        {"nested pairs of the same name", "<ul><li>a<ul><li>b</li></ul></li></ul>", "<li", 0, "a<ul><li>b</li></ul>",
         "<li>a<ul><li>b</li></ul></li>"},
        {"a closing tag inside a comment is not counted", "<div>x<!-- </div> --> y</div>", "<div", 0,
         "x<!-- </div> --> y", "<div>x<!-- </div> --> y</div>"},
        {"a void element is its tag", "<p><img src=\"a\"></p>", "<img", 0, "", "<img src=\"a\">"},
        {"a self-closing element is its tag", "<p><x-icon name=\"a\"/></p>", "<x-icon", 0, "", "<x-icon name=\"a\"/>"},
        {"a lone < in the text is no tag", "<p>a < b</p>", "<p", 0, "a < b", "<p>a < b</p>"},
        {"the second occurrence", "<b>Hi</b><b>Ho</b>", "<b", 1, "Ho", "<b>Ho</b>"},
        {"no closing tag", "<div>open", "<div", 0, std::nullopt, std::nullopt},
        {"an empty match", "<div>x</div>", "", 0, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        PickedElement element;
        element.place.matchText = c.match;
        element.place.occurrenceIndex = c.index;
        element.readIn = c.page;
        const auto span = elementSpan(element, c.page);
        if (!c.inner) {
            EXPECT_FALSE(span) << c.name;
            continue;
        }
        ASSERT_TRUE(span) << c.name;
        EXPECT_EQ(sliced(c.page, span->innerRange), *c.inner) << c.name;
        EXPECT_EQ(sliced(c.page, span->fullRange), *c.full) << c.name;
        // Any empty range slices to "", so the text comparison can't tell where it lies. It has to
        // sit right after the opening tag, not at some other point.
        if (c.inner->isEmpty()) {
            EXPECT_EQ(span->innerRange.start, span->openingTag.range.end) << c.name;
        }
    }
}

TEST(MarkupWriter, IconMarkup)
{
    using enum PropertiesIconPosition;
    struct Case
    {
        const char *name;
        // Empty removes the icon. Otherwise the blanks around the markup are trimmed before it
        // goes in: " <svg></svg>\n" after Buy gives "Buy <svg></svg>".
        QString markup;
        PropertiesIconPosition position;
        QString content;
        QString expected;
    };
    // Removal takes at most one space, the one insertion puts between icon and text. With one
    // blank before the icon and two after it, one of the two goes, which leaves "  Buy" with two.
    const QList<Case> cases{
        {"removed from the start with the space added with it", "", leading, "<i class=\"x\"></i> Intro", "Intro"},
        {"removed from the end with the space added with it", "", trailing, "Intro <i class=\"x\"></i>", "Intro"},
        {"removed, the author's own blanks stay", "", leading, "\n  <i class=\"x\"></i> Buy  now\n",
         "\n  Buy  now\n"},
        {"removed, a blank before a leading icon stays", "", leading, " <i class=\"x\"></i>  Buy", "  Buy"},
        {"removed with no space beside it", "", leading, "<i class=\"x\"></i>Intro", "Intro"},
        {"moved to the other side", "<i class=\"b\"></i>", trailing, "<i class=\"a\"></i> Buy", "Buy <i class=\"b\"></i>"},
        {"replaced in place", "<i class=\"b\"></i>", trailing, "Buy <i class=\"a\"></i>", "Buy <i class=\"b\"></i>"},
        {"inserted leading", "<img src=\"a.svg\" alt=\"\">", leading, "Buy", "<img src=\"a.svg\" alt=\"\"> Buy"},
        {"inserted trailing", " <svg></svg>\n", trailing, "Buy", "Buy <svg></svg>"},
        {"a marked span is an icon", "", leading, "<span class=\"material-icons\">home</span> Home", "Home"},
        {"an unmarked span is not an icon", "", leading, "<span class=\"label\">Home</span>",
         "<span class=\"label\">Home</span>"},
        {"icons deeper down are not the element's", "", leading, "<b><i class=\"x\"></i></b> Go",
         "<b><i class=\"x\"></i></b> Go"},
        {"a comment beside the icon stays", "<i class=\"b\"></i>", leading, "<!-- icon --><i class=\"a\"></i> Buy",
         "<!-- icon --><i class=\"b\"></i> Buy"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settingIconMarkup(c.markup, c.position, c.content), c.expected) << c.name;
}

TEST(MarkupWriter, GlyphText)
{
    using enum PropertiesIconPosition;
    // The blanks beside each removed glyph stay here, whereas composingGlyphText also trims the
    // remaining text before joining it to the new glyph with one space.
    EXPECT_EQ(removingIconGlyphs("★ Launch 🚀", isStarOrArrow), " Launch ");
    EXPECT_EQ(composingGlyphText("★", leading, "★ Buy", isStarOrArrow), "★ Buy");
    EXPECT_EQ(composingGlyphText("→", trailing, "★ Buy", isStarOrArrow), "Buy →");
    EXPECT_EQ(composingGlyphText("", trailing, " Buy → ", isStarOrArrow), "Buy");
    // Once the old arrow is gone no text is left, so no joining space is written either.
    EXPECT_EQ(composingGlyphText("★", trailing, "→", isStarOrArrow), "★");
}

// The writers count occurrences as the element locator does, so the element
// it names is the one rewritten, whatever commented-out copies stand before it.
TEST(MarkupWriter, AgreesWithTheElementLocator)
{
    const QString page = "<main>\n<!-- <p>Buy</p> old -->\n<p>Buy</p>\n<p class=\"x\">Buy</p>\n</main>";
    const TarnProjectFile file = WritersTest::projectFile("index.html", page);
    ReportedElement selection;
    selection.tag = "p";
    selection.text = "Buy";
    // Both paragraphs have the tag p and the text Buy, so only the mark tells them apart. Its
    // stamp is taken from the same page text that the file holds.
    selection.sourceMark = {SourceElements::stamp(page), 2}; // the page's second p
    const auto match = ElementLocator::resolve(selection, {file}, {}, file.id); // the page shown
    ASSERT_TRUE(match);
    const auto span = elementSpan(*match, page);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->openingTag.text, "<p class=\"x\">");
    const QString content = ElementMarkup::replacingDirectText("Order", sliced(page, span->innerRange));
    QString edited = page;
    // QString::replace takes a position and a length, so the end of the range is turned into a
    // length first.
    edited.replace(span->innerRange.start, span->innerRange.end - span->innerRange.start, content);
    EXPECT_EQ(edited, "<main>\n<!-- <p>Buy</p> old -->\n<p>Buy</p>\n<p class=\"x\">Order</p>\n</main>");
}
