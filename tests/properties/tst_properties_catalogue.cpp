// The property catalogue, the relevance rules over it, the search and the tabs.
#include "properties/PropertyCatalogue.h"
#include "properties/PropertyRelevance.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace PropertyRelevance;

namespace {

// Builds a selection with the fields the relevance rules are tested on. The handle is a fixed
// placeholder, and the parent counts as a block unless a test says otherwise, so flex and grid
// item properties stay out by default.
PropertiesElementSelection element(const QString &tag, const QMap<QString, QString> &computed = {},
                                   const QString &parentDisplay = QStringLiteral("block"))
{
    PropertiesElementSelection selection;
    selection.handle = QStringLiteral("sp-1-x");
    selection.tag = tag;
    selection.computedStyles = computed;
    selection.parentDisplay = parentDisplay;
    return selection;
}

// Returns a pointer into the catalogue itself, which stays valid because propertyCatalog hands out
// the same object on each call. An unknown name gives null, so a caller must either use a name
// known to exist or check first.
const PropertyDefinition *definition(const QString &property)
{
    for (const PropertyGroup &group : propertyCatalog())
        for (const PropertyDefinition &d : group.properties)
            if (d.cssProperty == property)
                return &d;
    return nullptr;
}

// Keeps the order of the groups, which the catalogue test compares as well.
QStringList groupIDs(const QList<PropertyGroup> &groups)
{
    QStringList ids;
    for (const PropertyGroup &group : groups)
        ids.append(group.id);
    return ids;
}

// A missing group and a group without properties both give an empty list. Use groupIDs where the
// difference matters.
QStringList propertiesOf(const QList<PropertyGroup> &groups, const QString &groupID)
{
    for (const PropertyGroup &group : groups)
        if (group.id == groupID) {
            QStringList names;
            for (const PropertyDefinition &d : group.properties)
                names.append(d.cssProperty);
            return names;
        }
    return {};
}

// Flattens the groups in order and does not remove duplicates, so an exact comparison would expose
// a property listed twice.
QStringList allProperties(const QList<PropertyGroup> &groups)
{
    QStringList names;
    for (const PropertyGroup &group : groups)
        for (const PropertyDefinition &d : group.properties)
            names.append(d.cssProperty);
    return names;
}

} // namespace

TEST(PropertyCatalogue, TwelveGroupsOfUniqueProperties)
{
    const QList<PropertyGroup> &catalog = propertyCatalog();
    EXPECT_EQ(groupIDs(catalog), QStringList({"layout", "flex", "grid", "size", "spacing", "typography", "background",
                                              "border", "effects", "transform", "motion", "interaction"}));
    // One count per group, in the order of the ids above. Adding a property means changing its
    // group's number here and the total below, which is the sum of these twelve.
    const QList<int> sizes = {13, 14, 9, 11, 2, 29, 9, 8, 4, 3, 10, 4};
    QSet<QString> seen;
    int total = 0;
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        EXPECT_EQ(catalog[i].properties.size(), sizes[i]) << catalog[i].id.toStdString();
        for (const PropertyDefinition &d : catalog[i].properties) {
            // The set spans the groups, so a property placed in two of them is caught, not just a
            // repeat inside one.
            EXPECT_FALSE(seen.contains(d.cssProperty)) << d.cssProperty.toStdString();
            seen.insert(d.cssProperty);
            ++total;
        }
    }
    EXPECT_EQ(total, 116);
    // Comparing addresses shows that no copy is returned. The pointers from definition depend on
    // this.
    EXPECT_EQ(&propertyCatalog(), &catalog);
}

TEST(PropertyCatalogue, ControlsCarryTheirRangesAndChoices)
{
    // Spacing has just two entries because each stands for four sides. The longhands are held as
    // subProperties and do not count as properties of their own.
    EXPECT_EQ(propertiesOf(propertyCatalog(), "spacing"), QStringList({"padding", "margin"}));
    EXPECT_EQ(definition("padding")->subProperties,
              QStringList({"padding-top", "padding-right", "padding-bottom", "padding-left"}));
    EXPECT_EQ(definition("border-radius")->control.kind, PropertyControlKind::Kind::corners);
    // The first unit is the empty string, so a line height starts as a bare number.
    EXPECT_EQ(definition("line-height")->control.units.value(0), QString());

    struct Range { const char *property; PropertyControlKind::Kind kind; double minimum, maximum, step; };
    const Range ranges[] = {
        {"z-index", PropertyControlKind::Kind::number, -999, 9999, 1},
        {"order", PropertyControlKind::Kind::number, -50, 50, 1},
        {"flex-grow", PropertyControlKind::Kind::number, 0, 20, 1},
        {"flex-shrink", PropertyControlKind::Kind::number, 0, 20, 1},
        {"column-count", PropertyControlKind::Kind::number, 1, 12, 1},
        {"opacity", PropertyControlKind::Kind::slider, 0, 1, 0.01},
    };
    for (const Range &range : ranges) {
        const PropertyDefinition *d = definition(QLatin1String(range.property));
        // Stops before the null pointer would be dereferenced, and names the property that is
        // missing.
        ASSERT_TRUE(d) << range.property;
        EXPECT_EQ(d->control.kind, range.kind) << range.property;
        EXPECT_EQ(d->control.minimum, range.minimum) << range.property;
        EXPECT_EQ(d->control.maximum, range.maximum) << range.property;
        // The step gets a tolerant comparison because 0.01 has no exact binary form. The limits
        // are whole numbers and can be compared exactly.
        EXPECT_DOUBLE_EQ(d->control.step, range.step) << range.property;
    }
    EXPECT_EQ(definition("mix-blend-mode")->control.options.size(), 16);
    // The related properties must offer identical options in the same order, not merely the same
    // number of them.
    EXPECT_EQ(definition("mix-blend-mode")->control.options, definition("background-blend-mode")->control.options);
    EXPECT_EQ(definition("overflow-x")->control.options.size(), 5);
    EXPECT_EQ(definition("overflow-x")->control.options, definition("overflow-y")->control.options);
    // The two shadows differ here: text-shadow is edited as plain text, box-shadow is not.
    EXPECT_TRUE(definition("text-shadow")->control.isText());
    EXPECT_FALSE(definition("box-shadow")->control.isText());
    EXPECT_TRUE(definition("backdrop-filter")->control.isBackdrop());
    EXPECT_EQ(definition("flex-direction")->control.options[0].systemImage, std::optional<QString>("arrow.right"));
}

TEST(PropertyRelevance, GroupsAndPropertiesFollowTheElement)
{
    // The lists name what must or must not appear and say nothing about the rest. An empty list
    // therefore checks nothing.
    struct Case
    {
        const char *name;
        PropertiesElementSelection selection;
        QStringList keptGroups;   // must be present
        QStringList droppedGroups; // must be absent
        QStringList kept;          // properties present
        QStringList dropped;       // properties absent
    };
    const QString transparent = QStringLiteral("rgba(0, 0, 0, 0)");
    // The baseline is a box with nothing to see: no background, border, clipping or positioning.
    // The variants below change one entry each, so a difference in the outcome can be traced to
    // that entry.
    const QMap<QString, QString> plainBox = {{"display", "block"}, {"background-color", transparent},
                                             {"background-image", "none"}, {"border-top-width", "0px"},
                                             {"border-right-width", "0px"}, {"border-bottom-width", "0px"},
                                             {"border-left-width", "0px"}, {"overflow-x", "visible"},
                                             {"overflow-y", "visible"}, {"position", "static"}};
    QMap<QString, QString> thinBorder = plainBox;
    // Half a pixel is still a border. Reading the width as a whole number would make it 0 and
    // wrongly hide border-radius.
    thinBorder.insert("border-left-width", "0.5px");
    QMap<QString, QString> relative = plainBox;
    relative.insert("position", "relative");
    QMap<QString, QString> grid = plainBox;
    grid.insert("display", "grid");
    QMap<QString, QString> flex = plainBox;
    flex.insert("display", "flex");
    QMap<QString, QString> listItem = plainBox;
    listItem.insert("display", "list-item");

    // An element's own display brings in the container properties, its parent's display the item
    // properties. A paragraph in a flex row thus gets flex-grow but not flex-direction, while a
    // flex container in a grid gets flex-direction together with grid-column. The offsets and
    // z-index require a position other than static, and a missing position counts as static. The
    // row with INPUT in capitals shows that tag names are matched without regard to case.
    const Case cases[] = {
        {"image", element("img", plainBox), {"size", "border"}, {"typography"},
         {"object-fit", "object-position", "border-radius"}, {"resize", "font-size"}},
        {"paragraph in a flex row", element("p", plainBox, "flex"), {"flex"}, {"grid"},
         {"align-self", "justify-self", "flex-grow", "flex-shrink", "flex-basis", "order"},
         {"flex-direction", "gap", "justify-content"}},
        {"grid in a block", element("div", grid), {"grid"}, {"flex"},
         {"grid-template-columns", "justify-items"}, {"grid-column", "grid-row", "gap", "row-gap", "column-gap"}},
        {"flex container in a grid", element("div", flex, "grid"), {"flex", "grid"}, {},
         {"flex-direction", "flex-wrap", "gap", "align-self", "grid-column"}, {}},
        {"flex container in a block", element("div", flex), {"flex"}, {},
         {"flex-direction", "justify-content", "gap"}, {"align-self", "flex-grow", "order"}},
        {"static element", element("div", plainBox), {}, {}, {}, {"top", "right", "bottom", "left", "z-index"}},
        {"no position reported", element("div", {}), {}, {}, {}, {"top", "z-index"}},
        {"relative element", element("div", relative), {}, {}, {"top", "right", "bottom", "left", "z-index"}, {}},
        {"list item tag", element("li", plainBox), {}, {}, {"list-style-type", "list-style-position"}, {}},
        {"list-item display", element("div", listItem), {}, {}, {"list-style-type"}, {}},
        {"plain div", element("div", plainBox), {}, {}, {}, {"border-radius", "list-style-type", "object-fit"}},
        {"div with a half-pixel border", element("div", thinBorder), {}, {}, {"border-radius"}, {}},
        {"input", element("INPUT", plainBox), {}, {"typography"}, {}, {"column-count"}},
        {"textarea", element("textarea", plainBox), {"typography"}, {}, {"resize", "column-count"}, {}},
    };
    for (const Case &c : cases) {
        // The groups come back already filtered, so one call supplies both the ids and the
        // properties to check.
        const QList<PropertyGroup> groups = relevantPropertyGroups(c.selection);
        const QStringList ids = groupIDs(groups);
        const QStringList properties = allProperties(groups);
        for (const QString &id : c.keptGroups)
            EXPECT_TRUE(ids.contains(id)) << c.name << ": " << id.toStdString();
        for (const QString &id : c.droppedGroups)
            EXPECT_FALSE(ids.contains(id)) << c.name << ": " << id.toStdString();
        for (const QString &p : c.kept)
            EXPECT_TRUE(properties.contains(p)) << c.name << ": " << p.toStdString();
        for (const QString &p : c.dropped)
            EXPECT_FALSE(properties.contains(p)) << c.name << ": " << p.toStdString();
        // A group whose properties have all been filtered out must vanish as a whole instead of
        // showing up as an empty heading.
        for (const PropertyGroup &group : groups)
            EXPECT_FALSE(group.properties.isEmpty()) << c.name << ": " << group.id.toStdString();
    }
    // The paragraph's flex group holds its item properties only.
    EXPECT_EQ(propertiesOf(relevantPropertyGroups(element("p", plainBox, "flex")), "flex"),
              QStringList({"align-self", "justify-self", "flex-grow", "flex-shrink", "flex-basis", "order"}));
}

TEST(PropertyRelevance, AFlexContainerSizesAGrowingItemAlongItsMainAxis)
{
    // The width and height flags say which dimension the flex container is expected to control.
    struct Case
    {
        const char *name;
        QString parentDisplay, direction, grow, basis;
        bool width, height;
    };
    // The parent's direction picks the axis: width for a row, reversed or not, and height for a
    // column. Either a positive flex-grow or a basis other than auto is enough, as the second row
    // shows with grow 0 and basis 120px. With grow 0 and basis auto neither dimension is
    // controlled, and in a grid parent the flex values have no effect.
    const Case cases[] = {
        {"growing in a row", "flex", "row", "1", "0%", true, false},
        {"with a basis of its own in a reversed row", "inline-flex", "row-reverse", "0", "120px", true, false},
        {"growing in a column", "flex", "column", "1", "auto", false, true},
        {"neither growing nor based", "flex", "row", "0", "auto", false, false},
        {"growing, but in a grid", "grid", "row", "1", "0%", false, false},
    };
    for (const Case &c : cases) {
        PropertiesElementSelection item = element("div", {{"flex-grow", c.grow}, {"flex-basis", c.basis}}, c.parentDisplay);
        // The direction belongs to the parent and has its own field, since computedStyles holds
        // the item's own values.
        item.parentFlexDirection = c.direction;
        EXPECT_EQ(isSizedByFlexContainer(item, "width"), c.width) << c.name;
        EXPECT_EQ(isSizedByFlexContainer(item, "height"), c.height) << c.name;
    }
}

TEST(PropertyRelevance, SearchMatchesTitlesNamesLonghandsAndTerms)
{
    // The static position matters for the last check, where it keeps z-index out of the results.
    const PropertiesElementSelection div = element("div", {{"display", "block"}, {"position", "static"}});
    // A query made of blanks and line breaks counts as empty and returns the relevant groups
    // unchanged.
    EXPECT_EQ(searchPropertyGroups(QStringLiteral("  \n"), div), relevantPropertyGroups(div));

    // Part of a longhand name is enough, in either case: PADDING-L matches padding-left, and the
    // result is the padding property that contains it.
    const QList<PropertyGroup> padding = searchPropertyGroups(QStringLiteral("PADDING-L"), div);
    ASSERT_EQ(padding.size(), 1);
    EXPECT_EQ(allProperties(padding), QStringList({"padding"}));
    // A group with hits is opened, so the match is visible without another click.
    EXPECT_TRUE(padding[0].isExpandedByDefault);

    // The word kerning does not occur in the name letter-spacing, so this match comes from a
    // further search term. The next line finds color by its title.
    EXPECT_EQ(allProperties(searchPropertyGroups(QStringLiteral("kerning"), div)), QStringList({"letter-spacing"}));
    EXPECT_EQ(allProperties(searchPropertyGroups(QStringLiteral("Text Color"), div)), QStringList({"color"}));
    // Option titles are not searched, and relevance comes first.
    EXPECT_TRUE(searchPropertyGroups(QStringLiteral("Space Evenly"), div).isEmpty());
    // The property is in the catalogue, but a static element does not get it, and searching does
    // not bring it back.
    EXPECT_TRUE(searchPropertyGroups(QStringLiteral("z-index"), div).isEmpty());
}

TEST(PropertyRelevance, TabsStartWithContentAndFollowTheGroups)
{
    const QList<PropertiesTab> image = relevantPropertiesTabs(element("img", {{"display", "inline"}}));
    // Needed before the element access below, which requires a non-empty list.
    ASSERT_FALSE(image.isEmpty());
    // The content tab has no group behind it, yet it comes first for an image too.
    EXPECT_EQ(image[0], (PropertiesTab{"content", "Content", "text.cursor"}));
    QStringList ids;
    for (const PropertiesTab &tab : image)
        ids.append(tab.id);
    // The tabs leave out groups that are not relevant: an image has no text of its own, and
    // neither it nor its parent is a grid.
    EXPECT_FALSE(ids.contains("typography"));
    EXPECT_FALSE(ids.contains("grid"));
    EXPECT_TRUE(ids.contains("size"));
    // The twelve groups of the catalogue plus the content tab in front.
    EXPECT_EQ(allPropertiesTabs().size(), 13);
    // Content moves the groups along by one, so typography, at index 5 in the catalogue, is found
    // at 6.
    EXPECT_EQ(allPropertiesTabs()[6], (PropertiesTab{"typography", "Typography", "textformat"}));
}
