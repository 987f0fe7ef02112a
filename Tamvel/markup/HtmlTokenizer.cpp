#include "markup/HtmlTokenizer.h"

#include "markup/HtmlReferences.h"

namespace HtmlTokenizer {

namespace {
using Kind = Token::Kind;

// ASCII white space only: a no-break space is content.
bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

QStringView trimmedAscii(QStringView text)
{
    while (!text.isEmpty() && isAsciiSpace(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isAsciiSpace(text.back()))
        text.chop(1);
    return text;
}

// A tag's name ends at any white space: attributes may begin on a new line.
QString cutAtSpace(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && !isAsciiSpace(text.at(end)))
        ++end;
    return text.left(end).toString().toLower();
}

// The end tag of a raw-text element: "</" and the name, then white space,
// "/" or ">" (so "</prefix" does not end a pre).
qsizetype findRawTextEnd(const QString &text, const QString &name, qsizetype from)
{
    const QString opening = QStringLiteral("</") + name;
    for (qsizetype at = text.indexOf(opening, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(opening, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + opening.size();
        if (after >= text.size() || isAsciiSpace(text.at(after)) || text.at(after) == u'/' || text.at(after) == u'>')
            return at;
    }
    return -1;
}

// The ">" that ends an opening tag, skipping quoted attribute values; -1
// when the tag does not end.
qsizetype findTagEnd(const QString &text, qsizetype from)
{
    QChar lastSignificant;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'>')
            return i;
        if ((c == u'"' || c == u'\'') && lastSignificant == u'=') {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0)
                return -1;
            i = close;
            lastSignificant = c;
            continue;
        }
        if (!c.isSpace())
            lastSignificant = c;
    }
    return -1;
}
} // namespace

const QSet<QString> &rawTextElements()
{
    static const QSet<QString> names{QStringLiteral("pre"), QStringLiteral("script"), QStringLiteral("style"),
                                     QStringLiteral("textarea")};
    return names;
}

QList<Token> tokenize(const QString &text)
{
    QList<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto restAsText = [&](qsizetype from) {
        tokens.append({Kind::text, {}, text.mid(from), false});
        i = n;
    };
    while (i < n) {
        if (text.at(i) != u'<') {
            qsizetype next = text.indexOf(u'<', i);
            if (next < 0)
                next = n;
            // As written: white space between inline elements is text.
            tokens.append({Kind::text, {}, text.mid(i, next - i), false});
            i = next;
            continue;
        }
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = rest.indexOf(u"-->");
            if (end < 0) {
                restAsText(i);
                break;
            }
            tokens.append({Kind::comment, {}, rest.left(end + 3).toString(), false});
            i += end + 3;
            continue;
        }
        if (rest.startsWith(u"<!doctype", Qt::CaseInsensitive)) {
            const qsizetype end = rest.indexOf(u'>');
            if (end < 0) {
                restAsText(i);
                break;
            }
            tokens.append({Kind::doctype, {}, rest.left(end + 1).toString(), false});
            i += end + 1;
            continue;
        }
        if (rest.startsWith(u"</")) {
            const qsizetype end = rest.indexOf(u'>');
            if (end < 0) {
                restAsText(i);
                break;
            }
            const QString name = cutAtSpace(trimmedAscii(rest.mid(2, end - 2)));
            tokens.append({Kind::closeTag, name, rest.left(end + 1).toString(), false});
            i += end + 1;
            continue;
        }
        const qsizetype end = findTagEnd(text, i + 1);
        if (end < 0) {
            restAsText(i);
            break;
        }
        const QString raw = text.mid(i, end - i + 1);
        const QStringView inner = QStringView(raw).mid(1, raw.size() - 2);
        QStringView nameText = trimmedAscii(inner);
        while (!nameText.isEmpty() && nameText.front() == u'/')
            nameText = nameText.mid(1);
        while (!nameText.isEmpty() && nameText.back() == u'/')
            nameText.chop(1);
        const QString name = cutAtSpace(nameText);
        const bool endsWithSlash = inner.endsWith(u'/');
        tokens.append({Kind::openTag, name, raw, endsWithSlash || HtmlReferences::voidElements().contains(name)});
        i = end + 1;
        if (!rawTextElements().contains(name) || endsWithSlash)
            continue;
        const qsizetype close = findRawTextEnd(text, name, i);
        if (close < 0)
            continue;
        if (close > i)
            tokens.append({Kind::text, {}, text.mid(i, close - i), false});
        const qsizetype closeEnd = text.indexOf(u'>', close);
        if (closeEnd < 0) {
            i = close + 2 + name.size();
            continue;
        }
        tokens.append({Kind::closeTag, name, text.mid(close, closeEnd - close + 1), false});
        i = closeEnd + 1;
    }
    return tokens;
}

} // namespace HtmlTokenizer
