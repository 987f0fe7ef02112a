#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertiesStylesheetLocator.h"
#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The element's own style rule: the one rule an edit of one element's styles
// goes into. It is an id rule in one of the project's own stylesheets. A class
// or tag rule is never the element's own, as other elements match it, here or
// on other pages; nor is any rule of a framework's or another third party's
// stylesheet, which scripts and other pages use as it is. Pure functions.
namespace ElementOwnRule {

struct Placement
{
    QString selector;                  // "#" and the element's id, CSS-escaped
    std::optional<QString> assignedID; // the id given to the element, when it had none
    QString pageText;                  // the page with that id and the stylesheet's link, as needed
    std::optional<qsizetype> tagStart; // where the element's opening tag starts in pageText
    PropertiesStylesheetLocator::Target stylesheet;
    QStringList notes; // a new stylesheet, a new id: sentences for the user, in that order
    // Why no rule is the element's own (its id is another's too); then nothing else is set.
    std::optional<QString> refusal;
    bool operator==(const Placement &) const = default;
};

// Where the element's own rule goes: its id's, when its start tag writes one
// that no other start tag of the page carries; an element without an id
// gets a new one, named by no page, stylesheet or script of the project; one
// whose id another element has too is refused. None when the page or the
// element's tag is not found (ElementLocator::placeNow).
std::optional<Placement> place(const PropertiesElementSelection &selection, const PickedElement &context,
                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// The page's operation (when its text changed) and the stylesheet's (when it
// changed or is new), each against the text it was read as.
AIFileOperations operations(const Placement &placement, const TarnProjectFile &page, const QString &pageText,
                            const QString &newStylesheet);

// Whether the declaration in the element's own rule (selector, without a
// state) must be !important to win over what wins the property now: an
// !important declaration elsewhere, or a selector that outweighs one id. The
// element's own style attribute and inherited values never ask for it.
bool needsImportance(const PropertyOriginRecord &winner, const QString &selector);
// The value with " !important" after it, unless it already ends so.
QString important(const QString &value);

} // namespace ElementOwnRule
