// The HTML formatter: a printer over the markup tokens that indents by tag
// depth. The content of pre and textarea stays exactly as written, and
// template literals and block comments in scripts keep their lines. Line breaks go only where a browser
// renders no whitespace: at the tags of block elements. A run of text and
// inline elements stays on one line as written, so the rendered text is the
// same before and after.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"
#include "markup/HtmlTokenizer.h"
#include "markup/HtmlTokens.h"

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

// Every run of white space that holds a line break becomes one line break
// and the indentation of its level: such a run renders as one space
// whichever way it is laid out. level: of a break with text after it;
// endLevel: of one at the text's end (where a closing tag may follow).
QString reindentedBreaks(QStringView text, qsizetype level, qsizetype endLevel)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!detail::isAsciiSpace(text.at(i))) {
            out += text.at(i++);
            continue;
        }
        qsizetype end = i;
        bool breaks = false;
        while (end < text.size() && detail::isAsciiSpace(text.at(end)))
            breaks = text.at(end++) == u'\n' || breaks;
        if (breaks)
            out += u'\n' + indentation(end == text.size() ? endLevel : level);
        else
            out += text.mid(i, end - i);
        i = end;
    }
    return out;
}

// A tag written over several lines: its attributes' lines one level deeper
// than the tag, values (where a line break is content) as written.
QString reindentedTag(const QString &raw, qsizetype level)
{
    if (!raw.contains(u'\n'))
        return raw;
    QString out;
    qsizetype at = 0;
    for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(raw, 0)) {
        out += reindentedBreaks(QStringView(raw).mid(at, attribute.start - at), level + 1, level + 1);
        out += QStringView(raw).mid(attribute.start, attribute.end - attribute.start);
        at = attribute.end;
    }
    out += reindentedBreaks(QStringView(raw).mid(at), level + 1, level);
    return out;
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
            QString keptUntil; // inside a textarea: its content as written
            for (; u < tokens.size() && isInlineContent(tokens.at(u)); ++u) {
                const HtmlTokenizer::Token &part = tokens.at(u);
                // The run's own line breaks at the levels of what follows
                // them, as a block's lines are: never the source's old indentation.
                if (!keptUntil.isEmpty() || (part.kind == Kind::openTag && keepsWhitespace(part.name))) {
                    run += part.raw;
                    if (part.kind == Kind::openTag && !part.selfClosing)
                        keptUntil = part.name;
                    else if (part.kind == Kind::closeTag && part.name == keptUntil)
                        keptUntil.clear();
                } else if (part.kind == Kind::text) {
                    const bool closes = u + 1 < tokens.size() && tokens.at(u + 1).kind == Kind::closeTag;
                    run += reindentedBreaks(part.raw, depth, closes ? std::max<qsizetype>(depth - 1, 0) : depth);
                } else if (part.kind == Kind::closeTag) {
                    run += part.raw;
                } else if (part.kind == Kind::openTag) {
                    run += reindentedTag(part.raw, depth);
                } else {
                    run += part.raw;
                }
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
            lines.append(indentation(depth) + reindentedTag(token.raw, depth));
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
