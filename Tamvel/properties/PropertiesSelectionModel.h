#pragma once

#include "preview/PropertiesSelection.h"
#include "workspace/PickedElement.h"

#include <QString>
#include <QUuid>

#include <optional>

// Why the selected element's markup could not be found in the project's
// sources, and the small shared operations on a selection. Where it was
// found is the locator's PickedElement.

// changedInSource: the element's page changed since it was picked (another
// program, the editor, a reply) in a way that doesn't tell which element it is now.
enum class PropertiesResolutionFailure { noProject, notFoundInSource, runtimeGenerated, changedInSource };

// The sentence the panel shows for a failure. parentLink is the text of the
// panel's link to the parent element ("in div.footer"), empty without one.
QString failureMessage(PropertiesResolutionFailure failure, const QString &parentLink = {});
// The status line when a write finds its element let go (changedInSource).
QString letGoStatus();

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
