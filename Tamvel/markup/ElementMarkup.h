#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The writers of one element's markup as text, read as the browser's parser
// reads it: an attribute of its start tag, and its content's direct children
// (text runs, child elements, comments) with the text among them. The
// properties panel and the element quick edit write through these.
namespace ElementMarkup {

// Just past the ">" that closes the tag starting at the "<" at position; a
// ">" inside quotes does not count.
std::optional<qsizetype> tagEndIndex(qsizetype position, QStringView text);

// The value of an attribute of a start tag as written (quoted or not), or none.
std::optional<QString> attributeValue(const QString &name, const QString &tagText);
// The tag with the attribute the parser reads set (double-quoted, '"' as
// "&quot;") or, for an empty value, removed; emptied instead where a
// repeated one the parser ignores would take its place.
QString settingAttribute(const QString &name, const QString &value, const QString &tagText);

// One direct child of a content text.
struct Node
{
    enum class Kind { text, element, comment };
    Kind kind = Kind::text;
    QString text;    // the text, the element's whole markup, or the comment
    QString tagName; // lowercased, elements only
    bool operator==(const Node &) const = default;
};

// Comments are carried over as they stand; new text never goes into one.
QList<Node> parseNodes(const QString &content);
QString serializeNodes(const QList<Node> &nodes);

// The direct text with "&", "<" and ">" escaped replacing the first visible
// text run (its surrounding blanks kept); the other runs are emptied.
QString replacingDirectText(const QString &newText, const QString &content);
// The direct text runs joined and trimmed.
QString directText(const QString &content);
// Whether a child is a text run with more than blanks in it.
bool isVisibleText(const Node &node);

} // namespace ElementMarkup
