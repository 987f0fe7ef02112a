#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertyEditBatch.h"
#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Turns one flushed edit batch into file operations: the declarations go into
// the element's own rule (ElementOwnRule), under the batch's state and
// breakpoint, each !important where that is what wins over the rule winning
// it now; the element loses those of its own inline declarations that would
// override the rule. No class of the element is ever taken away.
namespace PropertiesStyleWriter {

struct Plan
{
    AIFileOperations operations; // the page's first, then the stylesheet's; at most two
    QString selector;            // base selector and state suffix, no @media
    QString stylesheetPath;
    std::optional<QString> assignedElementID;
    QStringList notes;
    // The properties written !important to win over another rule, each with that rule's selector.
    QMap<QString, QString> madeImportant;
    // Where the element's start tag begins in the page's new text.
    std::optional<qsizetype> elementStart;
    // Why nothing is written (the element has no rule of its own); the rest is empty then.
    std::optional<QString> refusal;
    bool operator==(const Plan &) const = default;
};

std::optional<Plan> plan(const PropertiesElementSelection &selection, const PickedElement &context,
                         const PropertyEditBatch &batch, const QList<TarnProjectFile> &files,
                         const ProjectFileContents &contents);

// Internals, public for their tests.
// The page without the touched properties' declarations in the style
// attribute of the opening tag starting at tagStart.
QString removeInlineConflicts(const QString &pageText, qsizetype tagStart, const QSet<QString> &touchedProperties,
                              QStringList &notes);

// The live page's rule for the element's handle, every value !important;
// empty when there is nothing to show.
QString previewCSS(const QString &handle, PropertyStateScope state, PropertyBreakpointScope breakpoint,
                   const QMap<QString, QString> &values);

} // namespace PropertiesStyleWriter
