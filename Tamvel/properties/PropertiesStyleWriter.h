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
// the element's rule (its id, its own class, or a new id written into the
// page) in the page's stylesheet, under the batch's state and breakpoint; the
// page loses inline declarations and utility classes that would override it.
namespace PropertiesStyleWriter {

struct Plan
{
    AIFileOperations operations; // the page's first, then the stylesheet's; at most two
    QString selector;            // base selector and state suffix, no @media
    QString stylesheetPath;
    std::optional<QString> assignedElementID;
    QStringList notes;
    bool operator==(const Plan &) const = default;
};

struct ResolvedSelector
{
    QString baseSelector; // "#id" or ".class", CSS-escaped
    QString html;         // the page text after an added id
    std::optional<QString> assignedElementID;
    bool isClassBased = false;
    std::optional<QString> classToken;
    std::optional<QString> note;
    bool operator==(const ResolvedSelector &) const = default;
};

std::optional<Plan> plan(const PropertiesElementSelection &selection, const PropertiesSourceContext &context,
                         const PropertyEditBatch &batch, const QList<TarnProjectFile> &files,
                         const ProjectFileContents &contents);

// Internals, public for their tests.
std::optional<ResolvedSelector> resolveSelector(const PropertiesElementSelection &selection,
                                                const PropertiesSourceContext &context, const QString &pageText,
                                                const QString &stylesheetText, const QList<TarnProjectFile> &files,
                                                const ProjectFileContents &contents);
QString removeConflicts(const QString &pageText, const PropertiesElementSelection &selection,
                        const PropertiesSourceContext &context, const QSet<QString> &touchedProperties,
                        bool isClassBased, const std::optional<QString> &classToken, QStringList &notes);

// The live page's rule for the element's handle, every value !important;
// empty when there is nothing to show.
QString previewCSS(const QString &handle, PropertyStateScope state, PropertyBreakpointScope breakpoint,
                   const QMap<QString, QString> &values);

} // namespace PropertiesStyleWriter
