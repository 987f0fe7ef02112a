#include "workspace/views/ProjectLanguageStyle.h"

#include <QGuiApplication>
#include <QPalette>

QColor languageColor(TarnProjectLanguage language)
{
    // The platform's standard named colours, in their dark-appearance values.
    static const QColor orange(255, 159, 10), blue(10, 132, 255), yellow(255, 214, 10), green(48, 209, 88),
        purple(191, 90, 242), accentPeriwinkle(175, 187, 242);
    switch (language) {
    case TarnProjectLanguage::html:
    case TarnProjectLanguage::swift: return orange;
    case TarnProjectLanguage::react: return accentPeriwinkle;
    case TarnProjectLanguage::css:
    case TarnProjectLanguage::typescript: return blue;
    case TarnProjectLanguage::javascript: return yellow;
    case TarnProjectLanguage::json:
    case TarnProjectLanguage::python: return green;
    case TarnProjectLanguage::markdown: return purple;
    case TarnProjectLanguage::other: break;
    }
    return QGuiApplication::palette().color(QPalette::PlaceholderText);
}
