#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesAttributeWriter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// Works on the content of one element of a page: its whole span and its icon
// (an icon element or a glyph beside the text); its direct text is
// markup/ElementMarkup's.
namespace PropertiesMarkupWriter {

using Range = PropertiesAttributeWriter::Range;

struct ElementSpan
{
    PropertiesAttributeWriter::OpeningTag openingTag;
    Range innerRange; // between the tags; empty at the tag's end for a void element
    Range fullRange;  // opening tag through closing tag
    bool operator==(const ElementSpan &) const = default;
};

// The 4 element names that are icons by their tag alone: svg, i, img, use.
const QSet<QString> &iconTags();

// The picked element's span in the page's text as it is now; none when it
// no longer stands there or no end tag closes it.
std::optional<ElementSpan> elementSpan(const PickedElement &element, const QString &pageText);
// The span of the element whose opening tag starts at tagStart.
std::optional<ElementSpan> elementSpanAt(qsizetype tagStart, const QString &pageText);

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
