#include "workspace/TarnProjectFile.h"

QString displayName(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("HTML");
    case TarnProjectLanguage::react: return QStringLiteral("React / TSX");
    case TarnProjectLanguage::css: return QStringLiteral("CSS");
    case TarnProjectLanguage::javascript: return QStringLiteral("JavaScript");
    case TarnProjectLanguage::typescript: return QStringLiteral("TypeScript");
    case TarnProjectLanguage::json: return QStringLiteral("JSON");
    case TarnProjectLanguage::markdown: return QStringLiteral("Markdown");
    case TarnProjectLanguage::swift: return QStringLiteral("Swift");
    case TarnProjectLanguage::python: return QStringLiteral("Python");
    case TarnProjectLanguage::other: return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}
