// The HTML formatter: a printer over the markup tokens that indents by tag
// depth. The content of pre and textarea stays exactly as written, and
// template literals and block comments in scripts keep their lines. Line breaks go only where a browser
// renders no whitespace: at the tags of block elements. A run of text and
// inline elements stays on one line as written, so the rendered text is the
// same before and after.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"
#include "markup/HtmlTokenizer.h"

#include <QSet>

namespace CodeCleanup {

namespace {
using detail::indentation;
using Kind = HtmlTokenizer::Token::Kind;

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

} // namespace

namespace {
bool isInlineContent(const HtmlTokenizer::Token &token)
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

QString printHTMLTokens(const QList<HtmlTokenizer::Token> &tokens)
{
    QStringList lines;
    qsizetype depth = 0;
    QStringList rawStack;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const HtmlTokenizer::Token &token = tokens.at(t);
        if (rawStack.isEmpty() && isInlineContent(token)) {
            // One line for the run, at the level left after the end tags it
            // starts with; only its outer white space goes.
            QString run;
            qsizetype level = depth;
            bool leading = true;
            qsizetype u = t;
            for (; u < tokens.size() && isInlineContent(tokens.at(u)); ++u) {
                const HtmlTokenizer::Token &part = tokens.at(u);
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
                if (HtmlTokenizer::rawTextElements().contains(token.name))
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
    return printHTMLTokens(HtmlTokenizer::tokenize(text));
}

} // namespace CodeCleanup
