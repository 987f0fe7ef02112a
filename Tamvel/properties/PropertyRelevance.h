#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertyCatalogue.h"

#include <QList>
#include <QString>

// One tab of the inspector panel's tab rail.
struct PropertiesTab
{
    QString id;
    QString title;
    QString systemImage;
    bool operator==(const PropertiesTab &) const = default;
};

// Which catalogue groups and properties apply to a selected element, the
// search over them, and the panel's tabs. Pure functions of their inputs.
namespace PropertyRelevance {

QList<PropertyGroup> relevantPropertyGroups(const PropertiesElementSelection &selection);
QList<PropertyGroup> searchPropertyGroups(const QString &searchText, const PropertiesElementSelection &selection);
QList<PropertiesTab> relevantPropertiesTabs(const PropertiesElementSelection &selection);
bool hasVisibleBox(const PropertiesElementSelection &selection);
// Whether the element's flex container sets its size along the property's
// axis (width in a row, height in a column) whatever the property says: the
// element grows into the room there, or has a flex basis of its own.
bool isSizedByFlexContainer(const PropertiesElementSelection &selection, const QString &property);

// The Content tab followed by one tab per catalogue group.
const QList<PropertiesTab> &allPropertiesTabs();

} // namespace PropertyRelevance
