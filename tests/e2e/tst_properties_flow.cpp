// The properties inspector through the real window: switched on from the
// toolbar, an element picked with a click in the preview, a value changed,
// written once into the stylesheet and taken back with Ctrl+Z.
#include "AppDriver.h"

#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "workspace/WorkspaceChangeSets.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1 id=\"hero\">Fresh bread daily</h1>\n"
    "<p>Sourdough, rye and buns from the corner oven.</p>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral("body {\n  font-family: Georgia, serif;\n  margin: 24px;\n}\n");

class PropertiesFlow : public AppFixture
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
        preview()->webView().page()->runJavaScript(script, PropertiesPageScript::scriptWorldId, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        waitFor([&] { return done; }, 10000);
        return result;
    }

    // The element's middle, in the preview's input widget.
    QPoint previewPoint(const QString &selector)
    {
        const QVariantMap box = evaluate(preview()->webView().page(),
                                         QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                        "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                                             .arg(selector))
                                    .toMap();
        return QPoint(int(box.value("x").toDouble()), int(box.value("y").toDouble()));
    }
};

} // namespace

TEST_F(PropertiesFlow, PickAnElementChangeAValueAndUndoIt)
{
    window()->resize(1280, 800);
    writeProject();
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    PropertiesController &properties = screen()->properties();

    const auto propertiesButton = [this] { return visibleButton(screen()->toolbar(), QStringLiteral("Properties")); };
    ASSERT_TRUE(waitFor([&] { return propertiesButton() && propertiesButton()->isEnabled(); }))
        << "the preview never reported its page";
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return properties.isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return inPropertiesWorld(QStringLiteral("window.__tamvelPropsEnabled === true")).toBool(); }));
    EXPECT_FALSE(screen()->isInspecting());

    // A click on the heading in the preview selects it.
    QWidget *input = preview()->webView().focusProxy();
    ASSERT_TRUE(input);
    const QPoint hero = previewPoint(QStringLiteral("#hero"));
    activate(window());
    QTest::mouseMove(input, hero);
    QTest::mouseClick(input, Qt::LeftButton, {}, hero);
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->elementID == u"hero"; }));
    ASSERT_TRUE(properties.sourceContext());
    EXPECT_EQ(properties.sourceContext()->htmlFilePath, QStringLiteral("index.html"));
    screenshots(QStringLiteral("properties-selection"));

    // Three steps of one change: one write, one undo step.
    int writes = 0;
    QObject counting;
    QObject::connect(&screen()->changeSets(), &WorkspaceChangeSets::aiFileOperationsApplied, &counting, [&writes] { ++writes; });
    // (Back to back: the pause itself is timed in the controller's tests, on a manual clock.)
    for (const char *size : {"36px", "40px", "44px"})
        properties.applyPropertyValues({{QStringLiteral("font-size"), QLatin1String(size)}}, false);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("44px")); }));
    const QString written = fileOnDisk(QStringLiteral("styles.css"));
    EXPECT_TRUE(written.startsWith(kStyles)) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("#hero"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("40px")));
    EXPECT_EQ(properties.statusMessage(), std::optional<QString>(QStringLiteral("Set font-size on #hero")));
    QTest::qWait(1000);
    EXPECT_EQ(writes, 1);

    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kPage);

    // The toolbar switches it off again (its buttons are rebuilt with each state).
    click(propertiesButton());
    EXPECT_TRUE(waitFor([&] { return !properties.isEnabled(); }));
}
