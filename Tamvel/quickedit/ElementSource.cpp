/*
 * Turns a start tag's text and its occurrence number into the offsets of the whole element in the
 * given page text, or none when no span is found.
 */
#include "quickedit/ElementSource.h"

#include "properties/PropertiesMarkupWriter.h"

namespace ElementSource {

std::optional<Place> placeOf(const ActiveInspectionContext &element, const QString &pageText)
{
    const auto span = PropertiesMarkupWriter::elementSpan(element.matchText, element.occurrenceIndex, pageText);
    if (!span)
        return std::nullopt;
    return Place{span->fullRange.start, span->openingTag.range.end, span->fullRange.end, element.matchText,
                 element.occurrenceIndex};
}

} // namespace ElementSource
