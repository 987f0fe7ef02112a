// A shadow changed through the real properties panel on a real page: the
// blur typed into the shadow card is previewed in the page, written to the
// stylesheet on Return and the file restored by an undo from the keyboard.
#include "AppDriver.h"

#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyShadowControl.h"

#include <QLineEdit>

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n<p class=\"card\">Sourdough, rye and buns from the corner oven.</p>\n"
    "</main>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral(
    "body {\n  font-family: Georgia, serif;\n  margin: 24px;\n  background: #f6efe3;\n}\n"
    ".card {\n  padding: 12px 20px;\n  background: #ffffff;\n  box-shadow: 0px 2px 6px 0px rgba(0, 0, 0, 0.2);\n}\n");

class PropertiesShadowFlow : public AppFixture
{
protected:
    void writeProject()
    {
        for (const auto &[path, text] :
             {std::pair{QStringLiteral("index.html"), kPage}, std::pair{QStringLiteral("styles.css"), kStyles}}) {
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
        const QVariantMap box =
            evaluate(preview()->webView().page(),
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

    QString shownShadow()
    {
        return evaluate(preview()->webView().page(),
                        QStringLiteral("getComputedStyle(document.querySelector('.card')).boxShadow"))
            .toString();
    }

    void showTab(const QString &id)
    {
        click(panel()->tabRail()->button(id));
        ASSERT_TRUE(waitFor([&] { return screen()->properties().activeTabID() == id; }));
        QTest::qWait(100); // the rows' first loads have settled
    }

    PropertiesOverlay *overlay() const { return preview()->findChild<PropertiesOverlay *>(); }
    PropertiesPanelView *panel() const { return overlay() ? overlay()->panel() : nullptr; }
};

} // namespace

TEST_F(PropertiesShadowFlow, BlurTypedIntoTheShadowCardIsWrittenAndUndone)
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
    clickInPage(QStringLiteral(".card"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->className == u"card"; }));

    // The other tabs with these controls, for the record.
    showTab(QStringLiteral("spacing"));
    screenshots(QStringLiteral("properties-spacing"));
    showTab(QStringLiteral("transform"));
    screenshots(QStringLiteral("properties-transform"));

    showTab(QStringLiteral("effects"));
    ASSERT_TRUE(waitFor([&] { return panel()->definitionRow(QStringLiteral("box-shadow")); }));
    auto *shadow =
        qobject_cast<PropertyShadowControl *>(panel()->definitionRow(QStringLiteral("box-shadow"))->control());
    ASSERT_TRUE(shadow);
    ASSERT_TRUE(waitFor([&] { return shadow->cards().size() == 1; }));
    PropertyShadowLayerEditor *card = shadow->cards()[0];
    QLineEdit *blur = card->numberField(PropertyShadowControlLogic::Field::blur);
    EXPECT_EQ(blur->text(), QStringLiteral("6"));
    EXPECT_EQ(card->numberField(PropertyShadowControlLogic::Field::offsetY)->text(), QStringLiteral("2"));
    screenshots(QStringLiteral("properties-effects"));

    // Typed: previewed in the page at once, the card and its text kept.
    click(blur);
    ASSERT_TRUE(waitFor([&] { return blur->hasFocus(); }));
    blur->selectAll();
    QTest::keyClicks(blur, QStringLiteral("20"));
    EXPECT_TRUE(waitFor([&] { return shownShadow().contains(QStringLiteral("20px")); }, 10000))
        << shownShadow().toStdString();
    EXPECT_EQ(shadow->cards().value(0), card);
    EXPECT_EQ(blur->text(), QStringLiteral("20"));
    EXPECT_TRUE(blur->hasFocus());

    QTest::keyClick(blur, Qt::Key_Return);
    const QString changed = QStringLiteral("box-shadow: 0px 2px 20px 0px rgba(0, 0, 0, 0.2)");
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(changed); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    EXPECT_FALSE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("6px 0px")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kPage);

    // Undone from the keyboard once the field is left.
    clickTreeRow(QStringLiteral("index.html"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
}
