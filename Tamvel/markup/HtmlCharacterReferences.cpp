/*
 * Decodes character references in plain text or attribute values. decoded steps from "&" to "&"
 * and asks at about each one; at looks at the character behind it and passes on to numeric for "#"
 * or to named for a letter or digit. Both return a Reference whose length tells how far to move
 * on, with 0 meaning that the "&" stays as text. The name lookup relies on a constant table, and
 * nothing is remembered between calls.
 */
#include "markup/HtmlCharacterReferences.h"

#include <algorithm>
#include <cstring>

namespace HtmlCharacterReferences {

namespace {

using detail::NamedReference;

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (!hex)
        return -1;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A binary search, so namedReferences must stay sorted by strcmp's byte order; an entry out of
// order can make names unfindable. The ";" is part of the key: "amp;" and "amp" are separate
// entries.
const NamedReference *findName(const QByteArray &name)
{
    const NamedReference *begin = detail::namedReferences;
    const NamedReference *end = begin + detail::namedReferenceCount;
    const NamedReference *found = std::lower_bound(
        begin, end, name, [](const NamedReference &entry, const QByteArray &key) { return std::strcmp(entry.name, key.constData()) < 0; });
    return found != end && name == found->name ? found : nullptr;
}

QString fromCodePoints(char32_t first, char32_t second = 0)
{
    QString text = QString::fromUcs4(&first, 1);
    if (second)
        text += QString::fromUcs4(&second, 1);
    return text;
}

// What the parser makes of a number: the code points the old Windows code
// page put at 0x80–0x9f, U+FFFD for zero, surrogates and past Unicode.
char32_t numericCodePoint(char32_t code)
{
    static const char16_t windows1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    // For example "&#128;" is 0x80, entry 0, and reads as U+20AC, the euro sign.
    if (code >= 0x80 && code <= 0x9F)
        return windows1252[code - 0x80];
    return code;
}

Reference numeric(QStringView text, qsizetype at)
{
    qsizetype i = at + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digits = i;
    char32_t code = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], hex);
        if (digit < 0)
            break;
        // Capping at 0x110000 on each digit keeps a long number from wrapping round to a valid
        // code point: even 0x110000 * 16 + 15 fits in 32 bits, and numericCodePoint turns the cap
        // into U+FFFD.
        code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), 0x110000);
    }
    if (i == digits)
        return {}; // "&#" or "&#x" with no digit stays as written
    if (i < text.size() && text[i] == u';')
        ++i;
    return {i - at, fromCodePoints(numericCodePoint(code))};
}

Reference named(QStringView text, qsizetype at, Context context)
{
    // Names are letters and digits, at most 32 with the ";".
    qsizetype run = at + 1;
    while (run < text.size() && run - at <= 32 && isAsciiAlphanumeric(text[run]))
        ++run;
    const bool semicolon = run < text.size() && text[run] == u';';
    // The longest name wins, so the end moves back one character at a time: "&notit;" fails as
    // "notit;", "notit" and "noti", then matches "not" with length 4, leaving "it;" as text.
    for (qsizetype end = run; end > at + 1; --end) {
        QByteArray name = text.mid(at + 1, end - at - 1).toLatin1();
        if (end == run && semicolon) {
            if (const NamedReference *found = findName(name + ';'))
                return {end + 1 - at, fromCodePoints(found->first, found->second)};
        }
        if (const NamedReference *found = findName(name)) {
            // At the end of the text next is a null character, which is neither "=" nor
            // alphanumeric, so the name is accepted there.
            const QChar next = end < text.size() ? text[end] : QChar();
            // This ends the search instead of trying shorter names: in an attribute "&notit" stays
            // whole.
            if (context == Context::attribute && (next == u'=' || isAsciiAlphanumeric(next)))
                return {};
            return {end - at, fromCodePoints(found->first, found->second)};
        }
    }
    return {};
}

} // namespace

Reference at(QStringView text, qsizetype at, Context context)
{
    if (at < 0 || at + 1 >= text.size() || text[at] != u'&')
        return {};
    if (text[at + 1] == u'#')
        return numeric(text, at);
    if (isAsciiAlphanumeric(text[at + 1]))
        return named(text, at, context);
    return {};
}

QString decoded(QStringView text, Context context)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (; amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
        const Reference reference = at(text, amp, context);
        // from stays where it is, so this "&" is copied along with the next stretch of plain text.
        if (reference.length == 0)
            continue;
        result += text.mid(from, amp - from);
        result += reference.characters;
        from = amp + reference.length;
        // The loop searches from amp + 1, which is now from. Replaced characters are not read
        // again: "&amp;lt;" becomes "&lt;", not "<".
        amp = from - 1;
    }
    result += text.mid(from);
    return result;
}

} // namespace HtmlCharacterReferences
