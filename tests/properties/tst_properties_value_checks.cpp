// What may be written: a typed value must stay inside its declaration, and
// an attribute's value, as the browser will read it, must be one it may hold.
#include "properties/PropertyValueChecks.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a value and the verdict expected for it. The property is always color, so
// only the shape of the value can change the outcome.
struct BreakoutCase
{
    const char *value;
    // True when the check must return an error instead of passing the value.
    bool refused;
};

class BreakoutTest : public ::testing::TestWithParam<BreakoutCase>
{
};

} // namespace

TEST_P(BreakoutTest, RefusesWhatWouldLeaveTheDeclaration)
{
    const BreakoutCase &c = GetParam();
    const auto checked = PropertyValueChecks::checkBreakout(QStringLiteral("color"), QString::fromUtf8(c.value));
    EXPECT_EQ(!checked, c.refused) << c.value;
    // The error is read only after a refusal, since an accepted value has none to read.
    if (!checked) {
        // Only the opening is compared, because what follows quotes the row's own value and its
        // reason.
        EXPECT_TRUE(checked.error().sentence.startsWith(QStringLiteral("Nothing was written: “")))
            << checked.error().sentence.toStdString();
    }
}

// Delimiters count only where CSS would act on them: url("a;b{c}.png") passes because its
// semicolon and braces sit inside a string, while a bare "red;" is refused even with nothing after
// it. Brackets must close in kind, so attr(x] fails, and a trailing backslash fails because it
// would escape whatever is written next. An empty value passes.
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
    const auto breakout = PropertyValueChecks::checkBreakout(QStringLiteral("color"), QStringLiteral("red; x"));
    // Stops the test here if the value was accepted, as the next check reads the error.
    ASSERT_FALSE(breakout);
    EXPECT_EQ(breakout.error().sentence,
              QStringLiteral("Nothing was written: “red; x” can't be used for color, because “;” would end the declaration."));
    // This call returns the refusal itself, so its sentence is read without testing a result
    // first.
    EXPECT_EQ(PropertyValueChecks::unsupportedRefusal(QStringLiteral("width"), QStringLiteral("-5px")).sentence,
              QStringLiteral("Nothing was written: “-5px” is not a value the browser accepts for width."));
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
    // The verdict depends on the attribute as well as the value: javascript: is refused in src but
    // passes in href and title. Names match in any case, as ID and SRC show. Addresses are judged
    // after decoding: in java&#115;cript:alert(1), reference 115 is the letter s, which gives
    // javascript:.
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
        {"a script behind a character reference", "src", "java&#115;cript:alert(1)", true},
        {"a reference without its semicolon", "src", "java&#115cript:alert(1)", true},
        {"a colon and a tab by name", "src", "javascript&colon;x&Tab;", true},
        {"a control character in front", "src", "\x01javascript:alert(1)", true},
        {"an ampersand in an address", "src", "img/a.png?w=1&amp;h=2", false},
        {"a source set", "srcset", "javascript:x 2x", true},
        {"a link is not loaded as a picture", "href", "javascript:void(0)", false},
        {"a title is only text", "title", "javascript: the language", false},
    };
    for (const Case &c : cases) {
        const auto checked = PropertyValueChecks::checkAttribute(QString::fromUtf8(c.attribute), QString::fromUtf8(c.value));
        // The row's name labels a failure, since many rows share an attribute and some values hold
        // unprintable characters.
        EXPECT_EQ(!checked, c.refused) << c.name;
        if (!checked) {
            EXPECT_TRUE(checked.error().sentence.startsWith(QStringLiteral("Nothing was written: “")))
                << checked.error().sentence.toStdString();
        }
    }
}
