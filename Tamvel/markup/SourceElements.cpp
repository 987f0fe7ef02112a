#include "markup/SourceElements.h"

#include "markup/HtmlReferences.h"

#include <QCryptographicHash>
#include <QSet>

namespace SourceElements {

namespace {

using Kind = Token::Kind;

// The parser's white space; a carriage return reads as a line feed.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool startsWith(QStringView text, qsizetype at, QLatin1StringView word)
{
    return text.mid(at).startsWith(word, Qt::CaseInsensitive);
}

// Elements whose content is text up to their own end tag (scripting on, so
// noscript's too). In SVG some of these hold markup; reading it as text
// only leaves it unnumbered.
const QSet<QString> &rawTextElements()
{
    static const QSet<QString> names{QStringLiteral("script"),  QStringLiteral("style"),   QStringLiteral("textarea"),
                                     QStringLiteral("title"),   QStringLiteral("xmp"),     QStringLiteral("iframe"),
                                     QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("noscript")};
    return names;
}

// Whether an end tag of `name` starts at `at`: "</", the name, then white
// space, "/" or ">".
bool endTagAt(QStringView text, qsizetype at, QLatin1StringView name)
{
    if (!startsWith(text, at, QLatin1StringView("</")) || !startsWith(text, at + 2, name))
        return false;
    const qsizetype after = at + 2 + name.size();
    return after < text.size() && (isSpace(text[after]) || text[after] == u'/' || text[after] == u'>');
}

// The name's end, one past the last character of a tag's name starting at `at`.
qsizetype nameEndFrom(QStringView text, qsizetype at)
{
    while (at < text.size() && !isSpace(text[at]) && text[at] != u'/' && text[at] != u'>')
        ++at;
    return at;
}

// The ">" that ends a tag whose attributes start at `at`, read as the parser
// reads attributes (a quote opens a value only right after "="); -1 when the
// text ends first. Each attribute goes to `visit` as name and written value.
template<typename Visit>
qsizetype readAttributes(QStringView text, qsizetype at, Visit visit)
{
    const qsizetype n = text.size();
    while (at < n) {
        const QChar c = text[at];
        if (c == u'>')
            return at;
        if (isSpace(c) || c == u'/') {
            ++at;
            continue;
        }
        const qsizetype nameStart = at++; // a name's first character may be anything, "=" too
        while (at < n && !isSpace(text[at]) && text[at] != u'/' && text[at] != u'>' && text[at] != u'=')
            ++at;
        const QStringView name = text.mid(nameStart, at - nameStart);
        while (at < n && isSpace(text[at]))
            ++at;
        if (at >= n || text[at] != u'=') {
            visit(name, QStringView());
            continue;
        }
        ++at;
        while (at < n && isSpace(text[at]))
            ++at;
        if (at < n && (text[at] == u'"' || text[at] == u'\'')) {
            const qsizetype close = text.indexOf(text[at], at + 1);
            if (close < 0)
                return -1;
            visit(name, text.mid(at + 1, close - at - 1));
            at = close + 1;
        } else {
            const qsizetype valueStart = at;
            while (at < n && !isSpace(text[at]) && text[at] != u'>')
                ++at;
            visit(name, text.mid(valueStart, at - valueStart));
        }
    }
    return -1;
}

qsizetype tagEnd(QStringView text, qsizetype at)
{
    return readAttributes(text, at, [](QStringView, QStringView) {});
}

// One past a comment opened at `at` ("<!--"), as the parser ends it: at
// "-->" or "--!>", or at once for "<!-->" and "<!--->"; the text's end when
// it never closes.
qsizetype commentEnd(QStringView text, qsizetype at)
{
    const qsizetype body = at + 4;
    if (startsWith(text, body, QLatin1StringView(">")))
        return body + 1;
    if (startsWith(text, body, QLatin1StringView("->")))
        return body + 2;
    for (qsizetype dashes = text.indexOf(u"--", body); dashes >= 0; dashes = text.indexOf(u"--", dashes + 1)) {
        if (startsWith(text, dashes + 2, QLatin1StringView(">")))
            return dashes + 3;
        if (startsWith(text, dashes + 2, QLatin1StringView("!>")))
            return dashes + 4;
    }
    return text.size();
}

// Where a script's text ends: the "</script" that closes it, past the
// "<!-- <script> … </script> -->" a script may hold; the text's end when none does.
qsizetype scriptTextEnd(QStringView text, qsizetype from)
{
    const QLatin1StringView script("script");
    const auto opensScript = [&](qsizetype at) {
        if (!startsWith(text, at, QLatin1StringView("<script")))
            return false;
        const qsizetype after = at + 7;
        return after < text.size() && (isSpace(text[after]) || text[after] == u'/' || text[after] == u'>');
    };
    enum class State { plain, escaped, doubleEscaped } state = State::plain;
    for (qsizetype at = from; at < text.size(); ++at) {
        switch (state) {
        case State::plain:
            if (endTagAt(text, at, script))
                return at;
            if (startsWith(text, at, QLatin1StringView("<!--"))) {
                state = State::escaped;
                at += 1; // the "--" may also begin its "-->"
            }
            break;
        case State::escaped:
            if (endTagAt(text, at, script))
                return at;
            if (startsWith(text, at, QLatin1StringView("-->")))
                state = State::plain;
            else if (opensScript(at))
                state = State::doubleEscaped;
            break;
        case State::doubleEscaped:
            if (startsWith(text, at, QLatin1StringView("-->")))
                state = State::plain;
            else if (endTagAt(text, at, script))
                state = State::escaped;
            break;
        }
    }
    return text.size();
}

// Where the text of a raw-text element `name` ends: at its end tag, else the text's end.
qsizetype rawTextEnd(QStringView text, const QString &name, qsizetype from)
{
    if (name == u"script")
        return scriptTextEnd(text, from);
    const QByteArray latin = name.toLatin1();
    const QLatin1StringView view(latin);
    for (qsizetype at = text.indexOf(u"</", from); at >= 0; at = text.indexOf(u"</", at + 1))
        if (endTagAt(text, at, view))
            return at;
    return text.size();
}

} // namespace

QList<Token> tokens(QStringView text)
{
    QList<Token> result;
    const qsizetype n = text.size();
    qsizetype at = 0;
    const auto add = [&](Kind kind, qsizetype start, qsizetype end) {
        if (end > start)
            result.append(Token{kind, start, end, 0, {}});
        return end;
    };
    while (at < n) {
        qsizetype open = text.indexOf(u'<', at);
        // Walk past each "<" that opens nothing: it is text.
        while (open >= 0 && open + 1 < n && !isAsciiLetter(text[open + 1]) && text[open + 1] != u'!'
               && text[open + 1] != u'/' && text[open + 1] != u'?')
            open = text.indexOf(u'<', open + 1);
        if (open < 0 || open + 1 >= n) {
            add(Kind::text, at, n);
            break;
        }
        add(Kind::text, at, open);
        const QChar next = text[open + 1];
        if (next == u'!' && startsWith(text, open, QLatin1StringView("<!--"))) {
            at = add(Kind::other, open, commentEnd(text, open));
            continue;
        }
        if (next == u'!' && startsWith(text, open, QLatin1StringView("<![CDATA["))) {
            const qsizetype close = text.indexOf(u"]]>", open);
            at = add(Kind::other, open, close < 0 ? n : close + 3);
            continue;
        }
        if (next == u'!' || next == u'?' || (next == u'/' && (open + 2 >= n || !isAsciiLetter(text[open + 2])))) {
            // A declaration, a processing instruction or a bogus end tag: up to the next ">".
            const qsizetype close = text.indexOf(u'>', open);
            at = add(Kind::other, open, close < 0 ? n : close + 1);
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype nameStart = open + (endTag ? 2 : 1);
        const qsizetype nameEnd = nameEndFrom(text, nameStart);
        const qsizetype close = tagEnd(text, nameEnd);
        if (close < 0)
            break; // a tag the text cuts off makes nothing
        Token tag{endTag ? Kind::endTag : Kind::startTag, open, close + 1, nameEnd,
                  text.mid(nameStart, nameEnd - nameStart).toString().toLower()};
        result.append(tag);
        at = close + 1;
        if (endTag)
            continue;
        if (tag.name == u"plaintext") {
            add(Kind::text, at, n);
            break;
        }
        if (rawTextElements().contains(tag.name)) {
            const qsizetype end = rawTextEnd(text, tag.name, at);
            at = add(Kind::text, at, end);
        }
    }
    return result;
}

QHash<QString, QString> attributes(QStringView startTag)
{
    QHash<QString, QString> found;
    if (!startTag.startsWith(u'<'))
        return found;
    readAttributes(startTag, nameEndFrom(startTag, 1), [&](QStringView name, QStringView value) {
        const QString key = name.toString().toLower();
        if (!found.contains(key))
            found.insert(key, value.toString());
    });
    return found;
}

QList<Token> startTags(QStringView text)
{
    QList<Token> tags;
    for (const Token &token : tokens(text))
        if (token.kind == Kind::startTag)
            tags.append(token);
    return tags;
}

QString directText(QStringView text, const QList<Token> &tokens, qsizetype open)
{
    if (open < 0 || open >= tokens.size() || HtmlReferences::voidElements().contains(tokens.at(open).name))
        return {};
    QString direct;
    int depth = 0;
    for (qsizetype i = open + 1; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Kind::startTag) {
            if (!HtmlReferences::voidElements().contains(token.name))
                ++depth;
        } else if (token.kind == Kind::endTag) {
            if (depth == 0)
                break;
            --depth;
        } else if (token.kind == Kind::text && depth == 0) {
            direct += text.mid(token.start, token.end - token.start);
        }
    }
    return direct;
}

QString stamp(QStringView text)
{
    const QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
}

QString marked(const QString &text)
{
    const QList<Token> tags = startTags(text);
    if (tags.isEmpty())
        return text;
    const QString prefix = u' ' + markAttribute + QStringLiteral("=\"") + stamp(text) + u'.';
    QString out;
    out.reserve(text.size() + tags.size() * (prefix.size() + 8));
    qsizetype from = 0;
    for (qsizetype n = 0; n < tags.size(); ++n) {
        out.append(QStringView(text).mid(from, tags[n].nameEnd - from));
        out.append(prefix);
        out.append(QString::number(n));
        out.append(u'"');
        from = tags[n].nameEnd;
    }
    out.append(QStringView(text).mid(from));
    return out;
}

Mark parseMark(QStringView value)
{
    const auto isHex = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
    const qsizetype dot = value.indexOf(u'.');
    const QStringView stampPart = dot < 0 ? value : value.left(dot);
    if (stampPart.size() != 12 || !std::all_of(stampPart.cbegin(), stampPart.cend(), isHex))
        return {};
    if (dot < 0)
        return {stampPart.toString(), -1};
    bool ok = false;
    const qint64 ordinal = value.mid(dot + 1).toLongLong(&ok);
    if (!ok || ordinal < 0 || value.mid(dot + 1).startsWith(u'+'))
        return {};
    return {stampPart.toString(), ordinal};
}

QString markValue(const Mark &mark)
{
    if (mark.stamp.isEmpty() || mark.ordinal < 0)
        return {};
    return mark.stamp + u'.' + QString::number(mark.ordinal);
}

} // namespace SourceElements
