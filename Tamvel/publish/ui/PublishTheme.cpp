/*
 * Supplies the fixed colours, text labels, tinted images and small widgets that the export windows
 * are built from. The functions share no state: each returns a new value, or a widget without a
 * parent that the caller has to place or delete. Colours flow into label() as QColor and reach the
 * style sheet through css(), while the two image functions paint onto a transparent square sized
 * for the screen's pixel ratio.
 */
#include "publish/ui/PublishTheme.h"

#include "platform/SymbolIcon.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

namespace PublishTheme {

QColor periwinkle()
{
    return QColor(175, 187, 242);
}

QColor secondaryText()
{
    return QColor(154, 154, 164);
}

QColor softFill()
{
    // Derived from secondaryText(), so a change to that colour changes this fill too.
    QColor c = secondaryText();
    c.setAlphaF(0.07);
    return c;
}

QColor windowBackdrop()
{
    return QColor(27, 27, 30);
}

QString css(const QColor &color)
{
    // Qt style sheets accept alpha as a fraction, so softFill() comes out as "rgba(154, 154, 164,
    // 0.070)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QLabel *label(const QString &text, qreal pixelSize, int weight, const QColor &color, bool wrap)
{
    auto *l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Weight(weight));
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    l->setWordWrap(wrap);
    // Plain text keeps names that contain "<" or "&" from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPixmap templateImage(const QString &resource, int side, const QColor &tint, qreal devicePixelRatio)
{
    // The buffer is in device pixels while painting stays in side units: side 20 at ratio 2 gives
    // 40 by 40 pixels.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    // A resource that can't be read still gives a transparent image of the expected size.
    if (!renderer.isValid())
        return pixmap;
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = QSizeF(side, side);
    // A 40 by 20 drawing in a side of 20 becomes 20 by 10, placed 5 down.
    const QSizeF fitted = natural.scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    const QRectF target(QPointF((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // SourceIn keeps the alpha already painted and takes only the colour from the fill, so the
    // order of render and fill matters.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, side, side), tint);
    return pixmap;
}

QPixmap symbolImage(const QString &symbol, int glyphHeight, int side, const QColor &tint, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    const QPixmap glyph = SymbolIcon::pixmap(symbol, tint, QSize(glyphHeight, glyphHeight), devicePixelRatio);
    QPainter painter(&pixmap);
    // Dividing by 2.0 keeps half units: side 21 with height 16 gives 2.5.
    const qreal offset = (side - glyphHeight) / 2.0;
    painter.drawPixmap(QRectF(offset, offset, glyphHeight, glyphHeight), glyph, QRectF(glyph.rect()));
    return pixmap;
}

} // namespace PublishTheme

#include <QVBoxLayout>

namespace PublishTheme {

QWidget *unavailablePane(const QString &destinationName)
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("unavailablePane"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(32, 32, 32, 32);
    // Equal stretches above and below keep the text vertically centred.
    layout->addStretch(1);
    QLabel *text = label(destinationName + QStringLiteral(" isn't available in this version of Tamvel yet."), 12, 500,
                         secondaryText(), true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return pane;
}

QWidget *hairline()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.08);"));
    return line;
}

} // namespace PublishTheme
