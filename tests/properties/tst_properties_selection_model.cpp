/*
 * Pins down the plain value logic behind the properties panel: when two selections are the same
 * element, how labels and origin records are read from a selection, how a batch of edits splits
 * into declarations to set and properties to remove, and how scopes turn into CSS text. Every test
 * builds its own values and shares no state, so their order does not matter. The tables put the
 * input beside the expected strings, and a failure names the case where the table has a name.
 */
#include "WritersTestSupport.h"

#include "properties/PropertiesSelectionModel.h"
#include "properties/PropertyEditBatch.h"

#include <gtest/gtest.h>

TEST(SelectionModel, SameElementByHandleOnly)
{
    PropertiesElementSelection a = emptyPropertiesSelection();
    a.handle = "sp-1-x";
    PropertiesElementSelection b = a;
    // Text, styles and geometry all change while the handle stays, so the comparison below holds
    // only if the handle alone decides.
    b.text = "changed";
    b.computedStyles.insert("color", "red");
    b.rect.width = 40;
    EXPECT_TRUE(isSameElement(a, b));
    // Two absent selections count as the same, while an absent one never equals a present one.
    EXPECT_TRUE(isSameElement(std::nullopt, std::nullopt));
    EXPECT_FALSE(isSameElement(a, std::nullopt));
    b.handle = "sp-2-x";
    EXPECT_FALSE(isSameElement(a, b));
    EXPECT_NE(a, b) << "equality compares every field";
}

TEST(SelectionModel, Labels)
{
    struct Case
    {
        const char *name;
        QString id;
        QString className;
        QString selectionLabel;
        QString ancestorLabel;
    };
    // With an id, both labels are just "#hero". Without one, "card  wide" gives its first class:
    // the selection label puts the tag in front, the ancestor label does not. Only spaces separate
    // classes here, so "card\twide" stays one token with the tab in it.
    const QList<Case> cases{
        {"the id wins", "hero", "card  wide", "#hero", "#hero"},
        {"the first class", "", "card  wide", "section.card", ".card"},
        {"blank classes", "", "   ", "section", "section"},
        {"a tab does not split tokens", "", "card\twide", "section.card\twide", ".card\twide"},
    };
    for (const Case &c : cases) {
        PropertiesElementSelection selection = emptyPropertiesSelection();
        selection.tag = "section";
        selection.elementID = c.id;
        selection.className = c.className;
        EXPECT_EQ(selectionDisplayLabel(selection), c.selectionLabel) << c.name;
        EXPECT_EQ(ancestorDisplayLabel(PropertiesAncestor{"h", "section", c.id, c.className}), c.ancestorLabel) << c.name;
    }
}

TEST(SelectionModel, DefaultsAndOrigins)
{
    const PropertiesElementSelection empty = emptyPropertiesSelection();
    EXPECT_EQ(empty.icon.kind, PropertiesIconKind::none);
    EXPECT_EQ(empty.icon.position, PropertiesIconPosition::trailing);
    EXPECT_TRUE(empty.inlineStyleDeclarations.isEmpty());

    PropertiesElementSelection selection = empty;
    selection.origins.insert("color", {PropertyValueOrigin::classRule, ".card"});
    EXPECT_EQ(originRecord(selection, "color"), (PropertyOriginRecord{PropertyValueOrigin::classRule, ".card"}));
    // A property with no entry reads as unknown with an empty source, so callers need not check
    // the map first.
    EXPECT_EQ(originRecord(selection, "margin"), (PropertyOriginRecord{PropertyValueOrigin::unknown, ""}));
    // Raw names match by exact case. "IdRule" is not an error but falls back to unknown.
    EXPECT_EQ(propertyValueOriginFromRawValue("idRule"), PropertyValueOrigin::idRule);
    EXPECT_EQ(propertyValueOriginFromRawValue("IdRule"), PropertyValueOrigin::unknown);
    EXPECT_EQ(rawValue(PropertyValueOrigin::initialValue), "initialValue");
}

TEST(EditBatch, DeclarationLists)
{
    PropertyEditBatch batch;
    // Inserted out of order on purpose. A value that is empty or only spaces means removal, so
    // margin and border land in the second list, while gap keeps the spaces around " 2px ".
    for (const auto &[property, value] : QList<std::pair<QString, QString>>{
             {"width", "10px"}, {"color", "red"}, {"gap", " 2px "}, {"margin", "  "}, {"border", ""}})
        batch.edits.insert(property, PropertyEdit{property, value, QString()});
    EXPECT_EQ(declarationsToSet(batch),
              (QList<std::pair<QString, QString>>{{"color", "red"}, {"gap", " 2px "}, {"width", "10px"}}))
        << "sorted, values kept as stored";
    EXPECT_EQ(propertiesToRemove(batch), (QStringList{"border", "margin"}));
    EXPECT_TRUE(declarationsToSet(PropertyEditBatch{}).isEmpty());
    EXPECT_TRUE(propertiesToRemove(PropertyEditBatch{}).isEmpty());
}

TEST(EditBatch, Scopes)
{
    struct Case
    {
        PropertyStateScope state;
        const char *raw;
        const char *label;
        const char *suffix;
    };
    // The rows must stand in the order of allPropertyStateScopes(), since the loop compares by
    // index. Focus is the odd one: its suffix is ":focus-visible", not its raw name with a colon.
    const QList<Case> states{
        {PropertyStateScope::normal, "normal", "Normal", ""},
        {PropertyStateScope::hover, "hover", "Hover", ":hover"},
        {PropertyStateScope::active, "active", "Active", ":active"},
        {PropertyStateScope::focus, "focus", "Focus", ":focus-visible"},
        {PropertyStateScope::visited, "visited", "Visited", ":visited"},
    };
    // Stops the test on a size mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(allPropertyStateScopes().size(), states.size());
    for (qsizetype i = 0; i < states.size(); ++i) {
        const Case &c = states[i];
        EXPECT_EQ(allPropertyStateScopes()[i], c.state);
        EXPECT_EQ(rawValue(c.state), c.raw);
        EXPECT_EQ(displayLabel(c.state), c.label);
        EXPECT_EQ(pseudoClassSuffix(c.state), c.suffix);
        EXPECT_EQ(propertyStateScopeFromRawValue(c.raw), c.state);
    }
    // The scope for all widths has no prelude at all, which is nullopt and not an empty string.
    EXPECT_EQ(mediaPrelude(PropertyBreakpointScope::all), std::nullopt);
    EXPECT_EQ(mediaPrelude(PropertyBreakpointScope::tablet), "@media (max-width: 1024px)");
    EXPECT_EQ(mediaPrelude(PropertyBreakpointScope::mobile), "@media (max-width: 640px)");
    EXPECT_EQ(propertyBreakpointScopeFromRawValue("mobile"), PropertyBreakpointScope::mobile);
    // An unknown breakpoint name gives nullopt, unlike an unknown origin name, which has a value
    // of its own.
    EXPECT_EQ(propertyBreakpointScopeFromRawValue("Mobile"), std::nullopt);
    EXPECT_EQ(displayLabel(PropertyBreakpointScope::tablet), "Tablet");
}
