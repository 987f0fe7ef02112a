/*
 * Compares what the theme paints with a plain drawing of the same shape, and checks its style
 * sheets, its labels and the text resources compiled into the program. The card and shadow tests
 * render each case twice over the same dark backdrop, once in full and once through Theme, and
 * take the largest difference found in a colour channel. The small tolerances absorb rounding,
 * while a seam or a misplaced corner fails under the name of its case.
 */
#include "platform/Resources.h"
#include "platform/ui/Theme.h"

#include "support/LogCapture.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

TEST(Theme, StyleSheetsSpellTheAccentOut)
{
    // A bare accent becomes hex and one with an alpha becomes rgba with three decimals, even at
    // alpha 1. The mixed case guards the order of replacement: swapping the bare name first would
    // turn $accent(0.5) into #afbbf2(0.5).
    const struct
    {
        const char *name;
        QString sheet;
        QString expected;
    } cases[] = {
        {"opaque", QStringLiteral("a { color: $accent; }"), QStringLiteral("a { color: #afbbf2; }")},
        {"translucent", QStringLiteral("a { background: $accent(0.22); }"),
         QStringLiteral("a { background: rgba(175, 187, 242, 0.220); }")},
        {"both, twice", QStringLiteral("$accent(0.5) $accent $accent(1) $accent"),
         QStringLiteral("rgba(175, 187, 242, 0.500) #afbbf2 rgba(175, 187, 242, 1.000) #afbbf2")},
        {"none", QStringLiteral("a { color: #fff; }"), QStringLiteral("a { color: #fff; }")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Theme::sheet(c.sheet), c.expected) << c.name;
    // Must agree with the sheets above: 175, 187, 242 is af, bb, f2 in hex.
    EXPECT_EQ(Theme::accent(), QColor(175, 187, 242));
    // The alpha here runs from 0 to 255, unlike the fraction written in a sheet.
    EXPECT_EQ(Theme::accent(60).alpha(), 60);
}

TEST(Theme, LabelsShowTheirTextAsPlainTextInTheirColour)
{
    // The tags have to appear as typed. Under Qt's default AutoText this text would be taken for
    // rich text and the tags would vanish.
    std::unique_ptr<QLabel> label(Theme::label(QStringLiteral("<b>Site</b>"), 12, QFont::DemiBold, Theme::accent()));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::accent());
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 12);

    // QFont holds whole pixel sizes, so 10.5 has to round to 11. With no colour given, the label
    // keeps the palette of an ordinary QLabel.
    std::unique_ptr<QLabel> pixels(Theme::label(QStringLiteral("x"), Theme::pixelFont(10.5, QFont::Bold)));
    EXPECT_EQ(pixels->font().pixelSize(), 11);
    EXPECT_EQ(pixels->palette().color(QPalette::WindowText), QLabel().palette().color(QPalette::WindowText));
}

namespace {

// The card as its shape is written down: the rectangle inset half a pixel, rounded, filled and
// outlined one pixel wide.
QImage referenceCard(QSize size, qreal ratio, const QRectF &rect, const QColor &fill, const QColor &stroke, qreal radius)
{
    // At ratio 2 an area of 320 by 200 gets 640 by 400 pixels, and the device pixel ratio lets the
    // painter go on in logical units.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 30, 32));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the one-pixel outline on pixel centres, so at ratio
    // 1 a card on the grid gets a crisp line that stays inside rect.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (fill.isValid())
        painter.fillPath(path, fill);
    if (stroke.isValid()) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
    return image;
}

// Uses the same canvas and backdrop as referenceCard, so that only the painting can differ. No
// render hint is set here: paintCard has to turn on antialiasing itself to match.
QImage paintedCard(QSize size, qreal ratio, const QRectF &rect, const QColor &fill, const QColor &stroke, qreal radius)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 30, 32));
    QPainter painter(&image);
    Theme::paintCard(painter, rect, fill, stroke, radius);
    return image;
}

// Takes the worst pixel, since an average would hide a thin seam. Alpha is left out because the
// backdrops are opaque, and b must be at least as large as a.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

} // namespace

// Large cards are put together from a small pattern; they must look as the shape is drawn (a
// step or two apart where a translucent outline lies over a translucent fill).
TEST(Theme, CardsOfAnySizeLookAsTheirShape)
{
    // Some shapes sit at a limit. The capsule's outline is 21 - 1 = 20 high, exactly twice its
    // radius of 10, which leaves no straight side. In the too small case two corners of 16 would
    // need 32 pixels where the card has 20 by 12.
    const struct
    {
        const char *name;
        QRectF rect;
        qreal radius;
        QColor fill, stroke;
        qreal ratio;
    } cases[] = {
        {"bubble", QRectF(4, 6, 300, 180), 16, QColor(175, 187, 242, 31), QColor(255, 255, 255, 20), 1},
        {"bubble at twice the pixels", QRectF(4, 6, 300, 180), 16, QColor(175, 187, 242, 61), QColor(255, 255, 255, 20), 2},
        {"field, no outline", QRectF(0, 0, 120, 22), 5, QColor(0, 0, 0, 89), QColor(), 1},
        {"outline only", QRectF(2, 2, 80, 40), 7, QColor(), QColor(255, 255, 255, 26), 1},
        {"capsule", QRectF(0, 0, 90, 21), 10, QColor(0, 0, 0, 168), QColor(175, 187, 242, 77), 1},
        {"fractional radius", QRectF(0, 0, 60, 30), 6.5, QColor(255, 255, 255, 18), QColor(255, 255, 255, 40), 1},
        {"too small for the pattern", QRectF(0, 0, 20, 12), 16, QColor(175, 187, 242, 61), QColor(255, 255, 255, 20), 1},
        {"off the pixel grid", QRectF(0.5, 1.25, 100, 40.5), 8, QColor(0, 0, 0, 120), QColor(255, 255, 255, 30), 1},
    };
    for (const auto &c : cases) {
        const QSize size(320, 200);
        const QImage expected = referenceCard(size, c.ratio, c.rect, c.fill, c.stroke, c.radius);
        const QImage painted = paintedCard(size, c.ratio, c.rect, c.fill, c.stroke, c.radius);
        EXPECT_LE(largestDifference(painted, expected), 2) << c.name;
    }
}

// A card's shadow is put together from a small blurred pattern; around the card it must look as
// the card's whole shape blurred where it lies.
TEST(Theme, CardShadowsLookAsTheWholeShapeBlurred)
{
    const struct
    {
        const char *name;
        QRect card;
        qreal radius;
        int blur;
        QPoint offset;
        qreal ratio;
    } cases[] = {
        {"welcome card", QRect(60, 50, 400, 240), 18, 40, QPoint(0, 12), 1},
        {"at twice the pixels", QRect(60, 50, 400, 240), 18, 40, QPoint(0, 12), 2},
        {"sideways, small blur", QRect(30, 30, 200, 90), 6, 9, QPoint(5, 3), 1},
        {"too small for the pattern", QRect(100, 100, 60, 40), 10, 30, QPoint(0, 4), 1},
    };
    const QColor shadow(0, 0, 0, 128), backdrop(30, 30, 32), card(40, 40, 44);
    for (const auto &c : cases) {
        const QSize size(520, 380);
        QImage shape(size * c.ratio, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // The block ends the painter before the image is read.
            QPainter painter(&shape);
            // This image carries no device pixel ratio, so the painter is scaled by hand and the
            // blur is multiplied to match: 40 at ratio 2 becomes 80 pixels.
            painter.scale(c.ratio, c.ratio);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(QRectF(c.card.translated(c.offset)), c.radius, c.radius);
        }
        QImage expected(size * c.ratio, QImage::Format_ARGB32_Premultiplied);
        expected.fill(backdrop);
        QImage painted = expected;
        // Only this copy gets the ratio: paintCardShadow is called in logical units, while the
        // expected image is composed in raw pixels.
        painted.setDevicePixelRatio(c.ratio);
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, Theme::blurred(shape, int(c.blur * c.ratio)));
            // Both images get the card on top, so the comparison covers only the shadow around it;
            // what lies beneath the card may differ.
            painter.fillRect(QRectF(c.card.topLeft() * c.ratio, c.card.size() * c.ratio), card);
        }
        {
            QPainter painter(&painted);
            Theme::paintCardShadow(painter, c.card, c.radius, c.blur, c.offset, shadow);
            painter.fillRect(c.card, card);
        }
        EXPECT_LE(largestDifference(painted, expected), 1) << c.name;
        // The shadow is there: darker just below the card than far from it.
        const QPoint below = (QPoint(c.card.center().x(), c.card.bottom() + 3 + std::max(0, c.offset.y())) * c.ratio);
        // QRect::bottom() is top + height - 1, so for the welcome card the probe lies at y = 50 +
        // 240 - 1 + 3 + 12 = 304. Without this check, two images that both lack a shadow would
        // pass.
        EXPECT_LT(qRed(painted.pixel(below)), backdrop.red() - 3) << c.name;
        EXPECT_EQ(painted.pixel(2, 2), backdrop.rgb()) << c.name;
    }
}

TEST(Resources, ReadsCompiledInTextAndLogsAMissingPath)
{
    const QString shim = Resources::readText(QStringLiteral(":/platform/PageBridgeShim.js"));
    EXPECT_FALSE(shim.isEmpty());

    LogCapture log;
    EXPECT_TRUE(Resources::readText(QStringLiteral(":/platform/none.txt")).isEmpty());
    EXPECT_EQ(log.linesContaining(QStringLiteral(":/platform/none.txt")).size(), 1);
}

TEST(Resources, DropTakesOffOneFinalLineFeedOnly)
{
    const QString kept = Resources::readText(QStringLiteral(":/symbols/SymbolIcons.txt"));
    // The comparison below means something only if the resource ends in a line feed.
    ASSERT_TRUE(kept.endsWith(u'\n'));
    const QString dropped = Resources::readText(QStringLiteral(":/symbols/SymbolIcons.txt"), Resources::FinalNewline::drop);
    // Putting one line feed back must restore the full text, which fails if more than that was
    // taken off.
    EXPECT_EQ(dropped + u'\n', kept);
}
