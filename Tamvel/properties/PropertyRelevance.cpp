/*
 * Filters the property catalogue for a selected element, then derives the search results and the
 * tabs from what is left. Each group is tested first and then each property in it, against the
 * tag, the computed styles and the parent's layout. Tags are lowercased before a lookup because
 * the tables hold lowercase names. Groups are copied before they are trimmed, so the shared
 * catalogue stays whole. A separate check tells when a flex container decides an element's width
 * or height.
 */
#include "properties/PropertyRelevance.h"

#include "markup/CssText.h"

#include <QSet>

namespace PropertyRelevance {

namespace {

using Set = QSet<QString>;

const Set &mediaElementTags()
{
    static const Set set{"img", "video", "canvas", "iframe", "embed", "object", "svg", "picture", "audio"};
    return set;
}

const Set &nonTextElementTags()
{
    // Repeats every media tag and adds others such as hr, br and input, so an element that keeps
    // object-fit gets neither the typography group nor column-count.
    static const Set set{"img",    "video", "canvas", "iframe",   "embed", "object", "svg",   "picture",
                         "audio", "hr",    "br",     "source",   "track", "progress", "meter", "input"};
    return set;
}

const Set &listElementTags()
{
    static const Set set{"li", "ul", "ol", "menu", "dl", "dd", "dt"};
    return set;
}

const Set &containerLayoutProperties()
{
    static const Set set{"flex-direction", "flex-wrap", "justify-content", "align-items", "align-content",
                         "gap", "row-gap", "column-gap", "justify-items", "place-items", "grid-template-columns",
                         "grid-template-rows", "grid-auto-flow", "grid-auto-columns", "grid-auto-rows"};
    return set;
}

const Set &itemLayoutProperties()
{
    static const Set set{"align-self", "justify-self", "order", "flex-grow", "flex-shrink", "flex-basis",
                         "grid-column", "grid-row"};
    return set;
}

const Set &offsetProperties()
{
    static const Set set{"top", "right", "bottom", "left", "z-index"};
    return set;
}

const Set &objectFitProperties()
{
    static const Set set{"object-fit", "object-position"};
    return set;
}

const Set &listStyleProperties()
{
    static const Set set{"list-style-type", "list-style-position"};
    return set;
}

QString computed(const PropertiesElementSelection &selection, const QString &name)
{
    // A name missing from the styles gives an empty string, which is why several tests below check
    // for empty beside the CSS default.
    return selection.computedStyles.value(name);
}

bool isFlexLike(const QString &display)
{
    return display == QLatin1String("flex") || display == QLatin1String("inline-flex");
}

bool isGridLike(const QString &display)
{
    return display == QLatin1String("grid") || display == QLatin1String("inline-grid");
}

bool isLayoutDisplay(const QString &display)
{
    return isFlexLike(display) || isGridLike(display);
}

bool keepsDefinition(const QString &property, const PropertiesElementSelection &selection, const QString &tag)
{
    const QString display = computed(selection, QStringLiteral("display"));
    if (objectFitProperties().contains(property))
        return mediaElementTags().contains(tag);
    if (listStyleProperties().contains(property))
        return listElementTags().contains(tag) || display == QLatin1String("list-item");
    if (property == QLatin1String("resize"))
        return tag == QLatin1String("textarea");
    if (offsetProperties().contains(property)) {
        const QString position = computed(selection, QStringLiteral("position"));
        // Offsets are kept for positions such as relative or absolute; static and an unreported
        // position both drop them.
        return !position.isEmpty() && position != QLatin1String("static");
    }
    if (containerLayoutProperties().contains(property))
        return isLayoutDisplay(display);
    // These act on a child of a flex or grid container, so the parent's display decides, not the
    // element's own. A flex element in a block parent keeps gap by the rule above but loses
    // flex-grow here.
    if (itemLayoutProperties().contains(property))
        return isLayoutDisplay(selection.parentDisplay);
    if (property == QLatin1String("border-radius"))
        return hasVisibleBox(selection);
    if (property == QLatin1String("column-count"))
        return !nonTextElementTags().contains(tag);
    // A property that no rule above names is kept, so a new catalogue entry shows up wherever its
    // group passes, until a rule is added for it.
    return true;
}

bool passesGroupGate(const QString &groupID, const PropertiesElementSelection &selection, const QString &tag)
{
    const QString display = computed(selection, QStringLiteral("display"));
    if (groupID == QLatin1String("typography"))
        return !nonTextElementTags().contains(tag);
    // Being a container or sitting in one opens the group. keepsDefinition() then picks the
    // properties for that role, so a block child of a flex parent keeps order but loses flex-wrap.
    if (groupID == QLatin1String("flex"))
        return isFlexLike(display) || isFlexLike(selection.parentDisplay);
    if (groupID == QLatin1String("grid"))
        return isGridLike(display) || isGridLike(selection.parentDisplay);
    return true;
}

bool containsLowered(const QStringList &list, const QString &needle)
{
    // Only the entry is lowercased here, so the needle must arrive in lowercase.
    for (const QString &entry : list)
        if (entry.toLower().contains(needle))
            return true;
    return false;
}

} // namespace

bool hasVisibleBox(const PropertiesElementSelection &selection)
{
    if (mediaElementTags().contains(selection.tag.toLower()))
        return true;
    const QString background = computed(selection, QStringLiteral("background-color"));
    // Both spellings mean a fully transparent colour; a partly transparent one such as rgba(0, 0,
    // 0, 0.5) counts as visible.
    if (!background.isEmpty() && background != QLatin1String("transparent")
        && background != QLatin1String("rgba(0, 0, 0, 0)"))
        return true;
    const QString image = computed(selection, QStringLiteral("background-image"));
    if (!image.isEmpty() && image != QLatin1String("none"))
        return true;
    // One side with a width above 0 is enough. A missing or zero width moves on to the next side.
    for (const char *side : {"top", "right", "bottom", "left"}) {
        const QString width = computed(selection, QStringLiteral("border-%1-width").arg(QLatin1String(side))).trimmed();
        const std::optional<QStringView> number = CssText::leadingNumber(width);
        if (number && number->toDouble() > 0)
            return true;
    }
    // Clipped content shows rounded corners even where the box paints nothing. Joining both axes
    // lets one search cover them: hidden and visible give "hiddenvisible", which contains hidden.
    const QString overflow = computed(selection, QStringLiteral("overflow-x")) + computed(selection, QStringLiteral("overflow-y"));
    return overflow.contains(QLatin1String("hidden")) || overflow.contains(QLatin1String("clip"))
        || overflow.contains(QLatin1String("auto"));
}

QList<PropertyGroup> relevantPropertyGroups(const PropertiesElementSelection &selection)
{
    const QString tag = selection.tag.toLower();
    QList<PropertyGroup> result;
    for (const PropertyGroup &group : propertyCatalog()) {
        if (!passesGroupGate(group.id, selection, tag))
            continue;
        // Copying the whole group keeps its id, title and other fields; only the property list is
        // refilled.
        PropertyGroup kept = group;
        kept.properties.clear();
        for (const PropertyDefinition &definition : group.properties)
            if (keepsDefinition(definition.cssProperty, selection, tag))
                kept.properties.append(definition);
        // A group can pass its gate and still lose every property. Leaving it out also keeps
        // relevantPropertiesTabs() from offering a tab with nothing in it.
        if (!kept.properties.isEmpty())
            result.append(kept);
    }
    return result;
}

QList<PropertyGroup> searchPropertyGroups(const QString &searchText, const PropertiesElementSelection &selection)
{
    const QString trimmed = searchText.trimmed();
    QList<PropertyGroup> relevant = relevantPropertyGroups(selection);
    // A blank search gives the relevant groups with their own expansion settings untouched.
    if (trimmed.isEmpty())
        return relevant;
    const QString needle = trimmed.toLower();
    QList<PropertyGroup> result;
    for (const PropertyGroup &group : relevant) {
        PropertyGroup found = group;
        found.properties.clear();
        for (const PropertyDefinition &definition : group.properties) {
            // A plain substring in any one of the four places is enough, so "rad" finds
            // border-radius.
            if (definition.title.toLower().contains(needle) || definition.cssProperty.toLower().contains(needle)
                || containsLowered(definition.subProperties, needle) || containsLowered(definition.searchTerms, needle))
                found.properties.append(definition);
        }
        if (found.properties.isEmpty())
            continue;
        // Matches in a collapsed group would be out of sight, so a search opens it, on the copy
        // only.
        found.isExpandedByDefault = true;
        result.append(found);
    }
    return result;
}

const QList<PropertiesTab> &allPropertiesTabs()
{
    // Built once, on the first call, so the catalogue must be complete by then; groups added later
    // would get no tab.
    static const QList<PropertiesTab> tabs = [] {
        QList<PropertiesTab> list{{QStringLiteral("content"), QStringLiteral("Content"), QStringLiteral("text.cursor")}};
        for (const PropertyGroup &group : propertyCatalog())
            list.append({group.id, group.title, group.systemImage});
        return list;
    }();
    return tabs;
}

QList<PropertiesTab> relevantPropertiesTabs(const PropertiesElementSelection &selection)
{
    QSet<QString> ids;
    for (const PropertyGroup &group : relevantPropertyGroups(selection))
        ids.insert(group.id);
    QList<PropertiesTab> result;
    // Walking the full tab list instead of the set keeps the catalogue's order, since a QSet has
    // none. Content is let through by name because it is added apart from the groups.
    for (const PropertiesTab &tab : allPropertiesTabs())
        if (tab.id == QLatin1String("content") || ids.contains(tab.id))
            result.append(tab);
    return result;
}

bool isSizedByFlexContainer(const PropertiesElementSelection &selection, const QString &property)
{
    if (!isFlexLike(selection.parentDisplay))
        return false;
    // The prefix test also takes in column-reverse. Any other direction, an empty one included,
    // counts as a row, where width can be set by the container and height cannot.
    const bool column = selection.parentFlexDirection.startsWith(QLatin1String("column"));
    if (property != (column ? QLatin1String("height") : QLatin1String("width")))
        return false;
    const QString basis = computed(selection, QStringLiteral("flex-basis"));
    // A missing or unreadable flex-grow converts to 0 and so does not count. A basis such as 200px
    // is enough by itself, while auto hands the size back to width or height.
    return computed(selection, QStringLiteral("flex-grow")).toDouble() > 0
           || (!basis.isEmpty() && basis != QLatin1String("auto"));
}

} // namespace PropertyRelevance
