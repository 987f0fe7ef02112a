// A colour changed through the real properties panel on a real page: picked
// in the shared colour panel and typed into the colour field, each previewed
// in the page, written to the stylesheet and undone.
#include "PropertiesFlowSupport.h"

#include "properties/ui/PropertyColorControl.h"

#include <QClipboard>
#include <QColorDialog>
#include <QRegularExpression>
#include <QScrollArea>

using namespace e2e;

namespace {

class PropertiesColourFlow : public PropertiesFixture
{
protected:
    QString leadColour()
    {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('.lead')).color")).toString();
    }

    // The Typography tab's text colour control, scrolled into view.
    PropertyColorControl *colourControl()
    {
        PropertyDefinitionRow *row = pointAtRow(QStringLiteral("color"));
        return row ? qobject_cast<PropertyColorControl *>(row->control()) : nullptr;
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
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kBakeryPage, kBakeryStyles)));
    PropertiesController &properties = screen()->properties();

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->className == u"lead"; }));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));

    click(panel()->tabRail()->button(QStringLiteral("typography")));
    ASSERT_TRUE(waitFor([&] { return properties.viewState().activeTabID() == u"typography" && colourControl(); }));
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
    EXPECT_TRUE(waitFor([&] { return leadColour() == u"rgb(46, 125, 50)"; })) << leadColour().toStdString();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("color: #2e7d32")); }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    // Escape puts the panel away, as for any dialog; the written colour stays.
    QTest::keyClick(html, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("color: #2e7d32")));
    undo();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kBakeryStyles; }))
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
    EXPECT_TRUE(fileOnDisk(QStringLiteral("styles.css")).startsWith(kBakeryStyles)) << "the lead class keeps its colour";
    EXPECT_TRUE(waitFor([&] { return leadColour() == u"rgb(31, 111, 235)"; })) << leadColour().toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")),
              QString(kBakeryPage).replace(QStringLiteral("<p class=\"lead\">"), QStringLiteral("<p id=\"tamvel-lead-1\" class=\"lead\">")));

    undo();
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")) == kBakeryStyles; }))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();

    // Pictures of the other tabs with these controls (when asked for).
    if (!qEnvironmentVariableIsEmpty("TAMVEL_SCREENSHOT_DIR")) {
        for (const QString &tab : {QStringLiteral("background"), QStringLiteral("layout")}) {
            ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
            click(panel()->tabRail()->button(tab));
            ASSERT_TRUE(waitFor([&] { return properties.viewState().activeTabID() == tab; }));
            screenshots(QStringLiteral("properties-") + tab);
        }
    }
}
