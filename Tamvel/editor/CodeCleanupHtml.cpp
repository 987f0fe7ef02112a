// The HTML formatter: a tokenizer without a DOM and a printer that indents
// by tag depth. Attribute values may hold ">"; the content of pre and
// textarea stays exactly as written, and template literals and block
// comments in scripts keep their lines. Line breaks go only where a browser
// renders no whitespace: at the tags of block elements. A run of text and
// inline elements stays on one line as written, so the rendered text is the
// same before and after.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"
#include "platform/HtmlReferences.h"

#include <QSet>

namespace CodeCleanup {

namespace {
using detail::indentation;
using Kind = HTMLToken::Kind;

const QSet<QString> &htmlRawTextElements()
{
    static const QSet<QString> names{QStringLiteral("pre"), QStringLiteral("script"), QStringLiteral("style"),
                                     QStringLiteral("textarea")};
    return names;
}

// Elements at whose tags a browser renders no whitespace. Any other element,
// an unknown one included, is inline: whitespace next to it is text.
const QSet<QString> &htmlBlockElements()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char *name :
             {"address", "article", "aside",   "base",     "blockquote", "body",     "caption",  "center",
              "col",     "colgroup", "dd",     "details",  "dialog",     "dir",      "div",      "dl",
              "dt",      "fieldset", "figcaption", "figure", "footer",   "form",     "frame",    "frameset",
              "h1",      "h2",       "h3",     "h4",       "h5",         "h6",       "head",     "header",
              "hgroup",  "hr",       "html",   "legend",   "li",         "link",     "main",     "menu",
              "meta",    "nav",      "noscript", "ol",     "optgroup",   "option",   "p",        "param",
              "pre",     "script",   "search", "section",  "source",     "style",    "summary",  "table",
              "tbody",   "td",       "template", "tfoot",  "th",         "thead",    "title",    "tr",
              "track",   "ul"})
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

// Elements whose whitespace is content.
bool keepsWhitespace(const QString &name)
{
    return name == QLatin1String("pre") || name == QLatin1String("textarea");
}

// A tag's name ends at any white space: attributes may begin on a new line.
QString cutAtSpace(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && !detail::isAsciiSpace(text.at(end)))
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
        if (after >= text.size() || detail::isAsciiSpace(text.at(after)) || text.at(after) == u'/'
            || text.at(after) == u'>')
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

QList<HTMLToken> tokenizeHTML(const QString &text)
{
    QList<HTMLToken> tokens;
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
            const QString name = cutAtSpace(detail::trimmedAscii(rest.mid(2, end - 2)));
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
        QStringView nameText = detail::trimmedAscii(inner);
        while (!nameText.isEmpty() && nameText.front() == u'/')
            nameText = nameText.mid(1);
        while (!nameText.isEmpty() && nameText.back() == u'/')
            nameText.chop(1);
        const QString name = cutAtSpace(nameText);
        const bool endsWithSlash = inner.endsWith(u'/');
        tokens.append({Kind::openTag, name, raw, endsWithSlash || HtmlReferences::voidElements().contains(name)});
        i = end + 1;
        if (!htmlRawTextElements().contains(name) || endsWithSlash)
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

namespace {
bool isInlineContent(const HTMLToken &token)
{
    switch (token.kind) {
    case Kind::text:
    case Kind::comment:
        return true;
    case Kind::openTag:
    case Kind::closeTag:
        return !htmlBlockElements().contains(token.name);
    case Kind::doctype:
        return false;
    }
    return false;
}
} // namespace

QString printHTMLTokens(const QList<HTMLToken> &tokens)
{
    QStringList lines;
    qsizetype depth = 0;
    QStringList rawStack;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const HTMLToken &token = tokens.at(t);
        if (rawStack.isEmpty() && isInlineContent(token)) {
            // One line for the run, at the level left after the end tags it
            // starts with; only its outer white space goes.
            QString run;
            qsizetype level = depth;
            bool leading = true;
            qsizetype u = t;
            for (; u < tokens.size() && isInlineContent(tokens.at(u)); ++u) {
                const HTMLToken &part = tokens.at(u);
                run += part.raw;
                if (part.kind == Kind::closeTag) {
                    depth = std::max<qsizetype>(depth - 1, 0);
                } else if (part.kind == Kind::openTag && !part.selfClosing) {
                    ++depth;
                    leading = false;
                } else if (part.kind != Kind::text || !detail::trimmedAscii(part.raw).isEmpty()) {
                    leading = false;
                }
                if (leading)
                    level = depth;
            }
            t = u - 1;
            const QStringView content = detail::trimmedAscii(run);
            if (!content.isEmpty())
                lines.append(indentation(level) + content.toString());
            continue;
        }
        switch (token.kind) {
        case Kind::doctype:
            lines.append(token.raw);
            break;
        case Kind::comment:
            lines.append(indentation(depth) + token.raw);
            break;
        case Kind::openTag:
            if (!rawStack.isEmpty()) {
                lines.append(indentation(depth) + token.raw);
                break;
            }
            // pre with its content and end tag on one line, so no white
            // space is added inside it.
            if (keepsWhitespace(token.name) && !token.selfClosing) {
                qsizetype u = t + 1;
                QString joined = token.raw;
                if (u < tokens.size() && tokens.at(u).kind == Kind::text)
                    joined += tokens.at(u++).raw;
                if (u < tokens.size() && tokens.at(u).kind == Kind::closeTag && tokens.at(u).name == token.name) {
                    lines.append(indentation(depth) + joined + tokens.at(u).raw);
                    t = u;
                    break;
                }
            }
            lines.append(indentation(depth) + token.raw);
            if (!token.selfClosing) {
                if (htmlRawTextElements().contains(token.name))
                    rawStack.append(token.name);
                ++depth;
            }
            break;
        case Kind::closeTag:
            if (rawStack.isEmpty() || rawStack.last() == token.name) {
                if (!rawStack.isEmpty())
                    rawStack.removeLast();
                depth = std::max<qsizetype>(depth - 1, 0);
            }
            lines.append(indentation(depth) + token.raw);
            break;
        case Kind::text:
            if (rawStack.isEmpty()) {
                // Only white space between blocks reaches here.
                if (!detail::trimmedAscii(token.raw).isEmpty())
                    lines.append(indentation(depth) + token.raw);
            } else {
                lines.append(detail::reindentRawTextLines(token.raw, depth,
                                                          rawStack.last() == QLatin1String("script")));
            }
            break;
        }
    }
    return lines.join(u'\n') + u'\n';
}

QString formatHTML(const QString &text)
{
    return printHTMLTokens(tokenizeHTML(text));
}

} // namespace CodeCleanup
