#include "app/AppTheme.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>

namespace AppTheme {

QColor accentPeriwinkle()
{
    return QColor(175, 187, 242);
}

QColor subtleFill()
{
    QColor c(235, 235, 245);
    c.setAlphaF(0.07);
    return c;
}

void applyDarkAppearance(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(30, 30, 32), base(22, 22, 24), text(236, 236, 240), disabled(120, 120, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 42));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(48, 48, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accentPeriwinkle());
    p.setColor(QPalette::HighlightedText, QColor(20, 20, 24));
    p.setColor(QPalette::Link, accentPeriwinkle());
    p.setColor(QPalette::Mid, QColor(60, 60, 66));
    p.setColor(QPalette::Dark, QColor(18, 18, 20));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    application.setPalette(p);
}

QLabel *label(const QString &text, int pixelSize, int weight, const QString &color)
{
    auto *l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    l->setFont(font);
    if (!color.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    return l;
}

} // namespace AppTheme
