// The markup library's readers: tokens, selectors and their usage, rules,
// attributes and classes, with the cases their callers rely on.
#include "markup/ActiveContent.h"
#include "markup/CssText.h"
#include "markup/HtmlAttributes.h"
#include "markup/HtmlTokenizer.h"
#include "markup/SelectorUsage.h"
#include "markup/SourceComments.h"

#include <gtest/gtest.h>

using HtmlTokenizer::Token;
using HtmlTokenizer::tokenize;
using SelectorUsageAnalyzer::UsageReport;

// A token is compared whole: kind, name, raw text, then the self-closing flag. Names are
// lower-cased while the raw text keeps the source's spelling, so the P tag with Class=a has the
// name p and its raw text unchanged.
TEST(HtmlTokenizer, Tokens)
{
    const QList<Token> tokens = tokenize(QStringLiteral("<!doctype html><P Class=a>x</p><br/>"));
    // The size is asserted, not expected, because the checks below index into the list and must
    // not run on a shorter one. The five are doctype, open p, the text x, close p and br.
    ASSERT_EQ(tokens.size(), 5);
    EXPECT_EQ(tokens.at(0).kind, Token::Kind::doctype);
    EXPECT_EQ(tokens.at(1), (Token{Token::Kind::openTag, QStringLiteral("p"), QStringLiteral("<P Class=a>"), false}));
    EXPECT_EQ(tokens.at(3), (Token{Token::Kind::closeTag, QStringLiteral("p"), QStringLiteral("</p>"), false}));
    EXPECT_TRUE(tokens.at(4).selfClosing);

    // Text keeps its white space; tag names end at any white space.
    const QList<Token> spaced = tokenize(QStringLiteral("<b>a</b> <PRE\n class=x>\n  y</pre\n>"));
    // Seven, because the single blank between the closing b and the opening PRE is a text token of
    // its own.
    ASSERT_EQ(spaced.size(), 7);
    EXPECT_EQ(spaced.at(3), (Token{Token::Kind::text, {}, QStringLiteral(" "), false}));
    EXPECT_EQ(spaced.at(4).name, QStringLiteral("pre"));
    // The line break right after the opening pre tag stays in the raw text, although an HTML
    // parser drops it when it builds the element.
    EXPECT_EQ(spaced.at(5).raw, QStringLiteral("\n  y"));
    // The name stops at the line break, yet the raw text runs on to the closing bracket, so no
    // character of the source is lost between tokens.
    EXPECT_EQ(spaced.at(6), (Token{Token::Kind::closeTag, QStringLiteral("pre"), QStringLiteral("</pre\n>"), false}));
}

// Code as the browser's parser finds it: not in comments or raw text, in
// values however they are spelled, in an iframe's own document too.
TEST(ActiveContent, CodeAsTheParserReadsIt)
{
    using Kind = ActiveContent::Item::Kind;
    struct Case
    {
        const char *html;
        // Compared as a list, so the order of the items and any repeats count as well as their
        // content. An empty list means that nothing in the markup is code.
        QList<std::pair<Kind, QString>> found; // kind and name
    };
    // Values are judged after decoding. In the href that starts with a tab, &#106; is j and &#x0A;
    // is a line break; with the tab and the break ignored, as URL parsers ignore them, the address
    // begins with javascript: and is found. The srcdoc value decodes to an img tag, whose onerror
    // is then reported as if it stood in the page. In the last case no colon follows "javascript"
    // directly, data-on doesn't begin with "on", and the bare attribute "one" is not taken for a
    // handler.
    const QList<Case> cases{
        {"<p>Hi<script>x()</script></p>", {{Kind::script, "script"}}},
        {"<svg><script href=\"a.js\"/></svg>", {{Kind::script, "script"}}},
        {"<!-- <script>x()</script> --><textarea><script>y()</script></textarea>", {}},
        {"<p title=\"a > b\" ONMOUSEOVER=go()>", {{Kind::eventHandler, "onmouseover"}}},
        {"<a href=\"\t&#106;ava&#x0A;script:go()\">", {{Kind::scriptAddress, "href"}}},
        {"<svg><a xlink:href=\"JAVASCRIPT:go()\">", {{Kind::scriptAddress, "xlink:href"}}},
        {"<iframe srcdoc=\"&lt;img src=x onerror=go()&gt;\"></iframe>", {{Kind::eventHandler, "onerror"}}},
        {"<a href=\"javascript-guide.html\" data-on=\"x\" one>", {}},
    };
    for (const Case &c : cases) {
        QList<std::pair<Kind, QString>> found;
        for (const ActiveContent::Item &item : ActiveContent::items(QString::fromUtf8(c.html)))
            found.append({item.kind, item.name});
        EXPECT_EQ(found, c.found) << c.html;
    }
    // Counted as often as each stands: a second copy of the same handler is added code.
    const QString once = QStringLiteral("<b onclick=\"go()\">a</b>");
    // The handler in the longer text is matched by the one already there, and plain markup around
    // it adds nothing.
    EXPECT_TRUE(ActiveContent::added(once, once + "<i>b</i>").isEmpty());
    // Two copies against one leave one over. A comparison of sets would report none.
    EXPECT_EQ(ActiveContent::added(once, once + once).size(), 1);
    // Kind and name are the same in both texts, so this holds only if the handler's code is
    // compared too.
    EXPECT_EQ(ActiveContent::added(once, QStringLiteral("<b onclick=\"steal()\">a</b>")).size(), 1);
}

TEST(SelectorUsage, CountsClassAndIdAttributesAsTheParserReadsThem)
{
    // Five elements carry the class card: a, i, u, s and em. The i element names it twice and
    // counts once, which keeps the result at 5 and not 6. The class cardx, the data-class
    // attribute, the comment and the script's string would each raise the count if they were
    // matched by mistake.
    const QString markup = "<a class=\"card big\"></a><b class=\"cardx\"></b><i class=\"card  card\"></i>"
                           "<u class='card'></u><s class=\"card\tbig\"></s><p data-class=\"card\" id=\"a.b\"></p>"
                           "<em class=card></em><!-- <a class=\"card\"> --><script>'<a class=\"card\">'</script>";
    EXPECT_EQ(SelectorUsageAnalyzer::scanClassAttributes("card", markup), 5) << "in any quotes, none in a comment or a script";
    // Class names are compared with their letter case, so Card is not card.
    EXPECT_EQ(SelectorUsageAnalyzer::scanClassAttributes("Card", markup), 0);
    EXPECT_EQ(SelectorUsageAnalyzer::scanClassAttributes("big", markup), 2) << "a tab splits classes";

    // The pages are pairs of name and markup. The class btn stands on two elements in b.html and
    // on one in c.html, and a.html has none, which gives the count of 3 and the two file names
    // expected below.
    const SelectorUsageAnalyzer::MarkupSources sources{{"a.html", "<p></p>"},
                                                       {"b.html", "<p class=\"btn\"></p><p class=\"btn\"></p>"},
                                                       {"c.html", "<p class=\"btn primary\" id=\"main\"></p>"}};
    struct Case
    {
        const char *selector;
        // No value means that the selector names neither a class nor an id, which is different
        // from a report with a count of 0.
        std::optional<UsageReport> expected;
    };
    // Only the first class or id in the selector is looked up. So .btn.primary reports all 3 btn
    // elements, though just one of them is primary too, and #main .btn reports the id main and not
    // the class. Pseudo-classes such as :hover are cut off the name.
    const QList<Case> cases{
        {".btn.primary", UsageReport{"btn", 3, {"b.html", "c.html"}}},
        {".btn:hover", UsageReport{"btn", 3, {"b.html", "c.html"}}},
        {"#main .btn", UsageReport{"main", 1, {"c.html"}}},
        {"nav a", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectorUsageAnalyzer::selectorUsageReport(c.selector, sources), c.expected) << c.selector;
    // The dot in the id is literal. Read as a pattern it would match aXb as well and give 2.
    EXPECT_EQ(SelectorUsageAnalyzer::idUsageReport("a.b", {{"x.html", "<p id=\"a.b\"></p><p id=\"aXb\"></p>"}}).elementCount, 1);
    // An unquoted value and an upper-case ID with blanks around its equals sign both count. The id
    // mainly merely begins with the name and doesn't.
    EXPECT_EQ(SelectorUsageAnalyzer::idUsageReport("main", {{"x.html", "<p id=main></p><i ID = 'main'></i><b id=\"mainly\">"}})
                  .elementCount,
              2);
}

TEST(CssText, ChangedDeclarations)
{
    using CssText::Declaration;
    struct Case
    {
        const char *name;
        QString current;
        QString rewritten;
        QList<Declaration> expected;
    };
    // The result holds the declarations of the rewritten rule that are new or have another value,
    // in that rule's order. In the first case margin is equal on both sides and left out. A
    // property that was deleted has nothing to report, and rewritten text that has no braces gives
    // an empty list instead of being read as bare declarations.
    const QList<Case> cases{
        {"changed and added", ".a { color: red; margin: 0; }", ".a { color: blue; margin: 0; gap: 4px; }",
         {{"color", "blue"}, {"gap", "4px"}}},
        {"property case is ignored", ".a { color: red; }", ".a { COLOR: red; }", {}},
        {"value case is not", ".a { color: red; }", ".a { color: Red; }", {{"color", "Red"}}},
        {"no brace", ".a { color: red; }", "color: blue;", {}},
        {"only a deletion", ".a { color: red; margin: 0; }", ".a { color: red; }", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CssText::changedDeclarations(c.current, c.rewritten), c.expected) << c.name;
}

TEST(CssText, EscapedIdentifiers)
{
    struct Escape
    {
        QString id;
        QString expected;
    };
    // An identifier can't begin with a digit, nor with a hyphen and then a digit, so that digit is
    // written as its hex code: 1 is 31 and 2 is 32. The blank after the code ends the escape;
    // without it, a following character from 0-9 or a-f would be read as part of the number. Other
    // ASCII punctuation takes a plain backslash, and é needs none.
    const QList<Escape> escapes{{"hero", "hero"}, {"1st", "\\31 st"}, {"a.b", "a\\.b"}, {"-2x", "-\\32 x"},
                                {"md:flex", "md\\:flex"}, {"café", "café"}};
    for (const Escape &e : escapes)
        EXPECT_EQ(CssText::escapedIdentifier(e.id), e.expected) << e.id.toStdString();
}

TEST(SourceComments, EachLanguageBlanksOnlyItsOwnComments)
{
    using Language = SourceComments::Language;
    struct Case
    {
        const char *name;
        Language language;
        QString text;
        // Has the same length as the text, so that a position in the blanked copy is also one in
        // the source.
        QString kept; // "_" for each blanked unit
    };
    const QList<Case> cases{
        {"an address in HTML is no comment", Language::html,
         R"(<a href="https://x.example">A</a> <span id="y">B</span>)",
         R"(<a href="https://x.example">A</a> <span id="y">B</span>)"},
        {"HTML comments, an unclosed one to the end", Language::html, "a<!-- b -->c<!-- d", "a__________c______"},
        {"CSS and script comments outside their elements are text", Language::html, "/* a */ // b", "/* a */ // b"},
        {"a script element reads as a script", Language::html,
         "<script>f(\"//x\"); // c\n</script>//d", "<script>f(\"//x\"); ____\n</script>//d"},
        {"a style element reads as CSS", Language::html,
         "<STYLE media=\"x\">a{b:url(//c)}/* d */</style>", "<STYLE media=\"x\">a{b:url(//c)}_______</style>"},
        {"an unclosed script element runs to the end", Language::html, "<script>/* a", "<script>____"},
        {"CSS has no line comments", Language::css, "a{b:url(//c)} /* d */", "a{b:url(//c)} _______"},
        {"a CSS string holds no comment", Language::css, "a{content:\"/* b */\"}", "a{content:\"/* b */\"}"},
        {"script comments, strings and templates", Language::script,
         "f('//a', `/*\nb*/`); // c\n/* d\n*/ e", "f('//a', `/*\nb*/`); ____\n_______ e"},
        {"an unclosed string ends at its line", Language::script, "'a\n// b", "'a\n____"},
        {"an escaped quote keeps the string open", Language::script, R"("a\"//b" //c)", R"("a\"//b" ___)"},
        {"plain text keeps everything", Language::plain, "a // b /* c */ <!-- d -->", "a // b /* c */ <!-- d -->"},
    };
    for (const Case &c : cases) {
        QString expected = c.kept;
        // The underscore makes the blanks visible in the table. It works only while no case's own
        // text holds an underscore, since that would be turned into a blank here too.
        expected.replace(u'_', u' ');
        EXPECT_EQ(SourceComments::blanked(c.text, c.language), expected) << c.name;
    }
}

TEST(HtmlAttributes, NewElementIDsAreSanitisedAndNamedNowhereInTheProject)
{
    struct Case
    {
        const char *name;
        QString tag;
        QString className;
        qint64 number;
        QString page;
        QString expected;
        // The default lets the cases that depend on nothing but the page leave this out.
        QStringList otherTexts = {};
    };
    // An id is built from the prefix tamvel, a word and the number. The word is the first class,
    // else the tag, else "element"; a class with no usable character, such as !!, goes straight to
    // "element" and doesn't fall back to the tag. If the id is taken, -2, -3 and so on are tried.
    // In the second case the stylesheet names tamvel-btn-1 and another page holds tamvel-btn-1-2,
    // which leaves -3. A mention counts only as a whole name: tamvel-btn-10 doesn't take
    // tamvel-btn-1.
    const QList<Case> cases{
        {"first class", "a", "btn primary", 1, "", "tamvel-btn-1"},
        {"named by a stylesheet or another page", "a", "btn", 1, "", "tamvel-btn-1-3",
         {"#tamvel-btn-1 { color: red }", "<a id=\"tamvel-btn-1-2\">"}},
        {"a longer name is another name", "a", "btn", 1, "", "tamvel-btn-1", {"#tamvel-btn-10 {}", "#x-tamvel-btn-1 {}"}},
        {"taken in double quotes", "a", "btn primary", 1, "<a id=\"tamvel-btn-1\">", "tamvel-btn-1-2"},
        {"taken in both quotings", "a", "btn", 1, "<a id=\"tamvel-btn-1\"><b id='tamvel-btn-1-2'>", "tamvel-btn-1-3"},
        {"taken unquoted, as minifiers write it, and with blanks", "p", "lead", 1,
         "<p id=tamvel-lead-1><p id = \"tamvel-lead-1-2\"><p ID=\" tamvel-lead-1-3 \">", "tamvel-lead-1-4"},
        {"named by the page's own script", "p", "lead", 1,
         "<script>document.getElementById('tamvel-lead-1').hidden = true;</script>", "tamvel-lead-1-2"},
        {"the tag without a class", "section", "", 3, "", "tamvel-section-3"},
        {"no usable word", "p", "!!", 1, "", "tamvel-element-1"},
        {"odd characters become dashes", "p", "md:flex", 1, "", "tamvel-md-flex-1"},
        {"a slash too", "div", "w-1/2", 0, "", "tamvel-w-1-2-0"},
        {"letter case kept", "p", "Hero", 1, "", "tamvel-Hero-1"},
        {"neither class nor tag", "", "", 0, "", "tamvel-element-0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlAttributes::newElementID(c.className, c.tag, c.number, c.page, c.otherTexts), c.expected) << c.name;
}

TEST(HtmlAttributes, FirstElementEndsAtItsOwnEndTag)
{
    // The inner header closes before the outer one. A search that stopped at the first closing tag
    // would cut the element off after "inner", so nested elements of the same name have to be
    // counted.
    const QString nested = QStringLiteral("<header class=\"site\"><article><header>inner</header></article><nav>n</nav></header>");
    const QString text = QStringLiteral("<body>") + nested + QStringLiteral("<p>after</p></body>");
    const auto range = HtmlAttributes::firstElement(text, u"header");
    ASSERT_TRUE(range);
    // The range covers the element's own start and end tags as well as its content.
    EXPECT_EQ(text.mid(range->start, range->length), nested);
    // 8 characters for the start tag, 1 for the text and 10 for the end tag, whose blank before
    // the bracket is allowed.
    EXPECT_EQ(HtmlAttributes::firstElement(u"<HEADER>x</Header >", u"header")->length, 19);
    // The second header tag opens another level and nothing closes either, so there is no range,
    // rather than one that runs to the end of the text.
    EXPECT_EQ(HtmlAttributes::firstElement(u"<header>never closed <header>", u"header"), std::nullopt);
    EXPECT_EQ(HtmlAttributes::firstElement(u"<headers>x</headers>", u"header"), std::nullopt);
}

TEST(HtmlAttributes, AttributeRules)
{
    using HtmlAttributes::Before;
    using HtmlAttributes::Quotes;
    struct Case
    {
        const char *name;
        QString text;
        HtmlAttributes::Rule rule;
        std::optional<QString> value;
    };
    // The quoting mode decides where a value ends. With eitherQuoted the first quote of either
    // kind closes it, so "a'b" gives a; sameQuoteOnLine waits for the quote that opened it and
    // keeps the apostrophe in it's. That mode also passes over a value with a line break and goes
    // on to the next attribute, which is how the second title gives c. The attributeBoundary
    // setting keeps id from matching inside data-id.
    const QList<Case> cases{
        {"double quotes span lines", "<p class=\"a\nb\">", {u"class", Qt::CaseSensitive, Quotes::doubleQuoted}, "a\nb"},
        {"single quotes are not double", "<p class='a'>", {u"class", Qt::CaseSensitive, Quotes::doubleQuoted}, std::nullopt},
        {"either quote closes", "<p class=\"a'b\">", {u"class", Qt::CaseInsensitive, Quotes::eitherQuoted}, "a"},
        {"name in any case", "<p CLASS = 'x'>", {u"class", Qt::CaseInsensitive, Quotes::eitherQuoted}, "x"},
        {"same quote on one line", "<p title=\"it's\">", {u"title", Qt::CaseInsensitive, Quotes::sameQuoteOnLine}, "it's"},
        {"no line break inside", "<p title=\"a\nb\" title='c'>", {u"title", Qt::CaseInsensitive, Quotes::sameQuoteOnLine}, "c"},
        {"data-id is not id", "<p data-id=\"x\" id=\"y\">",
         {u"id", Qt::CaseInsensitive, Quotes::sameQuoteOnLine, Before::attributeBoundary}, "y"},
        {"unquoted is no value", "<p class=x>", {u"class", Qt::CaseInsensitive, Quotes::eitherQuoted}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto found = HtmlAttributes::find(c.text, c.rule);
        // The value is read out of the text by position, so it must be given the same text that
        // was searched.
        EXPECT_EQ(found ? std::optional<QString>(found->value(c.text).toString()) : std::nullopt, c.value) << c.name;
    }
    const QString tag = QStringLiteral("<a href=\"/\" aria-current=\"page\"\taria-current='PAGE'>");
    const HtmlAttributes::Rule exact{u"aria-current", Qt::CaseSensitive, Quotes::eitherQuoted};
    // The rule's case setting covers the value as well as the name.
    EXPECT_TRUE(HtmlAttributes::hasValue(tag, {u"aria-current", Qt::CaseInsensitive}, u"page"));
    // The blank before the attribute goes with it, so no gap is left. The second aria-current
    // stays because PAGE differs from page under the case-sensitive rule.
    EXPECT_EQ(HtmlAttributes::withoutAttribute(tag, exact, u"page"), "<a href=\"/\"\taria-current='PAGE'>");
}

TEST(HtmlAttributes, ClassesAndTagWhitespace)
{
    // Leading and trailing white space gives no empty names.
    EXPECT_EQ(HtmlAttributes::classNames(u" a\tb\n c "), (QStringList{"a", "b", "c"}));
    // Only the blank separates here, so a tab stays inside the name: a, tab, b is one class.
    EXPECT_EQ(HtmlAttributes::spaceSeparatedClassNames(u" a\tb  c"), (QStringList{"a\tb", "c"}));
    struct Case
    {
        QString tag;
        QString expected;
    };
    // A run of two or more white-space characters becomes one blank, and white space before the
    // closing bracket or slash goes entirely. A single tab between the name and an attribute is no
    // run and stays as it is.
    const QList<Case> cases{
        {"<p  class=\"a\"   >", "<p class=\"a\">"},
        {"<br \n/>", "<br/>"},
        {"<p\ttitle=\"x\">", "<p\ttitle=\"x\">"},
        {"<img src=\"a\" \t/>", "<img src=\"a\"/>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlAttributes::normalizedTagWhitespace(c.tag), c.expected) << c.tag.toStdString();
}

TEST(CssText, ValuesAndNames)
{
    struct Url
    {
        QString text;
        std::optional<QString> address;
    };
    // The word url must be in lower case, and a quote counts as one only directly after the
    // bracket. With a blank before it the address is read as unquoted, ends at the first closing
    // bracket, and then loses the blank and quote at its front, leaving "b (1". An unquoted
    // address can't cross a line break, so the search moves on to c.png. An empty address gives no
    // value.
    const QList<Url> urls{
        {"url(a.png)", "a.png"},
        {"url(\"b (1).png\") no-repeat", "b (1).png"},
        {"url( \"b (1).png\")", "b (1"}, // unquoted at once: the first ")" ends it
        {"url('')", std::nullopt},
        {"URL(a.png)", std::nullopt},
        {"url(a\n.png) url(c.png)", "c.png"},
    };
    for (const Url &u : urls)
        EXPECT_EQ(CssText::firstUrlAddress(u.text), u.address) << u.text.toStdString();

    struct Number
    {
        const char *text;
        std::optional<QString> number;
    };
    // The point belongs to the number only if a digit follows it: 1.px gives 1, while .5em keeps
    // its point without a digit in front.
    const QList<Number> numbers{{"1.5px", "1.5"}, {"-2px", "-2"}, {".5em", ".5"}, {"1.px", "1"}, {"px", std::nullopt}};
    for (const Number &n : numbers) {
        const auto found = CssText::leadingNumber(QString::fromLatin1(n.text));
        EXPECT_EQ(found ? std::optional<QString>(found->toString()) : std::nullopt, n.number) << n.text;
    }
    // Custom properties, with their two leading hyphens, are names too.
    EXPECT_TRUE(CssText::isPropertyName(u"--brand-1"));
    EXPECT_FALSE(CssText::isPropertyName(u"1st"));
    EXPECT_FALSE(CssText::isPropertyName(u"a b"));
    EXPECT_TRUE(CssText::isLowerCasePropertyName(u"margin-top"));
    EXPECT_FALSE(CssText::isLowerCasePropertyName(u"Margin"));
}

TEST(CssText, Blocks)
{
    const QString sheet = "/* a */ .a { x: y }\n@media (max-width: 640px) { .b { c: d } }\n.open { x: y";
    const QList<CssText::Block> blocks = CssText::topLevelBlocks(sheet);
    // Asserted because blocks[0] and blocks[1] are read below.
    ASSERT_EQ(blocks.size(), 2) << "a block still open at the end is left out";
    // A comment before the selector stays in the prelude, so a caller that compares selectors has
    // to deal with it first.
    EXPECT_EQ(blocks[0].prelude, "/* a */ .a");
    // The body lies between the braces and keeps its white space; the end is exclusive.
    EXPECT_EQ(QStringView(sheet).sliced(blocks[0].bodyRange.start, blocks[0].bodyRange.end - blocks[0].bodyRange.start),
              u" x: y ");
    EXPECT_EQ(blocks[1].prelude, "@media (max-width: 640px)");
    // A block's full range starts where the previous block ended, so the line break belongs to it,
    // although the prelude is trimmed. Cutting out the full range therefore takes the separator
    // along.
    EXPECT_EQ(sheet.sliced(blocks[1].fullRange.start, blocks[1].fullRange.end - blocks[1].fullRange.start),
              "\n@media (max-width: 640px) { .b { c: d } }");
    EXPECT_FALSE(CssText::findBlock(".b", sheet)) << "nested rules are not top-level";
    QStringList everyPrelude;
    for (const CssText::Block &block : CssText::allBlocks(sheet))
        everyPrelude << block.prelude;
    EXPECT_EQ(everyPrelude, (QStringList{blocks[0].prelude, "@media (max-width: 640px)", ".b", ".open"}))
        << "every block, nested and unclosed ones too, in the order they open";
    EXPECT_FALSE(CssText::allBlocks(sheet).last().closed);
    // For comparison only: class names are lower-cased too, which would change what the selector
    // matches in a page.
    EXPECT_EQ(CssText::normalizedPrelude("  .Card\n ,\t.Hero  "), ".card,.hero");
}

// Braces and semicolons inside an unquoted url(…), or escaped, belong to it
// as the CSS tokenizer reads it; a quoted one is a string as ever.
TEST(CssText, AnUnquotedUrlIsOneToken)
{
    struct Case
    {
        const char *name;
        QString sheet;
        QStringList preludes;     // the top-level blocks
        QStringList declarations; // of the first block's body
    };
    // The name url is accepted in any case here. In the myurl case the brace inside the call
    // counts as a real one, so the single closing brace ends that inner level, #hero is still open
    // at the end and no top-level block is found.
    const QList<Case> cases{
        {"a brace in an address", "#hero { background: url(img/{a}.png); color: red }\n.b { }",
         {"#hero", ".b"}, {" background: url(img/{a}.png)", " color: red "}},
        {"a semicolon and a brace in a data address",
         "#hero { background: URL(data:image/svg+xml;utf8,<svg>{</svg>) }", {"#hero"},
         {" background: URL(data:image/svg+xml;utf8,<svg>{</svg>) "}},
        {"a quoted address is a string", "#hero { background: url( \"a{b\" ) }", {"#hero"},
         {" background: url( \"a{b\" ) "}},
        {"another function's name ending in url is no url", "#hero { x: myurl({) }", {}, {}},
        {"an escaped brace", ".a\\{b { c: d }", {".a\\{b"}, {" c: d "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList preludes;
        const QList<CssText::Block> blocks = CssText::topLevelBlocks(c.sheet);
        for (const CssText::Block &block : blocks)
            preludes << block.prelude;
        EXPECT_EQ(preludes, c.preludes);
        // The myurl case has no block, so there is no first body to split.
        if (blocks.isEmpty())
            continue;
        EXPECT_EQ(CssText::splitDeclarations(QStringView(c.sheet).sliced(
                      blocks[0].bodyRange.start, blocks[0].bodyRange.end - blocks[0].bodyRange.start)),
                  c.declarations);
    }
}

TEST(CssText, Declarations)
{
    struct Case
    {
        const char *fragment;
        std::optional<std::pair<QString, QString>> expected;
    };
    // The first colon splits name from value, so the one in url(a:b) stays in the value. Both
    // sides are trimmed. A name that isn't a valid property name, as with the star of *zoom, or an
    // empty value gives no declaration.
    const QList<Case> cases{
        {"  color : red ", std::pair<QString, QString>{"color", "red"}},
        {"--gap: 8px", std::pair<QString, QString>{"--gap", "8px"}},
        {"background: url(a:b)", std::pair<QString, QString>{"background", "url(a:b)"}},
        {"*zoom: 1", std::nullopt},
        {"color:", std::nullopt},
        {"just text", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CssText::parseDeclaration(c.fragment), c.expected) << c.fragment;

    // The pieces keep their white space: removing the comment joins the blanks on either side of
    // it, hence the two in front of c. The empty piece comes from the doubled semicolon, so
    // callers must expect empty entries.
    EXPECT_EQ(CssText::splitDeclarations(u"a: 1; /* b: 2; */ c: 'x;y'; d: url(e;f);; "),
              QStringList({"a: 1", "  c: 'x;y'", " d: url(e;f)", ""}))
        << "comments dropped; quoted and parenthesised semicolons kept; a blank tail dropped";
    EXPECT_EQ(CssText::splitDeclarations(u"content: \"a\\\";b\"; color: red; x: 'open;"),
              QStringList({"content: \"a\\\";b\"", " color: red", " x: 'open;"}))
        << "an escaped quote doesn't end its string; an unclosed string runs to the end";
}
