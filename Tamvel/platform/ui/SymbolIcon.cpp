/*
 * Turns symbol names into tinted icons and pixmaps. A name is looked up in a table loaded on first
 * use, the colour is written into the SVG text, and the result is rendered either when an icon is
 * painted or straight into a pixmap. Icons and pixmaps sit in separate bounded caches, so lookup,
 * tinting and drawing happen only on a miss.
 */
#include "platform/ui/SymbolIcon.h"

#include "platform/AppLog.h"
#include "platform/Resources.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <functional>

namespace {

const QString neutralName = QStringLiteral("?");

struct SymbolTable
{
    // Holds no entry for the neutral name, so isKnown() denies it and knownNames() leaves it out.
    QHash<QString, QByteArray> svgByName;
    QByteArray neutralSvg;
    QSet<QString> reportedUnknown;
};

SymbolTable &table()
{
    static SymbolTable *loaded = [] {
        auto *result = new SymbolTable;
        QHash<QString, QByteArray> svgByFile;
        const QList<QByteArray> lines = Resources::readBytes(QStringLiteral(":/symbols/SymbolIcons.txt")).split('\n');
        for (const QByteArray &line : lines) {
            // simplified() folds runs of blanks and drops a trailing carriage return, so a line "a
            // b" maps a to :/symbols/b.svg. Lines without exactly two fields are skipped, and if a
            // name occurs twice the later line wins.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() != 2 || fields[0].startsWith('#'))
                continue;
            const QString file = QString::fromUtf8(fields[1]);
            // Several names may share a file, which is then read once.
            if (!svgByFile.contains(file))
                svgByFile.insert(file, Resources::readBytes(QStringLiteral(":/symbols/%1.svg").arg(file)));
            const QString name = QString::fromUtf8(fields[0]);
            if (name == neutralName)
                result->neutralSvg = svgByFile.value(file);
            else
                result->svgByName.insert(name, svgByFile.value(file));
        }
        return result;
    }();
    return *loaded;
}

QByteArray svgFor(const QString &symbolName)
{
    SymbolTable &symbols = table();
    const auto found = symbols.svgByName.constFind(symbolName);
    if (found != symbols.svgByName.constEnd())
        return *found;
    if (!symbols.reportedUnknown.contains(symbolName)) {
        symbols.reportedUnknown.insert(symbolName);
        qCWarning(logPreview) << "No icon for symbol" << symbolName << "- drawing the neutral glyph";
    }
    return symbols.neutralSvg;
}

// The icons draw with currentColor; the tint takes its place.
QByteArray tinted(QByteArray svg, const QColor &color)
{
    // The hex form carries no alpha, so a translucent tint is put on the svg element as an
    // opacity: alpha 128 becomes 0.502.
    const QByteArray rgb = color.name(QColor::HexRgb).toLatin1();
    svg.replace("currentColor", rgb);
    if (color.alpha() < 255)
        svg.replace("<svg", "<svg opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\"");
    return svg;
}

void render(QPainter *painter, const QRectF &rect, const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(painter, rect);
}

class TintedSymbolEngine : public QIconEngine
{
public:
    explicit TintedSymbolEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        // Multiplied into the current opacity, so a painter already at 0.5 draws a disabled icon
        // at 0.2.
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        render(painter, rect, m_svg);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap's contents are undefined; without this the glyph would sit on leftover
        // pixels.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new TintedSymbolEngine(m_svg); }
    QString key() const override { return QStringLiteral("TintedSymbolEngine"); }

private:
    QByteArray m_svg;
};

// Views ask for the same few icons over and over; a bound keeps colour
// animations from growing the caches without end.
template<typename Value>
const Value &cached(QHash<QString, Value> &cache, const QString &key, const std::function<Value()> &make)
{
    constexpr qsizetype maximumEntries = 2048;
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The whole cache goes at the bound, so a returned reference holds only until the next
        // call on that cache; the callers here copy it at once.
        if (cache.size() >= maximumEntries)
            cache.clear();
        it = cache.insert(key, make());
    }
    return *it;
}

QString colorKey(const QColor &color)
{
    // Keeps the alpha, so the same colour at two opacities gets two cache entries.
    return color.name(QColor::HexArgb);
}

} // namespace

namespace SymbolIcon {

QIcon icon(const QString &symbolName, const QColor &color)
{
    static QHash<QString, QIcon> icons;
    return cached<QIcon>(icons, symbolName + u'|' + colorKey(color), [&] {
        return QIcon(new TintedSymbolEngine(tinted(svgFor(symbolName), color)));
    });
}

namespace {

QPixmap drawn(const QString &key, const QSize &size, qreal devicePixelRatio, const std::function<QByteArray()> &svg)
{
    static QHash<QString, QPixmap> pixmaps;
    return cached<QPixmap>(pixmaps, QStringLiteral("%1|%2x%3|%4").arg(key).arg(size.width()).arg(size.height()).arg(devicePixelRatio), [&] {
        // Sized in device pixels but drawn in logical ones: 16 by 16 at ratio 2 makes a 32 by 32
        // pixmap, while render() still gets 16 by 16.
        QPixmap result(size * devicePixelRatio);
        result.setDevicePixelRatio(devicePixelRatio);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        render(&painter, QRectF(QPointF(), QSizeF(size)), svg());
        return result;
    });
}

} // namespace

QPixmap pixmap(const QString &symbolName, const QColor &color, const QSize &size, qreal devicePixelRatio)
{
    return drawn(symbolName + u'|' + colorKey(color), size, devicePixelRatio,
                 [&] { return tinted(svgFor(symbolName), color); });
}

QPixmap imageAsset(const QString &assetName, const QColor &color, const QSize &size, qreal devicePixelRatio)
{
    // The @ keeps an asset apart from a symbol of the same name, since both share one cache.
    return drawn(u'@' + assetName + u'|' + colorKey(color), size, devicePixelRatio, [&] {
        return tinted(Resources::readBytes(QStringLiteral(":/platform/%1.svg").arg(assetName)), color);
    });
}

QPixmap centredPixmap(const QString &symbolName, const QColor &color, int glyphSize, int side, qreal devicePixelRatio)
{
    QPixmap result(QSize(side, side) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    const QPixmap glyph = pixmap(symbolName, color, QSize(glyphSize, glyphSize), devicePixelRatio);
    QPainter painter(&result);
    // Divided by 2.0 to keep halves: a glyph of 13 in a side of 20 starts at 3.5.
    const qreal offset = (side - glyphSize) / 2.0;
    painter.drawPixmap(QRectF(offset, offset, glyphSize, glyphSize), glyph, QRectF(glyph.rect()));
    return result;
}

bool isKnown(const QString &symbolName)
{
    return table().svgByName.contains(symbolName);
}

QStringList knownNames()
{
    QStringList names = table().svgByName.keys();
    names.sort();
    return names;
}

} // namespace SymbolIcon
