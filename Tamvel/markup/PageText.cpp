#include "markup/PageText.h"

#include <QHash>
#include <QStringList>

namespace PageText {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAlphanumeric(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

const QHash<QString, char16_t> &namedReferences()
{
    static const QHash<QString, char16_t> named{
        {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},         {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},     {QStringLiteral("apos"), u'\''},      {QStringLiteral("nbsp"), 0xa0},
        {QStringLiteral("copy"), 0xa9},     {QStringLiteral("reg"), 0xae},        {QStringLiteral("trade"), 0x2122},
        {QStringLiteral("mdash"), 0x2014},  {QStringLiteral("ndash"), 0x2013},    {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("middot"), 0xb7},   {QStringLiteral("bull"), 0x2022},     {QStringLiteral("deg"), 0xb0},
        {QStringLiteral("times"), 0xd7},    {QStringLiteral("laquo"), 0xab},      {QStringLiteral("raquo"), 0xbb},
        {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019},    {QStringLiteral("ldquo"), 0x201c},
        {QStringLiteral("rdquo"), 0x201d},  {QStringLiteral("euro"), 0x20ac},     {QStringLiteral("pound"), 0xa3},
        {QStringLiteral("Tab"), u'\t'},     {QStringLiteral("NewLine"), u'\n'},   {QStringLiteral("colon"), u':'},
        {QStringLiteral("sol"), u'/'},      {QStringLiteral("period"), u'.'},     {QStringLiteral("lpar"), u'('},
        {QStringLiteral("rpar"), u')'},     {QStringLiteral("excl"), u'!'},       {QStringLiteral("num"), u'#'},
    };
    return named;
}

// What a numeric reference's number stands for: the replacement character
// for none, a surrogate or past Unicode, and the windows-1252 characters for
// the C1 range, as the browser reads them.
QString numericCharacter(uint code)
{
    static const char16_t c1[32] = {0x20ac, 0x81,   0x201a, 0x192,  0x201e, 0x2026, 0x2020, 0x2021,
                                     0x2c6,  0x2030, 0x160,  0x2039, 0x152,  0x8d,   0x17d,  0x8f,
                                     0x90,   0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                     0x2dc,  0x2122, 0x161,  0x203a, 0x153,  0x9d,   0x17e,  0x178};
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return QString(QChar(0xfffd));
    if (code >= 0x80 && code <= 0x9f)
        return QString(QChar(c1[code - 0x80]));
    const char32_t scalar = code;
    return QString::fromUcs4(&scalar, 1);
}

QString collapsedBlanks(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xa0)) {
            blank = true;
            continue;
        }
        if (blank && !result.isEmpty())
            result += u' ';
        blank = false;
        result += c;
    }
    return result;
}

// Whether `shown` is the pieces in order with one or two characters (no
// line break) in place of each gap between them.
bool matchesWithGaps(QStringView shown, const QStringList &pieces, qsizetype piece = 0)
{
    if (!shown.startsWith(pieces.at(piece)))
        return false;
    shown = shown.mid(pieces.at(piece).size());
    if (piece + 1 == pieces.size())
        return shown.isEmpty();
    qsizetype used = 0;
    for (int gap = 1; gap <= 2; ++gap) {
        if (used >= shown.size() || shown[used] == u'\n')
            return false;
        const bool pair = shown[used].isHighSurrogate() && used + 1 < shown.size() && shown[used + 1].isLowSurrogate();
        used += pair ? 2 : 1;
        if (matchesWithGaps(shown.mid(used), pieces, piece + 1))
            return true;
    }
    return false;
}

bool isC0ControlOrSpace(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString decodedReferences(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        qsizetype i = at + 1;
        if (i < text.size() && text[i] == u'#') {
            const bool hex = i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X');
            const qsizetype digitsStart = i + (hex ? 2 : 1);
            qsizetype end = digitsStart;
            while (end < text.size() && (hex ? isHexDigit(text[end]) : isDigit(text[end])))
                ++end;
            if (end == digitsStart)
                continue;
            bool ok = false;
            uint code = text.mid(digitsStart, end - digitsStart).toUInt(&ok, hex ? 16 : 10);
            if (!ok)
                code = 0x110000; // too many digits: past Unicode
            result += text.mid(from, at - from);
            result += numericCharacter(code);
            from = end < text.size() && text[end] == u';' ? end + 1 : end;
            at = from - 1;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && end - i <= 32 && isAlphanumeric(text[end]))
            ++end;
        if (end == i || end >= text.size() || text[end] != u';')
            continue;
        result += text.mid(from, at - from);
        const auto known = namedReferences().constFind(text.mid(i, end - i).toString());
        result += known != namedReferences().cend() ? QChar(*known) : QChar(unknownReference);
        from = end + 1;
        at = end;
    }
    result += text.mid(from);
    return result;
}

QString readable(QStringView sourceText)
{
    return collapsedBlanks(decodedReferences(sourceText));
}

bool readsAs(QStringView sourceText, const QString &reported)
{
    const QString written = readable(sourceText);
    const QString shown = collapsedBlanks(reported);
    if (!written.contains(QChar(unknownReference)))
        return written == shown;
    return matchesWithGaps(shown, written.split(QChar(unknownReference)));
}

QString addressAsRead(QStringView written)
{
    const QString decoded = decodedReferences(written);
    qsizetype start = 0;
    qsizetype end = decoded.size();
    while (start < end && isC0ControlOrSpace(decoded[start]))
        ++start;
    while (end > start && isC0ControlOrSpace(decoded[end - 1]))
        --end;
    QString address;
    address.reserve(end - start);
    for (qsizetype i = start; i < end; ++i)
        if (decoded[i] != u'\t' && decoded[i] != u'\n' && decoded[i] != u'\r')
            address += decoded[i];
    return address;
}

} // namespace PageText
