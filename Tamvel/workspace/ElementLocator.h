#pragma once

#include "workspace/InspectedElement.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Where in the project's pages the element a person picked in the preview
// stands: its own start tag, or none when that is not certain. The one
// answer the properties panel, Inspect, Visual Edit and the element quick
// edit share. Pure functions.
//
// The preview's copy of a page carries on each element the page's stamp and
// the element's number among the elements the page's text makes
// (SourceElements::marked), and the page reports that mark with the element.
// - A mark whose stamp is a page's own names start tag n of that page. Scripts
//   change classes and text at will, so only the rest is checked: the tag's
//   name, the id (the writers aim at the element by the id it reports, so it
//   must be the written one) and the compared attributes both have.
// - A marked page's element without a number was made by a script: none.
// - A stamp no page has (the text changed since the page was built) or no
//   mark at all: the one start tag, on the page it was picked on when that is
//   known, that is the element by its id (the tag's name and the compared
//   attributes both have agreeing), or, without an id, whose name, classes
//   (as a set), compared attributes (alt, title, type, name, placeholder,
//   aria-label) and own text are exactly the reported ones. A source element
//   whose classes are only some of the shown ones is another element. None
//   when no start tag or more than one is.
namespace ElementLocator {

struct Place
{
    qsizetype start = 0;        // the start tag's "<"
    qsizetype startTagEnd = 0;  // just past its ">"
    QString matchText;          // the start tag's opening as written: "<" and the name
    qint64 occurrenceIndex = 0; // of matchText, comments blanked, as the writers count it

    bool operator==(const Place &) const = default;
};

// The element in one page's text.
std::optional<Place> locate(const LiveInspectionSelection &element, const QString &pageText);

// The element in the project's pages: the page its mark names, else (a
// changed text, no mark) only the page it was picked on when that is known.
std::optional<ActiveInspectionContext> resolve(const LiveInspectionSelection &element,
                                               const QList<TarnProjectFile> &files,
                                               const ProjectFileContents &contents,
                                               const std::optional<QUuid> &pageFileID);

// The other pages that hold an element exactly like it (a shared header or
// footer), by path, in project order.
QStringList otherPagesHolding(const LiveInspectionSelection &element, const QUuid &pageFileID,
                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// The number of the element whose start tag begins at `start`, among the
// elements of the page's text: what the preview built from that text marks
// it with. None when no start tag begins there.
std::optional<qint64> ordinalAt(const QString &pageText, qsizetype start);

} // namespace ElementLocator
