/*
 * Checks the markup produced for the properties panel's icons, together with the lookup tables
 * behind it. Expected strings are compared character for character, so a changed attribute, a
 * reordered one or an added closing slash fails a test. The other tests cover glyph recognition,
 * the conversion of enum values to raw strings and back, the SVG presets with their symbol names,
 * and the tag sets. The tests share the constant opening tag and hold no mutable state, so they
 * can run in whatever order.
 */
#include "properties/IconMarkup.h"
#include "support/QStringPrinting.h"

#include "platform/ui/SymbolIcon.h"
#include "markup/HtmlReferences.h"

#include <gtest/gtest.h>

using namespace IconMarkup;

namespace {
// Both wrapper assertions build on this text. The drawing uses a 24 by 24 coordinate space shown
// at 18 by 18, and currentColor lets the strokes follow the surrounding text colour.
const QString svgOpening = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\" height=\"18\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
    "aria-hidden=\"true\">");
}

TEST(IconMarkup, MarkupStringsAreExact)
{
    struct Case
    {
        const char *name;
        PropertiesIconKind kind;
        QString value;
        QString expected;
    };
    // The kind decides how the value is used: iconClass and image put it in a quoted attribute,
    // where a double quote must become &quot; or it would end the attribute early. Glyph and svg
    // values pass through unchanged, and none yields an empty string whatever the value. The %1%2
    // row would change if the markup were built with chained QString::arg calls that substitute
    // inside the value.
    const QList<Case> cases{
        {"icon font", PropertiesIconKind::iconClass, QStringLiteral("fa-solid fa-star"),
         QStringLiteral("<i class=\"fa-solid fa-star\" aria-hidden=\"true\"></i>")},
        {"only the double quote is escaped", PropertiesIconKind::iconClass, QStringLiteral("a\"b &<c>"),
         QStringLiteral("<i class=\"a&quot;b &<c>\" aria-hidden=\"true\"></i>")},
        {"image without closing slash", PropertiesIconKind::image, QStringLiteral("images/photo.png"),
         QStringLiteral("<img src=\"images/photo.png\" alt=\"\">")},
        {"image quote escaped", PropertiesIconKind::image, QStringLiteral("a\".png"),
         QStringLiteral("<img src=\"a&quot;.png\" alt=\"\">")},
        {"none ignores the value", PropertiesIconKind::none, QStringLiteral("fa-star"), QString()},
        {"glyph as is", PropertiesIconKind::glyph, QStringLiteral("→"), QStringLiteral("→")},
        {"svg as is, quotes kept", PropertiesIconKind::svg, QStringLiteral("<svg a=\"1\"></svg>"),
         QStringLiteral("<svg a=\"1\"></svg>")},
        {"empty svg", PropertiesIconKind::svg, QString(), QString()},
        {"value not trimmed", PropertiesIconKind::iconClass, QStringLiteral(" bi "),
         QStringLiteral("<i class=\" bi \" aria-hidden=\"true\"></i>")},
        {"percent sign kept", PropertiesIconKind::image, QStringLiteral("%1%2.png"),
         QStringLiteral("<img src=\"%1%2.png\" alt=\"\">")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(iconMarkup(c.kind, c.value), c.expected) << c.name;
}

TEST(IconMarkup, SvgWrapperHasTheFixedOpeningTag)
{
    // Position 4 must stay the check preset, because the polyline expected below is its path.
    // Reordering the presets breaks this test even when the wrapper is unchanged.
    const QString check = svgIconPresets().at(4).path;
    EXPECT_EQ(svgIconMarkup(check), svgOpening + QStringLiteral("<polyline points=\"20 6 9 17 4 12\"/></svg>"));
    EXPECT_EQ(svgIconMarkup(QString()), svgOpening + QStringLiteral("</svg>"));
}

TEST(IconMarkup, GlyphScalars)
{
    // FE0F (variation selector) and 200D (zero width joiner) draw nothing alone, yet they count as
    // glyph scalars because they occur inside emoji sequences.
    for (const char32_t yes : {0x2192u, 0x1F680u, 0x00BBu, 0x002Bu, 0xFE0Fu, 0x200Du, 0x2039u, 0x2B50u, 0x23F1u})
        EXPECT_TRUE(isIconGlyphScalar(yes)) << std::hex << uint32_t(yes);
    // The hyphen 002D is refused although the plus sign 002B above is accepted, so ASCII
    // punctuation is not treated as one block.
    for (const char32_t no : {0x0041u, 0x002Du, 0x00A9u, 0x1FB00u, 0x2200u, 0x0020u})
        EXPECT_FALSE(isIconGlyphScalar(no)) << std::hex << uint32_t(no);
    // Every glyph the editor offers is recognised when it is stripped again.
    for (const QString &glyph : iconGlyphChoices()) {
        // Counting is done in code points, not QChars: the chart emoji takes two UTF-16 units but
        // is one scalar.
        const QList<uint> scalars = glyph.toUcs4();
        ASSERT_EQ(scalars.size(), 1) << glyph.toStdString();
        EXPECT_TRUE(isIconGlyphScalar(scalars.first())) << glyph.toStdString();
    }
    EXPECT_EQ(iconGlyphChoices().size(), 32);
    EXPECT_EQ(iconGlyphChoices().first(), QStringLiteral("→"));
    EXPECT_EQ(iconGlyphChoices().last(), QStringLiteral("📈"));
}

TEST(IconMarkup, RawValuesRoundTripExactly)
{
    for (const PropertiesIconKind kind : allIconKinds())
        EXPECT_EQ(iconKindFromRawValue(rawValue(kind)), kind);
    for (const PropertiesIconPosition position : allIconPositions())
        EXPECT_EQ(iconPositionFromRawValue(rawValue(position)), position);
    EXPECT_EQ(rawValue(PropertiesIconKind::iconClass), QStringLiteral("iconClass"));
    // Raw values match by exact case, and an empty string is no kind rather than the kind none.
    EXPECT_FALSE(iconKindFromRawValue(QStringLiteral("iconclass")));
    EXPECT_FALSE(iconKindFromRawValue(QString()));
    EXPECT_FALSE(iconPositionFromRawValue(QStringLiteral("Leading")));
    EXPECT_EQ(PropertiesIconState(), (PropertiesIconState{PropertiesIconKind::none, {}, PropertiesIconPosition::trailing}));
}

TEST(IconMarkup, PresetsShowSymbolsOfTheIconTable)
{
    ASSERT_EQ(svgIconPresets().size(), 12);
    QStringList ids;
    for (const PropertiesSVGPreset &preset : svgIconPresets()) {
        ids << preset.id;
        EXPECT_TRUE(SymbolIcon::isKnown(presetSymbolName(preset.id))) << preset.id.toStdString();
        // A preset's path is a run of complete elements, which is why it can be placed directly
        // between the opening tag and </svg>.
        EXPECT_TRUE(preset.path.startsWith(u'<') && preset.path.endsWith(QStringLiteral("/>"))) << preset.id.toStdString();
    }
    EXPECT_EQ(ids.first(), QStringLiteral("arrow-right"));
    EXPECT_EQ(ids.last(), QStringLiteral("sparkle"));
    EXPECT_EQ(presetSymbolName(QStringLiteral("check")), QStringLiteral("checkmark"));
    EXPECT_EQ(presetSymbolName(QStringLiteral("star")), QStringLiteral("star"));
    EXPECT_EQ(presetSymbolName(QStringLiteral("sparkle")), QStringLiteral("sparkles"));
    // An unknown id falls back to sparkles, the same symbol the sparkle preset has.
    EXPECT_EQ(presetSymbolName(QStringLiteral("no-such-preset")), QStringLiteral("sparkles"));
}

TEST(IconMarkup, TagSets)
{
    EXPECT_EQ(HtmlReferences::voidElements().size(), 14);
    EXPECT_TRUE(HtmlReferences::voidElements().contains(QStringLiteral("wbr")));
    EXPECT_FALSE(HtmlReferences::voidElements().contains(QStringLiteral("svg")));
    EXPECT_EQ(iconElementTagNames(), (QSet<QString>{"svg", "i", "img", "use"}));
}
