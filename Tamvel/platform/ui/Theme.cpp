/*
 * Supplies the app's dark look: named colours, fonts, labels, style sheets and palettes, and the
 * painting of rounded cards and their shadows. Style sheets, page scripts and palettes take the
 * accent from one constant. paintCard() and paintCardShadow() assemble large shapes from small
 * patterns kept in static lists, and draw the whole shape instead when it is too small or the
 * device's pixel ratio is not whole. blurred() softens the shadows, and RoundedPanel is a widget
 * that paints itself through paintCard().
 */
#include "platform/ui/Theme.h"

#include "platform/ui/FocusRing.h"
#include "platform/ui/SymbolIcon.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

// Red 175, green 187, blue 242. The alpha byte is zero, which does no harm because
// QColor::fromRgb() ignores it and accent() sets the alpha itself.
constexpr QRgb accentRgb = 0xafbbf2;

// A word-wrapped label whose minimum height follows its width, so that the
// layouts around it grow taller instead of cutting the text.
class WrappingLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Raising the minimum height makes the layout run again and may resize the label once more;
    // the comparison with the current minimum ends that cycle as soon as the height fits the
    // width.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        if (needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

void setTextColor(QLabel *label, const QColor &color)
{
    // An invalid colour means "leave it alone": the label goes on using the palette it inherits.
    if (!color.isValid())
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

namespace Theme {

QColor accent(int alpha)
{
    QColor color = QColor::fromRgb(accentRgb);
    color.setAlpha(alpha);
    return color;
}

QString accentName() { return accent().name(QColor::HexRgb); }

// Gives pages the accent in two forms, hex '#afbbf2' and the bare triple '175, 187, 242', which
// can be placed inside an rgba() with an alpha of the page's choosing.
QString accentPageScript()
{
    const QColor color = accent();
    return QStringLiteral("window.__tamvelAccent = Object.freeze({ hex: '%1', rgb: '%2, %3, %4' });")
        .arg(accentName())
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

QColor systemRed() { return QColor(255, 69, 58); }
QColor systemOrange() { return QColor(255, 159, 10); }
QColor systemYellow() { return QColor(255, 214, 10); }
QColor systemGreen() { return QColor(48, 209, 88); }
QColor systemBlue() { return QColor(10, 132, 255); }
QColor systemPurple() { return QColor(191, 90, 242); }

QColor windowBackground() { return QColor(30, 30, 32); }
QColor windowBackdrop() { return QColor(27, 27, 30); }

QColor errorText() { return QColor(255, 107, 107); }
QColor primaryText() { return QColor(236, 236, 240); }
QColor secondaryText() { return QColor(154, 154, 164); }
QColor mutedText() { return QColor(152, 152, 157); }
QColor labelText() { return QColor(255, 255, 255, 235); }
QColor secondaryLabelText() { return QColor(235, 235, 245, 153); }
QColor paneText() { return white(0.9); }
QColor secondaryPaneText() { return white(0.55); }
QColor subtleFill() { return QColor(235, 235, 245, qRound(255 * 0.6 * 0.07)); }

QColor white(double opacity) { return QColor(255, 255, 255, qRound(255 * opacity)); }

// Scales the alpha the colour already has rather than replacing it: secondaryLabelText(), at 153
// of 255 or 0.6, becomes 0.36 with an opacity of 0.6.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Lets the painter do the blending on a single pixel, so the opaque result matches what the raster
// engine shows for such a layer. Half-transparent white over black gives a grey of about 128.
QColor seenOver(const QColor &translucent, const QColor &opaque)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(opaque);
    QPainter painter(&pixel);
    painter.fillRect(pixel.rect(), translucent);
    painter.end();
    return pixel.pixelColor(0, 0);
}

QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Replaces the accent placeholders: "$accent(0.5)" becomes "rgba(175, 187, 242, 0.500)" and
// "$accent" becomes "#afbbf2". The form with an opacity must go first, or the plain replacement
// would eat its name and leave "(0.5)" behind. The loop ends because the inserted text holds no
// placeholder.
QString sheet(QString styleSheet)
{
    static const QRegularExpression translucent(QStringLiteral(R"(\$accent\(([0-9.]+)\))"));
    for (auto match = translucent.match(styleSheet); match.hasMatch(); match = translucent.match(styleSheet))
        styleSheet.replace(match.capturedStart(), match.capturedLength(),
                           css(withOpacity(accent(), match.captured(1).toDouble())));
    return styleSheet.replace(QLatin1String("$accent"), accentName());
}

QFont font(double pointSize, int weight, bool rounded)
{
    QFont f = QApplication::font();
    // Qt takes the first of these families it can find, so the application's own font remains as
    // the last resort.
    if (rounded)
        f.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Quicksand"), f.family()});
    f.setPointSizeF(pointSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QFont pixelFont(double pixelSize, int weight)
{
    QFont f = QApplication::font();
    // Qt takes whole pixel sizes only, so 12.5 becomes 13.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    setTextColor(l, color);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as it is.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *label(const QString &text, double pointSize, int weight, const QColor &color, QWidget *parent)
{
    return label(text, font(pointSize, weight), color, parent);
}

QLabel *wrappingLabel(const QString &text, double pointSize, int weight, const QColor &color, QWidget *parent)
{
    auto *l = new WrappingLabel(text, parent);
    l->setFont(font(pointSize, weight));
    setTextColor(l, color);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for a height that depends on the width only when the policy says so.
    policy.setHeightForWidth(true);
    l->setSizePolicy(policy);
    return l;
}

QLabel *symbolLabel(const QString &symbolName, const QColor &color, int pointSize, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // A size of 12 gives 16 pixels: 15.96, rounded.
    const int pixels = qRound(pointSize * 1.33);
    l->setPixmap(SymbolIcon::pixmap(symbolName, color, QSize(pixels, pixels), l->devicePixelRatioF()));
    l->setFixedSize(pixels, pixels);
    return l;
}

QWidget *hairline()
{
    // Made without a parent, so it belongs to the caller until a layout or widget takes it in.
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.08);"));
    return line;
}

namespace {

void paintCardPath(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Insetting by half a pixel centres the one-pixel stroke on the outermost pixel row: for a
    // rect from 0 to 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to
    // 100, sharp and inside the rect.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (fill.isValid())
        painter.fillPath(path, fill);
    if (stroke.isValid()) {
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

bool isWhole(qreal value)
{
    return value == std::floor(value);
}

// How long the straight middle of a nine-piece pattern is: edges are copied
// from it in runs this long, unscaled, which costs far less than stretching a
// one-pixel slice.
constexpr int patternStretch = 64;

// A small card of the same colours and radius, whose corners and straight
// middle make up a card of any size.
QPixmap cardPattern(const QColor &fill, const QColor &stroke, qreal radius, int corner, qreal ratio)
{
    struct Key
    {
        QRgb fill, stroke;
        // An invalid colour still has an rgba value, so these flags keep "no fill" apart from a
        // real colour with the same value. The corner needs no place in the key, since paintCard()
        // derives it from the radius.
        bool hasFill, hasStroke;
        qreal radius, ratio;
        bool operator==(const Key &) const = default;
    };
    static QList<std::pair<Key, QPixmap>> patterns;
    const Key key{fill.rgba(), stroke.rgba(), fill.isValid(), stroke.isValid(), radius, ratio};
    for (const auto &[known, pattern] : std::as_const(patterns))
        if (known == key)
            return pattern;
    // Radius 8 gives a corner of 9 and a side of 82: two corners and 64 pixels of straight edge
    // between them.
    const int side = 2 * corner + patternStretch;
    QPixmap pattern(QSize(side, side) * ratio);
    pattern.setDevicePixelRatio(ratio);
    pattern.fill(Qt::transparent);
    QPainter painter(&pattern);
    paintCardPath(painter, QRectF(0, 0, side, side), fill, stroke, radius);
    painter.end();
    // Cards come in a handful of looks; a list that keeps growing is a caller's bug, not a cache.
    if (patterns.size() >= 64)
        patterns.removeFirst();
    patterns.append({key, pattern});
    return pattern;
}

// Draws the corners and edges of a nine-piece pattern over `outer`: the corners
// as they are, the edges as runs of the pattern's straight middle. The middle
// is left to the caller.
template <typename Pattern>
void drawPatternFrame(QPainter &painter, const QRect &outer, int corner, const Pattern &pattern, qreal ratio)
{
    // Callers make sure that outer is larger than two corners each way, so both lengths are at
    // least 1.
    const int middleWidth = outer.width() - 2 * corner, middleHeight = outer.height() - 2 * corner;
    const int far = corner + patternStretch; // where the pattern's far corners begin
    // Source rectangles in the pattern's own pixels.
    const auto source = [ratio](int x, int y, int w, int h) { return QRectF(x * ratio, y * ratio, w * ratio, h * ratio); };
    const auto draw = [&](const QRectF &target, const QRectF &from) {
        if constexpr (std::is_same_v<Pattern, QPixmap>)
            painter.drawPixmap(target, pattern, from);
        else
            painter.drawImage(target, pattern, from);
    };
    const int left = outer.left(), top = outer.top();
    const int right = left + corner + middleWidth, bottom = top + corner + middleHeight;
    draw(QRectF(left, top, corner, corner), source(0, 0, corner, corner));
    draw(QRectF(right, top, corner, corner), source(far, 0, corner, corner));
    draw(QRectF(left, bottom, corner, corner), source(0, far, corner, corner));
    draw(QRectF(right, bottom, corner, corner), source(far, far, corner, corner));
    // The last run is cut to what remains: a middle of 150 is laid as 64, 64 and 22, each copied
    // at its own size.
    for (int x = 0; x < middleWidth; x += patternStretch) {
        const int run = std::min(patternStretch, middleWidth - x);
        draw(QRectF(left + corner + x, top, run, corner), source(corner, 0, run, corner));
        draw(QRectF(left + corner + x, bottom, run, corner), source(corner, far, run, corner));
    }
    for (int y = 0; y < middleHeight; y += patternStretch) {
        const int run = std::min(patternStretch, middleHeight - y);
        draw(QRectF(left, top + corner + y, corner, run), source(0, corner, corner, run));
        draw(QRectF(right, top + corner + y, corner, run), source(far, corner, corner, run));
    }
}

} // namespace

void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke, qreal radius)
{
    // Drawn as nine pieces of a small pattern: the corners as they are, the edges and the middle
    // stretched from one-pixel slices. A large card costs a few blits instead of filling and
    // stroking a rounded path. Cards off the pixel grid are drawn as the path.
    const int corner = int(std::ceil(std::max<qreal>(radius, 0))) + 1;
    const QTransform &transform = painter.worldTransform();
    // Pieces can be copied pixel for pixel only when the painter does no more than shift by whole
    // units and the card itself has whole coordinates; scaling, rotation or a fraction would
    // resample them and show seams.
    const bool onGrid = transform.type() <= QTransform::TxTranslate && isWhole(transform.dx())
        && isWhole(transform.dy()) && isWhole(rect.x()) && isWhole(rect.y()) && isWhole(rect.width())
        && isWhole(rect.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The corner is the radius rounded up plus one pixel for the inset edge, so radius 8 needs a
    // card of at least 19 by 19. A ratio such as 1.5 is excluded because the source rectangles
    // could then begin between two pixels.
    if (!onGrid || rect.width() < 2 * corner + 1 || rect.height() < 2 * corner + 1 || !isWhole(ratio)) {
        paintCardPath(painter, rect, fill, stroke, radius);
        return;
    }
    const QPixmap pattern = cardPattern(fill, stroke, radius, corner, ratio);
    const QRect card = rect.toRect();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The frame leaves the middle untouched and the fill below covers only the middle, so no pixel
    // gets a translucent fill twice.
    drawPatternFrame(painter, card, corner, pattern, ratio);
    // The middle is the fill alone.
    if (fill.isValid())
        painter.fillRect(card.adjusted(corner, corner, -corner, -corner), fill);
    painter.restore();
}

// Returns a blurred copy of the same size and leaves the input as it was. Pixels beyond the border
// count as transparent, so the shape needs a clear margin as wide as the blur if its soft edge is
// not to be cut off.
QImage blurred(const QImage &image, int blur)
{
    // Three passes of a running box average in each direction come close to a
    // Gaussian whose reach is `blur` pixels.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Each pass reaches one radius further, so three passes share the blur between them: 12 gives
    // radius 4 and a reach of 12, while 10 gives radius 3 and a reach of 9. The radius is at least
    // 1, so a blur of 0 still softens a little.
    const int radius = std::max(1, blur / 3);
    const int width = result.width(), height = result.height();
    // Long enough for a row or a column. A pass reads from this copy because it overwrites the
    // pixels while later positions still need the old values.
    std::vector<quint32> line(size_t(std::max(width, height)));
    const auto pass = [&](quint32 *start, int count, int stride) {
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = start[i * stride];
        const int span = 2 * radius + 1;
        int sums[4] = {0, 0, 0, 0};
        const auto at = [&](int i) { return i < 0 || i >= count ? 0u : line[size_t(i)]; };
        // Fills the window as it would stand at position -1, so that the first step below can add
        // one pixel and drop one like the others. With radius 4 it covers -5 to 3; the step to 0
        // then adds 4 and drops -5.
        for (int i = -radius - 1; i < radius; ++i)
            for (int c = 0; c < 4; ++c)
                sums[c] += int((at(i) >> (8 * c)) & 0xff);
        for (int i = 0; i < count; ++i) {
            const quint32 entering = at(i + radius), leaving = at(i - radius - 1);
            quint32 pixel = 0;
            for (int c = 0; c < 4; ++c) {
                // Moving the window costs one addition and one subtraction per channel, whatever
                // the radius. Adding half the span rounds to the nearest value, and an average of
                // bytes stays within 255, so no channel spills into the next. Averaging channels
                // separately is right only because the colours are premultiplied.
                sums[c] += int((entering >> (8 * c)) & 0xff) - int((leaving >> (8 * c)) & 0xff);
                pixel |= quint32((sums[c] + span / 2) / span) << (8 * c);
            }
            start[i * stride] = pixel;
        }
    };
    // bits() detaches the image, so data still shared with the caller's image is not written to.
    auto *bits = reinterpret_cast<quint32 *>(result.bits());
    // Steps between rows are counted in pixels and taken from bytesPerLine(), so they do not
    // depend on rows being packed.
    const int stride = int(result.bytesPerLine() / 4);
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < height; ++y)
            pass(bits + y * stride, width, 1);
        for (int x = 0; x < width; ++x)
            pass(bits + x, height, stride);
    }
    return result;
}

namespace {

// The card's shape in `color`, `margin` clear pixels around it, blurred.
QImage shadowImage(QSize shape, int margin, qreal radius, int blur, const QColor &color, qreal ratio)
{
    QImage image((shape + QSize(2 * margin, 2 * margin)) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter must be finished before the image is blurred, hence the inner scope.
        QPainter painter(&image);
        painter.scale(ratio, ratio);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), QSizeF(shape)), radius, radius);
    }
    // blurred() counts raw pixels, so the blur is scaled to the device. The ratio is set on the
    // image only afterwards, because the painter above scales by itself and would otherwise scale
    // twice.
    QImage result = blurred(image, int(std::lround(blur * ratio)));
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace

void paintCardShadow(QPainter &painter, const QRect &card, qreal radius, int blur, QPoint offset, const QColor &color)
{
    const QRect outer = card.translated(offset).adjusted(-blur, -blur, blur, blur);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // From the outer edge inwards: the clear margin, the corner's curve, and
    // the blur's reach inside the shape; past that the edges are straight.
    const int corner = blur + int(std::ceil(std::max<qreal>(radius, 0))) + 1 + blur;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Blur 12 and radius 8 give a corner of 12 + 8 + 1 + 12 = 33, so the pattern serves shadows
    // from 67 pixels each way. Smaller ones, whose blurred corners run into each other, are
    // rendered whole on every call.
    if (outer.width() < 2 * corner + 1 || outer.height() < 2 * corner + 1 || ratio != std::floor(ratio)) {
        painter.drawImage(outer.topLeft(), shadowImage(card.size(), blur, radius, blur, color, ratio));
        painter.restore();
        return;
    }
    struct Key
    {
        QRgb color;
        qreal radius, ratio;
        int blur;
        bool operator==(const Key &) const = default;
    };
    static QList<std::pair<Key, QImage>> patterns;
    const Key key{color.rgba(), radius, ratio, blur};
    const auto known = std::find_if(patterns.cbegin(), patterns.cend(), [&](const auto &entry) { return entry.first == key; });
    QImage pattern;
    if (known != patterns.cend()) {
        pattern = known->second;
    } else {
        // Chosen so that the image, with its margins, has the side drawPatternFrame() expects.
        // With a corner of 33 and a blur of 12 the shape is 106, and 24 pixels of margin make it
        // 130, which is two corners and the 64 pixel stretch.
        const int shape = 2 * corner + patternStretch - 2 * blur;
        pattern = shadowImage(QSize(shape, shape), blur, radius, blur, color, ratio);
        // Shadows come in a handful of looks; a list that keeps growing is a caller's bug, not a cache.
        if (patterns.size() >= 16)
            patterns.removeFirst();
        patterns.append({key, pattern});
    }
    drawPatternFrame(painter, outer, corner, pattern, ratio);
    // The middle is the colour alone; under the card, nobody sees it.
    const QRect middle = outer.adjusted(corner, corner, -corner, -corner);
    // With the same numbers the middle is the shifted card less 21 pixels on each side, so an
    // offset of up to 21 keeps it within the card and the fill is skipped.
    if (!card.contains(middle))
        painter.fillRect(middle, color);
    painter.restore();
}

void applyDarkAppearance(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor text = primaryText(), disabled(120, 120, 128);
    p.setColor(QPalette::Window, windowBackground());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(22, 22, 24));
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 42));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(48, 48, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, QColor(20, 20, 24));
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::Mid, QColor(60, 60, 66));
    p.setColor(QPalette::Dark, QColor(18, 18, 20));
    // Has to follow the calls above: setColor() without a group writes the active, inactive and
    // disabled colours alike and would undo these.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    application.setPalette(p);
    FocusRing::install();
}

// Starts from the window's own palette, so roles not named here, such as Link, keep their colours.
// The disabled texts come last, since the ungrouped calls also set the disabled group; they end up
// at an alpha of 0.36.
void applyDarkAppearance(QWidget *window)
{
    QPalette p = window->palette();
    p.setColor(QPalette::Window, windowBackground());
    p.setColor(QPalette::WindowText, labelText());
    p.setColor(QPalette::Base, QColor(22, 22, 24));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    p.setColor(QPalette::Text, labelText());
    p.setColor(QPalette::PlaceholderText, secondaryLabelText());
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, labelText());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    p.setColor(QPalette::ToolTipText, labelText());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(secondaryLabelText(), 0.6));
    p.setColor(QPalette::Disabled, QPalette::Text, withOpacity(secondaryLabelText(), 0.6));
    window->setPalette(p);
    // Makes the window paint its background from the Window role set above.
    window->setAutoFillBackground(true);
}

} // namespace Theme

RoundedPanel::RoundedPanel(QWidget *parent)
    : QWidget(parent)
{
}

void RoundedPanel::setShape(const QColor &fill, const QColor &stroke, qreal radius)
{
    m_fill = fill;
    m_stroke = stroke;
    m_radius = radius;
    update();
}

void RoundedPanel::setCapsule(bool capsule)
{
    // While this is set the radius from setShape() is kept but not used, so turning it off brings
    // the old corners back.
    m_capsule = capsule;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r(rect());
    // The path is inset by half a pixel at top and bottom, so a height of 24 leaves 23 and a
    // radius of 11.5 makes the ends true half circles. Two such corners always exceed the height,
    // so paintCard() draws a capsule as a path and never from a pattern.
    Theme::paintCard(painter, r, m_fill, m_stroke, m_capsule ? (r.height() - 1) / 2 : m_radius);
}
