#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/PickedElement.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// What an edit meant for one element did: changed only the element's own
// source and rules, or reached past them.
struct ElementEditReview
{
    enum class Kind { confined, outside };
    Kind kind = Kind::confined;
    QString sentence;    // outside: what it reached, in the person's words
    QStringList changes; // confined: one phrase per change ("the <li> element in probe.html")

    bool operator==(const ElementEditReview &) const = default;
};

// Whether an edit meant for one element stays with it: inside the element's
// own source in its page, and in stylesheet rules whose every selector is the
// element's own id (an id the edit gives the element counts), in the
// project's own stylesheets that the page loads. A request for every element
// of its kind may also change other rules of those stylesheets. Code the
// edit adds to the element (a script, an event handler, a javascript:
// address) runs in the whole page: it is refused unless the request asks
// for it in words. Pure functions.
namespace ElementEditScope {

ElementEditReview review(const PickedElement &element, const AIFileOperations &operations,
                         const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                         bool everyElementOfKind, const QString &request);

// A request that names every element of a kind ("every button", "all the
// images", "site-wide") rather than the one picked.
bool asksForEveryElementOfKind(const QString &request);

// Whether each selector of the list is "#" and the id, with pseudo-classes or
// a pseudo-element at most.
bool isOwnIDSelector(const QString &selectorList, const QString &id);

} // namespace ElementEditScope
