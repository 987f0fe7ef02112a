/*
 * Renders icons into images and judges them by their pixels: how many are clearly visible, and how
 * many of those have the requested tint. The sharing tests compare cache keys, and the logging
 * tests capture messages while icons are drawn. Unknown names are expected to log once, so a test
 * that counts messages needs a name of its own that was not requested earlier.
 */
#include "platform/ui/SymbolIcon.h"

#include "support/LogCapture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Counts pixels close to color among the visible ones.
struct Ink
{
    // When both counts are equal, all the visible pixels have the colour asked for; matching can
    // never exceed visible.
    int visible = 0;
    int matching = 0;
};

Ink inkOf(const QImage &image, const QColor &color)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels from antialiasing are left out, since their stored colour is
            // imprecise: alpha 199 is skipped, 200 is counted.
            if (pixel.alpha() < 200)
                continue;
            ++ink.visible;
            // Each channel may be off by at most 7, which absorbs rounding: a red of 175 accepts
            // 168 to 182.
            if (std::abs(pixel.red() - color.red()) < 8 && std::abs(pixel.green() - color.green()) < 8
                && std::abs(pixel.blue() - color.blue()) < 8)
                ++ink.matching;
        }
    }
    return ink;
}

} // namespace

TEST(SymbolIcon, EveryNameTheViewsUseDrawsItsOwnTintedIcon)
{
    const QStringList used = {
        "chevron.left", "curlybraces", "folder", "doc", "trash", "arrow.clockwise", "sparkles", "paperplane.fill",
        "xmark", "plus", "gearshape", "person.crop.circle", "magnifyingglass", "eye", "eye.slash", "pencil",
        "square.and.arrow.up", "globe", "desktopcomputer", "ipad", "iphone", "cpu", "cloud", "key", "checkmark",
        "exclamationmark.triangle", "photo", "paperclip", "stop.fill", "arrow.uturn.backward", "chevron.right",
        "chevron.down", "folder.badge.plus", "doc.badge.plus", "server.rack"};
    // Capturing starts before the first drawing, so the message for the unknown name below is
    // included.
    LogCapture log;
    const QColor tint(175, 187, 242);
    const QImage neutral = SymbolIcon::pixmap(QStringLiteral("not.a.symbol"), tint, QSize(24, 24)).toImage();
    for (const QString &name : used) {
        EXPECT_TRUE(SymbolIcon::isKnown(name)) << name.toStdString();
        const QImage image = SymbolIcon::pixmap(name, tint, QSize(24, 24)).toImage();
        const Ink ink = inkOf(image, tint);
        EXPECT_GT(ink.visible, 10) << name.toStdString();
        EXPECT_EQ(ink.matching, ink.visible) << name.toStdString();
        // A known name that silently fell back to the neutral glyph would pass the ink checks but
        // fail here.
        EXPECT_NE(image, neutral) << name.toStdString();
    }
    // The one message belongs to "not.a.symbol"; a second would mean that a name in the list has
    // no icon.
    EXPECT_EQ(log.linesContaining(QStringLiteral("No icon")).size(), 1);
}

TEST(SymbolIcon, UnknownNameDrawsTheNeutralGlyphAndLogsOnce)
{
    LogCapture log;
    const QImage first = SymbolIcon::pixmap(QStringLiteral("made.up"), Qt::red, QSize(16, 16)).toImage();
    const QImage second = SymbolIcon::pixmap(QStringLiteral("made.up"), Qt::red, QSize(16, 16)).toImage();
    // Asks by the other route too: icon() must not add a second message for a name pixmap() has
    // already reported.
    SymbolIcon::icon(QStringLiteral("made.up"), Qt::red);
    EXPECT_FALSE(SymbolIcon::isKnown(QStringLiteral("made.up")));
    EXPECT_GT(inkOf(first, Qt::red).visible, 5);
    EXPECT_EQ(first, second);
    EXPECT_EQ(log.linesContaining(QStringLiteral("made.up")).size(), 1);
}

TEST(SymbolIcon, IconsScaleAndFadeWhenDisabled)
{
    const QIcon icon = SymbolIcon::icon(QStringLiteral("folder"), Qt::white);
    const QImage large = icon.pixmap(QSize(64, 64)).toImage();
    EXPECT_EQ(large.size(), QSize(64, 64));
    EXPECT_GT(inkOf(large, Qt::white).visible, 100);
    const QImage disabled = icon.pixmap(QSize(64, 64), QIcon::Disabled).toImage();
    // Faded means that no pixel reaches alpha 200; the glyph may still be there, only fainter.
    EXPECT_EQ(inkOf(disabled, Qt::white).visible, 0);

    const QPixmap sharp = SymbolIcon::pixmap(QStringLiteral("folder"), Qt::white, QSize(16, 16), 2.0);
    // The size is given in logical pixels and multiplied by the ratio: 16 at 2.0 gives 32 real
    // pixels, still laid out as 16.
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(SymbolIcon, RepeatedRequestsShareOneDrawingPerNameColourAndSize)
{
    const QColor tint(175, 187, 242);
    const QPixmap first = SymbolIcon::pixmap(QStringLiteral("folder"), tint, QSize(16, 16), 2.0);
    // Equal cache keys mean that both pixmaps share the same data, so nothing was drawn again. The
    // checks below change one property at a time: ratio, colour, then name.
    EXPECT_EQ(SymbolIcon::pixmap(QStringLiteral("folder"), tint, QSize(16, 16), 2.0).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::pixmap(QStringLiteral("folder"), tint, QSize(16, 16), 1.0).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::pixmap(QStringLiteral("folder"), Qt::white, QSize(16, 16), 2.0).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::pixmap(QStringLiteral("doc"), tint, QSize(16, 16), 2.0).cacheKey(), first.cacheKey());
    EXPECT_EQ(SymbolIcon::icon(QStringLiteral("folder"), tint).cacheKey(),
              SymbolIcon::icon(QStringLiteral("folder"), tint).cacheKey());
}

TEST(SymbolIcon, CentredPixmapKeepsTheGlyphInsideItsSquare)
{
    const QImage image = SymbolIcon::centredPixmap(QStringLiteral("plus"), Qt::white, 8, 20).toImage();
    ASSERT_EQ(image.size(), QSize(20, 20));
    int inkOutside = 0, inkInside = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // An 8 pixel glyph in a 20 pixel square leaves (20 - 8) / 2 = 6 on each side, so it
            // covers 6 to 13 in both directions.
            const bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
            // Any trace of ink counts here, unlike in inkOf(), so even a faint edge outside the
            // glyph's area fails the test.
            if (image.pixelColor(x, y).alpha() > 0)
                ++(inside ? inkInside : inkOutside);
        }
    }
    EXPECT_GT(inkInside, 4);
    EXPECT_EQ(inkOutside, 0);
}

TEST(SymbolIcon, TheProductMarkIsItsOwnShapeInOneColour)
{
    const QColor tint(175, 187, 242);
    const QImage mark = SymbolIcon::imageAsset(QStringLiteral("Tamvel_Icon"), tint, QSize(24, 24), 2.0).toImage();
    ASSERT_EQ(mark.size(), QSize(48, 48));
    const Ink ink = inkOf(mark, tint);
    EXPECT_GT(ink.visible, 100);
    EXPECT_EQ(ink.matching, ink.visible) << "a template is drawn in the colour given alone";
    EXPECT_NE(mark, SymbolIcon::pixmap(QStringLiteral("sparkles"), tint, QSize(24, 24), 2.0).toImage());
    // The same asset in another colour must differ, which shows that the tint is applied and that
    // no drawing is reused across colours.
    EXPECT_NE(mark, SymbolIcon::imageAsset(QStringLiteral("Tamvel_Icon"), Qt::white, QSize(24, 24), 2.0).toImage());
}
