/*
 * Picks a decoder for a page's raw bytes and turns them into a QString. The byte-order mark is
 * tested first, then the charset a meta tag declares near the start, and whatever neither settles
 * goes through a table-based single-byte decoder. The label passes from the tag scan to the label
 * tests in lower case, which those tests rely on because they compare exactly. Nothing is kept
 * between calls except a constant label set and a constant table.
 */
#include "markup/PageEncoding.h"

#include "markup/HtmlTokens.h"

#include <QSet>
#include <QStringDecoder>

namespace PageEncoding {

namespace {

// The labels the encoding standard gives windows-1252.
bool isWindows1252Label(const QString &label)
{
    static const QSet<QString> labels{
        QStringLiteral("ansi_x3.4-1968"), QStringLiteral("ascii"),      QStringLiteral("cp1252"),
        QStringLiteral("cp819"),          QStringLiteral("csisolatin1"), QStringLiteral("ibm819"),
        QStringLiteral("iso-8859-1"),     QStringLiteral("iso-ir-100"), QStringLiteral("iso8859-1"),
        QStringLiteral("iso88591"),       QStringLiteral("iso_8859-1"), QStringLiteral("iso_8859-1:1987"),
        QStringLiteral("l1"),             QStringLiteral("latin1"),     QStringLiteral("us-ascii"),
        QStringLiteral("windows-1252"),   QStringLiteral("x-cp1252"),
    };
    return labels.contains(label);
}

// Has to be asked before a decoder is looked up by name: a UTF-16 decoder would pair up bytes that
// each stand for one ASCII character.
bool isUtf8OrUtf16Label(const QString &label)
{
    // A page can't declare UTF-16 in bytes that ASCII reads: that reads as UTF-8.
    return label == QLatin1String("utf-8") || label == QLatin1String("utf8")
        || label == QLatin1String("unicode-1-1-utf-8") || label.startsWith(QLatin1String("utf-16"))
        || label == QLatin1String("unicode") || label == QLatin1String("ucs-2");
}

// "text/html; charset=ISO-8859-1" → "iso-8859-1".
std::optional<QString> charsetOfContent(const QString &content)
{
    // All positions below index this lowered copy, never `content`, so they stay right even if
    // lowering changes the length.
    const QString lower = content.toLower();
    const qsizetype at = lower.indexOf(QLatin1String("charset"));
    if (at < 0)
        return std::nullopt;
    // For "text/html; charset=iso-8859-1", "charset" is at 11, the "=" at 18, and the value runs
    // from 19 to 29.
    qsizetype i = at + 7;
    while (i < lower.size() && lower.at(i).isSpace())
        ++i;
    if (i >= lower.size() || lower.at(i) != u'=')
        return std::nullopt;
    ++i;
    while (i < lower.size() && lower.at(i).isSpace())
        ++i;
    if (i < lower.size() && (lower.at(i) == u'"' || lower.at(i) == u'\'')) {
        const QChar quote = lower.at(i);
        // A quoted value may hold blanks or semicolons; one whose quote never closes counts as no
        // charset.
        const qsizetype close = lower.indexOf(quote, i + 1);
        if (close < 0)
            return std::nullopt;
        return lower.mid(i + 1, close - i - 1).trimmed();
    }
    qsizetype end = i;
    while (end < lower.size() && !lower.at(end).isSpace() && lower.at(end) != u';')
        ++end;
    if (end == i)
        return std::nullopt;
    return lower.mid(i, end - i);
}

} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    // 0x80-0x9F; the five bytes the encoding leaves unassigned keep their C1 code point.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // Each byte gives exactly one UTF-16 unit, so the loop fills the whole uninitialized buffer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // The cast matters where char is signed: 0x93 would be negative and miss the table, while
        // here it takes high[19], the quotation mark 0x201C.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<QString> declaredCharset(const QByteArray &bytes)
{
    // Each byte one character: the tags are ASCII, whatever the rest is.
    const QString head = QString::fromLatin1(bytes.left(1024));
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(head)) {
        if (token.kind != HtmlTokens::Token::Kind::startTag || token.name != QLatin1String("meta"))
            continue;
        // Collected per tag and judged after the loop, since http-equiv and content may come in
        // either order.
        std::optional<QString> content;
        bool contentType = false;
        for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(head, token.start)) {
            const QString value = HtmlTokens::valueAsRead(attribute.written(head)).trimmed();
            // Wins over http-equiv and content in the same tag, wherever it stands among them; an
            // empty value is passed over.
            if (attribute.name == QLatin1String("charset") && !value.isEmpty())
                return value.toLower();
            if (attribute.name == QLatin1String("http-equiv"))
                contentType = value.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0;
            else if (attribute.name == QLatin1String("content"))
                content = value;
        }
        if (contentType && content) {
            // Content without a charset doesn't end the search: a later meta may still declare
            // one.
            if (const auto charset = charsetOfContent(*content))
                return charset;
        }
    }
    return std::nullopt;
}

QString decodedAsBrowser(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    const std::optional<QString> label = declaredCharset(bytes);
    if (label && isUtf8OrUtf16Label(*label))
        return QString::fromUtf8(bytes);
    // The windows-1252 labels skip Qt's decoder, whose ISO-8859-1 would turn 0x80-0x9F into
    // control characters.
    if (label && !isWindows1252Label(*label)) {
        QStringDecoder decoder(label->toLatin1().constData());
        // Invalid when Qt has no decoder of that name; the bytes then fall through to
        // windows-1252.
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return fromWindows1252(bytes);
}

} // namespace PageEncoding
