/*
 * Works out from a selected element what the properties panel shows: its place beside the element,
 * the state of its buttons, the groups and tooltips of its rows, and the drafts behind its content
 * fields. Apart from ContentDrafts, the functions keep no changing state of their own. The row
 * functions share one rule, whether a row stands for its sub-properties or for itself.
 * ContentDrafts needs an order of calls: seed() fills the drafts, follow() then keeps untouched
 * ones in step with the element, and the apply functions tell what differs from it.
 */
#include "properties/PropertiesPanelModel.h"

#include <algorithm>

namespace PropertiesPanelModel {

namespace {
constexpr double collapsedPanelHeight = 60;
constexpr double elementGap = 12;
constexpr double edgeMargin = 12;
constexpr double minimumPanelHeight = 120;
} // namespace

// The element's rectangle is relative to the page, so contentOrigin shifts it into the container
// first. With a container 1000 wide and the expanded width of 348, an element at 100 that is 200
// wide puts the panel at 312. The same element at 600 leaves no room on the right (812 + 348 is
// over 988), so the panel goes left, to 600 - 348 - 12 = 240. An element too wide for either side
// gets the panel laid over it, at 640.
PanelPlacement placePanel(QSizeF container, QPointF contentOrigin, const PropertiesElementRect &element,
                          bool collapsed, double preferredHeight)
{
    const double width = collapsed ? collapsedPanelWidth : expandedPanelWidth;
    const double wanted = collapsed ? collapsedPanelHeight : preferredHeight;
    const double ex = contentOrigin.x() + element.x;
    const double ey = contentOrigin.y() + element.y;
    const double right = ex + element.width + elementGap;

    double x = 0;
    if (right + width <= container.width() - edgeMargin)
        x = right;
    else if (ex - width - elementGap >= edgeMargin)
        x = ex - width - elementGap;
    else
        x = std::max(container.width() - width - edgeMargin, edgeMargin);

    // The floor of 120 wins over the margins: a container 400 high cuts a wanted 540 to 376, but
    // one 100 high still gets 120 and the panel runs past its bottom. The collapsed 60 is below
    // the floor, so it is never cut.
    const double height = std::min(wanted, std::max(container.height() - 2 * edgeMargin, minimumPanelHeight));
    // The first term is the lowest top that still fits, the second the element's top. In a
    // container 800 high with a panel of 540, an element at 500 gives 248 and one scrolled to -30
    // gives 12. The inner max keeps the limit from going above the margin when the panel doesn't
    // fit.
    const double y = std::min(std::max(container.height() - height - edgeMargin, edgeMargin), std::max(ey, edgeMargin));
    return {x, y, height};
}

QPointF hintPosition(QSizeF container)
{
    // Below a width of 284 the margin takes over, so the hint's left edge stays inside the
    // container.
    return {std::max(container.width() / 2 - 130, edgeMargin), 16};
}

// The page is centred in the area: 1000 wide gives 116 for tablet and 305 for mobile. Other modes
// fill the area and give 0, as does an area narrower than the device's page.
double contentOriginX(PreviewDeviceMode mode, double areaWidth)
{
    double page = areaWidth;
    if (mode == PreviewDeviceMode::tablet)
        page = std::min(areaWidth, 768.0);
    else if (mode == PreviewDeviceMode::mobile)
        page = std::min(areaWidth, 390.0);
    return std::max(0.0, (areaWidth - page) / 2);
}

const QList<NavigationButton> &navigationButtons()
{
    static const QList<NavigationButton> buttons{
        {QStringLiteral("arrow.up"), QStringLiteral("Select the parent element"), QStringLiteral("parent")},
        {QStringLiteral("arrow.down"), QStringLiteral("Select the first child"), QStringLiteral("child")},
        {QStringLiteral("arrow.left"), QStringLiteral("Select the previous sibling"), QStringLiteral("previous")},
        {QStringLiteral("arrow.right"), QStringLiteral("Select the next sibling"), QStringLiteral("next")},
    };
    return buttons;
}

// The direction strings must match those in navigationButtons(). One that matches none of the
// three tests is treated as "next".
bool isNavigationEnabled(const NavigationButton &button, const PropertiesElementSelection &selection)
{
    if (button.direction == QLatin1String("parent"))
        return !selection.ancestors.isEmpty();
    if (button.direction == QLatin1String("child"))
        return selection.childCount >= 1;
    if (button.direction == QLatin1String("previous"))
        return selection.hasPreviousSibling;
    return selection.hasNextSibling;
}

QString parentBreadcrumb(const PropertiesElementSelection &selection)
{
    if (selection.ancestors.isEmpty())
        return {};
    // The ancestors run from the outermost inwards, so the last one is the direct parent.
    return QStringLiteral("in ") + ancestorDisplayLabel(selection.ancestors.last());
}

QString stateScopeTitle(PropertyStateScope scope)
{
    switch (scope) {
    case PropertyStateScope::normal: return QStringLiteral("Normal");
    case PropertyStateScope::hover: return QStringLiteral("Hover");
    case PropertyStateScope::active: return QStringLiteral("Active");
    case PropertyStateScope::focus: return QStringLiteral("Focus");
    case PropertyStateScope::visited: return QStringLiteral("Visited");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new scope lacks its title.
    return {};
}

QString breakpointSymbol(PropertyBreakpointScope scope)
{
    switch (scope) {
    case PropertyBreakpointScope::all: return QStringLiteral("display");
    case PropertyBreakpointScope::tablet: return QStringLiteral("ipad");
    case PropertyBreakpointScope::mobile: return QStringLiteral("iphone");
    }
    return {};
}

QString breakpointTooltip(PropertyBreakpointScope scope)
{
    switch (scope) {
    case PropertyBreakpointScope::all: return QStringLiteral("Apply to all widths");
    case PropertyBreakpointScope::tablet: return QStringLiteral("Apply to tablet widths");
    case PropertyBreakpointScope::mobile: return QStringLiteral("Apply to mobile widths");
    }
    return {};
}

// The result refers into the list of tabs, so that list must outlive its use, and front() needs it
// to hold at least one tab.
const PropertiesTab &propertiesTabForID(const QString &id)
{
    const QList<PropertiesTab> &tabs = PropertyRelevance::allPropertiesTabs();
    for (const PropertiesTab &tab : tabs)
        if (tab.id == id)
            return tab;
    return tabs.front();
}

bool isSearchQuery(const QString &query)
{
    return !query.trimmed().isEmpty();
}

// A search overrides the active tab. Without one, the result holds at most one group, and is empty
// when the tab's group isn't relevant to the selection.
QList<PropertyGroup> sectionGroups(const PropertiesElementSelection &selection, const QString &searchQuery,
                                   const QString &activeTabID)
{
    if (isSearchQuery(searchQuery))
        return PropertyRelevance::searchPropertyGroups(searchQuery, selection);
    for (const PropertyGroup &group : PropertyRelevance::relevantPropertyGroups(selection))
        if (group.id == activeTabID)
            return {group};
    return {};
}

QString noMatchText(const QString &query)
{
    return QStringLiteral("No properties match \u201C") + query + QStringLiteral("\u201D");
}

// For these three kinds the value comes from the first property the row edits. first() can rely on
// an entry, because rowProperties() falls back to the row's own property.
QString rowValueProperty(const PropertyDefinition &definition)
{
    using Kind = PropertyControlKind::Kind;
    const Kind kind = definition.control.kind;
    return kind == Kind::color || kind == Kind::boxSides || kind == Kind::corners
        ? rowProperties(definition).first()
        : definition.cssProperty;
}

// Unlike rowValueProperty(), colour is not among the kinds here: a colour row with sub-properties
// shows the value of the first one but tells the origin of its own property.
QString rowOriginProperty(const PropertyDefinition &definition)
{
    using Kind = PropertyControlKind::Kind;
    const Kind kind = definition.control.kind;
    return kind == Kind::boxSides || kind == Kind::corners ? rowProperties(definition).first()
                                                           : definition.cssProperty;
}

QStringList rowProperties(const PropertyDefinition &definition)
{
    return definition.subProperties.isEmpty() ? QStringList{definition.cssProperty} : definition.subProperties;
}

bool rowEditsAny(const PropertyDefinition &definition, const QSet<QString> &properties)
{
    if (definition.subProperties.isEmpty())
        return properties.contains(definition.cssProperty);
    return std::any_of(definition.subProperties.cbegin(), definition.subProperties.cend(),
                       [&properties](const QString &property) { return properties.contains(property); });
}

// One property is enough to mark the row. A pending value counts by its key, even when blank, and
// is tested before the selection, so it also marks the row when nothing is selected.
bool isRowOverridden(const QStringList &properties, const QMap<QString, QString> &pendingValues,
                     const std::optional<PropertiesElementSelection> &selection)
{
    for (const QString &property : properties) {
        if (pendingValues.contains(property))
            return true;
        if (!selection)
            continue;
        const auto origin = selection->origins.constFind(property);
        if (origin == selection->origins.constEnd())
            continue;
        switch (origin->origin) {
        case PropertyValueOrigin::inlineStyle:
        case PropertyValueOrigin::idRule:
        case PropertyValueOrigin::classRule: return true;
        // Element rules, inherited values, defaults and unknown origins don't mark the row, but a
        // later property still can.
        default: break;
        }
    }
    return false;
}

QString originLabel(PropertyValueOrigin origin)
{
    switch (origin) {
    case PropertyValueOrigin::inlineStyle: return QStringLiteral("Inline style");
    case PropertyValueOrigin::idRule: return QStringLiteral("ID rule");
    case PropertyValueOrigin::classRule: return QStringLiteral("Class rule");
    case PropertyValueOrigin::elementRule: return QStringLiteral("Element rule");
    case PropertyValueOrigin::inherited: return QStringLiteral("Inherited");
    case PropertyValueOrigin::initialValue: return QStringLiteral("Default");
    case PropertyValueOrigin::unknown: return {};
    }
    return {};
}

QString rowTooltip(const QString &title, const PropertyOriginRecord &origin)
{
    // originLabel() is empty for an unknown origin, which would leave the sentence without its
    // end.
    if (origin.origin == PropertyValueOrigin::unknown)
        return title;
    QString tooltip = title + QStringLiteral(" \u2014 currently from ") + originLabel(origin.origin);
    if (!origin.selector.isEmpty())
        tooltip += QStringLiteral(" (") + origin.selector + QLatin1Char(')');
    return tooltip;
}

} // namespace PropertiesPanelModel

namespace PropertiesContentModel {

// The order of the list is the order built here: id and class, then the tag's own names, then
// aria-label. Tags are compared as given, so they must be in lower case to get their own names.
QStringList contentAttributeNames(const QString &tag)
{
    QStringList names{QStringLiteral("id"), QStringLiteral("class")};
    if (tag == QLatin1String("a"))
        names << QStringLiteral("href") << QStringLiteral("target") << QStringLiteral("rel") << QStringLiteral("title");
    else if (tag == QLatin1String("img"))
        names << QStringLiteral("src") << QStringLiteral("alt") << QStringLiteral("title");
    else if (tag == QLatin1String("input"))
        names << QStringLiteral("type") << QStringLiteral("placeholder") << QStringLiteral("value")
              << QStringLiteral("name");
    else if (tag == QLatin1String("textarea"))
        names << QStringLiteral("placeholder") << QStringLiteral("name");
    else if (tag == QLatin1String("button"))
        names << QStringLiteral("type") << QStringLiteral("name");
    else if (tag == QLatin1String("video") || tag == QLatin1String("audio") || tag == QLatin1String("source")
             || tag == QLatin1String("iframe"))
        names << QStringLiteral("src") << QStringLiteral("title");
    else
        names << QStringLiteral("title");
    names << QStringLiteral("aria-label");
    names.removeDuplicates();
    return names;
}

// Names in the table have fixed titles; others are capitalised word by word, with separators kept:
// "data-user_id" becomes "Data-User_Id".
QString attributeLabel(const QString &name)
{
    static const QMap<QString, QString> labels{
        {QStringLiteral("id"), QStringLiteral("ID")},           {QStringLiteral("class"), QStringLiteral("Classes")},
        {QStringLiteral("href"), QStringLiteral("Link")},       {QStringLiteral("src"), QStringLiteral("Source")},
        {QStringLiteral("alt"), QStringLiteral("Alt Text")},    {QStringLiteral("aria-label"), QStringLiteral("ARIA Label")},
        {QStringLiteral("target"), QStringLiteral("Open In")},
    };
    if (const auto found = labels.constFind(name); found != labels.constEnd())
        return *found;
    QString label = name.toLower();
    bool wordStart = true;
    for (QChar &c : label) {
        if (c.isLetter()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            // Only a space, hyphen or underscore starts a new word. A digit doesn't, so "h1title"
            // becomes "H1title".
            wordStart = c.isSpace() || c == u'-' || c == u'_';
        }
    }
    return label;
}

QString attributePlaceholder(const QString &name)
{
    if (name == QLatin1String("href"))
        return QStringLiteral("https://");
    if (name == QLatin1String("src"))
        return QStringLiteral("images/photo.png");
    if (name == QLatin1String("alt"))
        return QStringLiteral("describe the image");
    if (name == QLatin1String("target"))
        return QStringLiteral("_blank");
    return {};
}

bool showsIconEditor(const PropertiesElementSelection &selection)
{
    // Tested before the tag, so an element that already has an icon keeps the editor even when it
    // is an img.
    if (selection.icon.kind != PropertiesIconKind::none)
        return true;
    if (selection.tag.toLower() == QLatin1String("img"))
        return false;
    static const QStringList tags{QStringLiteral("button"), QStringLiteral("a"), QStringLiteral("summary"),
                                  QStringLiteral("label")};
    return tags.contains(selection.tag) || selection.isEditableText;
}

// isSeeded is needed beside the handle, since a fresh object's empty handle could equal the
// selection's. Attributes the element lacks get an empty draft.
bool ContentDrafts::seed(const PropertiesElementSelection &selection, const QMap<QString, QString> &written)
{
    if (isSeeded && selection.handle == handle)
        return false;
    isSeeded = true;
    handle = selection.handle;
    text = selection.text;
    attributes.clear();
    for (const QString &name : contentAttributeNames(selection.tag))
        attributes.insert(name, written.value(name, selection.attributes.value(name)));
    // follow() compares against these copies to tell typed drafts from untouched ones, so they
    // must be taken from the same values as the drafts.
    m_elementText = text;
    m_elementAttributes = attributes;
    return true;
}

// Does nothing before seed() or for another element, whose values must not flow into these drafts.
ContentDrafts::Followed ContentDrafts::follow(const PropertiesElementSelection &selection,
                                              const QMap<QString, QString> &written)
{
    Followed followed;
    if (!isSeeded || selection.handle != handle)
        return followed;
    // Suppose the element last held "Hello" and now holds "Hi". An untouched "Hello" becomes "Hi"
    // and is reported; a typed "Hey" stays. A typed "Hi " already matches once trimmed, so only
    // the known value moves on and the field keeps its space while the user types.
    const auto track = [](QString &draft, QString &known, const QString &current) {
        if (draft.trimmed() == current) {
            known = current;
            return false;
        }
        // The known value is left alone here, so a draft typed back to it counts as untouched
        // again.
        if (draft != known)
            return false;
        draft = known = current;
        return true;
    };
    followed.text = track(text, m_elementText, selection.text);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (track(it.value(), m_elementAttributes[it.key()],
                  written.value(it.key(), selection.attributes.value(it.key()))))
            followed.attributes << it.key();
    return followed;
}

// An emptied draft gives an empty string, not none, so clearing the text is still a change to
// write.
std::optional<QString> ContentDrafts::textToApply(const PropertiesElementSelection &selection) const
{
    const QString trimmed = text.trimmed();
    if (trimmed == selection.text)
        return std::nullopt;
    return trimmed;
}

// Pass the same written values as to seed(). Without them the draft is compared with the page's
// report, and a differing spelling would look like an edit. A name without a draft reads as blank.
std::optional<QString> ContentDrafts::attributeToApply(const PropertiesElementSelection &selection,
                                                      const QString &name, const QMap<QString, QString> &written) const
{
    const QString trimmed = attributes.value(name).trimmed();
    if (trimmed == written.value(name, selection.attributes.value(name)))
        return std::nullopt;
    return trimmed;
}

} // namespace PropertiesContentModel
