// The panel's decisions without widgets: placement, texts, the overridden
// rule, the section list and the Content tab's attribute lists and drafts.
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertiesSectionModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace PropertiesPanelModel;

namespace {

// Checks the panel's decisions as plain values, with no widget created. Placement, texts and the
// overridden rule are pure functions, run mostly over tables of cases. The drafts are stateful:
// seeding ties them to an element handle, and following then moves untouched fields along with
// that element. The section model is driven through its list setter and its look notifications,
// with a signal spy counting what a view would be told.
struct PlacementCase
{
    const char *name;
    // The container and the origin share one coordinate system; the element's rectangle is
    // relative to the origin, which is added before placing.
    QSizeF container;
    QPointF origin;
    PropertiesElementRect element;
    bool collapsed;
    // Expected left, top and height of the panel; the width is not part of the result.
    PanelPlacement expected;
};

} // namespace

TEST(PropertiesPanelPlacement, PlacesBesideTheElementInsideTheContainer)
{
    // The gap is 12 on each side. In the first case the element ends at 100 + 200, so the panel
    // starts at 312. In the second the right side would start at 812 of 1100, too little room, so
    // the panel goes left to 140, which is 500 - 12 - 348. Near the bottom the top is 800 - 12 -
    // 540 = 248. A height of 400 leaves 400 - 24 = 376, and 100 falls back to the minimum of 120.
    const PlacementCase cases[] = {
        {"right of the element", {1000, 800}, {0, 0}, {100, 50, 200, 40}, false, {312, 50, 540}},
        {"left when the right side is short", {1100, 800}, {0, 0}, {500, 50, 300, 40}, false, {140, 50, 540}},
        {"narrow container: against the margin", {300, 800}, {0, 0}, {20, 50, 100, 40}, false, {12, 50, 540}},
        {"zero rectangle follows the page origin", {1000, 800}, {116, 0}, {0, 0, 0, 0}, false, {128, 12, 540}},
        {"short container shrinks the height, top pinned", {1000, 400}, {0, 0}, {100, 350, 50, 20}, false, {162, 12, 376}},
        {"scrolled-out element stays 12 from the top", {1000, 400}, {0, 0}, {100, -40, 50, 20}, false, {162, 12, 376}},
        {"tiny container keeps the minimum height", {1000, 100}, {0, 0}, {100, 60, 50, 20}, false, {162, 12, 120}},
        {"bottom edge pushes the panel up", {1000, 800}, {0, 0}, {100, 700, 50, 20}, false, {162, 248, 540}},
        {"collapsed width may fit on the right", {1000, 800}, {0, 0}, {500, 50, 300, 40}, true, {812, 50, 60}},
        {"expanded panel goes left of the same element", {1000, 800}, {0, 0}, {500, 50, 300, 40}, false, {140, 50, 540}},
        {"element past the left edge leaves the panel partly off", {1000, 800}, {0, 0}, {-400, 50, 100, 40}, false, {-288, 50, 540}},
    };
    for (const PlacementCase &c : cases) {
        // 540 is the height asked for when expanded; the collapsed case gets 60 in spite of it.
        EXPECT_EQ(placePanel(c.container, c.origin, c.element, c.collapsed, 540), c.expected) << c.name;
    }
}

TEST(PropertiesPanelPlacement, HintAndPageOrigin)
{
    // Centring gives (1000 - 260) / 2 = 370. At a width of 200 the same sum is negative, so the
    // margin of 12 holds instead.
    EXPECT_EQ(hintPosition({200, 400}), QPointF(12, 16));
    EXPECT_EQ(hintPosition({1000, 400}), QPointF(370, 16));
    // The page is centred in the container: (1000 - 768) / 2 = 116 for tablet and (1000 - 390) / 2
    // = 305 for mobile. A container narrower than the page gives 0, not a negative origin.
    EXPECT_EQ(contentOriginX(PreviewDeviceMode::tablet, 1000), 116);
    EXPECT_EQ(contentOriginX(PreviewDeviceMode::tablet, 700), 0);
    EXPECT_EQ(contentOriginX(PreviewDeviceMode::mobile, 1000), 305);
    EXPECT_EQ(contentOriginX(PreviewDeviceMode::desktop, 1000), 0);
}

TEST(PropertiesPanelTexts, RowTooltipNamesTheOrigin)
{
    const struct
    {
        // The second part is the selector shown in brackets; with an unknown origin it is dropped
        // together with the whole suffix.
        PropertyOriginRecord origin;
        const char *expected;
    } cases[] = {
        {{PropertyValueOrigin::classRule, ".hero"}, "Width \u2014 currently from Class rule (.hero)"},
        {{PropertyValueOrigin::classRule, ""}, "Width \u2014 currently from Class rule"},
        {{PropertyValueOrigin::initialValue, ""}, "Width \u2014 currently from Default"},
        {{PropertyValueOrigin::unknown, ".ignored"}, "Width"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rowTooltip(QStringLiteral("Width"), c.origin), QString::fromUtf8(c.expected));
    // The search text is quoted as typed, with its blanks kept.
    EXPECT_EQ(noMatchText(QStringLiteral(" zzz ")), QStringLiteral("No properties match \u201C zzz \u201D"));
    // An ID that matches no tab falls back to the content tab.
    EXPECT_EQ(propertiesTabForID(QString()).id, QStringLiteral("content"));
    EXPECT_EQ(breakpointTooltip(PropertyBreakpointScope::tablet), QStringLiteral("Apply to tablet widths"));
}

TEST(PropertiesPanelRows, OverriddenByPendingOrOwnRulesOnly)
{
    PropertiesElementSelection selection;
    // The three origins differ in whether they count: a rule for the tag and an inherited value do
    // not override a row, a rule for the element's id does.
    selection.origins = {{"padding-top", {PropertyValueOrigin::elementRule, "p"}},
                         {"padding-left", {PropertyValueOrigin::inherited, ""}},
                         {"width", {PropertyValueOrigin::idRule, "#a"}}};
    const QStringList padding{"padding-top", "padding-right", "padding-bottom", "padding-left"};
    EXPECT_FALSE(isRowOverridden(padding, {}, selection));
    // One pending side is enough to mark the whole four-sided row.
    EXPECT_TRUE(isRowOverridden(padding, {{"padding-bottom", "4px"}}, selection));
    EXPECT_TRUE(isRowOverridden({"width"}, {}, selection));
    // With no element selected and nothing pending, there is nothing to override.
    EXPECT_FALSE(isRowOverridden({"width"}, {}, std::nullopt));

    // A definition without a list of its own edits its single CSS property; one with a list edits
    // exactly those, and the shorthand name is left out.
    PropertyDefinition plain{"width", "Width", {}, {}, {}};
    EXPECT_EQ(rowProperties(plain), QStringList{"width"});
    PropertyDefinition sides{"padding", "Padding", {}, padding, {}};
    EXPECT_EQ(rowProperties(sides), padding);
}

TEST(PropertiesContent, AttributeRowsByTag)
{
    using namespace PropertiesContentModel;
    // The order is part of the check, since it is the order of the rows: id and class lead, the
    // tag's own attributes follow, and aria-label closes the list.
    EXPECT_EQ(contentAttributeNames("p"), (QStringList{"id", "class", "title", "aria-label"}));
    EXPECT_EQ(contentAttributeNames("a"), (QStringList{"id", "class", "href", "target", "rel", "title", "aria-label"}));
    EXPECT_EQ(contentAttributeNames("img"), (QStringList{"id", "class", "src", "alt", "title", "aria-label"}));
    EXPECT_EQ(contentAttributeNames("input"),
              (QStringList{"id", "class", "type", "placeholder", "value", "name", "aria-label"}));
    EXPECT_EQ(contentAttributeNames("IMG"), (QStringList{"id", "class", "title", "aria-label"})) << "tags compare exactly";

    const struct
    {
        // Names without a special label get a capital first letter and small letters after it, so
        // tYPE reads Type.
        const char *name, *label, *placeholder;
    } labels[] = {{"id", "ID", ""},          {"class", "Classes", ""},
                  {"href", "Link", "https://"}, {"src", "Source", "images/photo.png"},
                  {"alt", "Alt Text", "describe the image"}, {"aria-label", "ARIA Label", ""},
                  {"target", "Open In", "_blank"}, {"rel", "Rel", ""},
                  {"placeholder", "Placeholder", ""}, {"tYPE", "Type", ""}};
    for (const auto &c : labels) {
        EXPECT_EQ(attributeLabel(c.name), QString(c.label)) << c.name;
        EXPECT_EQ(attributePlaceholder(c.name), QString(c.placeholder)) << c.name;
    }
}

TEST(PropertiesContent, IconEditorByIconTagAndText)
{
    using namespace PropertiesContentModel;
    // One selection is changed step by step, so each check also carries the fields set before it.
    PropertiesElementSelection s;
    s.tag = "a";
    EXPECT_TRUE(showsIconEditor(s));
    s.tag = "div";
    EXPECT_FALSE(showsIconEditor(s));
    s.isEditableText = true;
    EXPECT_TRUE(showsIconEditor(s));
    // The text flag is still set here, yet an image gets no editor. The tag is matched in capitals
    // too, unlike in the attribute lists.
    s.tag = "IMG";
    EXPECT_FALSE(showsIconEditor(s));
    // An existing icon outweighs the image tag that ruled the editor out a moment ago.
    s.icon.kind = PropertiesIconKind::glyph;
    EXPECT_TRUE(showsIconEditor(s)) << "an element that already carries an icon";
}

TEST(PropertiesContent, DraftsSurviveTheSameElementAndApplyOnlyChanges)
{
    using namespace PropertiesContentModel;
    PropertiesElementSelection s;
    s.handle = "h1";
    s.tag = "a";
    s.text = "Buy now";
    s.attributes = {{"href", "/buy"}};
    ContentDrafts drafts;
    // The first seed meets a new handle, so it fills the drafts and returns true.
    EXPECT_TRUE(drafts.seed(s));
    EXPECT_EQ(drafts.attributes.value("href"), QStringLiteral("/buy"));
    EXPECT_TRUE(drafts.isAttributeMarked("href")) << "a value from the element itself marks the row";
    EXPECT_FALSE(drafts.isAttributeMarked("rel"));

    // Marking and applying are separate questions: the row stays marked although there is nothing
    // to write.
    drafts.text = "  Buy now \n";
    EXPECT_EQ(drafts.textToApply(s), std::nullopt) << "blanks around the current text change nothing";
    EXPECT_TRUE(drafts.isTextMarked(s));
    drafts.text = "Buy today";
    EXPECT_EQ(drafts.textToApply(s), std::optional<QString>("Buy today"));

    // An empty result and no result mean different things. The empty string asks for href to be
    // removed, while nullopt for rel means no call is needed, as the element never had it.
    drafts.attributes["href"] = "";
    EXPECT_EQ(drafts.attributeToApply(s, "href"), std::optional<QString>("")) << "an emptied field removes it";
    EXPECT_EQ(drafts.attributeToApply(s, "rel"), std::nullopt) << "empty for an absent attribute";

    // The handle is still h1, so seed returns false and the typed text survives the newly reported
    // one. A different handle replaces the drafts, typed or not.
    s.text = "Reported again";
    EXPECT_FALSE(drafts.seed(s));
    EXPECT_EQ(drafts.text, QStringLiteral("Buy today"));
    s.handle = "h2";
    EXPECT_TRUE(drafts.seed(s));
    EXPECT_EQ(drafts.text, QStringLiteral("Reported again"));
}

// The picker or an undo changes the element while its drafts sit untouched:
// they take the new value, so an apply cannot write the old one back. Typed
// drafts stay, and once the element holds what was typed they follow again.
TEST(PropertiesContent, UntouchedDraftsFollowTheSameElement)
{
    using namespace PropertiesContentModel;
    PropertiesElementSelection s;
    s.handle = "h1";
    s.tag = "img";
    s.attributes = {{"src", "data:image/png;base64,AAA"}, {"alt", "Old"}};
    ContentDrafts drafts;
    // The second argument gives the text to show in place of the element's real value, so the src
    // draft holds the file path and not the long data URL.
    drafts.seed(s, {{"src", "images/old.png"}});

    s.attributes["src"] = "data:image/png;base64,BBB";
    // The src draft still equals what was seeded, so it counts as untouched and moves to
    // images/new.png. The returned list names the fields whose drafts were replaced.
    auto followed = drafts.follow(s, {{"src", "images/new.png"}});
    EXPECT_EQ(followed.attributes, QStringList{"src"});
    EXPECT_EQ(drafts.attributes.value("src"), QStringLiteral("images/new.png"));
    // The shown values are needed here too: the draft is a path while the element holds a data
    // URL, and comparing those two would look like a change.
    EXPECT_EQ(drafts.attributeToApply(s, "src", {{"src", "images/new.png"}}), std::nullopt);

    // The draft now differs from the seeded value, which marks it as typed.
    drafts.attributes["alt"] = "Typed";
    s.attributes["alt"] = "Changed elsewhere";
    followed = drafts.follow(s, {{"src", "images/new.png"}});
    EXPECT_TRUE(followed.attributes.isEmpty());
    EXPECT_EQ(drafts.attributes.value("alt"), QStringLiteral("Typed")) << "typing is never overwritten";

    s.attributes["alt"] = "Typed";
    // This call must come before the next change. It sees that the element holds the typed value
    // and makes the draft untouched again; without it, Undone would be held back like any change
    // under a typed draft.
    drafts.follow(s, {{"src", "images/new.png"}});
    s.attributes["alt"] = "Undone";
    followed = drafts.follow(s, {{"src", "images/new.png"}});
    EXPECT_EQ(followed.attributes, QStringList{"alt"}) << "an applied draft follows the next change";
    EXPECT_EQ(drafts.attributes.value("alt"), QStringLiteral("Undone"));

    s.handle = "h2";
    EXPECT_TRUE(drafts.follow(s).attributes.isEmpty()) << "another element is seeded, not followed";
}

TEST(PropertiesSectionList, SectionsAreHeadingsWithTheirPropertiesAndOnlyAChangeResets)
{
    // Builds a definition with just the fields the list uses; the rest keep their defaults.
    const auto definition = [](const char *property, const char *title) {
        PropertyDefinition d;
        d.cssProperty = property;
        d.title = title;
        return d;
    };
    const PropertyGroup size{"size", "Size", "", {definition("width", "Width"), definition("height", "Height")}};
    const PropertyGroup spacing{"spacing", "Spacing", "", {definition("padding", "Padding")}};
    PropertiesSectionModel model;
    // Checks the model's structure on each change it signals and aborts the test at the first
    // broken rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Has to exist before the first list is set, or that reset would be missing from the counts
    // below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    EXPECT_TRUE(model.setSections(PropertiesSectionModel::tabSections("Layout", {size, spacing})));
    ASSERT_EQ(model.rowCount(), 1) << "a tab lists its groups under the tab's title";
    // Plain indexes hold until the next reset, so the checks on this heading and its rows all come
    // before the list is replaced.
    const QModelIndex heading = model.index(0, 0);
    EXPECT_EQ(heading.data().toString(), QStringLiteral("Layout"));
    // Both groups are flattened under one heading: width and height from the first, then padding
    // as row 2.
    ASSERT_EQ(model.rowCount(heading), 3);
    const QModelIndex padding = model.index(2, 0, heading);
    EXPECT_EQ(padding.parent(), heading);
    EXPECT_EQ(padding.data(PropertiesSectionModel::CssPropertyRole).toString(), QStringLiteral("padding"));
    EXPECT_EQ(padding.data(PropertiesSectionModel::DefinitionRole).value<PropertyDefinition>(), spacing.properties[0]);
    EXPECT_EQ(model.indexOfProperty("padding"), padding);
    EXPECT_FALSE(model.indexOfProperty("margin").isValid());
    EXPECT_EQ(model.rowCount(padding), 0);
    EXPECT_EQ(model.listedProperties(), (QStringList{"width", "height", "padding"}));

    // The sections are built anew but have equal contents, so the comparison is by value, and an
    // equal list returns false without a reset.
    EXPECT_FALSE(model.setSections(PropertiesSectionModel::tabSections("Layout", {size, spacing})));
    EXPECT_EQ(resets.size(), 1) << "the same list keeps the view's rows";

    EXPECT_TRUE(model.setSections(PropertiesSectionModel::searchSections({size, spacing})));
    ASSERT_EQ(model.rowCount(), 2) << "search results keep their groups' headings";
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Spacing"));

    EXPECT_TRUE(model.setSections({}, "No properties match \u201Cxyz\u201D"));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.emptyText(), QStringLiteral("No properties match \u201Cxyz\u201D"));
    // One reset each for the tab list, the search results and the empty list; the repeated tab
    // list adds none.
    EXPECT_EQ(resets.size(), 3);
}

TEST(PropertiesSectionList, RowLooksComeFromTheSourceAndAChangeReachesOnlyItsRows)
{
    // Stands in for the panel as the source of row looks. A property missing from the map yields
    // an empty value, not a missing look.
    struct Looks : PropertiesSectionModel::LookSource
    {
        QMap<QString, QString> values;
        PropertiesPanelModel::RowLook rowLook(const PropertyDefinition &definition) const override
        {
            return {{values.value(definition.cssProperty)}, {}, false};
        }
    } looks;
    const auto definition = [](const char *property) {
        PropertyDefinition d;
        d.cssProperty = property;
        d.title = property;
        return d;
    };
    const PropertyGroup size{"size", "Size", "", {definition("width"), definition("height")}};
    const PropertyGroup spacing{"spacing", "Spacing", "", {definition("padding")}};
    // The model keeps using the source through this pointer; looks is declared first and so is
    // destroyed after the model.
    PropertiesSectionModel model(&looks);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(PropertiesSectionModel::tabSections("Layout", {size, spacing}));
    const QModelIndex heading = model.index(0, 0);
    // Fetches the index and the look anew on each call, so no earlier answer can hide a change.
    const auto lookOf = [&](int row) {
        return model.index(row, 0, heading).data(PropertiesSectionModel::RowLookRole).value<PropertiesPanelModel::RowLook>();
    };

    // The map changes without any notice to the model. The new value still shows, because looks
    // are not stored; the notice serves to make views read again.
    looks.values.insert("height", "40px");
    EXPECT_EQ(lookOf(1).values, QStringList{"40px"}) << "the look is the source's, asked when read";
    EXPECT_FALSE(heading.data(PropertiesSectionModel::RowLookRole).isValid()) << "a heading has no look";

    // Each change names its properties; the rows editing them change, a run of neighbours at a time.
    struct Case
    {
        const char *name;
        QSet<QString> properties;
        // First and last row of each expected signal, both included. The rows are width 0, height
        // 1 and padding 2, so width with padding leaves a gap and needs two signals.
        QList<std::pair<int, int>> runs;
    };
    const QList<Case> cases{
        {"one row", {"height"}, {{1, 1}}},
        {"neighbours in one run", {"width", "height"}, {{0, 1}}},
        {"rows apart in two runs", {"width", "padding"}, {{0, 0}, {2, 2}}},
        {"a property no row edits", {"margin"}, {}},
        {"none named: every row", {}, {{0, 2}}},
    };
    for (const Case &c : cases) {
        // A new spy for each case, so signals from earlier cases are not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.looksChanged(c.properties);
        QList<std::pair<int, int>> runs;
        // The const view keeps the loop from detaching and copying the spy's list.
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            const auto first = signal[0].value<QModelIndex>();
            const auto last = signal[1].value<QModelIndex>();
            EXPECT_EQ(first.parent(), heading) << c.name;
            // Naming the look role alone tells views that titles and definitions have not changed.
            EXPECT_EQ(signal[2].value<QList<int>>(), QList<int>{PropertiesSectionModel::RowLookRole}) << c.name;
            runs.append({first.row(), last.row()});
        }
        EXPECT_EQ(runs, c.runs) << c.name;
    }

    // Once the pointer is cleared, the role yields an invalid value, the same answer a heading
    // gives.
    model.setLookSource(nullptr);
    EXPECT_FALSE(model.index(1, 0, heading).data(PropertiesSectionModel::RowLookRole).isValid())
        << "no look once the source is gone";
}
