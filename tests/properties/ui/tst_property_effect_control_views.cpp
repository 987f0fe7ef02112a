// The box sides, shadow, filter and transform controls in the real panel over
// a controller that records live previews and what reaches the files: each
// gesture previews or writes as it should, and the value handed back after a
// report leaves the control's widgets, focus and typed text in place.
#include "PanelTestSupport.h"

#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyBoxSidesControl.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyEffectSliderRow.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyShadowControl.h"
#include "properties/ui/PropertySliderListControl.h"
#include "support/LastResort.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace PanelTest;
using Field = PropertyShadowControlLogic::Field;

namespace {

// Each test gets a fresh controller, window and overlay with one paragraph already selected, so
// the commit counts in a test start from zero and can be read as a running total of its own
// gestures.
struct EffectControlsTest : ::testing::Test
{
    void SetUp() override
    {
        // The selection is made before the overlay exists, so the panel opens on the element. The
        // page calls it caused are then dropped, so that what is recorded from here on comes from
        // the panel and the gestures.
        rec.controller.handlePropertiesSelection(element());
        rec.pageCalls.clear();
        window.resize(900, 760);
        overlay = new PropertiesOverlay(&rec.controller, &window);
        overlay->resize(window.size());
        window.show();
        // Keyboard focus exists only in the active window, and the tests check hasFocus() and
        // focus-out behaviour. A fatal failure of one of these waits keeps the test body from
        // running at all.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kLastResortWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kLastResortWaitMs));
        settle();
        ASSERT_TRUE(overlay->panel());
    }

    // The sides differ (0 and 10), which makes the box control open unlinked, and the three "none"
    // values give an empty shadow list and sliders at their neutral positions. Tests copy this
    // selection and change it to make other elements.
    static PropertiesElementSelection element()
    {
        PropertiesElementSelection s = RecordingController::paragraph();
        s.computedStyles.insert({{"padding-top", "0px"},
                                 {"padding-right", "10px"},
                                 {"padding-bottom", "0px"},
                                 {"padding-left", "10px"},
                                 {"box-shadow", "none"},
                                 {"filter", "none"},
                                 {"transform", "none"}});
        return s;
    }

    // Returns null when the property has no row, or when the row's control is of another type,
    // because qobject_cast fails then; callers assert the pointer before using it. Events are
    // settled after the tab switch, before the row is looked up, and again after the scroll.
    template <typename Control> Control *control(const QString &tab, const QString &property)
    {
        rec.controller.viewState().selectTab(tab);
        settle();
        PropertyDefinitionRow *row = overlay->panel()->scrollToRow(property);
        settle();
        return row ? qobject_cast<Control *>(row->control()) : nullptr;
    }

    // The assertion leaves only this helper, not the calling test, which carries on with the
    // failure recorded.
    void focus(QWidget *widget)
    {
        widget->setFocus();
        settle();
        ASSERT_TRUE(widget->hasFocus());
    }

    // Ends an edit without Return: the search field takes the focus, so the field being edited
    // gets a real focus-out.
    void focusElsewhere()
    {
        overlay->panel()->searchField()->setFocus();
        settle();
    }

    // The slider dragged by the mouse from its handle to a fraction of its groove.
    static void drag(QSlider *slider, QList<double> fractions)
    {
        // initFrom() fills in only the general widget state, and QSlider's own initStyleOption()
        // is protected, so the slider's range and position are copied by hand. Without them the
        // style would compute the handle for a different position.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        // The press has to land on the handle as the current style draws it; a press on the groove
        // beside it would not pick the handle up.
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
        QPoint at = handle.center();
        for (double fraction : fractions) {
            // Fractions count across the widget's whole width: 0.6 on a slider 200 pixels wide
            // gives x = 120. They are absolute positions, not steps from the previous one.
            at = QPoint(int(fraction * slider->width()), handle.center().y());
            QTest::mouseMove(slider, at);
            // Settling after each move lets every step have its own effect before the next one
            // arrives.
            settle();
        }
        // Released at the last point reached, so the release itself moves the handle no further.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
        settle();
    }

    // A plain substring search of the stylesheet, giving an empty string when nothing matches. A
    // bare "padding-right" therefore finds that property with any value, while "padding: " finds
    // the shorthand but not "padding-top: 8px".
    QString written(const QString &declaration) const
    {
        return rec.text("styles.css").contains(declaration) ? declaration : QString();
    }

    // Members are destroyed in reverse order: the window goes first and deletes the overlay, its
    // child, while the controller the overlay points to is still alive.
    RecordingController rec;
    QWidget window;
    PropertiesOverlay *overlay = nullptr;
};

} // namespace

TEST_F(EffectControlsTest, PaddingUnlinkedWhileSidesDifferThenLinked)
{
    auto *padding = control<PropertyBoxSidesControl>("spacing", "padding");
    ASSERT_TRUE(padding);
    QStringList shown;
    // Each entry joins the number and the side's letter, so "0px" on top reads "0T"; the unit is
    // not part of the field's text.
    for (int i = 0; i < 4; ++i)
        shown << padding->field(i)->text() + padding->fieldLabel(i)->text();
    EXPECT_EQ(shown, (QStringList{"0T", "10R", "0B", "10L"}));
    // Sides that differ come unlinked: a value typed into one must not overwrite the others.
    EXPECT_EQ(padding->linkButton()->toolTip(), QStringLiteral("Editing each side separately"));
    EXPECT_EQ(padding->linkButton()->symbol(), QStringLiteral("link.badge.plus"));

    // Clicking through every field and out again writes nothing.
    for (int i = 0; i < 4; ++i)
        focus(padding->field(i));
    // The loop leaves the last field focused, so this gives it a focus-out as well.
    focusElsewhere();
    EXPECT_TRUE(rec.controller.styleEdits().pendingValues().isEmpty());
    EXPECT_TRUE(rec.previews().isEmpty());
    EXPECT_TRUE(rec.commits.isEmpty());

    // Unlinked: only the side typed into.
    QLineEdit *top = padding->field(0);
    focus(top);
    top->selectAll();
    QTest::keyClicks(top, "8");
    settle();
    // The whole map is compared, so an extra entry for any other side would fail here. The typed
    // "8" takes the px of the value it replaces.
    EXPECT_EQ(rec.controller.styleEdits().pendingValues(), (QMap<QString, QString>{{"padding-top", "8px"}}));
    EXPECT_EQ(padding->field(1)->text(), QStringLiteral("10"));
    // Typing alone stays a pending preview; the Return below turns it into the first commit.
    EXPECT_TRUE(rec.commits.isEmpty());
    QTest::keyClick(top, Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_FALSE(written("padding-top: 8px").isEmpty());
    // Side names without a value catch a declaration of that side whatever it holds, and the last
    // entry catches the shorthand.
    for (const char *side : {"padding-right", "padding-bottom", "padding-left", "padding: "})
        EXPECT_TRUE(written(side).isEmpty()) << side;
    EXPECT_TRUE(top->hasFocus());
    // The same control object must still be in the row: a rebuild after the write would take away
    // the focus and the typed text.
    EXPECT_EQ(overlay->panel()->definitionRow("padding")->control(), padding);

    // Linked by hand: one value for all four sides, longhands only.
    padding->linkButton()->click();
    EXPECT_EQ(padding->linkButton()->toolTip(), QStringLiteral("Editing all four sides together"));
    EXPECT_EQ(padding->linkButton()->symbol(), QStringLiteral("link"));
    QLineEdit *left = padding->field(3);
    focus(left);
    left->selectAll();
    QTest::keyClicks(left, "4");
    settle();
    EXPECT_EQ(padding->field(1)->text(), QStringLiteral("4")) << "the others follow";
    focusElsewhere();
    // Return made the first commit, so linking, typing and leaving the field together add exactly
    // one, although four declarations are written.
    ASSERT_EQ(rec.commits.size(), 2);
    for (const char *side : {"padding-top: 4px", "padding-right: 4px", "padding-bottom: 4px", "padding-left: 4px"})
        EXPECT_FALSE(written(side).isEmpty()) << side;
    EXPECT_TRUE(written("padding: ").isEmpty()) << "longhands only";
}

TEST_F(EffectControlsTest, ShadowLayersAddedEditedAndRemoved)
{
    auto *shadow = control<PropertyShadowControl>("effects", "box-shadow");
    ASSERT_TRUE(shadow);
    EXPECT_TRUE(shadow->cards().isEmpty());

    shadow->addButton()->click();
    settle();
    ASSERT_EQ(shadow->cards().size(), 1);
    // Adding a layer is a finished action and is written at once, with no preview stage to
    // confirm.
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_FALSE(written("box-shadow: 0px 4px 12px 0px rgba(0, 0, 0, 0.25)").isEmpty())
        << rec.text("styles.css").toStdString();
    PropertyShadowLayerEditor *card = shadow->cards()[0];
    QStringList numbers;
    for (Field field : {Field::offsetX, Field::offsetY, Field::blur, Field::spread})
        numbers << card->numberField(field)->text();
    EXPECT_EQ(numbers, (QStringList{"0", "4", "12", "0"}));
    EXPECT_FALSE(card->insetToggle()->isChecked());
    // HexArgb puts alpha first: 0.25 × 255 = 63.75, which rounds to 64, or 40 in hexadecimal.
    EXPECT_EQ(card->colorWell()->color().name(QColor::HexArgb), QStringLiteral("#40000000"));

    // Typing into Blur previews; the handed-back value keeps the card, the
    // focus and the text being typed ("2." is not yet what the layer holds).
    QLineEdit *blur = card->numberField(Field::blur);
    focus(blur);
    blur->selectAll();
    QTest::keyClicks(blur, "2.");
    settle();
    // "2." already counts as 2, so the preview holds 2px. If that value were loaded back into the
    // field, the text would become "2" and the next key would make it "25" instead of "2.5".
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("box-shadow"),
              QStringLiteral("0px 4px 2px 0px rgba(0, 0, 0, 0.25)"));
    // value(0) gives null for an empty list, so a lost card shows up as a failed comparison and
    // not as an index out of range.
    EXPECT_EQ(shadow->cards().value(0), card);
    EXPECT_TRUE(blur->hasFocus());
    EXPECT_EQ(blur->text(), QStringLiteral("2."));
    QTest::keyClicks(blur, "5");
    QTest::keyClick(blur, Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), 2);
    EXPECT_FALSE(written("box-shadow: 0px 4px 2.5px 0px rgba(0, 0, 0, 0.25)").isEmpty());

    card->insetToggle()->click();
    // Third commit, after the added layer and the Return in Blur: the toggle writes on the click.
    // The keyword goes in front of the lengths, which keep their values.
    ASSERT_EQ(rec.commits.size(), 3);
    EXPECT_FALSE(written("box-shadow: inset 0px 4px 2.5px 0px rgba(0, 0, 0, 0.25)").isEmpty());

    // The well opens the shared dialog; its choice previews.
    card->colorWell()->click();
    QColorDialog *dialog = PropertyColorControl::colorPanel();
    ASSERT_TRUE(dialog && dialog->isVisible());
    // A modal dialog would block the panel, which has to stay usable while colours are tried out.
    EXPECT_FALSE(dialog->isModal());
    // An alpha of 128 is 128 / 255 = 0.50196, which appears in the CSS rounded to 0.5.
    dialog->setCurrentColor(QColor(255, 0, 0, 128));
    settle();
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("box-shadow"),
              QStringLiteral("inset 0px 4px 2.5px 0px rgba(255, 0, 0, 0.5)"));
    // The dialog is shared, so it is put away before the test goes on with other controls.
    dialog->hide();

    // A second layer, then the first removed: the second keeps its card.
    shadow->addButton()->click();
    settle();
    ASSERT_EQ(shadow->cards().size(), 2);
    // Kept for comparison after the removal, when this card moves from index 1 to index 0.
    PropertyShadowLayerEditor *second = shadow->cards()[1];
    shadow->cards()[0]->removeButton()->click();
    settle();
    ASSERT_EQ(shadow->cards().size(), 1);
    EXPECT_EQ(shadow->cards()[0], second);
    // The default values show that the right layer went: the removed one was inset, red and had a
    // blur of 2.5px.
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("box-shadow"),
              QStringLiteral("0px 4px 12px 0px rgba(0, 0, 0, 0.25)"));
    second->removeButton()->click();
    settle();
    EXPECT_TRUE(shadow->cards().isEmpty());
    // Removing the last layer writes an explicit "none" to the file.
    EXPECT_FALSE(written("box-shadow: none").isEmpty());
}

TEST_F(EffectControlsTest, AnotherElementsShadowReplacesTheCards)
{
    PropertiesElementSelection first = element();
    // Computed styles put the colour before the lengths, the reverse of the order the control
    // writes, so loading must cope with both.
    first.computedStyles["box-shadow"] = "rgba(0, 0, 0, 0.2) 0px 1px 3px 0px";
    rec.controller.handlePropertiesSelection(first);
    auto *shadow = control<PropertyShadowControl>("effects", "box-shadow");
    ASSERT_TRUE(shadow);
    ASSERT_EQ(shadow->cards().size(), 1);
    EXPECT_EQ(shadow->cards()[0]->numberField(Field::blur)->text(), QStringLiteral("3"));

    // The link: another element with as many layers.
    PropertiesElementSelection link = element();
    // The new handle, tag and id make this a different element. With one layer on each side the
    // card count cannot reveal the change, so the check is on the values: a blur of 9 where the
    // paragraph had 3.
    link.handle = "sp-1-b";
    link.tag = "a";
    link.elementID = "go";
    link.className.clear();
    link.computedStyles["box-shadow"] = "rgb(255, 0, 0) 0px 0px 9px 2px";
    rec.controller.handlePropertiesSelection(link);
    settle();
    // Looked up again because the old pointer need not survive a change of selection.
    shadow = control<PropertyShadowControl>("effects", "box-shadow");
    ASSERT_TRUE(shadow);
    ASSERT_EQ(shadow->cards().size(), 1);
    PropertyShadowLayerEditor *card = shadow->cards()[0];
    EXPECT_EQ(card->numberField(Field::blur)->text(), QStringLiteral("9"));
    EXPECT_EQ(card->numberField(Field::spread)->text(), QStringLiteral("2"));

    // An edit writes the link's own shadow, changed, not the paragraph's.
    QLineEdit *x = card->numberField(Field::offsetX);
    focus(x);
    x->selectAll();
    QTest::keyClicks(x, "1");
    QTest::keyClick(x, Qt::Key_Return);
    // Only the first length changes; 0px, 9px and 2px come from the link. An edit based on the
    // paragraph would have given 1px 1px 3px 0px. The opaque colour is written as hex, where the
    // translucent ones above use rgba().
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("box-shadow"), QStringLiteral("1px 0px 9px 2px #ff0000"));
}

TEST_F(EffectControlsTest, FilterSliderPreviewsWhileDraggedAndWritesOnRelease)
{
    auto *filter = control<PropertySliderListControl>("effects", "filter");
    ASSERT_TRUE(filter);
    PropertyEffectSliderRow *brightness = filter->row("brightness");
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->readoutLabel()->text(), QStringLiteral("100%"));

    // Three positions, so at least three previews are expected before the release.
    drag(brightness->slider(), {0.6, 0.7, 0.8});
    const qsizetype previews = rec.previews().size();
    EXPECT_GE(previews, 3) << "a preview when the drag starts and one per step";
    ASSERT_EQ(rec.commits.size(), 1) << "one write, on release";
    // The exact percentage depends on the slider's width in pixels, so the value is read back and
    // the file and readout are compared with it instead of a fixed number.
    const QString value = rec.controller.styleEdits().pendingValues().value("filter");
    EXPECT_TRUE(value.startsWith(QStringLiteral("brightness("))) << value.toStdString();
    EXPECT_FALSE(written("filter: " + value).isEmpty()) << rec.text("styles.css").toStdString();
    // "brightness(" is 11 characters long, so "brightness(130%)" leaves "130%" once the closing
    // bracket is cut. A second function after it would break the equality, so this also shows that
    // the untouched sliders add nothing.
    EXPECT_EQ(brightness->readoutLabel()->text(), value.mid(11).chopped(1));
    EXPECT_EQ(filter->row("contrast")->readoutLabel()->text(), QStringLiteral("100%"));
    EXPECT_EQ(overlay->panel()->definitionRow("filter")->control(), filter);
}

TEST_F(EffectControlsTest, TransformSliderPreviewsWhileDraggedAndWritesOnRelease)
{
    auto *transform = control<PropertySliderListControl>("transform", "transform");
    ASSERT_TRUE(transform);
    PropertyEffectSliderRow *rotate = transform->row("Rotate");
    ASSERT_TRUE(rotate);
    EXPECT_EQ(rotate->readoutLabel()->text(), QStringLiteral("0°"));

    drag(rotate->slider(), {0.6, 0.75});
    // Both drag steps together end in one write. As with the filter, the angle is read back below
    // because it depends on the slider's width.
    ASSERT_EQ(rec.commits.size(), 1);
    const QString value = rec.controller.styleEdits().pendingValues().value("transform");
    EXPECT_TRUE(value.startsWith(QStringLiteral("rotate("))) << value.toStdString();
    EXPECT_FALSE(written("transform: " + value).isEmpty()) << rec.text("styles.css").toStdString();
    EXPECT_GE(rec.previews().size(), 2);
    // The scale's neutral value is a plain 1 without a unit, and turning the element leaves it
    // alone.
    EXPECT_EQ(transform->row("Scale X")->readoutLabel()->text(), QStringLiteral("1"));
}
