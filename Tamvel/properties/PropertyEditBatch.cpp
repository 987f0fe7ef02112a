/*
 * Translates state and breakpoint scopes to and from text through two constant tables, and splits
 * a batch of edits into declarations to write and properties to delete. A lookup by scope indexes
 * its table directly, while a lookup by raw text scans the rows. Both batch functions use the same
 * blank test, so an edit lands in exactly one of the two results.
 */
#include "properties/PropertyEditBatch.h"

#include "platform/TextUtil.h"

#include <algorithm>

namespace {

struct StateRow
{
    PropertyStateScope scope;
    const char16_t *raw;
    const char16_t *label;
    const char16_t *suffix;
};

// A row's position must equal its scope's enum value, because row() uses that value as the index:
// active is 2, so it stands third. Reordering only one side would return another scope's text, and
// a scope without a row would read past the end.
constexpr StateRow stateRows[] = {
    {PropertyStateScope::normal, u"normal", u"Normal", u""},
    {PropertyStateScope::hover, u"hover", u"Hover", u":hover"},
    {PropertyStateScope::active, u"active", u"Active", u":active"},
    // Keyboard focus only, so a mouse click does not leave the state showing.
    {PropertyStateScope::focus, u"focus", u"Focus", u":focus-visible"},
    {PropertyStateScope::visited, u"visited", u"Visited", u":visited"},
};

struct BreakpointRow
{
    PropertyBreakpointScope scope;
    const char16_t *raw;
    const char16_t *label;
    const char16_t *media;
};

// Bound to the enum order in the same way as stateRows. A null media means that the scope has no
// media query.
constexpr BreakpointRow breakpointRows[] = {
    {PropertyBreakpointScope::all, u"all", u"All", nullptr},
    {PropertyBreakpointScope::tablet, u"tablet", u"Tablet", u"@media (max-width: 1024px)"},
    {PropertyBreakpointScope::mobile, u"mobile", u"Mobile", u"@media (max-width: 640px)"},
};

const StateRow &row(PropertyStateScope scope)
{
    return stateRows[static_cast<int>(scope)];
}

const BreakpointRow &row(PropertyBreakpointScope scope)
{
    return breakpointRows[static_cast<int>(scope)];
}

} // namespace

const QList<PropertyStateScope> &allPropertyStateScopes()
{
    // Built from the table on the first call and shared afterwards, so a new row shows up here by
    // itself.
    static const QList<PropertyStateScope> all = [] {
        QList<PropertyStateScope> list;
        for (const StateRow &r : stateRows)
            list.append(r.scope);
        return list;
    }();
    return all;
}

const QList<PropertyBreakpointScope> &allPropertyBreakpointScopes()
{
    static const QList<PropertyBreakpointScope> all = [] {
        QList<PropertyBreakpointScope> list;
        for (const BreakpointRow &r : breakpointRows)
            list.append(r.scope);
        return list;
    }();
    return all;
}

QString rawValue(PropertyStateScope scope)
{
    return QString::fromUtf16(row(scope).raw);
}

QString rawValue(PropertyBreakpointScope scope)
{
    return QString::fromUtf16(row(scope).raw);
}

std::optional<PropertyStateScope> propertyStateScopeFromRawValue(const QString &text)
{
    // The match is exact and case-sensitive: "hover" is found, while "Hover" gives nullopt.
    for (const StateRow &r : stateRows)
        if (text == QStringView(r.raw))
            return r.scope;
    return std::nullopt;
}

std::optional<PropertyBreakpointScope> propertyBreakpointScopeFromRawValue(const QString &text)
{
    for (const BreakpointRow &r : breakpointRows)
        if (text == QStringView(r.raw))
            return r.scope;
    return std::nullopt;
}

QString displayLabel(PropertyStateScope scope)
{
    return QString::fromUtf16(row(scope).label);
}

QString displayLabel(PropertyBreakpointScope scope)
{
    return QString::fromUtf16(row(scope).label);
}

QString pseudoClassSuffix(PropertyStateScope scope)
{
    return QString::fromUtf16(row(scope).suffix);
}

std::optional<QString> mediaPrelude(PropertyBreakpointScope scope)
{
    const char16_t *media = row(scope).media;
    // Tested first so that the null of the row for all widths becomes nullopt rather than an empty
    // string.
    if (!media)
        return std::nullopt;
    return QString::fromUtf16(media);
}

bool isBlankPropertyValue(const QString &value)
{
    return TextUtil::trimmedWhitespaceAndNewlines(value).isEmpty();
}

// With color set to "red" and margin to a single space, this returns only color, and
// propertiesToRemove() returns only margin.
QList<std::pair<QString, QString>> declarationsToSet(const PropertyEditBatch &batch)
{
    QList<std::pair<QString, QString>> pairs;
    for (const PropertyEdit &edit : batch.edits)
        if (!isBlankPropertyValue(edit.value))
            pairs.append({edit.property, edit.value});
    // Character-code order, whatever order the map keys happen to have.
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return pairs;
}

QStringList propertiesToRemove(const PropertyEditBatch &batch)
{
    QStringList names;
    for (const PropertyEdit &edit : batch.edits)
        if (isBlankPropertyValue(edit.value))
            names.append(edit.property);
    // Sorted by character code as above, so "--gap" comes before "color".
    std::sort(names.begin(), names.end());
    return names;
}
