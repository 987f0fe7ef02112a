// A colour changed through the real properties panel on a real page: picked
// in the shared colour panel and typed into the colour field, each previewed
// in the page, written to the stylesheet and undone.
#include "AppDriver.h"

#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include <QClipboard>
#include <QColorDialog>
#include <QRegularExpression>
#include <QScrollArea>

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

class PropertiesColourFlow : public AppFixture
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

    QVariant inPropertiesWorld(const QString &script)
    {
        QVariant result;
        bool done = false;
        preview()->webView().page()->runJavaScript(script, PropertiesPageScript::scriptWorldId,
                                                   [&](const QVariant &value) {
                                                       result = value;
                                                       done = true;
                                                   });
        waitFor([&] { return done; }, 10000);
        return result;
    }

    void clickInPage(const QString &selector)
    {
        QWidget *input = preview()->webView().focusProxy();
        ASSERT_TRUE(input);
        const QVariantMap box = evaluate(preview()->webView().page(),
                                         QStringLiteral("(function(){var r=document.querySelector('%1')"
                                                        ".getBoundingClientRect();return {x:r.left+r.width/2,"
                                                        "y:r.top+r.height/2};})()")
                                             .arg(selector))
                                    .toMap();
        const QPoint at(int(box.value("x").toDouble()), int(box.value("y").toDouble()));
        activate(window());
        QTest::mouseMove(input, at);
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
    }

    QString leadColour()
    {
        return evaluate(preview()->webView().page(),
                        QStringLiteral("getComputedStyle(document.querySelector('.lead')).color"))
            .toString();
    }

    PropertiesOverlay *overlay() const { return preview()->findChild<PropertiesOverlay *>(); }
    PropertiesPanelView *panel() const { return overlay() ? overlay()->panel() : nullptr; }

    // The Typography tab's text colour control, scrolled into view.
    PropertyColorControl *colourControl()
    {
        if (!panel() || !panel()->definitionRow(QStringLiteral("color")))
            return nullptr;
        PropertyDefinitionRow *row = panel()->definitionRow(QStringLiteral("color"));
        panel()->scrollArea()->ensureWidgetVisible(row);
        return qobject_cast<PropertyColorControl *>(row->control());
    }

    // Ctrl+Z with the file tree focused: the application's undo, not a field's.
    void undo()
    {
        ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
        clickTreeRow(QStringLiteral("index.html"));
        pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    }
};

} // namespace

TEST_F(PropertiesColourFlow, ColourPickedAndTypedIsWrittenAndUndone)
{
    window()->resize(1280, 800);
    writeProject();
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    PropertiesController &properties = screen()->properties();

    const auto propertiesButton = [this] { return visibleButton(screen()->toolbar(), QStringLiteral("Properties")); };
    ASSERT_TRUE(waitFor([&] { return propertiesButton() && propertiesButton()->isEnabled(); }));
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] {
        return properties.isEnabled() && inPropertiesWorld(QStringLiteral("window.__tamvelPropsEnabled === true")).toBool();
    }));
    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->className == u"lead"; }));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));

    click(panel()->tabRail()->button(QStringLiteral("typography")));
    ASSERT_TRUE(waitFor([&] { return properties.activeTabID() == u"typography" && colourControl(); }));
    PropertyColorControl *colour = colourControl();
    ASSERT_TRUE(waitFor([&] { return colour->field()->text() == u"#5a4632"; })) << colour->field()->text().toStdString();
    QTest::qWait(100);
    screenshots(QStringLiteral("properties-typography"));

    // The well opens the shared colour panel; a colour typed there previews
    // in the page and is written after the pause.
    click(colour->well());
    ASSERT_TRUE(waitFor([] { return PropertyColorControl::colorPanel() && PropertyColorControl::colorPanel()->isVisible(); }));
    QColorDialog *dialog = PropertyColorControl::colorPanel();
    QLineEdit *html = nullptr;
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        if (QRegularExpression(QStringLiteral("^#[0-9a-fA-F]{6}$")).match(edit->text()).hasMatch())
            html = edit;
    ASSERT_TRUE(html) << "the colour panel's hex field";
    EXPECT_EQ(html->text().toLower(), QStringLiteral("#5a4632"));
    screenshots(QStringLiteral("properties-colour-panel"));
    // Pasted: the panel's own field takes "#2e7" as a whole colour while typing.
    click(html);
    html->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("#2e7d32"));
    QTest::keySequence(html, QKeySequence::Paste);
    EXPECT_TRUE(waitFor([&] { return leadColour() == u"rgb(46, 125, 50)"; }, 10000)) << leadColour().toStdString();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("color: #2e7d32")); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    dialog->close();
    undo();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();

    // Typed into the colour field: previewed and written on Return.
    ASSERT_TRUE(waitFor([&] { return panel() && colourControl(); }));
    colour = colourControl();
    click(colour->field());
    colour->field()->selectAll();
    QTest::keyClicks(colour->field(), QStringLiteral("#1f6feb"));
    EXPECT_FALSE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("#1f6feb"))) << "typing writes nothing";
    QTest::keyClick(colour->field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("color: #1f6feb")); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    EXPECT_FALSE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("#5a4632")));
    EXPECT_TRUE(waitFor([&] { return leadColour() == u"rgb(31, 111, 235)"; }, 10000)) << leadColour().toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kPage);

    undo();
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();

    // Pictures of the other tabs with these controls (when asked for).
    if (!qEnvironmentVariableIsEmpty("TAMVEL_SCREENSHOT_DIR")) {
        for (const QString &tab : {QStringLiteral("background"), QStringLiteral("layout")}) {
            ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
            click(panel()->tabRail()->button(tab));
            ASSERT_TRUE(waitFor([&] { return properties.activeTabID() == tab; }));
            screenshots(QStringLiteral("properties-") + tab);
        }
    }
}
