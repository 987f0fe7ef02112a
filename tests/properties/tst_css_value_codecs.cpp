/*
 * Pins the low-level reading and writing of CSS text: numbers, lengths, colours, lists split at a
 * separator, and url() values. The tests are tables of inputs and exact results, so they also
 * record how odd or broken input is treated. Colours that were read are compared with a small
 * tolerance through the helpers at the top, while written colours are compared as text. One test
 * changes the default locale of the whole process and sets it to C again before it ends.
 */
#include "properties/CssValueCodecs.h"
#include "support/QStringPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>

using namespace CssValueCodecs;

void PrintTo(const CSSColor &c, std::ostream *os)
{
    *os << "rgba(" << c.red * 255 << ", " << c.green * 255 << ", " << c.blue * 255 << ", " << c.alpha << ")";
}

namespace {

// Colours equal to well below one step of 1/255.
::testing::AssertionResult sameColor(const std::optional<CSSColor> &actual, const std::optional<CSSColor> &expected)
{
    // Has to come before the channels are read, since either side may be empty. Two missing
    // colours count as equal, which is how the unreadable cases pass.
    if (!actual || !expected) {
        if (actual.has_value() == expected.has_value())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (actual ? "got a colour, expected none" : "got none");
    }
    // One step of 1/255 is about 0.0039, so 1e-6 forgives floating-point error from the hsl
    // conversion but not a channel that is one step off.
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    if (near(actual->red, expected->red) && near(actual->green, expected->green) && near(actual->blue, expected->blue)
        && near(actual->alpha, expected->alpha))
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // PrintTo needs a std::ostream, which an AssertionResult is not, so the message is built in a
    // string first.
    std::ostringstream text;
    PrintTo(*actual, &text);
    text << " instead of ";
    PrintTo(*expected, &text);
    return failure << text.str();
}

// Takes channels from 0 to 255 but alpha from 0 to 1, so an alpha given as a byte must be divided
// by the caller, as in 136.0 / 255. Nothing is clamped: 300 gives about 1.18.
CSSColor rgb(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }

} // namespace

TEST(CssValueCodecs, LeadingNumber)
{
    // Leading white space is skipped, and reading stops at the first character that doesn't fit:
    // 3.2.1 gives 3.2 and 1e3px gives 1, as exponents are not read. Text that doesn't start with a
    // number gives 0, and a plus sign counts as such.
    const QList<std::pair<QString, double>> cases{
        {"12px", 12}, {" -0.5em", -0.5}, {".5", 0.5}, {"auto", 0}, {"+2px", 0}, {"1e3px", 1},
        {"", 0},      {"1.", 1},         {"-.25", -0.25}, {"\n7 ", 7}, {"--1", 0}, {"3.2.1", 3.2},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_DOUBLE_EQ(cssLeadingNumber(text), expected) << text.toStdString();
}

TEST(CssValueCodecs, FormattedNumbersAreShortAndUseADot)
{
    // A user's locale must never reach the written CSS.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // At most two decimals, no trailing zeros, no exponent even for 1e21, and never a negative
    // zero: -0.001 becomes 0. The double nearest to -1.005 lies slightly closer to zero, so it
    // rounds to -1 and not to -1.01. NaN is written as 0.
    const QList<std::pair<double, QString>> cases{
        {0, "0"},          {-0.0, "0"},         {16, "16"},       {-3, "-3"},       {1.5, "1.5"},
        {1.25, "1.25"},    {0.25, "0.25"},      {0.333, "0.33"},  {2.999, "3"},     {1000000, "1000000"},
        {1234567, "1234567"}, {1234567.891, "1234567.89"}, {-0.001, "0"}, {-1.005, "-1"}, {1e21, "1000000000000000000000"},
        {std::nan(""), "0"}, {-12.5, "-12.5"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(formatCSSNumber(value), expected) << value;
    // The default locale belongs to the process, so later tests would otherwise run in German. The
    // checks above are EXPECTs, so a failing one doesn't skip this reset.
    QLocale::setDefault(QLocale::c());
}

TEST(CssValueCodecs, Lengths)
{
    const QStringList units{"px", "%", "em"};
    const QStringList keywords{"auto"};
    struct Case
    {
        const char *name;
        QString text;
        // The first entry is the unit a bare number takes; the list does not limit which units are
        // accepted.
        QStringList units;
        // Number, unit and keyword, in that order. A keyword is kept with its capitals, beside a
        // number of 0 and the first unit.
        CSSLengthParts expected;
    };
    // Text that is not a number with a unit ends up as a keyword, even if it is not in the keyword
    // list, so calc() and fit-content are not lost. With no units given the fallback is px.
    const QList<Case> cases{
        {"empty takes the first unit", "", units, {0, "px", ""}},
        {"empty without units", " ", {}, {0, "px", ""}},
        {"keyword as written", "auto", units, {0, "px", "auto"}},
        {"keyword in another case", " Auto ", units, {0, "px", "Auto"}},
        {"bare number takes the first unit", "12", units, {12, "px", ""}},
        {"unitless property", "12", {"", "px"}, {12, "", ""}},
        {"unit after a space", "1.5 em", units, {1.5, "em", ""}},
        {"unit outside the list kept", "10rem", units, {10, "rem", ""}},
        {"negative fraction", "-.5%", units, {-0.5, "%", ""}},
        {"calc is a keyword", "calc(50% - 4px)", units, {0, "px", "calc(50% - 4px)"}},
        {"unknown word is a keyword", "fit-content", units, {0, "px", "fit-content"}},
        {"viewport unit stays", "3vh", units, {3, "vh", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseCSSLength(c.text, c.units, keywords), c.expected) << c.name;
}

TEST(CssValueCodecs, NumbersInText)
{
    // The extra brackets around the list keep the macro from splitting it at its commas.
    EXPECT_EQ(cssNumbers(u"rgba(255, 0, 0, .5)"), (QList<double>{255, 0, 0, 0.5}));
    EXPECT_TRUE(cssNumbers(u"none").isEmpty());
    // There are no exponents here: the e ends the first number and -5 becomes a second one.
    EXPECT_EQ(cssNumbers(u"1e-5"), (QList<double>{1, -5}));
    EXPECT_EQ(cssNumbers(u"rgb(10 20 30 / 50%)"), (QList<double>{10, 20, 30, 50}));
    // A second dot starts a new number, so 1.2.3 gives 1.2 and 0.3. Of two minus signs only the
    // one next to the digit counts.
    EXPECT_EQ(cssNumbers(u"a-1.2.3px--4"), (QList<double>{-1.2, 0.3, -4}));
}

TEST(CssValueCodecs, ColoursRead)
{
    struct Case
    {
        const char *name;
        QString text;
        std::optional<CSSColor> expected;
    };
    // Short hex doubles each digit, so the 8 in #0f08 is 0x88, or 136. Hues wrap around: -120 is
    // 240, blue, and 480 is 120, green. A percentage in rgb() is read as a plain number, so 100%
    // is 100 out of 255. Values out of range are kept on reading and clamped only on writing.
    const QList<Case> cases{
        {"short hex", "#fff", rgb(255, 255, 255)},
        {"hex without hash", "fff", rgb(255, 255, 255)},
        {"short hex with alpha", "#0f08", rgb(0, 255, 0, 136.0 / 255)},
        {"hex with alpha", "#ffffff80", rgb(255, 255, 255, 128.0 / 255)},
        {"upper-case hex", "#1A2B3C", rgb(26, 43, 60)},
        {"five digits", "#12345", std::nullopt},
        {"not hex", "#ggg", std::nullopt},
        {"signed hex", "#+12345", std::nullopt},
        {"named with blanks and capitals", "  RED ", rgb(255, 0, 0)},
        {"transparent", "Transparent", CSSColor{0, 0, 0, 0}},
        {"rgb", "rgb(255,0,0)", rgb(255, 0, 0)},
        {"rgba", "rgba(0, 0, 0, 0.5)", rgb(0, 0, 0, 0.5)},
        {"rgb with two numbers", "rgb(1, 2)", std::nullopt},
        {"percent read as a number", "rgb(100%, 0%, 0%)", rgb(100, 0, 0)},
        {"out of range kept", "rgb(300, -20, 0)", rgb(300, -20, 0)},
        {"hsl green", "hsl(120, 100%, 50%)", rgb(0, 255, 0)},
        {"negative hue", "hsl(-120, 100%, 50%)", rgb(0, 0, 255)},
        {"hsla", "hsla(0, 100%, 25%, 0.5)", rgb(127.5, 0, 0, 0.5)},
        {"hue past a turn", "hsl(480, 100%, 50%)", rgb(0, 255, 0)},
        {"grey", "hsl(0, 0%, 50%)", rgb(127.5, 127.5, 127.5)},
        {"name not in the table", "darkblue", std::nullopt},
        {"named from the table", "orange", rgb(255, 165, 0)},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        // Hex rows go straight to colorFromHex, which also takes text without a hash; the other
        // rows go through parseCSSColor.
        const std::optional<CSSColor> parsed = c.text.startsWith(u'#') || c.text == QLatin1String("fff")
            ? colorFromHex(c.text)
            : parseCSSColor(c.text);
        EXPECT_TRUE(sameColor(parsed, c.expected)) << c.name;
    }
    // The exact count makes an added or dropped name show up here. The loop below then checks that
    // each entry's value can be read.
    EXPECT_EQ(cssNamedColors().size(), 42);
    EXPECT_EQ(cssNamedColors().value("transparent"), QStringLiteral("#00000000"));
    for (auto it = cssNamedColors().cbegin(); it != cssNamedColors().cend(); ++it)
        EXPECT_TRUE(parseCSSColor(it.key())) << it.key().toStdString();
}

TEST(CssValueCodecs, ColoursWritten)
{
    // Channels are rounded to whole bytes: 0.5 is 127.5 and becomes 128, or 80 in hex. The hex
    // form needs an alpha that is practically 1: 0.9995 qualifies, but 0.997 stays in rgba form
    // although its alpha is then written as 1.
    const QList<std::pair<CSSColor, QString>> cases{
        {rgb(255, 0, 0), "#ff0000"},
        {rgb(26, 43, 60), "#1a2b3c"},
        {rgb(0, 0, 0, 0.25), "rgba(0, 0, 0, 0.25)"},
        {rgb(0, 0, 0, 0.9995), "#000000"},
        {rgb(0, 0, 0, 0.997), "rgba(0, 0, 0, 1)"},
        {CSSColor{0, 0, 0, 0}, "rgba(0, 0, 0, 0)"},
        {CSSColor{0.5, 0.5, 0.5, 1}, "#808080"},
        {rgb(300, -20, 128), "#ff0080"},
        {rgb(12.4, 200.6, 0, 0.5), "rgba(12, 201, 0, 0.5)"},
        {CSSColor{std::nan(""), 0, 0, 1}, "#000000"},
    };
    for (const auto &[color, expected] : cases)
        EXPECT_EQ(cssColorText(color), expected) << expected.toStdString();
    // Whatever a page reports comes back in one canonical form.
    const QList<std::pair<QString, QString>> roundTrips{
        {"rgb(58, 107, 156)", "#3a6b9c"},   {"rgba(0, 0, 0, 0.5)", "rgba(0, 0, 0, 0.5)"},
        {"#ABC", "#aabbcc"},                {"hsl(210, 50%, 40%)", "#336699"},
        {"transparent", "rgba(0, 0, 0, 0)"}, {"rgb(300, 0, 0)", "#ff0000"},
        {"coral", "#ff7f50"},
    };
    // The result is dereferenced unchecked, so each text in this table must be a readable colour.
    // For hsl(210, 50%, 40%) the channels are 0.2, 0.4 and 0.6, which makes 51, 102 and 153, or
    // #336699.
    for (const auto &[read, written] : roundTrips)
        EXPECT_EQ(cssColorText(*parseCSSColor(read)), written) << read.toStdString();
}

TEST(CssValueCodecs, TopLevelSplit)
{
    EXPECT_EQ(splitTopLevel(u"a,(b,c),d", u','), (QStringList{"a", "(b,c)", "d"}));
    // A closing bracket without an opening one must not take the depth below zero, or the comma
    // after it would no longer split.
    EXPECT_EQ(splitTopLevel(u"a),b", u','), (QStringList{"a)", "b"}));
    // Pieces are trimmed and blank ones dropped, so a trailing comma adds no empty entry.
    EXPECT_EQ(splitTopLevel(u"2px 2px red, inset 0 0 4px rgba(0, 0, 0, .5), ", u','),
              (QStringList{"2px 2px red", "inset 0 0 4px rgba(0, 0, 0, .5)"}));
    EXPECT_EQ(splitTopLevel(u" , \n,", u','), QStringList());
    EXPECT_EQ(splitTopLevel(u"f(a b) c", u' '), (QStringList{"f(a b)", "c"}));
}

TEST(CssValueCodecs, UrlValues)
{
    // The first url() with something in it is returned, without its quotes. Inside quotes a
    // closing bracket is part of the name, so hero(1).png stays whole. Empty brackets and empty
    // quotes both give no value.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"url(\"img/a.png\")", "img/a.png"},
        {"url( 'b.jpg' )", "b.jpg"},
        {"linear-gradient(red, blue), url(c.webp)", "c.webp"},
        {"url(\"hero(1).png\")", "hero(1).png"},
        {"url('a b.png') no-repeat, url(second.png)", "a b.png"},
        {"url()", std::nullopt},
        {"url(\"\")", std::nullopt},
        {"URL(a.png)", std::nullopt},
        {"none", std::nullopt},
        {"url(data:image/png;base64,iVBO=)", "data:image/png;base64,iVBO="},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(cssURLValue(text), expected) << text.toStdString();
}
