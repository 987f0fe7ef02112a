#pragma once

#include "preview/PropertiesSelection.h"

#include <QString>

// Whether the place the resolver found in a page's source holds the element
// the page reported, so that a guess is never written. Pure functions.
namespace PropertiesSourceCheck {

// The opening tag at occurrence occurrenceIndex of matchText must have the
// reported tag and id, only classes the page still shows, the same written
// alt, title, type, name, placeholder and aria-label, and (unless the id
// already names it) the same own text.
bool holdsElement(const PropertiesElementSelection &selection, const QString &pageText, const QString &matchText,
                  qint64 occurrenceIndex);

// Source text as the page reads it: character references decoded, runs of
// blanks made one space, trimmed. Named references it does not know stay.
QString readableText(const QString &sourceText);

} // namespace PropertiesSourceCheck
