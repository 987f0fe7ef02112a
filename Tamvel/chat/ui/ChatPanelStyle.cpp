#include "chat/ui/ChatPanelStyle.h"

#include "platform/SymbolIcon.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace ChatPanelStyle {

QIcon cachedIcon(const QString &symbolName, const QColor &color)
{
    static QHash<QString, QIcon> cache;
    const QString key = symbolName + u'|' + color.name(QColor::HexArgb);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, SymbolIcon::icon(symbolName, color));
    return *it;
}

QPixmap cachedPixmap(const QString &symbolName, const QColor &color, const QSize &size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                            .arg(symbolName, color.name(QColor::HexArgb))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, SymbolIcon::pixmap(symbolName, color, size, devicePixelRatio));
    return *it;
}

QLabel *makeLabel(const QString &text, int pointSize, int weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace ChatPanelStyle

ChatHeaderIconButton::ChatHeaderIconButton(const QString &symbolName, const QString &helpText, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbolName)
{
    setToolTip(helpText);
    setAccessibleName(helpText);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(26, 26);
}

void ChatHeaderIconButton::setSymbol(const QString &symbolName)
{
    m_symbol = symbolName;
    update();
}

void ChatHeaderIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(path, isDown() ? ChatPanelStyle::accent(60) : QColor(255, 255, 255, underMouse() ? 30 : 18));
    painter.setPen(QPen(QColor(255, 255, 255, 20), 1));
    painter.drawPath(path);
    const QPixmap icon = SymbolIcon::pixmap(m_symbol, isEnabled() ? ChatPanelStyle::accent() : ChatPanelStyle::secondaryText(),
                                            QSize(14, 14), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), icon);
}
