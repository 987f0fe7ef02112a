#pragma once

#include <QList>
#include <QSet>
#include <QString>

// HTML as a flat run of tokens with their raw text, for a formatter: every
// character of the text is in exactly one token's raw text, so joining them
// gives the text back. The tags are HtmlTokens' (the parser's reading); the
// content of a pre is kept as one text token up to its own end tag.
namespace HtmlTokenizer {

struct Token
{
    enum class Kind { openTag, closeTag, doctype, comment, text };
    Kind kind = Kind::text;
    QString name; // lowercased; tags only
    QString raw;  // as written; the text itself for text tokens
    bool selfClosing = false;

    bool operator==(const Token &) const = default;
};

QList<Token> tokenize(const QString &text);

// Elements whose content is raw text up to their end tag.
const QSet<QString> &rawTextElements();

} // namespace HtmlTokenizer
