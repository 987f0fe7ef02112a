// An element's markup written as the parser reads it: a start tag's
// attributes, and its content's direct children and text.
#include "markup/ElementMarkup.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

using namespace ElementMarkup;

// Pins down how markup is edited as text: setting or removing an attribute in a start tag,
// replacing the text that belongs directly to an element, and splitting content into nodes and
// joining it again. The first two tests run tables of inputs with exact expected strings, so
// blanks, quotes and letter case outside the edit count too. The last checks that parsing followed
// by serializing gives back the same content.
TEST(ElementMarkup, SettingAttributes)
{
    struct Case
    {
        const char *name;
        QString attribute;
        // An empty value asks for removal, as in the "alt" rows; only where a repeated attribute
        // would take over is it written as an empty value instead.
        QString value;
        QString tag;
        QString expected;
    };
    const QList<Case> cases{
        {"replaced whatever its case and quotes", "id", "new", "<div ID='old' class=\"c\">", "<div id=\"new\" class=\"c\">"},
        {"removed with the blanks tidied", "alt", "", "<img  src=\"a\"  alt=\"b\" />", "<img src=\"a\"/>"},
        {"removing a missing attribute", "alt", "", "<img  src=\"a\" >", "<img  src=\"a\" >"},
        {"added after the element name", "id", "k", "<a href=\"x\">", "<a id=\"k\" href=\"x\">"},
        {"added to a self-closing tag", "id", "k", "<br/>", "<br id=\"k\"/>"},
        {"added after a name that a line break ends", "id", "k", "<div\nclass=\"a b\">", "<div id=\"k\"\nclass=\"a b\">"},
        {"a double quote is escaped, nothing else", "title", "a \"b\" & <c>", "<p>",
         "<p title=\"a &quot;b&quot; & <c>\">"},
        // "data-id" is another attribute: writing the id must not overwrite it.
        {"a longer attribute ending in the name is left alone", "id", "k", "<div data-id=\"3\">",
         "<div id=\"k\" data-id=\"3\">"},
        // The parser reads the first of repeated names and ignores the rest.
        {"the one the parser reads is set", "style", "color: blue", "<p style=\"color:red\" style=\"width:1px\">",
         "<p style=\"color: blue\" style=\"width:1px\">"},
        {"emptied, not removed, where an ignored one would take its place", "style", "",
         "<p STYLE=color:red style=\"width:1px\">", "<p style=\"\" style=\"width:1px\">"},
        {"set unquoted", "class", "a b", "<p class=x id=y>", "<p class=\"a b\" id=y>"},
    };
    // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(settingAttribute(c.attribute, c.value, c.tag), c.expected) << c.name;

    // The value comes back as written, with its entity still encoded, and data-href is not taken
    // for href.
    EXPECT_EQ(attributeValue("href", "<a data-href=\"no\" href='a&amp;b'>"), "a&amp;b");
    EXPECT_FALSE(attributeValue("title", "<a href=\"x\">"));
}

// Direct text is what lies between child elements and comments. The first run that is not blank
// receives the new text, and later ones are dropped.
TEST(ElementMarkup, ReplacingDirectText)
{
    struct Case
    {
        const char *name;
        QString text;
        QString content;
        QString expected;
    };
    // In the first row "\n  Buy " keeps its blanks around "Order", while " today\n" disappears
    // with its blanks. Runs of blanks alone do not count as text, which is why the empty text row
    // keeps its final space.
    const QList<Case> cases{
        {"the first run keeps its blanks, later runs empty", "Order", "\n  Buy <b>now</b> today\n", "\n  Order <b>now</b>"},
        {"escaped for HTML", "A & B <x>", "old", "A &amp; B &lt;x&gt;"},
        {"appended after an element without text", "Go", "<svg></svg>", "<svg></svg> Go"},
        {"an empty content", "Go", "", "Go"},
        {"an empty text removes the direct text only", "", " Buy <b>now</b> ", "<b>now</b> "},
        {"nothing to write into an empty content", "", "", ""},
        {"children's text is left alone", "New", "<span>inner</span> outer", "<span>inner</span> New"},
        // Comments are carried over and never receive the text.
        {"a comment in the content stays", "Order", "Buy <!-- price note --> now", "Order <!-- price note -->"},
        {"a comment before the text stays", "Order", "<!-- label -->\n  Buy\n", "<!-- label -->\n  Order\n"},
        {"only a comment: the text goes after it", "Go", "<!-- x -->", "<!-- x --> Go"},
        {"an unclosed comment swallows nothing", "Go", "Buy <!-- x", "Go <!-- x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replacingDirectText(c.text, c.content), c.expected) << c.name;

    EXPECT_EQ(directText("<i class=\"fa-solid fa-cart\"></i> Buy"), "Buy");
    // The runs " Buy " and " now " are joined without a separator and only the ends are trimmed,
    // hence the two spaces.
    EXPECT_EQ(directText("<!-- hidden --> Buy <b>x</b> now "), "Buy  now");
}

TEST(ElementMarkup, NodesRoundTrip)
{
    // Six nodes: "a ", the outer b, br, the comment, img and " < d".
    const QString content = "a <b>x<b>y</b></b><br><!-- c --><img/> < d";
    const QList<Node> nodes = parseNodes(content);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(nodes.size(), 6);
    // The inner </b> must not close the outer element, so nested tags of the same name have to be
    // counted.
    EXPECT_EQ(nodes[1].text, "<b>x<b>y</b></b>");
    // br has no end tag, so it must not swallow the nodes after it.
    EXPECT_EQ(nodes[2].tagName, "br");
    EXPECT_EQ(nodes[3].kind, Node::Kind::comment);
    // A "<" followed by a blank opens no tag and stays text.
    EXPECT_EQ(nodes[5].text, " < d");
    EXPECT_EQ(serializeNodes(nodes), content);
}
