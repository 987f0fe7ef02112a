/*
 * Turns the parser-level tokens of HtmlTokens::tokenize into the simpler run a formatter works on.
 * Each source token is cut out of the text as raw, its kind is narrowed by kindOf, and then it is
 * appended, merged into the text before it, or, for an opening pre, followed by one text token
 * holding the content. Every path keeps the raw text in order and whole, and changes must preserve
 * that.
 */
#include "markup/HtmlTokenizer.h"

#include "markup/HtmlReferences.h"
#include "markup/HtmlTokens.h"

namespace HtmlTokenizer {

namespace {
using Kind = Token::Kind;
using Read = HtmlTokens::Token::Kind;

// CDATA sections and stretches that the parser drops become text, so their characters are kept.
Kind kindOf(Read kind)
{
    switch (kind) {
    case Read::startTag: return Kind::openTag;
    case Read::endTag: return Kind::closeTag;
    case Read::doctype: return Kind::doctype;
    case Read::comment: return Kind::comment;
    case Read::text:
    case Read::cdata:
    case Read::nothing: break;
    }
    return Kind::text;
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
    const QList<HtmlTokens::Token> read = HtmlTokens::tokenize(text);
    for (qsizetype i = 0; i < read.size(); ++i) {
        const HtmlTokens::Token &token = read.at(i);
        const QString raw = text.mid(token.start, token.length());
        Token made{kindOf(token.kind), {}, raw, false};
        if (made.kind == Kind::openTag || made.kind == Kind::closeTag) {
            made.name = token.name;
            // Void elements count as self-closing even when written "<br>", since no end tag will
            // come for them.
            made.selfClosing = made.kind == Kind::openTag
                            && (raw.endsWith(QStringLiteral("/>")) || HtmlReferences::voidElements().contains(token.name));
        }
        // A formatter keeps what a pre holds as it stands: one text up to its end tag.
        if (made.kind == Kind::openTag && token.name == u"pre" && !made.selfClosing) {
            qsizetype close = i + 1;
            // Without an end tag close stops at read.size() and the content runs to the end of the
            // text.
            while (close < read.size() && !(read.at(close).kind == Read::endTag && read.at(close).name == u"pre"))
                ++close;
            tokens.append(made);
            // Skipped for an empty pre, which would otherwise get an empty text token.
            if (close > i + 1)
                tokens.append({Kind::text, {}, text.mid(read.at(i + 1).start, (close < read.size() ? read.at(close).start : text.size()) - read.at(i + 1).start), false});
            // The loop's ++i then lands on the end tag, which is handled like other tokens.
            i = close - 1;
            continue;
        }
        // Neighbouring text is joined, for example text and a CDATA section next to it, so no two
        // text tokens stand side by side.
        if (made.kind == Kind::text && !tokens.isEmpty() && tokens.last().kind == Kind::text) {
            tokens.last().raw += raw;
            continue;
        }
        tokens.append(made);
    }
    return tokens;
}

} // namespace HtmlTokenizer
