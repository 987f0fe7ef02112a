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
