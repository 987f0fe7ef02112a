// A page's elements as its parser makes them, their marks in the preview's
// copy, and source text read as the browser reads it.
#include "markup/ElementMarkup.h"
#include "markup/PageText.h"
#include "markup/SourceElements.h"

#include <gtest/gtest.h>

namespace {

QStringList startTagNames(const QString &text)
{
    QStringList names;
    for (const SourceElements::Token &tag : SourceElements::startTags(text))
        names.append(tag.name);
    return names;
}

// The marked text with every mark taken out again.
QString unmarked(QString text)
{
    const QString prefix = QStringLiteral(" data-tamvel-source=\"");
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at))
        text.remove(at, text.indexOf(u'"', at + prefix.size()) + 1 - at);
    return text;
}

} // namespace

TEST(SourceElements, OnlyWhatTheParserMakesAnElementOfIsNumbered)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList tags;
    };
    const QList<Case> cases{
        {"a less-than sign in text", "<p>a < b, <3 and a<-b</p>", {"p"}},
        {"comments, the empty ones too", "<!--><b>x</b>--><!---><i></i><!-- <u> --!><s>", {"b", "i", "s"}},
        {"a declaration and a bogus end tag", "<!DOCTYPE html></ p><?xml x?><em>", {"em"}},
        {"script text with markup in strings", "<script>x = '<div class=\"a\">' + \"</p>\";</script><nav>", {"script", "nav"}},
        {"a script holding an escaped script", "<script><!-- <script> </script> <b> --></script><hr>", {"script", "hr"}},
        {"style, title and textarea hold text", "<style>a>b{}</style><title><b></title><textarea><i></textarea><a>",
         {"style", "title", "textarea", "a"}},
        {"noscript holds text while scripts run", "<noscript><img src=x></noscript><img>", {"noscript", "img"}},
        {"quoted \">\" in attributes", "<a title=\"a>b\" data-x='<c>'>x</a><b>", {"a", "b"}},
        {"a quote is a value only after \"=\"", "<a x\"y>z</a><b>", {"a", "b"}},
        {"template content is parsed", "<template><li class=\"row\">Row</li></template>", {"template", "li"}},
        {"upper case and an odd name", "<DIV><My-Widget/></DIV>", {"div", "my-widget"}},
        {"CDATA in an SVG", "<svg><![CDATA[ <b> ]]><circle/></svg>", {"svg", "circle"}},
        {"everything after plaintext is text", "<plaintext><b>", {"plaintext"}},
        {"a tag cut off by the end makes nothing", "<p>x</p><a href=\"y", {"p"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startTagNames(c.text), c.tags) << c.name;
}

TEST(SourceElements, MarksNumberTheElementsAndTakeNothingFromTheText)
{
    const QString page = QStringLiteral("<!doctype html><html><body class=x><p>a<br/>b</p><!-- <i> -->"
                                        "<script>if (a<b) {}</script><img alt='<x>'><b>c</b></body></html>");
    const QString placeholder = QStringLiteral("q7placeholder0zz");
    const QString marked = SourceElements::marked(page, placeholder);
    EXPECT_EQ(unmarked(marked), page);
    const QString stamp = SourceElements::stamp(page);
    EXPECT_EQ(stamp.size(), 12);
    EXPECT_NE(stamp, SourceElements::stamp(page + u' '));
    // The number, then how many elements the parser makes of the tag.
    EXPECT_TRUE(marked.contains("<br data-tamvel-source=\"" + placeholder + "00000003.01\"/>")) << marked.toStdString();
    EXPECT_TRUE(marked.contains("<img data-tamvel-source=\"" + placeholder + "00000005.01\" alt='<x>'>"));
    EXPECT_TRUE(marked.contains("<b data-tamvel-source=\"" + placeholder + "00000006.01\">"));
    // A b left open across three paragraphs is cloned into the next two.
    const QString clones = SourceElements::marked(QStringLiteral("<p><b>a<p>b<p>c"), placeholder);
    EXPECT_TRUE(clones.contains("<b data-tamvel-source=\"" + placeholder + "00000001.03\">")) << clones.toStdString();
    EXPECT_EQ(startTagNames(marked), startTagNames(page)) << "the marked copy makes the same elements";

    // A load fills each placeholder in place with the value and its code.
    const SourceElements::LoadMarks load{QByteArray("a load's own key"), stamp};
    QByteArray served = marked.toUtf8();
    SourceElements::fillMarks(served, placeholder.toLatin1(), load);
    EXPECT_EQ(served.size(), marked.toUtf8().size());
    EXPECT_FALSE(served.contains(placeholder.toLatin1()));
    const QString br = QString::fromUtf8(served).section("<br data-tamvel-source=\"", 1).section(u'"', 0, 0);
    EXPECT_TRUE(br.startsWith("00000003.01"));
    EXPECT_EQ(br.size(), SourceElements::markBodySize + SourceElements::markCodeSize);

    using SourceElements::Mark;
    struct Case
    {
        const char *name;
        QString reported;
        SourceElements::LoadMarks load;
        Mark read;
    };
    const Mark notTheText{stamp, -1};
    QString otherNumber = br;
    otherNumber.replace(7, 1, u'4');
    const QList<Case> cases{
        {"the load's own value", br, load, Mark{stamp, 3}},
        {"a shared mark's member", QString(br).replace(8, 1, u'*') + ":2", load, notTheText},
        {"another load's", br, {QByteArray("another key"), stamp}, notTheText},
        {"a number of the page's own making", otherNumber, load, notTheText},
        {"a page built without marks", QString(), load, Mark{}},
        {"an element the parser didn't make", "-", load, notTheText},
        {"no load known: a page without marks", br, {}, Mark{}},
        {"a trailing member on a single mark", br + ":0", load, notTheText},
        {"the old form", stamp + ".3", load, notTheText},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceElements::readMark(c.reported, c.load), c.read) << c.name;
    EXPECT_EQ(SourceElements::markValue(Mark{stamp, 3}), "00000003.");
    EXPECT_EQ(SourceElements::markValue(Mark{stamp, 10, 2}), "0000000a*:2");
    EXPECT_EQ(SourceElements::markValue(Mark{stamp, -1}), QString());
}

// The text each element holds once the page is parsed, where the parser
// puts it: into the clones of formatting elements left open, beside a
// table, into the body it implies.
TEST(SourceElements, TheTextThePaserGivesEachElementItMakes)
{
    struct Case
    {
        const char *name;
        QString text;
        QList<QStringList> made; // by start tag: one text for each element made of it
    };
    const QList<Case> cases{
        {"an unclosed b across paragraphs", "<p><b>one</p><p>two</p>", {{""}, {"one", "two"}, {""}}},
        {"an a across paragraphs", "<p><a href=x>one<p>two", {{""}, {"one", "two"}, {""}}},
        {"text moved into a clone by the adoption agency", "<b>1<p>2</b>3", {{"1", "2"}, {"3"}}},
        {"text fostered out of a table", "<div><table>x<tr><td>y</table></div>", {{"x"}, {""}, {""}, {"y"}}},
        {"formatting fostered with its text", "<table><b>bold<tr><td>cell</table>", {{""}, {"bold"}, {""}, {"cell"}}},
        {"text before any tag goes into the implied body", "Hello<body class=x>", {{"Hello"}}},
        {"a head's title, a body's own text", "<head><title>T</title></head><body>Hi<br>there</body>",
         {{""}, {"T"}, {"Hithere"}, {""}}},
        {"a template's text is its content's", "<template>x<p>y</p></template>", {{""}, {"y"}}},
        {"a second form is no element, and the end tag ends the first", "<form>a<form>b</form>c", {{"ab"}, {}}},
        {"a select's options", "<select><option>a<option>b</select>", {{""}, {"a"}, {"b"}}},
        {"references decoded, CDATA in SVG", "<p>&amp;&lt;</p><svg><![CDATA[x]]></svg>", {{"&<"}, {"x"}}},
        {"plaintext text, formatting reconstructed", "<p><b>x<p><plaintext>y", {{""}, {"x", "y"}, {""}, {""}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceElements::madeOf(c.text), c.made) << c.name;
}

// A paragraph's content is what the parser puts in it: up to the list or
// block that closes it, not through a "</p>" written after them. Text given
// to it goes there.
TEST(SourceElements, AParagraphEndsWhereTheParserEndsIt)
{
    struct Case
    {
        const char *name;
        QString text;
        QString content;  // of the first paragraph
        bool ownEndTag;   // whether its "</p>" ends it
        QString withText; // the page once "New" is its text
    };
    const QList<Case> cases{
        {"a list it wraps closes it", "<p><ul><li>One</li></ul></p>", "", false, "<p>New<ul><li>One</li></ul></p>"},
        {"its text before the list", "<p>Lead\n<ol><li>One</ol>\ntail</p>", "Lead\n", false,
         "<p>New\n<ol><li>One</ol>\ntail</p>"},
        {"inline children stay", "<p><b>Bold</b> text<div>x</div></p>", "<b>Bold</b> text", false,
         "<p><b>Bold</b> New<div>x</div></p>"},
        {"another paragraph", "<p>One<p>Two</p>", "One", false, "<p>New<p>Two</p>"},
        {"a heading", "<p>One<h2>Two</h2>", "One", false, "<p>New<h2>Two</h2>"},
        {"the end of what holds it", "<div><p>One</div><p>Two</p>", "One", false, "<div><p>New</div><p>Two</p>"},
        {"the page's end", "<body><p>One", "One", false, "<body><p>New"},
        {"its own end tag", "<p>One <span>two</span></p><ul></ul>", "One <span>two</span>", true,
         "<p>New <span>two</span></p><ul></ul>"},
        {"a button keeps it open", "<p><button><div>x</div></button>y</p>", "<button><div>x</div></button>y", true,
         "<p><button><div>x</div></button>New</p>"},
        {"a list in a script's text is text", "<p>One<script>'<ul>'</script></p>", "One<script>'<ul>'</script>", true,
         "<p>New<script>'<ul>'</script></p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = SourceElements::elementAt(c.text, c.text.indexOf(QStringLiteral("<p")));
        ASSERT_TRUE(element);
        EXPECT_EQ(c.text.mid(element->startTagEnd, element->contentEnd - element->startTagEnd), c.content);
        EXPECT_EQ(element->end > element->contentEnd, c.ownEndTag);
        QString written = c.text;
        written.replace(element->startTagEnd, element->contentEnd - element->startTagEnd,
                        ElementMarkup::replacingDirectText(QStringLiteral("New"), c.content));
        EXPECT_EQ(written, c.withText);
    }
    // Other elements still end at their own end tags.
    const QString list = QStringLiteral("<div><ul><li>x</li></ul></div>");
    EXPECT_EQ(SourceElements::elementAt(list, 0)->end, list.size());
}

TEST(SourceElements, AttributesAndDirectTextAsTheParserReadsThem)
{
    const auto attributes = SourceElements::attributes(QStringLiteral("<a ID=one id=two class = \"x y\" data-z hidden>"));
    EXPECT_EQ(attributes.value("id"), "one") << "the first of a repeated name";
    EXPECT_EQ(attributes.value("class"), "x y");
    EXPECT_TRUE(attributes.contains("hidden"));

    const QString page = QStringLiteral("<p>One <b>two</b> three<br>four</p><img>");
    const auto tokens = SourceElements::tokens(page);
    EXPECT_EQ(SourceElements::directText(page, tokens, 0), "One  threefour");
    EXPECT_EQ(SourceElements::directText(page, tokens, tokens.size() - 1), "");
}

TEST(PageText, TextAndAddressesAsTheBrowserReadsThem)
{
    EXPECT_EQ(PageText::readable(QStringLiteral("  &copy;&#160;2024\n  Harbor&#x2014;&amp;  ")), "\u00A9 2024 Harbor\u2014&");
    EXPECT_EQ(PageText::readable(QStringLiteral("&#150;&#0;")), "\u2013\uFFFD") << "windows-1252 and the replacement";
    EXPECT_TRUE(PageText::readsAs(QStringLiteral("Tea &spades; cake"), "Tea \u2660 cake"));
    EXPECT_FALSE(PageText::readsAs(QStringLiteral("Tea &spades; cake"), "Tea cake"));

    struct Case
    {
        const char *written;
        const char *read;
    };
    const QList<Case> addresses{
        {"java&#115;cript:alert(1)", "javascript:alert(1)"},
        {"java&#115cript:alert(1)", "javascript:alert(1)"},
        {"&#x6A;avascript&colon;x", "javascript:x"},
        {" \x01 jav&Tab;ascr&NewLine;ipt:x\n", "javascript:x"},
        {"images/a&amp;b.png", "images/a&b.png"},
    };
    for (const Case &c : addresses)
        EXPECT_EQ(PageText::addressAsRead(QString::fromUtf8(c.written)), QString::fromUtf8(c.read)) << c.written;
}

// An id in every spelling the parser reads as the same: a page's elements
// that share one are told, and a new id is none of them.
TEST(SourceElements, StartTagsWithTheID)
{
    struct Case
    {
        const char *name;
        QString text;
        qsizetype count;
    };
    const QList<Case> cases{
        {"double quotes", "<p>a</p><div id=\"x\">", 1},
        {"single quotes, none, spaces around the = and a capital name",
         "<i id='x'></i><b class=c id=x><u id = \"x\"><s ID=\"x\">", 4},
        {"a reference, and blanks inside the quotes", "<a id=\"&#120;\"><b id=\" x \">", 2},
        {"not in a comment, a script or a textarea",
         "<!-- <i id=\"x\"> --><script>'<i id=\"x\">'</script><textarea><i id=x></textarea><a id=\"x\">", 1},
        {"not inside another attribute's value", "<a title='id=\"x\"'><b id=\"x\">", 1},
        {"a repeated id attribute: the first counts", "<a id=\"y\" id=\"x\"><b id=\"x\" id=\"y\">", 1},
        {"another id", "<a id=\"xy\"><b id=\"x y\">", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceElements::startTagsWithID(c.text, SourceElements::tokens(c.text), "x"), c.count) << c.name;
    EXPECT_EQ(SourceElements::startTagsWithID(u"<a id=\"\">", SourceElements::tokens(u"<a id=\"\">"), ""), 0);
}

// An element put at the end of the body is on a line of its own where the
// blanks change nothing; without them where they would clone a formatting
// element left open or read as a space before text the body still takes;
// after a body tag of its own where the page never begins the body; never
// where the parser would take it elsewhere or move what the page holds.
TEST(PageText, AnElementAtTheBodysEndChangesNothingElse)
{
    const QString script = QStringLiteral("<script src=\"a.js\"></script>");
    struct Case
    {
        const char *name;
        QString page;
        std::optional<QString> written;
    };
    const QList<Case> cases{
        {"before the body's end tag", "<body><p>x</p></body>", "<body><p>x</p>  " + script + "\n</body>"},
        {"at the end", "<p>x", "<p>x\n" + script + "\n"},
        {"a formatting element left open", "<body><p><b>x</p></body>", "<body><p><b>x</p>" + script + "</body>"},
        {"text after the body's end tag", "<body>X</body>X", "<body>X" + script + "</body>X"},
        {"a page of head elements only", "<!doctype html><title>t</title>",
         "<!doctype html><title>t</title>\n<body>\n" + script + "\n"},
        {"a template in the head holds text", "<template>Hi</template>", "<template>Hi</template>\n<body>\n" + script + "\n"},
        {"a column group it would close", "<table><colgroup><template><col>", std::nullopt},
        {"a frameset", "<frameset></frameset>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PageText::Insertion> insertion = PageText::bodyInsertion(c.page, script);
        EXPECT_EQ(insertion ? std::optional(PageText::inserted(c.page, *insertion)) : std::nullopt, c.written);
    }
}
