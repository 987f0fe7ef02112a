#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The interaction state and viewport range that a batch of style edits
// applies to, and the batch itself: at most one edit per CSS property, all
// written into the same rule.

enum class PropertyStateScope { normal, hover, active, focus, visited };
enum class PropertyBreakpointScope { all, tablet, mobile };

// Every case in declaration order.
const QList<PropertyStateScope> &allPropertyStateScopes();
const QList<PropertyBreakpointScope> &allPropertyBreakpointScopes();

// "normal", "hover", … and "all", "tablet", "mobile".
QString rawValue(PropertyStateScope scope);
QString rawValue(PropertyBreakpointScope scope);
std::optional<PropertyStateScope> propertyStateScopeFromRawValue(const QString &text);
std::optional<PropertyBreakpointScope> propertyBreakpointScopeFromRawValue(const QString &text);

// "Normal", "Hover", … and "All", "Tablet", "Mobile".
QString displayLabel(PropertyStateScope scope);
QString displayLabel(PropertyBreakpointScope scope);

// ":hover", ":active", ":focus-visible", ":visited"; empty for normal.
QString pseudoClassSuffix(PropertyStateScope scope);
// "@media (max-width: 1024px)" or "@media (max-width: 640px)"; none for all widths.
std::optional<QString> mediaPrelude(PropertyBreakpointScope scope);

struct PropertyEdit
{
    QString property;
    QString value;         // blank: the declaration is to be removed
    QString previousValue; // the computed value when the batch first saw the property

    bool operator==(const PropertyEdit &) const = default;
};

struct PropertyEditBatch
{
    PropertyStateScope stateScope = PropertyStateScope::normal;
    PropertyBreakpointScope breakpointScope = PropertyBreakpointScope::all;
    QMap<QString, PropertyEdit> edits; // by property name

    bool operator==(const PropertyEditBatch &) const = default;
};

// A blank value is empty after trimming white space and line breaks.
bool isBlankPropertyValue(const QString &value);

// The edits with a value that is not blank, as (property, value) with the
// value as stored, sorted by property name.
QList<std::pair<QString, QString>> declarationsToSet(const PropertyEditBatch &batch);
// The properties of the edits with a blank value, sorted.
QStringList propertiesToRemove(const PropertyEditBatch &batch);
