#pragma once

#include "markup/HtmlTreeContext.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// A page's text cut into tokens as the browser's parser cuts it, scripting
// on: each tag with its exact extent (attributes read as the parser reads
// them, a quote opening a value only after "="), comments ending at "-->",
// "--!>", "<!-->" or "<!--->", the text of script, style, textarea, title and
// their kind as one token up to its own end tag, with the tree builder's
// switches that change this (SVG and MathML, select, frameset, template,
// plaintext, CDATA). The one reading of HTML tags in the application: the
// marks, the locator and every writer take their tags from it. Pure functions.
namespace HtmlTokens {

using Namespace = HtmlTreeContext::Namespace;

struct Token
{
    enum class Kind {
        text,     // character data, raw text included, as written
        startTag,
        endTag,
        comment,  // a bogus comment ("<?x>", "</ x>") too
        doctype,
        cdata,    // a CDATA section, only inside SVG or MathML
        nothing,  // "</>", or a tag the text's end cuts off: the parser drops it
    };
    Kind kind = Kind::text;
    qsizetype start = 0;
    qsizetype end = 0;     // one past the last character
    qsizetype nameEnd = 0; // tags: one past the name
    QString name;          // tags: lower case
    bool selfClosing = false;
    Namespace space = Namespace::html; // start tags: of the element the parser makes
    // Start tags: the text that follows is raw text up to the matching end tag.
    bool opensRawText = false;

    qsizetype length() const { return end - start; }
    bool operator==(const Token &) const = default;
};

// The whole text in order; joining the tokens' ranges gives the text back.
// Given a shape, the tree's shape is built too (HtmlTreeShape).
QList<Token> tokenize(QStringView text, HtmlTreeShape *shape = nullptr);
// The same tokens handed to `visit` one by one as they are read, until it
// returns false: a question about a page's first tags reads no further.
void visitTokens(QStringView text, const std::function<bool(const Token &)> &visit, HtmlTreeShape *shape = nullptr);

struct Attribute
{
    QString name;              // lower case
    qsizetype start = 0;       // the name's first character
    qsizetype nameEnd = 0;
    qsizetype valueStart = -1; // -1 without a value; inside the quotes
    qsizetype valueEnd = -1;
    QChar quote;               // '"', '\'' or none
    qsizetype end = 0;         // one past the attribute, its closing quote included

    QStringView written(QStringView text) const
    {
        return valueStart < 0 ? QStringView() : text.mid(valueStart, valueEnd - valueStart);
    }
    bool operator==(const Attribute &) const = default;
};

// One past the ">" of the tag whose "<" stands at `at`, or -1 when the text
// ends first. The tag's kind is not checked: `at` must open a tag.
qsizetype tagEnd(QStringView text, qsizetype at);

// Whether the start tag at `at` ends with the "/>" that closes it (a "/" of
// an unquoted value does not).
bool isSelfClosing(QStringView text, qsizetype at);

// The attributes of the tag whose "<" stands at `at`, in order, a repeated
// name dropped as the parser drops it; positions are in `text`.
QList<Attribute> attributes(QStringView text, qsizetype at);
// Every attribute as written, the repeated names the parser ignores too.
QList<Attribute> writtenAttributes(QStringView text, qsizetype at);

// A value as the parser reads it: line breaks as line feeds, references decoded.
QString valueAsRead(QStringView written);

} // namespace HtmlTokens
