// What may be written: a typed value must stay inside its declaration, and
// the place found in the source must hold the element the page reported.
#include "properties/PropertiesSourceCheck.h"
#include "properties/PropertyValueChecks.h"

#include <gtest/gtest.h>

namespace {

struct BreakoutCase
{
    const char *value;
    bool refused;
};

class BreakoutTest : public ::testing::TestWithParam<BreakoutCase>
{
};

} // namespace

TEST_P(BreakoutTest, RefusesWhatWouldLeaveTheDeclaration)
{
    const BreakoutCase &c = GetParam();
    const auto refusal = PropertyValueChecks::breakoutRefusal(QStringLiteral("color"), QString::fromUtf8(c.value));
    EXPECT_EQ(refusal.has_value(), c.refused) << c.value;
    if (refusal)
        EXPECT_TRUE(refusal->startsWith(QStringLiteral("Nothing was written: “"))) << refusal->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Values, BreakoutTest,
    ::testing::Values(BreakoutCase{"red", false}, BreakoutCase{"", false}, BreakoutCase{"rgb(0, 0, 0)", false},
                      BreakoutCase{"'Times New Roman', serif", false},
                      BreakoutCase{"url(data:image/png;base64,AAAA)", false},
                      BreakoutCase{"url(\"a;b{c}.png\")", false}, BreakoutCase{"calc(100% - (2 * 4px))", false},
                      BreakoutCase{"red !important", false}, BreakoutCase{"red; } body { display:none", true},
                      BreakoutCase{"red;", true}, BreakoutCase{"red }", true}, BreakoutCase{"{", true},
                      BreakoutCase{"'unclosed", true}, BreakoutCase{"\"unclosed", true}, BreakoutCase{"rgb(0, 0, 0", true},
                      BreakoutCase{"rgb 0)", true}, BreakoutCase{"attr(x]", true}, BreakoutCase{"red /* x", true},
                      BreakoutCase{"red\\", true}, BreakoutCase{"red\nblue", true}, BreakoutCase{"</style>", true}));

TEST(BreakoutMessages, SayWhatWasWrong)
{
    EXPECT_EQ(PropertyValueChecks::breakoutRefusal(QStringLiteral("color"), QStringLiteral("red; x")),
              std::optional<QString>(
                  QStringLiteral("Nothing was written: “red; x” can't be used for color, because “;” would end the declaration.")));
    EXPECT_EQ(PropertyValueChecks::unsupportedRefusal(QStringLiteral("width"), QStringLiteral("-5px")),
              QStringLiteral("Nothing was written: “-5px” is not a value the browser accepts for width."));
}

namespace {

PropertiesElementSelection reported(const QString &tag, const QString &id, const QString &className, const QString &text)
{
    PropertiesElementSelection selection;
    selection.handle = QStringLiteral("sp-1-a");
    selection.tag = tag;
    selection.elementID = id;
    selection.className = className;
    selection.text = text;
    return selection;
}

const QString kSite = QStringLiteral(
    "<body>\n<nav id=\"mainNav\" class=\"navbar\">\n<a class=\"nav-link\" href=\"#about\">About &amp; team</a>\n</nav>\n"
    "<p class=\"lead\">Fresh   bread\n daily</p>\n<p>Made <span>by</span> hand</p>\n"
    "<footer><p>&copy; 2024 Harbor</p></footer>\n<img alt=\"Our oven\" src=\"oven.jpg\">\n</body>\n");

} // namespace

TEST(SourceCheck, ThePlaceFoundMustHoldTheReportedElement)
{
    using PropertiesSourceCheck::holdsElement;
    // Text and classes as the page shows them, scripts' extra classes allowed.
    EXPECT_TRUE(holdsElement(reported("a", "", "nav-link active", "About & team"), kSite, "class=\"nav-link\"", 0));
    EXPECT_TRUE(holdsElement(reported("p", "", "lead", "Fresh bread daily"), kSite, "class=\"lead\"", 0));
    EXPECT_TRUE(holdsElement(reported("p", "", "", "© 2024 Harbor"), kSite, "<p", 2));
    EXPECT_TRUE(holdsElement(reported("nav", "mainNav", "navbar", ""), kSite, "id=\"mainNav\"", 0));

    // A script-made paragraph is not the first paragraph, nor the other one.
    EXPECT_FALSE(holdsElement(reported("p", "", "", "Made  JS"), kSite, "<p", 0));
    EXPECT_FALSE(holdsElement(reported("p", "", "", "Made  JS"), kSite, "<p", 1));
    // Tag, id and classes must agree.
    EXPECT_FALSE(holdsElement(reported("div", "", "lead", "Fresh bread daily"), kSite, "class=\"lead\"", 0));
    EXPECT_FALSE(holdsElement(reported("p", "intro", "lead", "Fresh bread daily"), kSite, "class=\"lead\"", 0));
    EXPECT_FALSE(holdsElement(reported("a", "", "btn", "About & team"), kSite, "class=\"nav-link\"", 0));
    // A written attribute the page shows otherwise.
    PropertiesElementSelection image = reported("img", "", "", "");
    image.attributes.insert(QStringLiteral("alt"), QStringLiteral("Our oven"));
    EXPECT_TRUE(holdsElement(image, kSite, "<img", 0));
    image.attributes.insert(QStringLiteral("alt"), QStringLiteral("Their oven"));
    EXPECT_FALSE(holdsElement(image, kSite, "<img", 0));
    // Nothing found at all.
    EXPECT_FALSE(holdsElement(reported("p", "", "", "x"), kSite, "<article", 0));
}

TEST(AttributeChecks, RefuseTwoIdsAndScriptsAsAddresses)
{
    struct Case
    {
        const char *name;
        const char *attribute;
        const char *value;
        bool refused;
    };
    const Case cases[] = {
        {"an id", "id", "hero-2", false},
        {"an id with a space", "id", "my hero", true},
        {"an id with a tab", "ID", "my\thero", true},
        {"emptied: removed", "id", "", false},
        {"a picture", "src", "img/a.png", false},
        {"a data picture", "src", "data:image/png;base64,AAAA", false},
        {"a script as a picture", "src", "javascript:alert(1)", true},
        {"a script in capitals, after blanks", "SRC", "  JavaScript:alert(1)", true},
        {"a script split by a tab", "src", "java\tscript:alert(1)", true},
        {"an old script kind", "poster", "vbscript:x", true},
        {"a source set", "srcset", "javascript:x 2x", true},
        {"a link is not loaded as a picture", "href", "javascript:void(0)", false},
        {"a title is only text", "title", "javascript: the language", false},
    };
    for (const Case &c : cases) {
        const auto refusal = PropertyValueChecks::attributeRefusal(QString::fromUtf8(c.attribute), QString::fromUtf8(c.value));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
        if (refusal)
            EXPECT_TRUE(refusal->startsWith(QStringLiteral("Nothing was written: “"))) << refusal->toStdString();
    }
}

// The page reports text with references read ("©"); the source writes them
// ("&copy;"). Found among the elements of its tag with that text, counted as
// the page counts them, and the other pages that hold it too.
TEST(SourceCheck, ElementsAreFoundByTheirTextAsThePageReadsIt)
{
    using PropertiesSourceCheck::ElementPlace;
    using PropertiesSourceCheck::locateElement;
    const QString footer = QStringLiteral("<footer><span>Copyright &copy; Your Website 2021</span></footer>");
    const QString page = QStringLiteral("<body><nav><span>Ada</span></nav>\n<!-- <span>Copyright &copy; Your Website 2021</span> -->\n"
                                        "<a href=\"https://example.com\">x</a> <span>Ada</span>\n")
        + footer + QStringLiteral("\n<p><span>Copyright &copy; Your Website 2021</span></p></body>");
    PropertiesElementSelection copyright = reported("span", "", "", QStringLiteral("Copyright © Your Website 2021"));
    EXPECT_EQ(locateElement(copyright, page), (ElementPlace{QStringLiteral("<span>"), 1}))
        << "the commented copy is passed over";
    copyright.occurrenceIndex = 1;
    EXPECT_EQ(locateElement(copyright, page), (ElementPlace{QStringLiteral("<span>"), 2}));
    copyright.occurrenceIndex = 2;
    EXPECT_FALSE(locateElement(copyright, page)) << "the page has only two";
    // The writers' search does not reach past a "//" on a line; the element
    // there still counts, so the one after it is not taken for it.
    PropertiesElementSelection ada = reported("span", "", "", QStringLiteral("Ada"));
    ada.occurrenceIndex = 1;
    EXPECT_FALSE(locateElement(ada, page));
    ada.occurrenceIndex = 0;
    EXPECT_EQ(locateElement(ada, page), (ElementPlace{QStringLiteral("<span>"), 0}));
    EXPECT_FALSE(locateElement(reported("span", "legal", "", QStringLiteral("Copyright © Your Website 2021")), page))
        << "an id the source does not write";

    const auto file = [](const QString &path, const QString &text) {
        TarnProjectFile made;
        made.id = QUuid::createUuid();
        made.path = path;
        made.language = TarnProjectLanguage::html;
        made.sampleCode = text;
        return made;
    };
    const TarnProjectFile home = file(QStringLiteral("index.html"), page);
    const QList<TarnProjectFile> files{home, file(QStringLiteral("charts.html"), footer),
                                       file(QStringLiteral("blank.html"), QStringLiteral("<p>none</p>")),
                                       file(QStringLiteral("tables.html"), footer)};
    copyright.occurrenceIndex = 0;
    EXPECT_EQ(PropertiesSourceCheck::otherPagesHolding(copyright, home.id, files, {}),
              (QStringList{QStringLiteral("charts.html"), QStringLiteral("tables.html")}));
}
