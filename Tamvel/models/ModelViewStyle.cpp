#include "models/ModelViewStyle.h"

#include "platform/SymbolIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {

// A word-wrapped label whose minimum height follows its width, so that the
// layouts around it grow taller instead of cutting the text.
class WrappingLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        if (needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

} // namespace

namespace ModelViewStyle {

QColor accentPeriwinkle() { return QColor(175, 187, 242); }
QColor subtleFill() { return QColor(235, 235, 245, qRound(255 * 0.6 * 0.07)); }
QColor windowBackground() { return QColor(30, 30, 32); }
QColor primaryText() { return QColor(255, 255, 255, 235); }
QColor secondaryText() { return QColor(235, 235, 245, 153); }
QColor destructive() { return QColor(255, 69, 58); }
QColor white(double opacity) { return QColor(255, 255, 255, qRound(255 * opacity)); }

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QFont font(double pointSize, QFont::Weight weight, bool rounded)
{
    QFont f = QApplication::font();
    if (rounded)
        f.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Quicksand"), f.family()});
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QLabel *label(const QString &text, double pointSize, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font(pointSize, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *wrappingLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                      QWidget *parent)
{
    auto *l = new WrappingLabel(text, parent);
    l->setFont(font(pointSize, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    l->setSizePolicy(policy);
    return l;
}

QLabel *symbolLabel(const QString &symbolName, const QColor &color, int pointSize, QWidget *parent)
{
    auto *l = new QLabel(parent);
    const int pixels = qRound(pointSize * 1.33);
    l->setPixmap(SymbolIcon::pixmap(symbolName, color, QSize(pixels, pixels), l->devicePixelRatioF()));
    l->setFixedSize(pixels, pixels);
    return l;
}

void applyDarkAppearance(QWidget *window)
{
    QPalette p = window->palette();
    p.setColor(QPalette::Window, windowBackground());
    p.setColor(QPalette::WindowText, primaryText());
    p.setColor(QPalette::Base, QColor(22, 22, 24));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    p.setColor(QPalette::Text, primaryText());
    p.setColor(QPalette::PlaceholderText, secondaryText());
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, primaryText());
    p.setColor(QPalette::Highlight, accentPeriwinkle());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    p.setColor(QPalette::ToolTipText, primaryText());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(secondaryText(), 0.6));
    p.setColor(QPalette::Disabled, QPalette::Text, withOpacity(secondaryText(), 0.6));
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

} // namespace ModelViewStyle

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
    m_capsule = capsule;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_capsule ? r.height() / 2 : m_radius;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (m_fill.isValid())
        painter.fillPath(path, m_fill);
    if (m_stroke.isValid()) {
        painter.setPen(QPen(m_stroke, 1));
        painter.drawPath(path);
    }
}
