#include "workspace/ui/ProjectLanguageStyle.h"

#include "platform/ui/Theme.h"

QColor languageColor(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html:
    case TarnProjectLanguage::swift: return Theme::systemOrange();
    case TarnProjectLanguage::react: return Theme::accent();
    case TarnProjectLanguage::css:
    case TarnProjectLanguage::typescript: return Theme::systemBlue();
    case TarnProjectLanguage::javascript: return Theme::systemYellow();
    case TarnProjectLanguage::json:
    case TarnProjectLanguage::python: return Theme::systemGreen();
    case TarnProjectLanguage::markdown: return Theme::systemPurple();
    case TarnProjectLanguage::other: break;
    }
    return Theme::mutedText();
}
