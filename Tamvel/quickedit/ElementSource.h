#pragma once

#include "preview/PropertiesSelection.h"
#include "workspace/InspectedElement.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Where an element picked in the preview stands in a page's source: the start
// tag of its kind that passes the Properties panel's source check (tag, id,
// classes, decoded own text, written attributes), counted as the page counts
// elements of that tag with the same text. A text the resolver would find
// elsewhere (an entity written out, an inner link, a script's string) never
// stands in for the element. Pure functions.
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

std::optional<Place> locate(const LiveInspectionSelection &selection, const QString &pageText);

// The element in the project's pages, the preferred page first; none when no
// page holds it.
std::optional<ActiveInspectionContext> resolve(const LiveInspectionSelection &selection,
                                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                               const std::optional<QUuid> &preferredFileID);

// The place of an element already resolved, in the page's text as it is now.
std::optional<Place> placeOf(const ActiveInspectionContext &element, const QString &pageText);

PropertiesElementSelection checkedSelection(const LiveInspectionSelection &selection);

} // namespace ElementSource
