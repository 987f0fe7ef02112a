#pragma once

#include "workspace/InspectedElement.h"

#include <QString>

#include <optional>

// The whole of an element already found in a page's source (by
// ElementLocator), in that page's text as it is now. Pure functions.
namespace ElementSource {

struct Place
{
    qsizetype start = 0;        // the start tag's "<"
    qsizetype startTagEnd = 0;  // just past the start tag's ">"
    qsizetype end = 0;          // just past the end tag, or startTagEnd for a void element
    QString matchText;          // the start tag as written
    qint64 occurrenceIndex = 0; // of matchText, comments not counted

    bool operator==(const Place &) const = default;
};

std::optional<Place> placeOf(const ActiveInspectionContext &element, const QString &pageText);

} // namespace ElementSource
