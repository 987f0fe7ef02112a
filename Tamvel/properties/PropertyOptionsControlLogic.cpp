/*
 * Matches CSS values to menu options and converts font families between CSS text and plain names.
 * menuTitle() relies on optionMatches() and falls back to the value itself. currentFamily() takes
 * the quoting off the first family of a list, and cssStringLiteral() puts it on for an installed
 * one. Results depend on the arguments alone; the stack table is the only data kept.
 */
#include "properties/PropertyOptionsControlLogic.h"

#include <algorithm>

namespace {

QString trimmedCSS(const QString &text) { return text.trimmed(); }

PropertyOption stack(const char *title, const char *value)
{
    return {QString::fromLatin1(value), QString::fromLatin1(title), std::nullopt};
}

} // namespace

namespace PropertyOptionsLogic {

bool optionMatches(const PropertyOption &option, const QString &cssValue)
{
    return option.value.compare(trimmedCSS(cssValue), Qt::CaseInsensitive) == 0;
}

QString menuTitle(const QList<PropertyOption> &options, const QString &cssValue)
{
    for (const PropertyOption &option : options)
        if (optionMatches(option, cssValue))
            return option.title;
    const QString trimmed = trimmedCSS(cssValue);
    return trimmed.isEmpty() ? QStringLiteral("\u2013") : trimmed;
}

} // namespace PropertyOptionsLogic

namespace PropertyFontLogic {

const QList<PropertyOption> &commonFontStacks()
{
    static const QList<PropertyOption> stacks{
        stack("System", "system-ui, -apple-system, sans-serif"),
        stack("Inter", "Inter, sans-serif"),
        stack("Helvetica", "Helvetica, Arial, sans-serif"),
        stack("Arial", "Arial, sans-serif"),
        stack("Segoe UI", "'Segoe UI', sans-serif"),
        stack("Georgia", "Georgia, serif"),
        stack("Times New Roman", "'Times New Roman', serif"),
        stack("Garamond", "Garamond, serif"),
        stack("Courier New", "'Courier New', monospace"),
        stack("SF Mono", "'SF Mono', ui-monospace, monospace"),
        stack("Menlo", "Menlo, monospace"),
        stack("Verdana", "Verdana, sans-serif"),
        stack("Tahoma", "Tahoma, sans-serif"),
        stack("Trebuchet MS", "'Trebuchet MS', sans-serif"),
        stack("Impact", "Impact, sans-serif"),
        stack("Cursive", "cursive"),
    };
    return stacks;
}

QString currentFamily(const QString &cssValue)
{
    // The first comma outside quotes ends the family; a quoted name may hold
    // commas and escapes of its own.
    QString family;
    QChar quote;
    bool escaped = false;
    bool wasQuoted = false;
    for (const QChar c : cssValue) {
        // Tested first, so that an escaped quote is kept as text and does not close the string:
        // 'O\'Neil', serif gives O'Neil.
        if (escaped) {
            family += c;
            escaped = false;
        } else if (!quote.isNull()) {
            if (c == u'\\')
                escaped = true;
            else if (c == quote)
                quote = QChar();
            else
                family += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            wasQuoted = true;
        } else if (c == u',') {
            // A comma with no name before it is skipped along with the blanks gathered so far, so
            // ", Arial" gives Arial.
            if (!family.trimmed().isEmpty())
                break;
            family.clear();
        } else {
            family += c;
        }
    }
    family = family.trimmed();
    if (!wasQuoted) {
        while (family.startsWith(u'\'') || family.startsWith(u'"'))
            family.remove(0, 1);
        while (family.endsWith(u'\'') || family.endsWith(u'"'))
            family.chop(1);
        family = family.trimmed();
    }
    return family.isEmpty() ? QStringLiteral("\u2013") : family;
}

QString cssStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        // An apostrophe would end the string and a backslash would start an escape, so both get a
        // backslash in front.
        if (c == u'\\' || c == u'\'')
            out += u'\\';
        // A raw line break may not stand in a CSS string, so it is written as a hex escape: a
        // newline becomes \a and a space. The space ends the escape; without it a following digit
        // or letter from a to f would be read as part of the code.
        if (c == u'\n' || c == u'\r' || c == u'\f')
            out += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    out += u'\'';
    return out;
}

QString installedFamilyValue(const QString &family) { return cssStringLiteral(family) + QStringLiteral(", sans-serif"); }

QStringList menuFamilies(const QStringList &platformFamilies)
{
    // first() needs a count within the list, so the limit is lowered to the list's size when there
    // are fewer families.
    return platformFamilies.first(std::min<qsizetype>(platformFamilies.size(), kInstalledFamilyLimit));
}

} // namespace PropertyFontLogic
