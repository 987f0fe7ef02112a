// One reading of a page: the locator and every writer (the attribute and
// markup writers, the element found again by its place) land on the same
// start tag with the same extent, however the page's text could mislead a scan.
#include "markup/ElementMarkup.h"
#include "markup/HtmlCharacterReferences.h"
#include "markup/HtmlTokens.h"
#include "markup/SourceElements.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    QString page;
    QString startTag; // the picked element's start tag, as written; its first copy in the page
    QString id;       // as the page reports it
    QString className;
    QString text;
};

// What the preview reports for the element: its mark in the page built from
// this text, and what it shows.
ReportedElement reported(const Case &c)
{
    ReportedElement selection;
    const qsizetype start = c.page.indexOf(c.startTag);
    const QList<SourceElements::Token> tags = SourceElements::startTags(c.page);
    for (qsizetype n = 0; n < tags.size(); ++n)
        if (tags.at(n).start == start)
            selection.sourceMark = SourceElements::markOf(c.page, n);
    selection.tag = tags.value(selection.sourceMark.ordinal).name;
    for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(c.page, start))
        if (QStringList{"alt", "title", "type", "name", "placeholder", "aria-label"}.contains(attribute.name))
            selection.attributes.insert(attribute.name, HtmlTokens::valueAsRead(attribute.written(c.page)));
    selection.elementID = c.id;
    selection.className = c.className;
    selection.text = c.text;
    return selection;
}

// Every place the road to the disk finds the element, as [start, start tag's end).
void expectOneReading(const Case &c)
{
    SCOPED_TRACE(c.name);
    const qsizetype start = c.page.indexOf(c.startTag);
    ASSERT_GE(start, 0);
    const std::pair<qsizetype, qsizetype> expected{start, start + c.startTag.size()};
    const ReportedElement selection = reported(c);
    ASSERT_GE(selection.sourceMark.ordinal, 0) << "the start tag makes an element";

    const auto place = ElementLocator::locate(selection, c.page);
    ASSERT_TRUE(place) << "the locator";
    EXPECT_EQ((std::pair{place->start, place->startTagEnd}), expected) << "the locator";
    // And without a mark (a page built from an older text): the same tag.
    ReportedElement unmarked = selection;
    unmarked.sourceMark = {};
    const auto alike = ElementLocator::locate(unmarked, c.page);
    ASSERT_TRUE(alike) << "the locator without a mark";
    EXPECT_EQ(alike->start, start) << "the locator without a mark";

    const PickedElement element{selection, {}, QStringLiteral("index.html"), *place, c.page};
    const auto tag = PropertiesAttributeWriter::openingTagOf(element, c.page);
    ASSERT_TRUE(tag) << "the attribute writer";
    EXPECT_EQ((std::pair{tag->range.start, tag->range.end}), expected) << "the attribute writer";
    EXPECT_EQ(PropertiesAttributeWriter::enclosingOpeningTag(start, c.page)->range.start, start);

    const auto span = PropertiesMarkupWriter::elementSpan(element, c.page);
    ASSERT_TRUE(span) << "the markup writer";
    EXPECT_EQ((std::pair{span->openingTag.range.start, span->openingTag.range.end}), expected) << "the markup writer";
    EXPECT_EQ(ElementMarkup::directText(c.page.mid(span->innerRange.start,
                                                            span->innerRange.end - span->innerRange.start)),
              c.text);

    const auto again = ElementLocator::placeNow(element, c.page);
    ASSERT_TRUE(again && again->end) << "the element found again by its place";
    EXPECT_EQ(*again, *place) << "the element found again by its place";
    EXPECT_EQ((std::pair{span->fullRange.start, span->fullRange.end}), (std::pair{again->start, *again->end}));

    // A write of the tag changes that tag alone: the page still reads as the
    // same elements, the written one with its new attribute.
    const QString written = ElementMarkup::settingAttribute(QStringLiteral("data-edited"), QStringLiteral("1"),
                                                                        tag->text);
    QString edited = c.page;
    edited.replace(tag->range.start, tag->range.end - tag->range.start, written);
    const QList<SourceElements::Token> before = SourceElements::startTags(c.page);
    const QList<SourceElements::Token> after = SourceElements::startTags(edited);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype n = 0; n < after.size(); ++n) {
        const auto attributes = SourceElements::attributes(QStringView(edited).mid(after[n].start, after[n].end - after[n].start));
        EXPECT_EQ(attributes.contains(QStringLiteral("data-edited")), after[n].start == start) << n;
    }
}

} // namespace

TEST(OneReading, TheLocatorAndEveryWriterLandOnTheSameStartTag)
{
    const QList<Case> cases{
        {"a stray quote in an unquoted value",
         "<body><a class=cta title=Don't>Start here</a> <a class=\"next\" href=\"pricing.html\">See pricing</a>"
         " <p>It's fine.</p></body>",
         "<a class=cta title=Don't>", {}, "cta", "Start here"},
        {"a stray quote in text before the element",
         "<p>It's <b>fine</b></p><p class=note title=Don't>Width</p><p style=\"width: 60%\">Next</p>",
         "<p class=note title=Don't>", {}, "note", "Width"},
        {"<!-- in a script", "<script>var c = \"<!--\";</script>\n<p class=lead>Lead</p>\n<p>-->tail</p>",
         "<p class=lead>", {}, "lead", "Lead"},
        {"<!-- in a style", "<style>/* <!-- */ p { color: red }</style><p class=lead>Lead</p><i>--></i>",
         "<p class=lead>", {}, "lead", "Lead"},
        {"<!-- in a comment", "<!-- old <!-- --><p class=lead>Lead</p><!-- -->", "<p class=lead>", {}, "lead", "Lead"},
        {"a tag at offset 0", "<h1 class=title>Welcome</h1><p>More</p>", "<h1 class=title>", {}, "title", "Welcome"},
        {"after <!-->", "<!--><p class=x>After</p><!-- -->", "<p class=x>", {}, "x", "After"},
        {"after --!>", "<!-- a --!><p class=x>After</p><!-- b -->", "<p class=x>", {}, "x", "After"},
        {"a \">\" and markup in a quoted value", "<p title=\"a > <b>\" class=\"x\">Shown</p><b>b</b>",
         "<p title=\"a > <b>\" class=\"x\">", {}, "x", "Shown"},
        {"a CR LF in a value", "<div>\r\n<p title=\"one\r\ntwo\" id=\"a\r\nb\">Lines</p>\r\n</div>",
         "<p title=\"one\r\ntwo\" id=\"a\r\nb\">", "a\nb", {}, "Lines"},
        {"a legacy reference without \";\" in an id", "<p id=\"copy&copy 2024\">Year</p>", "<p id=\"copy&copy 2024\">",
         QStringLiteral("copy\u00a9 2024"), {}, "Year"},
        {"a tag inside a template", "<template><p class=row>Row</p></template>", "<p class=row>", {}, "row", "Row"},
        {"markup in an SVG title", "<svg><title><tspan class=t>Tip</tspan></title></svg>", "<tspan class=t>", {}, "t", "Tip"},
        {"a select's style is no raw text",
         "<select><style></select><script>var s = \"</style><b>\";</script><p class=after>After</p>",
         "<p class=after>", {}, "after", "After"},
    };
    for (const Case &c : cases)
        expectOneReading(c);
}

// Each named reference of the standard's list, written in an id, reads as
// the characters it stands for, and the element is still found by it.
TEST(OneReading, EveryNamedReferenceInAValue)
{
    using namespace HtmlCharacterReferences;
    for (qsizetype i = 0; i < detail::namedReferenceCount; ++i) {
        const QString name = QString::fromLatin1(detail::namedReferences[i].name);
        const QString written = QStringLiteral("r&") + name + (name.endsWith(u';') ? QString() : QStringLiteral(" "));
        const QString page = QStringLiteral("<b>x</b><b id=\"") + written + QStringLiteral("\">x</b>");
        const QString id = HtmlTokens::valueAsRead(written);
        EXPECT_NE(id, written) << name.toStdString();
        ReportedElement selection;
        selection.tag = QStringLiteral("b");
        selection.elementID = id;
        selection.text = QStringLiteral("x");
        selection.sourceMark = SourceElements::markOf(page, 1);
        const auto place = ElementLocator::locate(selection, page);
        ASSERT_TRUE(place) << name.toStdString();
        EXPECT_EQ(place->start, 8) << name.toStdString();
    }
}
