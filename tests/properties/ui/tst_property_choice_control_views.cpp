// The slider, option, segmented, text, colour and font controls in the real
// panel over a controller that records page previews and file writes: which
// gestures preview, which write, and that a publish leaves them in place.
#include "PanelTestSupport.h"

#include "properties/PropertyOptionsControlLogic.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyShadowControl.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyFontControl.h"
#include "properties/ui/PropertyOptionsControl.h"
#include "properties/ui/PropertySliderControl.h"
#include "properties/ui/PropertyTextControl.h"
#include "support/LastResort.h"

#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace PanelTest;

namespace {

// Each test drives one control and then reads `rec` for its effect: previews sent to the page,
// commits to files, and the values pending in the controller. A test fetches its control with
// `control()`, acts on it, and calls `settle()` before checking whatever is not done
// synchronously.
struct ChoiceViewTest : ::testing::Test
{
    // A fatal assertion here keeps the test body from running, so tests may rely on an exposed,
    // active window and an existing panel. The active window matters because the field tests check
    // `hasFocus()`, which needs one.
    void SetUp() override
    {
        // The four values added to the paragraph are the starting states the tests read back, for
        // example "Georgia" as the font title and black as the colour the border well opens on.
        PropertiesElementSelection selection = RecordingController::paragraph();
        for (const auto &[name, value] : {std::pair{"color", "rgb(90, 70, 50)"},
                                          std::pair{"font-family", "Georgia, serif"},
                                          std::pair{"aspect-ratio", "auto"},
                                          std::pair{"border-top-color", "rgb(0, 0, 0)"}})
            selection.computedStyles.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        select(selection);
        window.resize(900, 900);
        overlay = new PropertiesOverlay(&rec.controller, &window);
        overlay->resize(window.size());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kLastResortWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kLastResortWaitMs));
        settle();
        ASSERT_TRUE(overlay->panel());
    }

    // Clearing the recorded page calls last keeps those made by the selection itself out of a
    // test's preview counts. Commits are not cleared.
    void select(const PropertiesElementSelection &selection)
    {
        rec.controller.handlePropertiesSelection(selection);
        settle();
        rec.pageCalls.clear();
    }

    PropertiesPanelView &panel() { return *overlay->panel(); }

    // Returns null both when the tab has no such row and when the row's control is of another
    // class, so callers assert the result before using it. The tab change has to settle before the
    // row is looked up, and the scroll before its control is read.
    template<typename Control>
    Control *control(const QString &tab, const QString &property)
    {
        rec.controller.viewState().selectTab(tab);
        settle();
        PropertyDefinitionRow *row = panel().scrollToRow(property);
        if (!row)
            return nullptr;
        settle();
        return qobject_cast<Control *>(row->control());
    }

    // The title must match the action's text exactly, and the first match wins. Entries inside
    // submenus are not searched.
    QAction *menuItem(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    // Another control's edit: every row is refreshed from the controller.
    void publishElsewhere()
    {
        // The tests here never check letter-spacing, so this edit refreshes the rows without
        // changing the value under test.
        rec.controller.styleEdits().applyValues({{"letter-spacing", "1px"}}, false);
        settle();
    }

    // Members are destroyed in reverse order, so the window, and the overlay it owns as a child,
    // go while the controller they use is still alive. Keep `rec` declared before `window`.
    RecordingController rec;
    QWidget window;
    PropertiesOverlay *overlay = nullptr;
};

// A left-button drag as the pointer makes it, from one point to another in steps.
void drag(QWidget *widget, QPoint from, QPoint to, int steps, const std::function<void()> &afterEachMove)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        // Each point is measured from the start, not from the previous point, so rounding does not
        // build up and the last move lands exactly on `to`. With three steps the moves fall at one
        // third, two thirds and the end.
        const QPoint at = from + (to - from) * i / steps;
        // A move changes no button, hence `NoButton`, but the held left button has to be in the
        // button state or the widget would see a hover and not a drag. `sendEvent` delivers it
        // synchronously, so the callback runs after the widget has handled the move.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
        afterEachMove();
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

} // namespace

// Follows one drag through its three stages: pending values and previews during the moves, a
// single commit at the release, and no further commit once time passes.
TEST_F(ChoiceViewTest, OpacityPreviewsWhileDraggedAndIsWrittenOnRelease)
{
    auto *opacity = control<PropertySliderControl>("background", "opacity");
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->valueLabel()->text(), QStringLiteral("1"));
    QSlider *slider = opacity->slider();
    EXPECT_EQ(slider->value(), slider->maximum());

    // The knob sits at the right end; dragged to the middle in three moves.
    const int handle = 12;
    // The knob's centre travels from half a handle inside the left edge to half a handle inside
    // the right one. For a slider 212 wide that is x = 6 to x = 206, and the middle of the travel
    // is 6 + 200 / 2 = 106.
    const QPoint knob(slider->width() - handle / 2, slider->height() / 2);
    const QPoint middle(handle / 2 + (slider->width() - handle) / 2, slider->height() / 2);
    QStringList shown;
    drag(slider, knob, middle, 3, [&] {
        settle();
        shown << rec.controller.styleEdits().pendingValues().value("opacity");
        EXPECT_TRUE(rec.commits.isEmpty()) << "dragging only previews";
    });
    settle();
    ASSERT_EQ(shown.size(), 3);
    // Comparing the first and last moves shows that the pending value follows the knob during the
    // drag and does not just jump once at the press.
    EXPECT_NE(shown[0], shown[2]);
    EXPECT_GE(rec.previews().size(), 3) << "the page previews every move";
    const QString released = opacity->valueLabel()->text();
    // The tolerance accepts 0.47 to 0.53, since pixel positions and slider steps need not hit one
    // half exactly. The file is then checked against the label's own text, not against 0.5.
    EXPECT_NEAR(released.toDouble(), 0.5, 0.03);
    ASSERT_EQ(rec.commits.size(), 1) << "the release writes";
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("opacity: ") + released))
        << rec.text("styles.css").toStdString();

    // The release's write stands alone: no second write after the pause.
    rec.clock.advance(1000);
    // The clock has moved beyond the 650 after which the colour test sees its delayed write, so a
    // write still waiting from the drag would show up here as a second commit.
    EXPECT_EQ(rec.commits.size(), 1);
    EXPECT_EQ(panel().definitionRow("opacity")->control(), opacity) << "the publish keeps the control";
    EXPECT_EQ(opacity->valueLabel()->text(), released);
}

// Covers a menu bound to one property and then one bound to four. Commits accumulate over both
// parts, so the second choice is expected to bring the count to two.
TEST_F(ChoiceViewTest, ChoosingADisplayOptionWritesItAtOnce)
{
    auto *display = control<PropertyOptionsControl>("layout", "display");
    ASSERT_TRUE(display);
    EXPECT_EQ(display->menuButton()->title(), QStringLiteral("Block"));
    QStringList titles;
    for (QAction *action : display->menuButton()->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles.first(), QStringLiteral("Block"));
    EXPECT_EQ(titles.last(), QStringLiteral("None"));

    menuItem(display->menuButton()->menu(), "Inline Flex")->trigger();
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("display: inline-flex"))) << "the value, not the title";
    EXPECT_EQ(display->menuButton()->title(), QStringLiteral("Inline Flex"));

    // A menu over four sides gives the choice to all four in one write.
    auto *borderStyle = control<PropertyOptionsControl>("border", "border-style");
    ASSERT_TRUE(borderStyle);
    menuItem(borderStyle->menuButton()->menu(), "Dashed")->trigger();
    settle();
    ASSERT_EQ(rec.commits.size(), 2);
    // The row is named border-style, but the pending values are held per side, from
    // border-top-style to border-left-style.
    for (const char *side : {"top", "right", "bottom", "left"})
        EXPECT_EQ(rec.controller.styleEdits().pendingValues().value(QStringLiteral("border-%1-style").arg(side)),
                  QStringLiteral("dashed"));
}

TEST_F(ChoiceViewTest, SegmentsShowTheValueAndWriteOnClick)
{
    auto *align = control<PropertySegmentedControl>("typography", "text-align");
    ASSERT_TRUE(align);
    QStringList tips;
    for (PropertySegmentButton *segment : align->segments()) {
        tips << segment->toolTip();
        // No segment is selected at the start, so the selection checked after the click can only
        // come from that click.
        EXPECT_FALSE(segment->isSelected());
    }
    EXPECT_EQ(tips, (QStringList{"Left", "Center", "Right", "Justify"}));

    PropertySegmentButton *center = align->segments()[1];
    QTest::mouseClick(center, Qt::LeftButton);
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("text-align: center")));
    EXPECT_TRUE(center->isSelected());
    EXPECT_FALSE(align->segments()[0]->isSelected());

    // The selected one reports again when clicked.
    const qsizetype previews = rec.previews().size();
    // Clicking the selected segment neither clears it nor is swallowed as a repeat: exactly one
    // more preview is recorded and the segment stays selected.
    QTest::mouseClick(center, Qt::LeftButton);
    settle();
    EXPECT_EQ(rec.previews().size(), previews + 1);
    EXPECT_TRUE(center->isSelected());
}

// Runs as one long sequence in which each part starts from the state the last one left: a pick
// with opacity, the shared panel passing between three wells, typed text, then the transparent
// button.
TEST_F(ChoiceViewTest, ColourWellFieldAndTransparent)
{
    auto *colour = control<PropertyColorControl>("typography", "color");
    ASSERT_TRUE(colour);
    // The computed rgb(90, 70, 50) is shown as hex, 90 being 5a, 70 being 46 and 50 being 32.
    EXPECT_EQ(colour->field()->text(), QStringLiteral("#5a4632"));
    EXPECT_EQ(colour->well()->color(), QColor(90, 70, 50));

    // The well opens the shared panel on its colour; picks preview and are
    // written after the pause.
    QTest::mouseClick(colour->well(), Qt::LeftButton);
    QColorDialog *dialog = PropertyColorControl::colorPanel();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->currentColor(), QColor(90, 70, 50));
    EXPECT_TRUE(colour->well()->isActive());
    dialog->setCurrentColor(QColor(31, 111, 235));
    settle();
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("color"), QStringLiteral("#1f6feb"));
    // The panel's opacity box: the only one still at 255.
    QSpinBox *alpha = nullptr;
    // The search depends on the colour picked above, whose channels 31, 111 and 235 all stay below
    // 255. A colour with a full channel would give more than one match, and the loop keeps the
    // last.
    for (QSpinBox *box : dialog->findChildren<QSpinBox *>())
        if (box->maximum() == 255 && box->value() == 255)
            alpha = box;
    ASSERT_TRUE(alpha);
    alpha->setValue(128);
    settle();
    // An alpha of 128 out of 255 is 0.502, written as 0.5. With full opacity the same colour was
    // given as hex, so the notation changes with the alpha.
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("color"), QStringLiteral("rgba(31, 111, 235, 0.5)"));
    EXPECT_TRUE(rec.commits.isEmpty());
    // Nothing has been written so far; moving the clock on by 650 lets the delayed write run, and
    // both picks end up in one commit.
    rec.clock.advance(650);
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("color: rgba(31, 111, 235, 0.5)")));

    // A second well takes the one panel over; the first hears no more picks.
    auto *border = control<PropertyColorControl>("border", "border-color");
    ASSERT_TRUE(border);
    QTest::mouseClick(border->well(), Qt::LeftButton);
    EXPECT_EQ(PropertyColorControl::colorPanel(), dialog);
    EXPECT_EQ(PropertyColorControl::colorPanelOwner(), border);
    EXPECT_EQ(dialog->currentColor(), QColor(0, 0, 0));
    dialog->setCurrentColor(QColor(255, 0, 0));
    settle();
    for (const char *side : {"top", "right", "bottom", "left"})
        EXPECT_EQ(rec.controller.styleEdits().pendingValues().value(QStringLiteral("border-%1-color").arg(side)),
                  QStringLiteral("#ff0000"));
    // The text colour still holds its earlier value, which shows that the red pick reached only
    // the panel's current owner.
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("color"), QStringLiteral("rgba(31, 111, 235, 0.5)"));

    // Another well takes the same panel; the border well lets go of it.
    PropertyColorWell shadowWell;
    shadowWell.click();
    EXPECT_EQ(PropertyColorControl::colorPanel(), dialog);
    EXPECT_FALSE(border->well()->isActive());
    dialog->setCurrentColor(QColor(0, 0, 255));
    settle();
    EXPECT_EQ(shadowWell.color(), QColor(0, 0, 255));
    // The border keeps its red after blue is picked, so losing the panel also ends the border
    // control's part in later picks.
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("border-top-color"), QStringLiteral("#ff0000"));
    dialog->close();
    EXPECT_FALSE(border->well()->isActive());

    // Typed and confirmed: written at once. A publish keeps the control,
    // its focus and what is typed.
    colour = control<PropertyColorControl>("typography", "color");
    ASSERT_TRUE(colour);
    window.activateWindow();
    colour->field()->setFocus();
    settle();
    ASSERT_TRUE(colour->field()->hasFocus());
    colour->field()->selectAll();
    QTest::keyClicks(colour->field(), "#336699");
    publishElsewhere();
    EXPECT_EQ(panel().definitionRow("color")->control(), colour);
    EXPECT_TRUE(colour->field()->hasFocus());
    EXPECT_EQ(colour->field()->text(), QStringLiteral("#336699"));
    // Counted after the publish, so that only the write made by Return is measured. The check
    // follows the key press without a `settle()`, which requires that write to be synchronous.
    const qsizetype commits = rec.commits.size();
    QTest::keyClick(colour->field(), Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), commits + 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("color: #336699")));

    // Transparent: written at once, then shown as the colour it is.
    panel().searchField()->setFocus();
    settle();
    colour->transparentButton()->click();
    settle();
    ASSERT_EQ(rec.commits.size(), commits + 2);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("color: transparent")));
    EXPECT_EQ(colour->field()->text(), QStringLiteral("rgba(0, 0, 0, 0)"));
    EXPECT_EQ(colour->transparentButton()->toolTip(), QStringLiteral("Make transparent"));
}

// A colour the field can only show as raw text must not be altered by focus merely entering and
// leaving: no preview, no commit and no pending value.
TEST_F(ChoiceViewTest, UnreadableColourSurvivesThePanel)
{
    PropertiesElementSelection selection = RecordingController::paragraph();
    selection.computedStyles.insert("color", "oklch(0.7 0.1 200)");
    select(selection);
    auto *colour = control<PropertyColorControl>("typography", "color");
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->field()->text(), QStringLiteral("oklch(0.7 0.1 200)"));

    window.activateWindow();
    colour->field()->setFocus();
    settle();
    ASSERT_TRUE(colour->field()->hasFocus());
    panel().searchField()->setFocus();
    settle();
    EXPECT_TRUE(rec.previews().isEmpty());
    EXPECT_TRUE(rec.commits.isEmpty());
    EXPECT_FALSE(rec.controller.styleEdits().pendingValues().contains("color"));
}

TEST_F(ChoiceViewTest, FontMenusWriteStacksAndInstalledFamilies)
{
    auto *font = control<PropertyFontControl>("typography", "font-family");
    ASSERT_TRUE(font);
    // Only the first family of the stack "Georgia, serif" becomes the title.
    EXPECT_EQ(font->menuButton()->title(), QStringLiteral("Georgia"));
    QMenu *menu = font->menuButton()->menu();
    const QList<QAction *> items = menu->actions();
    // Sixteen font entries at indexes 0 to 15, then the separator at 16 and the submenu at 17.
    // Adding or removing an entry shifts all three numbers.
    ASSERT_EQ(items.size(), 18);
    EXPECT_TRUE(items[16]->isSeparator());
    EXPECT_EQ(items[17]->menu(), font->installedFontsMenu());
    EXPECT_EQ(items[17]->text(), QStringLiteral("Installed Fonts"));

    menuItem(menu, "Times New Roman")->trigger();
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("font-family: 'Times New Roman', serif")));
    EXPECT_EQ(font->menuButton()->title(), QStringLiteral("Times New Roman"));

    const QStringList families = PropertyFontControl::installedFontFamilies();
    const QList<QAction *> installed = font->installedFontsMenu()->actions();
    ASSERT_EQ(installed.size(), families.size());
    EXPECT_LE(installed.size(), 160);
    // The families depend on the machine running the test and there may be none. For the same
    // reason the expected value is built with `installedFamilyValue` and not spelled out.
    if (!installed.isEmpty()) {
        installed.first()->trigger();
        settle();
        EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("font-family"),
                  PropertyFontLogic::installedFamilyValue(families.first()));
        EXPECT_EQ(font->menuButton()->title(), families.first());
    }
}

// The typed text stays in the field alone until focus leaves, and a refresh of the rows in the
// meantime must not overwrite it.
TEST_F(ChoiceViewTest, TextFieldWritesWhenLeftChanged)
{
    auto *ratio = control<PropertyTextControl>("size", "aspect-ratio");
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->field()->text(), QStringLiteral("auto"));
    EXPECT_EQ(ratio->field()->placeholderText(), QStringLiteral("16 / 9"));

    window.activateWindow();
    ratio->field()->setFocus();
    settle();
    ratio->field()->selectAll();
    QTest::keyClicks(ratio->field(), "16 / 9");
    settle();
    // Checked before `publishElsewhere()`, whose own edit could otherwise add to the previews.
    EXPECT_TRUE(rec.previews().isEmpty()) << "typing says nothing";
    publishElsewhere();
    EXPECT_EQ(ratio->field()->text(), QStringLiteral("16 / 9"));
    panel().searchField()->setFocus();
    settle();
    // One commit in total means the edit made elsewhere had not been written separately, and that
    // leaving the field wrote once.
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("aspect-ratio: 16 / 9")));
}
