#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesAttributeWriter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// Works on the content of one element of a page: its whole span, its direct
// text and its icon (an icon element or a glyph beside the text). Comments in
// the content are carried over as they stand; new text never goes into one.
namespace PropertiesMarkupWriter {

using Range = PropertiesAttributeWriter::Range;

struct ElementSpan
{
    PropertiesAttributeWriter::OpeningTag openingTag;
    Range innerRange; // between the tags; empty at the tag's end for a void element
    Range fullRange;  // opening tag through closing tag
    bool operator==(const ElementSpan &) const = default;
};

// One direct child of a content text.
struct Node
{
    enum class Kind { text, element, comment };
    Kind kind = Kind::text;
    QString text;    // the text, the element's whole markup, or the comment
    QString tagName; // lowercased, elements only
    bool operator==(const Node &) const = default;
};

// The 4 element names that are icons by their tag alone: svg, i, img, use.
const QSet<QString> &iconTags();

// Just past the ">" that closes the tag starting at the "<" at position; a
// ">" inside quotes does not count.
std::optional<qsizetype> tagEndIndex(qsizetype position, QStringView text);

// The picked element's span in the page's text as it is now; none when it
// no longer stands there or no end tag closes it.
std::optional<ElementSpan> elementSpan(const PickedElement &element, const QString &pageText);
// The span of the element whose opening tag starts at tagStart.
std::optional<ElementSpan> elementSpanAt(qsizetype tagStart, const QString &pageText);

QList<Node> parseNodes(const QString &content);
QString serializeNodes(const QList<Node> &nodes);

// The direct text with "&", "<" and ">" escaped replacing the first visible
// text run (its surrounding blanks kept); the other runs are emptied.
QString replacingDirectText(const QString &newText, const QString &content);
// The direct text runs joined and trimmed.
QString directText(const QString &content);
// The content with the icon element replaced, moved, inserted or (for empty
// markup) removed.
QString settingIconMarkup(const QString &markup, PropertiesIconPosition position, const QString &content);

// Whether a Unicode scalar is an icon glyph; supplied by the icon model.
using GlyphTest = std::function<bool(char32_t)>;
QString removingIconGlyphs(const QString &text, const GlyphTest &isGlyph);
// The text without its glyphs, trimmed, with the glyph put on its side.
QString composingGlyphText(const QString &glyph, PropertiesIconPosition position, const QString &text,
                           const GlyphTest &isGlyph);

} // namespace PropertiesMarkupWriter
