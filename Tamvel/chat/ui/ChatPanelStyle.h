#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;

// Colours and small controls shared by the chat panel's views.
namespace ChatPanelStyle {

inline QColor accent(int alpha = 255) { return QColor(175, 187, 242, alpha); }
inline QColor secondaryText() { return QColor(255, 255, 255, 140); }
inline QColor primaryText() { return QColor(255, 255, 255, 230); }

// Symbol icons and pixmaps drawn once per name, colour and size, then shared (main thread).
QIcon cachedIcon(const QString &symbolName, const QColor &color);
QPixmap cachedPixmap(const QString &symbolName, const QColor &color, const QSize &size, qreal devicePixelRatio);

QLabel *makeLabel(const QString &text, int pointSize, int weight, const QColor &color, QWidget *parent = nullptr);

} // namespace ChatPanelStyle

// The 26-point icon button of the header and the composer bar: faint fill,
// hairline outline, a symbol and a tooltip.
class ChatHeaderIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    ChatHeaderIconButton(const QString &symbolName, const QString &helpText, QWidget *parent = nullptr);
    void setSymbol(const QString &symbolName);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};
