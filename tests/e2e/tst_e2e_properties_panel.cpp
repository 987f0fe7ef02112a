// The properties panel through the real window: opened from the toolbar on a
// real page, a width typed and written, a tab switched, the element
// deselected, and the panel gone when Properties is switched off.
#include "AppDriver.h"

#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyLengthControl.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>\n"
    "</main>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral(
    "body {\n  font-family: Georgia, serif;\n  margin: 24px;\n  background: #f6efe3;\n}\n"
    ".lead {\n  width: 320px;\n  color: #5a4632;\n}\n");

class PropertiesPanelFlow : public AppFixture
{
protected:
    void writeProject()
    {
        for (const auto &[path, text] : {std::pair{QStringLiteral("index.html"), kPage},
                                         std::pair{QStringLiteral("styles.css"), kStyles}}) {
            QFile file(projectPath(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        }
    }

    bool propertiesScriptReady()
    {
        QVariant result;
        bool done = false;
        preview()->webView().page()->runJavaScript(QStringLiteral("window.__tamvelPropsEnabled === true"),
                                                   PropertiesPageScript::scriptWorldId, [&](const QVariant &value) {
                                                       result = value;
                                                       done = true;
                                                   });
        waitFor([&] { return done; }, 10000);
        return result.toBool();
    }

    QPoint previewPoint(const QString &selector)
    {
        const QVariantMap box = evaluate(preview()->webView().page(),
                                         QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                        "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                                             .arg(selector))
                                    .toMap();
        return QPoint(int(box.value("x").toDouble()), int(box.value("y").toDouble()));
    }

    void clickInPage(const QString &selector)
    {
        QWidget *input = preview()->webView().focusProxy();
        ASSERT_TRUE(input);
        const QPoint at = previewPoint(selector);
        activate(window());
        QTest::mouseMove(input, at);
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
    }

    PropertiesOverlay *overlay() const { return preview()->findChild<PropertiesOverlay *>(); }
    PropertiesPanelView *panel() const { return overlay() ? overlay()->panel() : nullptr; }
};

} // namespace

TEST_F(PropertiesPanelFlow, OpenEditSwitchDeselectAndClose)
{
    window()->resize(1280, 800);
    writeProject();
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    PropertiesController &properties = screen()->properties();
    ASSERT_TRUE(overlay());

    const auto propertiesButton = [this] { return visibleButton(screen()->toolbar(), QStringLiteral("Properties")); };
    ASSERT_TRUE(waitFor([&] { return propertiesButton() && propertiesButton()->isEnabled(); }));
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return properties.isEnabled() && propertiesScriptReady(); }));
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
    ASSERT_TRUE(waitFor([&] { return properties.activeTabID() == u"size" && panel()->definitionRow("width"); }));
    auto *width = qobject_cast<PropertyLengthControl *>(panel()->definitionRow(QStringLiteral("width"))->control());
    ASSERT_TRUE(width);
    EXPECT_TRUE(waitFor([&] { return width->field()->text() == u"320"; })) << width->field()->text().toStdString();
    QTest::qWait(100); // the row's first frame: its load has settled
    screenshots(QStringLiteral("properties-panel"));

    // A width typed: previewed in the page at once, written on Return.
    click(width->field());
    width->field()->selectAll();
    QTest::keyClicks(width->field(), QStringLiteral("240"));
    EXPECT_EQ(properties.pendingValues().value(QStringLiteral("width")), QStringLiteral("240px"))
        << "typing previews the value";
    const auto shownWidth = [this] {
        return evaluate(preview()->webView().page(),
                        QStringLiteral("getComputedStyle(document.querySelector('.lead')).width"))
            .toString();
    };
    EXPECT_TRUE(waitFor([&] { return shownWidth() == u"240px"; }, 10000))
        << shownWidth().toStdString();
    QTest::keyClick(width->field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("width: 240px")); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    EXPECT_FALSE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("width: 320px")));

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
