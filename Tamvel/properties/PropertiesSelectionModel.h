#pragma once

#include "preview/PropertiesSelection.h"

#include <QString>
#include <QUuid>

#include <optional>

// Where the selected element's markup lies in the project's sources, why it
// could not be found there, and the small shared operations on a selection.

struct PropertiesSourceContext
{
    QUuid htmlFileID;
    QString htmlFilePath;
    QString matchText;          // text that identifies the element in that file
    qint64 occurrenceIndex = 0; // which occurrence of matchText, HTML comments not counted

    bool operator==(const PropertiesSourceContext &) const = default;
};

enum class PropertiesResolutionFailure { noProject, notFoundInSource, runtimeGenerated };

// The sentence the panel shows for a failure. parentLink is the text of the
// panel's link to the parent element ("in div.footer"), empty without one.
QString failureMessage(PropertiesResolutionFailure failure, const QString &parentLink = {});

// The raw string of an origin ("inlineStyle", …); unknown for any other text.
QString rawValue(PropertyValueOrigin origin);
PropertyValueOrigin propertyValueOriginFromRawValue(const QString &text);

// Every field empty, zero or false; the icon none, empty and trailing.
PropertiesElementSelection emptyPropertiesSelection();

// Same when both are absent, or both present with equal handles.
bool isSameElement(const std::optional<PropertiesElementSelection> &a,
                   const std::optional<PropertiesElementSelection> &b);

// The selection's origin of a property; unknown with an empty selector when not reported.
PropertyOriginRecord originRecord(const PropertiesElementSelection &selection, const QString &property);

// "#id", else "tag.firstClass", else "tag". Class tokens are split at spaces only.
QString selectionDisplayLabel(const PropertiesElementSelection &selection);
// "#id", else ".firstClass", else "tag".
QString ancestorDisplayLabel(const PropertiesAncestor &ancestor);
