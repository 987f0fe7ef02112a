/*
 * Checks how shadow, filter and transform text is read into editor values and how those values are
 * written back as CSS. Reading and writing are pinned separately first. For shadows and transforms
 * the two are then chained on text in the form a page reports, and the result must be one
 * canonical form. Shadow colours are compared through CssValueCodecs, so a change to its colour
 * format shows up here as well. The table-driven tests use EXPECT with the case's text as the
 * message, so a failing row names itself and the rest still run.
 */
#include "properties/CssEffectValues.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CssEffectValues;

namespace {

struct Layer
{
    double x, y, blur, spread;
    QString color; // as written back
    bool inset;
};

// Reads the text and compares it layer by layer with the expected list. The size check is an
// ASSERT because the loop indexes both lists. It leaves only this helper, so the calling test
// still goes on to its next text.
void expectLayers(const QString &text, const QList<Layer> &expected)
{
    const QList<PropertyShadowLayer> layers = parseShadowList(text);
    ASSERT_EQ(layers.size(), expected.size()) << text.toStdString();
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const PropertyShadowLayer &l = layers[i];
        const Layer &e = expected[i];
        EXPECT_EQ(std::tuple(l.offsetX, l.offsetY, l.blur, l.spread, l.isInset),
                  std::tuple(e.x, e.y, e.blur, e.spread, e.inset))
            << text.toStdString() << " layer " << i;
        // Colours are compared as written text, so an expectation has to hold the canonical form:
        // red is expected as #ff0000.
        EXPECT_EQ(CssValueCodecs::cssColorText(l.color), e.color) << text.toStdString() << " layer " << i;
    }
}

// Builds an expected value from pointers to members, so a case names just the fields it changes.
// The others keep their defaults: 0 for offsets and angles, 1 for both scales.
PropertyTransformValue transform(std::initializer_list<std::pair<double PropertyTransformValue::*, double>> fields)
{
    PropertyTransformValue value;
    for (const auto &[field, number] : fields)
        value.*field = number;
    return value;
}

using T = PropertyTransformValue;

} // namespace

TEST(CssEffectValues, ShadowsRead)
{
    for (const QString blank : {"none", "", "  \n "})
        EXPECT_TRUE(parseShadowList(blank).isEmpty()) << blank.toStdString();
    expectLayers("0px 4px 12px 0px rgba(0, 0, 0, 0.25)", {{0, 4, 12, 0, "rgba(0, 0, 0, 0.25)", false}});
    expectLayers("rgba(0, 0, 0, 0.2) 0px 1px 3px 0px, rgba(0, 0, 0, 0.1) 0px 1px 2px -1px",
                 {{0, 1, 3, 0, "rgba(0, 0, 0, 0.2)", false}, {0, 1, 2, -1, "rgba(0, 0, 0, 0.1)", false}});
    // With only two lengths the blur stays at the default layer's 12 and the spread at 0.
    expectLayers("inset 2px 2px red", {{2, 2, 12, 0, "#ff0000", true}});
    expectLayers("INSET 2px 2px red", {{2, 2, 12, 0, "#ff0000", true}});
    // A colour that can't be read gives transparent black, while a layer with no colour at all, as
    // on the next line, keeps the default black at 0.25.
    expectLayers("2px 2px 4px #12345", {{2, 2, 4, 0, "rgba(0, 0, 0, 0)", false}});
    expectLayers("2px 2px 4px", {{2, 2, 4, 0, "rgba(0, 0, 0, 0.25)", false}});
    // Units are dropped, not converted: 1em becomes 1 and 2rem becomes 2. The token .5px does not
    // count as a length here, so 3px and 9px land in blur and spread.
    expectLayers("1em 2rem .5px 3px 9px Navy", {{1, 2, 3, 9, "#000080", false}});
    // The commas inside hsla() must not split the layer. A layer with nothing usable in it still
    // counts and comes out as the default one.
    expectLayers("hsla(0, 100%, 50%, 0.5) 0 0 1px, garbage", {{0, 0, 1, 0, "rgba(255, 0, 0, 0.5)", false},
                                                             {0, 4, 12, 0, "rgba(0, 0, 0, 0.25)", false}});
    // Each layer read is a new one in the editor's list.
    const QList<PropertyShadowLayer> twice = parseShadowList("1px 1px red, 1px 1px red");
    ASSERT_EQ(twice.size(), 2);
    EXPECT_NE(twice[0].id, twice[1].id);
}

TEST(CssEffectValues, ShadowsWritten)
{
    PropertyShadowLayer layer;
    layer.offsetX = -1.5;
    layer.offsetY = 0;
    layer.blur = 0;
    layer.spread = 2;
    layer.color = {0x3a / 255.0, 0x6b / 255.0, 0x9c / 255.0, 1};
    // The flag decides whether the spread is written: the 2 set above is left out with false,
    // while a spread of 0 is still written as 0px with true.
    EXPECT_EQ(layer.cssText(true), QStringLiteral("-1.5px 0px 0px 2px #3a6b9c"));
    EXPECT_EQ(layer.cssText(false), QStringLiteral("-1.5px 0px 0px #3a6b9c"));
    EXPECT_EQ(PropertyShadowLayer().cssText(true), QStringLiteral("0px 4px 12px 0px rgba(0, 0, 0, 0.25)"));
    PropertyShadowLayer inner;
    inner.isInset = true;
    EXPECT_EQ(inner.cssText(true), QStringLiteral("inset 0px 4px 12px 0px rgba(0, 0, 0, 0.25)"));
    // An empty list has to become none, which in turn reads back as an empty list.
    EXPECT_EQ(shadowListCSS({}, true), QStringLiteral("none"));
    EXPECT_EQ(shadowListCSS({layer, inner}, false),
              QStringLiteral("-1.5px 0px 0px #3a6b9c, inset 0px 4px 12px rgba(0, 0, 0, 0.25)"));
}

TEST(CssEffectValues, ShadowsFromAPageComeBackCanonical)
{
    // Each row holds the text read, whether the spread is written, and the canonical text. The
    // colour may come first and inset last; the writer puts inset first and the colour last.
    // Numbers are rounded to two decimals, so 0.333px becomes 0.33px and 2.999px becomes 3px.
    const QList<std::tuple<QString, bool, QString>> cases{
        {"rgba(0, 0, 0, 0.2) 0px 1px 3px 0px, rgba(0, 0, 0, 0.1) 0px 1px 2px -1px", true,
         "0px 1px 3px 0px rgba(0, 0, 0, 0.2), 0px 1px 2px -1px rgba(0, 0, 0, 0.1)"},
        {"rgb(58, 107, 156) 1px 1px 2px", false, "1px 1px 2px #3a6b9c"},
        {"rgb(255, 0, 0) 0px 0px 0px 4px inset", true, "inset 0px 0px 0px 4px #ff0000"},
        {"none", true, "none"},
        {"0.333px 2.999px 1px rgba(0, 0, 0, 0.333)", false, "0.33px 3px 1px rgba(0, 0, 0, 0.33)"},
    };
    for (const auto &[read, includeSpread, written] : cases) {
        EXPECT_EQ(shadowListCSS(parseShadowList(read), includeSpread), written) << read.toStdString();
        // Written text reads back to the same text.
        EXPECT_EQ(shadowListCSS(parseShadowList(written), includeSpread), written) << written.toStdString();
    }
}

TEST(CssEffectValues, Filters)
{
    using Map = QMap<QString, double>;
    // Amounts are held in percent: brightness(1.2) becomes 120, while contrast(80%) stays 80. Blur
    // and hue-rotate keep their number as it stands. Names are lower-cased, a repeated function
    // overwrites the earlier one, and empty brackets give 0.
    const QList<std::pair<QString, Map>> cases{
        {"blur(4px) brightness(1.2) contrast(80%) hue-rotate(90deg)",
         {{"blur", 4}, {"brightness", 120}, {"contrast", 80}, {"hue-rotate", 90}}},
        {"Brightness(2)", {{"brightness", 200}}},
        {"none", {}},
        {"", {}},
        {"brightness(1) brightness(2)", {{"brightness", 200}}},
        {"opacity(0.5) saturate( 150% ) grayscale()", {{"opacity", 50}, {"saturate", 150}, {"grayscale", 0}}},
        {"drop-shadow(0 0 4px red) invert(1)", {{"drop-shadow", 0}, {"invert", 100}}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseFilterFunctions(text), expected) << text.toStdString();
}

TEST(CssEffectValues, TransformsRead)
{
    // The tolerance is needed because matrix entries are rounded: a column of 0.707107 and
    // 0.707107 has a length of about 1.0000003, not exactly 1.
    const auto near = [](const T &a, const T &b) {
        return std::fabs(a.translateX - b.translateX) < 1e-4 && std::fabs(a.translateY - b.translateY) < 1e-4
            && std::fabs(a.rotate - b.rotate) < 1e-4 && std::fabs(a.scaleX - b.scaleX) < 1e-4
            && std::fabs(a.scaleY - b.scaleY) < 1e-4 && std::fabs(a.skewX - b.skewX) < 1e-4
            && std::fabs(a.skewY - b.skewY) < 1e-4;
    };
    // A matrix is taken apart into offset, angle and scale; matrix3d gives its 13th and 14th
    // numbers as the offset. Too few numbers, as in matrix(1, 2), leave the defaults. Functions
    // set fields and do not add up, so rotate(10deg) rotate(20deg) ends at 20. One argument to
    // scale sets both axes, one to translate only x.
    const QList<std::pair<QString, T>> cases{
        {"none", T()},
        {"", T()},
        {"matrix(1, 0, 0, 1, 10, 20)", transform({{&T::translateX, 10}, {&T::translateY, 20}})},
        {"matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)", transform({{&T::rotate, 45}})},
        {"matrix(6.12323e-17, 1, -1, 6.12323e-17, 0, 0)", transform({{&T::rotate, 90}})},
        {"matrix(2, 0, 0, 3, 0, 0)", transform({{&T::scaleX, 2}, {&T::scaleY, 3}})},
        {"matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1)", transform({{&T::translateX, 5}, {&T::translateY, 6}})},
        {"matrix(1, 2)", T()},
        {"translateX(10px) scale(2)", transform({{&T::translateX, 10}, {&T::scaleX, 2}, {&T::scaleY, 2}})},
        {"scale(2, 3)", transform({{&T::scaleX, 2}, {&T::scaleY, 3}})},
        {"translate(5px)", transform({{&T::translateX, 5}})},
        {"rotate(0.5turn)", transform({{&T::rotate, 0.5}})},
        {"translate3d(1px, 2px, 3px)", T()},
        {"rotate(deg)", T()},
        {"rotate(10deg) rotate(20deg)", transform({{&T::rotate, 20}})},
        {"skew(10deg) skewY(5deg) translateY(-4px)",
         transform({{&T::skewX, 10}, {&T::skewY, 5}, {&T::translateY, -4}})},
        {"ROTATEZ(15deg) scaleY(.5)", transform({{&T::rotate, 15}, {&T::scaleY, 0.5}})},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_TRUE(near(parseTransform(text), expected)) << text.toStdString();
}

TEST(CssEffectValues, TransformsWritten)
{
    // A function is written with both arguments as soon as one differs from its default, hence
    // scale(2, 1). The test is on the rounded number: an angle of -0.001 rounds to 0, so the
    // result is none.
    const QList<std::pair<T, QString>> cases{
        {T(), "none"},
        {transform({{&T::rotate, 90}}), "rotate(90deg)"},
        {transform({{&T::scaleX, 2}}), "scale(2, 1)"},
        {transform({{&T::skewY, 10}}), "skew(0deg, 10deg)"},
        {transform({{&T::translateY, 5}}), "translate(0px, 5px)"},
        {transform({{&T::translateX, 10}, {&T::rotate, 45}, {&T::scaleX, 1.5}, {&T::scaleY, 1.5}}),
         "translate(10px, 0px) rotate(45deg) scale(1.5, 1.5)"},
        {transform({{&T::rotate, -0.001}}), "none"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(value.cssText(), expected) << expected.toStdString();
}

TEST(CssEffectValues, TransformsFromAPageComeBackCanonical)
{
    // The last row names all four functions in the order the writer uses, so it must come back
    // unchanged. In the matrix rows, rounding on writing hides the small error left by the
    // six-digit entries.
    const QList<std::pair<QString, QString>> cases{
        {"matrix(1, 0, 0, 1, 10, 20)", "translate(10px, 20px)"},
        {"matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)", "rotate(45deg)"},
        {"matrix(6.12323e-17, 1, -1, 6.12323e-17, 0, 0)", "rotate(90deg)"},
        {"matrix(1.5, 0, 0, 1.5, 12.5, 0)", "translate(12.5px, 0px) scale(1.5, 1.5)"},
        {"none", "none"},
        {"translate(10px, 0px) rotate(45deg) scale(1.5, 1.5) skew(3deg, 0deg)",
         "translate(10px, 0px) rotate(45deg) scale(1.5, 1.5) skew(3deg, 0deg)"},
    };
    for (const auto &[read, written] : cases)
        EXPECT_EQ(parseTransform(read).cssText(), written) << read.toStdString();
}
