// A shadow changed through the real properties panel on a real page: the
// blur typed into the shadow card is previewed in the page, written to the
// stylesheet on Return and the file restored by an undo from the keyboard.
#include "PropertiesFlowSupport.h"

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

class PropertiesShadowFlow : public PropertiesFixture
{
protected:
    QString shownShadow()
    {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('.card')).boxShadow")).toString();
    }

    void showTab(const QString &id)
    {
        click(panel()->tabRail()->button(id));
        ASSERT_TRUE(waitFor([&] { return screen()->properties().viewState().activeTabID() == id; }));
        QTest::qWait(100); // the rows' first loads have settled
    }
};

} // namespace

TEST_F(PropertiesShadowFlow, BlurTypedIntoTheShadowCardIsWrittenAndUndone)
{
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kPage, kStyles)));
    PropertiesController &properties = screen()->properties();
    ASSERT_TRUE(overlay());

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickInPage(QStringLiteral(".card"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->className == u"card"; }));

    // The other tabs with these controls, for the record.
    showTab(QStringLiteral("spacing"));
    screenshots(QStringLiteral("properties-spacing"));
    showTab(QStringLiteral("transform"));
    screenshots(QStringLiteral("properties-transform"));

    showTab(QStringLiteral("effects"));
    PropertyDefinitionRow *row = pointAtRow(QStringLiteral("box-shadow"));
    ASSERT_TRUE(row);
    auto *shadow = qobject_cast<PropertyShadowControl *>(row->control());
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
    EXPECT_TRUE(waitFor([&] { return shownShadow().contains(QStringLiteral("20px")); }))
        << shownShadow().toStdString();
    EXPECT_EQ(shadow->cards().value(0), card);
    EXPECT_EQ(blur->text(), QStringLiteral("20"));
    EXPECT_TRUE(blur->hasFocus());

    QTest::keyClick(blur, Qt::Key_Return);
    const QString changed = QStringLiteral("box-shadow: 0px 2px 20px 0px rgba(0, 0, 0, 0.2)");
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(changed); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    // The paragraph's own rule, not the card class every card shares.
    EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), kStyles + QStringLiteral("\n#tamvel-card-1 {\n  ") + changed + QStringLiteral(";\n}\n"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")),
              QString(kPage).replace(QStringLiteral("<p class=\"card\">"), QStringLiteral("<p id=\"tamvel-card-1\" class=\"card\">")));

    // Undone from the keyboard once the field is left.
    clickTreeRow(QStringLiteral("index.html"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
}
