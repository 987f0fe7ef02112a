#include "chat/ui/ChatHeaderIconButton.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QPainter>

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
    Theme::paintCard(painter, QRectF(rect()), isDown() ? Theme::accent(60) : QColor(255, 255, 255, underMouse() ? 30 : 18),
                     QColor(255, 255, 255, 20), 7);
    const QPixmap icon = SymbolIcon::pixmap(m_symbol, isEnabled() ? Theme::accent() : Theme::secondaryPaneText(),
                                            QSize(14, 14), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), icon);
}
