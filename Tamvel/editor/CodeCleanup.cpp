#include "editor/CodeCleanup.h"

namespace CodeCleanup {

bool hasFormatter(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html:
    case TarnProjectLanguage::css:
    case TarnProjectLanguage::json:
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript:
    case TarnProjectLanguage::react:
        return true;
    default:
        return false;
    }
}

std::optional<QString> formatForLanguage(TarnProjectLanguage language, const QString &text)
{
    switch (language) {
    case TarnProjectLanguage::html:
        return formatHTML(text);
    case TarnProjectLanguage::css:
        return formatCSS(text);
    case TarnProjectLanguage::json:
        return formatJSON(text);
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript:
    case TarnProjectLanguage::react:
        return reindentBracketedCode(text);
    default:
        return std::nullopt;
    }
}

bool substringHasPrefix(QStringView prefix, QStringView text)
{
    return text.startsWith(prefix);
}

bool substringHasSuffix(QStringView suffix, QStringView text)
{
    return text.endsWith(suffix);
}

} // namespace CodeCleanup
