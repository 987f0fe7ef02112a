#pragma once

#include "preview/PreviewTypes.h"
#include "preview/PropertiesSelection.h"
#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertyCatalogue.h"
#include "properties/PropertyEditBatch.h"
#include "properties/PropertyRelevance.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// The properties panel's decisions without widgets: where the panel floats,
// the texts of its buttons and footer, and when a row counts as overridden.
namespace PropertiesPanelModel {

constexpr double expandedPanelWidth = 348;
constexpr double collapsedPanelWidth = 176;
constexpr double preferredPanelHeight = 540;

struct PanelPlacement
{
    double x = 0;
    double y = 0;
    double height = 0; // the expanded panel's height; the collapsed one keeps its own
    bool operator==(const PanelPlacement &) const = default;
};

// Beside the element (right, else left, else against the right margin),
// top following the element, kept inside the container as far as it allows.
PanelPlacement placePanel(QSizeF container, QPointF contentOrigin, const PropertiesElementRect &element,
                          bool collapsed, double preferredHeight);
// The top-left corner of the "click any element" hint.
QPointF hintPosition(QSizeF container);
// The page's left edge in a preview area drawn in a device mode.
double contentOriginX(PreviewDeviceMode mode, double areaWidth);

struct NavigationButton
{
    QString symbol;
    QString tooltip;
    QString direction;
};
// Parent, first child, previous and next sibling, in that order.
const QList<NavigationButton> &navigationButtons();
bool isNavigationEnabled(const NavigationButton &button, const PropertiesElementSelection &selection);
// "in " and the direct parent's label; empty without ancestors.
QString parentBreadcrumb(const PropertiesElementSelection &selection);

QString stateScopeTitle(PropertyStateScope scope);
QString breakpointSymbol(PropertyBreakpointScope scope);
QString breakpointTooltip(PropertyBreakpointScope scope);

// The tab with that id; the Content tab for an id that names none.
const PropertiesTab &propertiesTabForID(const QString &id);
// The one section's groups: search results, or the active tab's group.
QList<PropertyGroup> sectionGroups(const PropertiesElementSelection &selection, const QString &searchQuery,
                                   const QString &activeTabID);
bool isSearchQuery(const QString &query);
QString noMatchText(const QString &query);

// The properties a definition row edits: its sub-properties, else itself.
QStringList rowProperties(const PropertyDefinition &definition);
// Whether the row edits any of these properties.
bool rowEditsAny(const PropertyDefinition &definition, const QSet<QString> &properties);
// Everything a definition row shows of the element: two rows with equal
// looks draw alike, so a drawn row is kept until its look changes.
struct RowLook
{
    // The one value the control shows, or each property's for the box sides.
    QStringList values;
    PropertyOriginRecord origin;
    bool overridden = false;
    bool operator==(const RowLook &) const = default;
};
// The property whose value a row's single-value control shows.
QString rowValueProperty(const PropertyDefinition &definition);
// The property whose origin a row tells.
QString rowOriginProperty(const PropertyDefinition &definition);
bool isRowOverridden(const QStringList &properties, const QMap<QString, QString> &pendingValues,
                     const std::optional<PropertiesElementSelection> &selection);
QString originLabel(PropertyValueOrigin origin);
// "Width — currently from Class rule (.hero)", or the title alone for an unknown origin.
QString rowTooltip(const QString &title, const PropertyOriginRecord &origin);

} // namespace PropertiesPanelModel

// The Content tab's rules: which attributes an element offers, their titles,
// and when the icon editor applies.
namespace PropertiesContentModel {

QStringList contentAttributeNames(const QString &tag);
QString attributeLabel(const QString &name);
QString attributePlaceholder(const QString &name);
bool showsIconEditor(const PropertiesElementSelection &selection);

// The tab's typed drafts of the element's text and attributes. They are seeded
// when the tab appears and when another element is chosen, never when the same
// element is reported again, so typing survives an apply. A draft nobody has
// typed into follows the element when something else changes it (the image
// picker, an undo), so it never holds a value that an apply would restore.
struct ContentDrafts
{
    QString handle;
    QString text;
    QMap<QString, QString> attributes;
    bool isSeeded = false;

    // `written` holds attributes as the page's source spells them; they take
    // the place of the page's report.
    // Seeds on first use or a new handle; true when it did.
    bool seed(const PropertiesElementSelection &selection, const QMap<QString, QString> &written = {});

    struct Followed
    {
        bool text = false;
        QStringList attributes;
    };
    // For the same element: the untouched drafts whose value changed take it.
    Followed follow(const PropertiesElementSelection &selection, const QMap<QString, QString> &written = {});
    bool isTextMarked(const PropertiesElementSelection &selection) const { return text != selection.text; }
    bool isAttributeMarked(const QString &name) const { return !attributes.value(name).isEmpty(); }
    // What an apply would write; none when it equals the element's value.
    std::optional<QString> textToApply(const PropertiesElementSelection &selection) const;
    std::optional<QString> attributeToApply(const PropertiesElementSelection &selection, const QString &name,
                                            const QMap<QString, QString> &written = {}) const;

private:
    // What the element held when each draft last matched it.
    QString m_elementText;
    QMap<QString, QString> m_elementAttributes;
};

} // namespace PropertiesContentModel
