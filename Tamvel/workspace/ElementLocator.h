#pragma once

#include "workspace/PickedElement.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>

// Where in the project's pages the element a person picked in the preview
// stands: its own start tag, or none when that is not certain. The one
// answer the properties panel, Inspect, Visual Edit, the element quick edit
// and the review of an element's edit share (a PickedElement). Pure functions.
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

// The element in one page's text.
std::optional<ElementPlace> locate(const ReportedElement &element, const QString &pageText);

// The element in the project's pages. A mark counts only on the page it was
// picked on (the page the preview shows), while that page's text is the one
// the mark's load numbered; else (a changed text, no mark) the element is
// looked for on that page alone when it is known.
std::optional<PickedElement> resolve(const ReportedElement &element, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents, const std::optional<QUuid> &pageFileID);

// Where a picked element stands in its page's text as it is now. In the
// text it was read in, the start tag its place names; in any other (another
// program, the editor or a reply changed it), the start tag that writes what
// its old one wrote, by a description that was its alone in the text it was
// read in and is one start tag's alone now: its id, when no other tag wrote
// it; else its name, classes, compared attributes, href, src and own text.
// Never one inside a template. None otherwise: the element is let go, never
// guessed at, and a look-alike never takes its place.
std::optional<ElementPlace> placeNow(const PickedElement &element, QStringView pageText);
// The same in its page's current text among the project's files; none when the page is gone.
std::optional<ElementPlace> placeNow(const PickedElement &element, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents);

// The element as it stands in this text of its page, read in it; none when
// it stands nowhere there (placeNow).
std::optional<PickedElement> followed(const PickedElement &element, const QString &pageText);
// After a tool's own write of the element's page: the element whose start
// tag now begins at `start` of the new text (where the tool put it), read in
// that text; none when no start tag of its name begins there.
std::optional<PickedElement> placedAfterWrite(const PickedElement &element, const QString &newText, qsizetype start);

// The id the element's start tag writes where it now stands, as read, when
// no other start tag of its page writes it in any spelling; empty otherwise:
// a rule for a shared id is no element's own.
QString ownID(const PickedElement &element, QStringView pageText);

// The other pages that hold an element exactly like it (a shared header or
// footer), by path, in project order.
QStringList otherPagesHolding(const ReportedElement &element, const QUuid &pageFileID,
                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// The mark the preview built from the page's text as it is now gives the
// picked element where it stands there (placeNow); empty when it stands nowhere.
QString markNow(const PickedElement &element, QStringView pageText);

} // namespace ElementLocator
