#pragma once

#include "markup/HtmlCharacterReferences.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// Text written in a page's source as the browser reads it. Pure functions.
namespace PageText {

// Character references decoded as the browser decodes them, in text or in an
// attribute's value.
QString decodedReferences(QStringView text,
                          HtmlCharacterReferences::Context context = HtmlCharacterReferences::Context::text);

// Source text as the page shows it: references decoded, runs of blanks made
// one space, trimmed.
QString readable(QStringView sourceText);

// Whether text written in the source reads as the text the page reported.
bool readsAs(QStringView sourceText, const QString &reported);
// Text as read (references decoded already) as the page shows it: runs of
// blanks made one space, trimmed.
QString collapsed(QStringView text);

// An address written in an attribute as the browser reads it: references
// decoded, C0 controls and spaces at either end dropped, tabs and line breaks
// inside removed. Its scheme is still in the case it was written in.
QString addressAsRead(QStringView written);

// The whole-document structure a page's text shows, found as written (any
// letter case), for the checks that ask whether a text is a whole page or
// still holds its closing tags, and the places that put a line before one.
// Whether "<html" or "<!doctype html" stands in the text.
bool holdsDocumentStart(QStringView text);
// Whether "</name>" stands in the text.
bool holdsEndTag(QStringView text, QStringView name);

// The tags that open a whole page, as the browser's parser reads them (not
// inside a comment, a script or other raw text): a doctype, and the <html>,
// <head> and <body> start tags. The read ends once all those in `wanted`
// are found; a text with none of their names is not read as tags at all.
struct DocumentOpenings
{
    bool doctype = false;
    bool html = false;
    bool head = false;
    bool body = false;

    bool operator==(const DocumentOpenings &) const = default;
};
DocumentOpenings documentOpenings(QStringView text, DocumentOpenings wanted = {true, true, true, true});
// Where "</name>" first (or last) stands; -1 where it doesn't.
qsizetype endTagIndex(QStringView text, QStringView name, bool last = false);
// The first (or last) place `tag` ("</head>", "<body") stands outside the
// page's comments (as SourceElements::commentRanges gives them); -1 where it doesn't.
qsizetype indexOutsideComments(QStringView text, QStringView tag, const QList<std::pair<qsizetype, qsizetype>> &comments,
                               bool last);
// Where the browser's parser ends the page's head, read from its tokens:
// the "</head>" that closes it, else the first token it takes for the
// body's (text that isn't blank, a start tag no head holds, "</body>",
// "</html>" or "</br>"), else the text's end; never inside a template, a
// comment, a script's or a textarea's text, never before the doctype or a
// byte order mark. What is put there is the head's last element.
struct HeadEnd
{
    qsizetype at = 0;
    bool closingTag = false; // at a written "</head>"
    bool operator==(const HeadEnd &) const = default;
};
HeadEnd headEnd(QStringView text);
// Where an element put at the end of the page's body goes, read from its
// tokens: before the last "</body>" the parser reads after the head's end
// (never one in a template, a comment or a script's text), else at the text's
// end, before whatever the end leaves open (a template, a script's or a
// comment's text, a tag it cuts off); only where the parser makes a script
// put there an HTML script outside every template. None where no such place
// is (a frameset, a page that ends in SVG or in plaintext).
std::optional<qsizetype> bodyEnd(QStringView text);

// An element put into a page's text by a writer: where, and the text put
// there (the element on a line of its own).
struct Insertion
{
    qsizetype at = 0;
    QString text;
    bool operator==(const Insertion &) const = default;
};
// The element as the head's last (headEnd): indented before a written
// "</head>", else on a line of its own before what ends the head.
Insertion headInsertion(QStringView text, const QString &element);
// The element as the body's last (bodyEnd): indented before a written
// "</body>", else on a line of its own at the end; without the blanks where
// they would change what the page shows (make clones of formatting elements
// left open); after a "<body>" of its own where the page's text never begins
// the body. None where the parser would not take it into the body alone,
// leaving every other element as it was.
std::optional<Insertion> bodyInsertion(QStringView text, const QString &element);
// The text with the insertion made.
QString inserted(QStringView text, const Insertion &insertion);

// The text between the first "<title>" and the "</title>" after it.
std::optional<QString> titleText(QStringView text);

} // namespace PageText
