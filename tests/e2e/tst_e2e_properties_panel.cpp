// The properties panel through the real window: opened from the toolbar on a
// real page, a width typed and written, a tab switched, the element
// deselected, and the panel gone when Properties is switched off.
#include "PropertiesFlowSupport.h"

#include "properties/ui/PropertyLengthControl.h"

using namespace e2e;

namespace {

class PropertiesPanelFlow : public PropertiesFixture
{
};

} // namespace

TEST_F(PropertiesPanelFlow, OpenEditSwitchDeselectAndClose)
{
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kBakeryPage, kBakeryStyles)));
    PropertiesController &properties = screen()->properties();
    ASSERT_TRUE(overlay());

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    ASSERT_TRUE(waitFor([&] { return overlay()->hint()->isVisible(); }));

    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->className == u"lead"; }));
    EXPECT_EQ(panel()->titleLabel()->text(), QStringLiteral("p.lead"));
    EXPECT_EQ(panel()->sourceLine()->text(), QStringLiteral("index.html"));
    // Beside the element, not over it.
    const QRect element(previewPoint(QStringLiteral(".lead")), QSize(1, 1));
    EXPECT_FALSE(panel()->geometry().contains(element.topLeft() + QPoint(preview()->frameLeft(), 0)));
    screenshots(QStringLiteral("properties-panel-content"));

    // A tab switched from the rail.
    click(panel()->tabRail()->button(QStringLiteral("size")));
    ASSERT_TRUE(waitFor([&] { return properties.viewState().activeTabID() == u"size"; }));
    PropertyDefinitionRow *widthRow = pointAtRow(QStringLiteral("width"));
    ASSERT_TRUE(widthRow);
    auto *width = qobject_cast<PropertyLengthControl *>(widthRow->control());
    ASSERT_TRUE(width);
    EXPECT_TRUE(waitFor([&] { return width->field()->text() == u"320"; })) << width->field()->text().toStdString();
    QTest::qWait(100); // the row's first frame: its load has settled
    screenshots(QStringLiteral("properties-panel"));

    // A width typed: previewed in the page at once, written on Return.
    click(width->field());
    width->field()->selectAll();
    QTest::keyClicks(width->field(), QStringLiteral("240"));
    // The page's engine takes the value first, then it is previewed.
    EXPECT_TRUE(waitFor([&] { return properties.styleEdits().pendingValues().value(QStringLiteral("width")) == u"240px"; }))
        << "typing previews the value";
    const auto shownWidth = [this] {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('.lead')).width")).toString();
    };
    EXPECT_TRUE(waitFor([&] { return shownWidth() == u"240px"; }))
        << shownWidth().toStdString();
    QTest::keyClick(width->field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("width: 240px")); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    // The paragraph's own rule; the lead class, which any paragraph may use, keeps its width.
    EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), kBakeryStyles + QStringLiteral("\n#tamvel-lead-1 {\n  width: 240px;\n}\n"));

    // Deselected with the panel's button: the hint comes back.
    click(panel()->deselectButton());
    ASSERT_TRUE(waitFor([&] { return !properties.selection() && !panel(); }));
    EXPECT_TRUE(overlay()->hint()->isVisible());

    // Picked again, then Properties switched off: nothing of it stays.
    clickInPage(QStringLiteral("#hero"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return !properties.isEnabled(); }));
    EXPECT_TRUE(waitFor([&] { return !panel() && !overlay()->hint()->isVisible(); }));
}
