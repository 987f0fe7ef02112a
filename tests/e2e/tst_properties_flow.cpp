// The properties inspector through the real window: switched on from the
// toolbar, an element picked with a click in the preview, a value changed,
// written once into the stylesheet and taken back with Ctrl+Z.
#include "PropertiesFlowSupport.h"

#include "workspace/WorkspaceChangeSets.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1 id=\"hero\">Fresh bread daily</h1>\n"
    "<p>Sourdough, rye and buns from the corner oven.</p>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral("body {\n  font-family: Georgia, serif;\n  margin: 24px;\n}\n");

class PropertiesFlow : public PropertiesFixture
{
};

} // namespace

TEST_F(PropertiesFlow, PickAnElementChangeAValueAndUndoIt)
{
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kPage, kStyles)));
    PropertiesController &properties = screen()->properties();

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    EXPECT_FALSE(screen()->isInspecting());

    // A click on the heading in the preview selects it.
    ASSERT_NO_FATAL_FAILURE(clickInPage(QStringLiteral("#hero")));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->elementID == u"hero"; }));
    ASSERT_TRUE(properties.sourceContext());
    EXPECT_EQ(properties.sourceContext()->filePath, QStringLiteral("index.html"));
    screenshots(QStringLiteral("properties-selection"));

    // Three steps of one change: one write, one undo step.
    int writes = 0;
    QObject counting;
    QObject::connect(&screen()->changeSets(), &WorkspaceChangeSets::editApplied, &counting, [&writes] { ++writes; });
    // (Back to back: the pause itself is timed in the controller's tests, on a manual clock.)
    for (const char *size : {"36px", "40px", "44px"})
        properties.styleEdits().applyValues({{QStringLiteral("font-size"), QLatin1String(size)}}, false);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("44px")); }));
    const QString written = fileOnDisk(QStringLiteral("styles.css"));
    EXPECT_TRUE(written.startsWith(kStyles)) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("#hero"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("40px")));
    // Said once the write has ended, which is after its files reached the disk.
    EXPECT_TRUE(waitFor([&] { return properties.viewState().statusMessage() == QStringLiteral("Set font-size on #hero"); }))
        << properties.viewState().statusMessage().value_or(QString()).toStdString();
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
