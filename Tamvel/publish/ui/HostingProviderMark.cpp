/*
 * Draws a provider's logo in one colour, from an SVG used as a stencil or from a symbol where
 * there is no SVG. A paint goes from paintEvent() to render(), which asks assetResource() for the
 * file and passes it to templateImage(). These three are static, so other widgets can take the
 * image without making this one. Nothing is cached.
 */
#include "publish/ui/HostingProviderMark.h"

#include "platform/ui/SymbolIcon.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

HostingProviderMark::HostingProviderMark(HostingProvider provider, qreal size, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_size(size)
    , m_tint(tint)
{
    // sizeHint() reads m_size, which the initialiser list has already set.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QString HostingProviderMark::assetResource(HostingProvider provider)
{
    switch (provider) {
    case HostingProvider::netlify: return QStringLiteral(":/publish/resources/NetlifyMark.svg");
    case HostingProvider::vercel: return QStringLiteral(":/publish/resources/VercelMark.svg");
    case HostingProvider::githubPages: return QStringLiteral(":/publish/resources/GitHubMark.svg");
    case HostingProvider::cloudflarePages: return QString();
    }
    // Reached for a value outside the enumerators above; render() then draws the symbol.
    return QString();
}

QPixmap HostingProviderMark::render(HostingProvider provider, qreal size, const QColor &tint, qreal devicePixelRatio)
{
    // Rounded up so that a fractional size isn't clipped: 13.5 gives a square of 14.
    const int side = int(std::ceil(size));
    const QString asset = assetResource(provider);
    if (!asset.isEmpty())
        return templateImage(asset, side, tint, devicePixelRatio);
    // With size 20 the symbol is 17 in a square of 20.
    return SymbolIcon::centredPixmap(QStringLiteral("cloud.fill"), tint, qRound(size * 0.85), side, devicePixelRatio);
}

QPixmap HostingProviderMark::templateImage(const QString &resource, int side, const QColor &tint, qreal devicePixelRatio)
{
    // Allocated in device pixels, painted in logical ones: side 13 at ratio 2 is 26 by 26 pixels,
    // and the coordinates below still run to 13.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, and the tinting below depends on its alpha.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    // A resource that can't be read gives a fully transparent square, not a null pixmap.
    if (!renderer.isValid())
        return pixmap;
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = QSizeF(side, side);
    // A 24 by 12 logo in a side of 16 becomes 16 by 8 and starts at (0, 4).
    const QSizeF fitted = natural.scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    const QRectF target(QPointF((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // SourceIn keeps the tint where the logo left alpha and scales it by that alpha, so smooth
    // edges survive and the logo's own colours vanish.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, side, side), tint);
    return pixmap;
}

QSize HostingProviderMark::sizeHint() const
{
    // Must round as render() does, or the image and the widget differ in size.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void HostingProviderMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Rendered at paint time, so the image follows the pixel ratio of the screen the widget is on
    // now.
    painter.drawPixmap(0, 0, render(m_provider, m_size, m_tint, devicePixelRatioF()));
}
