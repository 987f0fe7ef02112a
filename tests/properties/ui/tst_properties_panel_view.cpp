// The properties panel and overlay over a real controller that records page
// calls and commits: header actions, scopes, search, tabs, rows and footer.
#include "PanelTestSupport.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesPageScript.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesContentSection.h"
#include "properties/ui/PropertiesGrowingTextField.h"
#include "properties/ui/PropertiesListView.h"
#include "properties/ui/PropertiesRowDelegate.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyLengthControl.h"
#include "properties/PropertiesSectionModel.h"
#include "support/LastResort.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace PanelTest;

namespace {

// Gives each test a panel already open on the paragraph, in an active window, on the Content tab.
// The controller is declared before the window and is therefore destroyed after it, so the
// overlay, a child of the window, never outlives what it was built on.
struct PanelViewTest : ::testing::Test
{
    void SetUp() override
    {
        window.resize(900, 700);
        overlay = new PropertiesOverlay(&rec.controller, &window);
        // Without fades, a panel or hint is in its final state once the queued work has run, so
        // most tests can check right after settle(). The fade test sets a duration of its own.
        overlay->setTransitionDuration(0);
        overlay->resize(window.size());
        rec.controller.handlePropertiesSelection(RecordingController::paragraph());
        // Drops the calls made by the selection itself, so a test can compare the entire list with
        // what its own clicks caused.
        rec.pageCalls.clear();
        window.show();
        window.activateWindow();
        // SetUp returns nothing, so the ASSERT macros work here, and gtest skips the test body
        // after a fatal failure. The tests can rely on an active window and an existing panel.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kLastResortWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kLastResortWaitMs));
        settle();
        ASSERT_TRUE(overlay->panel());
        // The list's model is checked through every test's resets and row changes; it goes with the model.
        PropertiesSectionModel *sections = panel().sectionModel();
        new QAbstractItemModelTester(sections, QAbstractItemModelTester::FailureReportingMode::Fatal, sections);
    }

    // Looks the panel up on each call, because a new selection after a deselect brings a new
    // object. It must not be called while nothing is selected: the overlay then returns null, and
    // tests ask it directly.
    PropertiesPanelView &panel() { return *overlay->panel(); }

    // Goes through the shared view state, as a change from elsewhere would, and lets the list
    // catch up before rows are looked up.
    void showTab(const QString &id)
    {
        rec.controller.viewState().selectTab(id);
        settle();
    }

    RecordingController rec;
    QWidget window;
    PropertiesOverlay *overlay = nullptr;
};

} // namespace

TEST_F(PanelViewTest, HeaderNavigatesThroughThePageScript)
{
    EXPECT_EQ(panel().titleLabel()->text(), QStringLiteral("#intro"));
    // The four states follow the paragraph's report: it has an ancestor and a next sibling, and
    // says nothing of a child or a previous sibling.
    EXPECT_TRUE(panel().navigationButton("parent")->isEnabled());
    EXPECT_FALSE(panel().navigationButton("child")->isEnabled());
    EXPECT_FALSE(panel().navigationButton("previous")->isEnabled());
    EXPECT_TRUE(panel().navigationButton("next")->isEnabled());
    // The parent has a class but no id, so it is named by its class.
    EXPECT_EQ(panel().breadcrumb()->text(), QStringLiteral("in .wrap"));
    EXPECT_EQ(panel().breadcrumb()->toolTip(), QStringLiteral("Select .wrap"));

    panel().navigationButton("next")->click();
    panel().navigationButton("child")->click(); // disabled: nothing
    panel().breadcrumb()->click();
    // Three clicks, two calls, because click() on a disabled button does nothing. The test before
    // each call makes it harmless in a page that has not defined the function. The breadcrumb
    // selects by the ancestor's handle, the arrows by direction.
    EXPECT_EQ(rec.pageCalls,
              (QStringList{"window.__tamvelPropsSelectRelative && window.__tamvelPropsSelectRelative(\"next\");",
                           "window.__tamvelPropsSelectHandle && window.__tamvelPropsSelectHandle(\"sp-0-a\");"}));

    // A body-like element: no ancestors, no breadcrumb, parent disabled.
    PropertiesElementSelection body = RecordingController::paragraph();
    body.handle = "sp-9";
    body.tag = "body";
    // With neither id nor class left, the title has just the tag name to show.
    body.elementID.clear();
    body.className.clear();
    body.ancestors.clear();
    body.hasNextSibling = false;
    rec.controller.handlePropertiesSelection(body);
    settle();
    EXPECT_EQ(panel().titleLabel()->text(), QStringLiteral("body"));
    EXPECT_FALSE(panel().navigationButton("parent")->isEnabled());
    EXPECT_TRUE(panel().breadcrumb()->isHidden());

    // Without a page runner the buttons do nothing.
    rec.controller.setPropertiesPage(nullptr);
    rec.pageCalls.clear();
    // Enabled by force, since click() on a disabled button would prove nothing. This way the click
    // gets through and the missing page is what stops it.
    panel().navigationButton("child")->setEnabled(true);
    panel().navigationButton("child")->click();
    EXPECT_TRUE(rec.pageCalls.isEmpty());
}

TEST_F(PanelViewTest, CollapseKeepsOnlyTheTitleRow)
{
    EXPECT_EQ(panel().collapseButton()->toolTip(), QStringLiteral("Collapse the panel"));
    panel().collapseButton()->click();
    settle();
    // The state is kept in the controller's view state, not in the widget, and the panel follows
    // it.
    EXPECT_TRUE(rec.controller.viewState().isPanelCollapsed());
    EXPECT_EQ(panel().width(), 176);
    EXPECT_EQ(panel().collapseButton()->symbol(), QStringLiteral("chevron.down"));
    EXPECT_EQ(panel().collapseButton()->toolTip(), QStringLiteral("Expand the panel"));
    EXPECT_FALSE(panel().isShowingExpandedContent());
    // Accepts a button hidden by itself as well as one hidden through its parent, so the header
    // may be folded in either way.
    EXPECT_TRUE(panel().navigationButton("parent")->isHidden() || !panel().navigationButton("parent")->isVisible());
    EXPECT_LT(panel().height(), 60);

    panel().collapseButton()->click();
    settle();
    EXPECT_EQ(panel().width(), 348);
    EXPECT_TRUE(panel().isShowingExpandedContent());
}

TEST_F(PanelViewTest, DeselectDropsTheSelectionAndTheOverlayShowsTheHint)
{
    EXPECT_TRUE(overlay->hint()->isHidden());
    panel().deselectButton()->click();
    settle();
    EXPECT_FALSE(rec.controller.selection());
    // Dropping the selection also tells the page to remove the preview, so that unsaved styles do
    // not stay on the element.
    EXPECT_TRUE(rec.pageCalls.contains(PropertiesPageScript::clearPreviewScript()));
    EXPECT_EQ(overlay->panel(), nullptr);
    EXPECT_TRUE(overlay->hint()->isVisible());
    // The overlay lies over the page, so with no panel to click it lets the mouse through
    // altogether. With a panel it takes clicks and limits them with a mask instead, as the
    // placement test shows.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the hint never takes clicks";

    // With nothing selected, the hint depends on the inspector being on; turned off, the overlay
    // shows neither panel nor hint.
    rec.controller.setPropertiesInspectorEnabled(false);
    settle();
    EXPECT_TRUE(overlay->hint()->isHidden());
}

TEST_F(PanelViewTest, StateAndBreakpointPickersSetTheScopes)
{
    EXPECT_EQ(panel().stateMenu()->currentText(), QStringLiteral("Normal"));
    EXPECT_EQ(panel().stateMenu()->width(), 108);
    // The false leaves the value pending: it is previewed but not written, which is the state a
    // change of scope has to deal with.
    rec.controller.styleEdits().applyValues({{"width", "10px"}}, false);
    panel().stateMenu()->setCurrentIndex(1);
    // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the signal is
    // emitted by hand to stand for the choice.
    emit panel().stateMenu()->activated(1);
    EXPECT_EQ(rec.controller.styleEdits().stateScope(), PropertyStateScope::hover);
    // Order matters here: the pending 10px belongs to the normal state, so it is written before
    // the scope changes. Written later, it would end up in the hover rule.
    ASSERT_EQ(rec.commits.size(), 1) << "the pending edit is written under the old state";
    EXPECT_TRUE(rec.controller.styleEdits().pendingValues().isEmpty());

    PropertiesSymbolButton *tablet = panel().breakpointButton(PropertyBreakpointScope::tablet);
    EXPECT_EQ(tablet->toolTip(), QStringLiteral("Apply to tablet widths"));
    rec.controller.styleEdits().applyValues({{"width", "20px"}}, false);
    tablet->click();
    EXPECT_EQ(rec.controller.styleEdits().breakpointScope(), PropertyBreakpointScope::tablet);
    EXPECT_EQ(rec.commits.size(), 2);
    rec.controller.styleEdits().applyValues({{"width", "30px"}}, false);
    // The scope does not change, so nothing is flushed: there are still two commits and 30px is
    // still pending.
    tablet->click(); // already selected: changes nothing
    EXPECT_EQ(rec.commits.size(), 2);
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("width"), QStringLiteral("30px"));

    // The controller's own change shows in the picker.
    rec.controller.styleEdits().setStateScope(PropertyStateScope::focus);
    EXPECT_EQ(panel().stateMenu()->currentText(), QStringLiteral("Focus"));
}

TEST_F(PanelViewTest, SearchReplacesTheTabAndTabsEmptyIt)
{
    showTab("size");
    QLineEdit *search = panel().searchField();
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search properties"));
    EXPECT_TRUE(panel().searchClearButton()->isHidden());

    // Blanks are kept as typed in the view state, so the clear button has something to clear. For
    // searching they count as empty, and the list still shows the active tab.
    QTest::keyClicks(search, "   ");
    settle();
    EXPECT_EQ(rec.controller.viewState().searchQuery(), QStringLiteral("   "));
    EXPECT_FALSE(panel().searchClearButton()->isHidden()) << "blanks count for the clear button";
    EXPECT_FALSE(panel().tabRail()->isDimmed()) << "but are no search";
    EXPECT_EQ(panel().sectionTexts(), QStringList{"SIZE"});

    search->clear();
    QTest::keyClicks(search, "max");
    settle();
    EXPECT_TRUE(panel().tabRail()->isDimmed());
    // While a search runs, the results replace the tab, so the tab that was active before is no
    // longer marked.
    EXPECT_FALSE(panel().tabRail()->isActive("size"));
    EXPECT_EQ(panel().sectionTexts(), QStringList{"SIZE"});
    // Results are still grouped under their section, so SIZE heads the two matches just as it
    // heads the tab.
    EXPECT_EQ(panel().listedProperties(), (QStringList{"max-width", "max-height"}));

    QTest::keyClicks(search, "zzz");
    settle();
    // Keys are added to what is there, so the query is now maxzzz. With no match, the message
    // takes the place of the section title and quotes the query.
    EXPECT_EQ(panel().sectionTexts(), QStringList{"No properties match \u201Cmaxzzz\u201D"});

    // Picking the active tab keeps the search; another tab empties it.
    panel().tabRail()->button("size")->click();
    EXPECT_EQ(rec.controller.viewState().searchQuery(), QStringLiteral("maxzzz"));
    // Going to another tab has to empty the view state and the field together; if one kept the
    // text, the field and the list would disagree.
    panel().tabRail()->button("content")->click();
    settle();
    EXPECT_TRUE(rec.controller.viewState().searchQuery().isEmpty());
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(panel().sectionTexts(), QStringList{"CONTENT"});

    QTest::keyClicks(search, "width");
    settle();
    panel().searchClearButton()->click();
    settle();
    EXPECT_TRUE(rec.controller.viewState().searchQuery().isEmpty());
    EXPECT_TRUE(panel().searchClearButton()->isHidden());
}

TEST_F(PanelViewTest, TabRailSwitchesTabsAndMarksTheActiveOne)
{
    PropertiesTabRail *rail = panel().tabRail();
    EXPECT_EQ(rail->tabIDs().first(), QStringLiteral("content"));
    EXPECT_TRUE(rail->tabIDs().contains("size"));
    // The report says display: block, and the tabs offered depend on it.
    EXPECT_FALSE(rail->tabIDs().contains("flex")) << "a block paragraph has no flex tab";
    EXPECT_TRUE(rail->isActive("content"));
    EXPECT_EQ(rail->button("size")->toolTip(), QStringLiteral("Size"));
    EXPECT_EQ(rail->width(), 40);

    rail->button("size")->click();
    settle();
    EXPECT_EQ(rec.controller.viewState().activeTabID(), QStringLiteral("size"));
    EXPECT_TRUE(rail->isActive("size"));
    EXPECT_EQ(panel().sectionTexts(), QStringList{"SIZE"});
    ASSERT_TRUE(panel().scrollToRow("width"));
    // The section exists just while its tab is shown, so code that holds a pointer to it must ask
    // again after a tab change.
    EXPECT_EQ(panel().contentSection(), nullptr);
}

TEST_F(PanelViewTest, RowsShowOriginOverrideAndClear)
{
    showTab("size");
    PropertyDefinitionRow *width = panel().scrollToRow("width");
    ASSERT_TRUE(width);
    // The origin comes from the report: width is set by the rule .lead, height has its initial
    // value. That one difference decides the wording, the mark and the clear button of the two
    // rows.
    EXPECT_EQ(width->row()->toolTip(), QStringLiteral("Width \u2014 currently from Class rule (.lead)"));
    EXPECT_TRUE(width->isOverridden()) << "a class rule is the element's own value";
    EXPECT_EQ(width->clearButton()->toolTip(),
              QStringLiteral("Remove this declaration and fall back to the inherited value."));
    PropertyDefinitionRow *height = panel().scrollToRow("height");
    ASSERT_TRUE(height);
    EXPECT_EQ(height->row()->toolTip(), QStringLiteral("Height \u2014 currently from Default"));
    EXPECT_FALSE(height->isOverridden());
    EXPECT_TRUE(height->clearButton()->isHidden());

    // The true writes at once. The page does not report the element again, so the row has to take
    // its mark from the edit itself.
    rec.controller.styleEdits().applyValues({{"height", "44px"}}, true);
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    ASSERT_TRUE(rec.text("styles.css").contains(QStringLiteral("height: 44px")));
    EXPECT_TRUE(height->isOverridden());
    EXPECT_FALSE(height->clearButton()->isHidden());
    EXPECT_EQ(height->row()->titleLabel()->palette().color(QPalette::WindowText), Theme::accent());

    height->clearButton()->click();
    settle();
    // The pending entry is gone altogether; an empty value left behind would be sent again with
    // the next write.
    EXPECT_FALSE(rec.controller.styleEdits().pendingValues().contains("height"));
    ASSERT_EQ(rec.commits.size(), 2) << "a clear is written at once";
    EXPECT_FALSE(rec.text("styles.css").contains(QStringLiteral("height: 44px")));
    EXPECT_FALSE(height->isOverridden());
    // The row was kept while its state changed twice. The pointer fetched before the edit is thus
    // still the row on show.
    EXPECT_EQ(panel().definitionRow("height"), height) << "rows stay in place across publishes";
}

TEST_F(PanelViewTest, WidthPreviewsWhileTypingAndIsWrittenOnReturnOrFocusLoss)
{
    showTab("size");
    auto *control = qobject_cast<PropertyLengthControl *>(panel().scrollToRow("width")->control());
    ASSERT_TRUE(control);
    // The reported 300px is split: the field holds the number and the unit is kept apart. That is
    // why typing 16 below gives 16px.
    EXPECT_EQ(control->field()->text(), QStringLiteral("300"));
    QLineEdit *field = control->field();
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, "16");
    settle();
    EXPECT_EQ(rec.controller.styleEdits().pendingValues().value("width"), QStringLiteral("16px"));
    // Selecting the text is no edit. The key 1 previews 1px and the key 6 previews 16px, which
    // makes two.
    EXPECT_EQ(rec.previews().size(), 2) << "one live preview per keystroke";
    EXPECT_TRUE(rec.commits.isEmpty());
    EXPECT_TRUE(field->hasFocus()) << "the publish keeps the field";
    EXPECT_EQ(panel().definitionRow("width")->control(), control);

    // A new report of the same element does not replace the typed text.
    PropertiesElementSelection again = RecordingController::paragraph();
    // The page may report again at any time, for example because a preview changed the size. If
    // 290 replaced the typed 16, the user's input would be lost halfway.
    again.computedStyles["width"] = "290px";
    rec.controller.handlePropertiesSelection(again);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("16"));

    QTest::keyClick(field, Qt::Key_Return);
    // No settle() before this check: Return writes within the key press.
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("width: 16px")));

    // Typing then leaving the field writes at once too.
    QTest::keyClicks(field, "0");
    EXPECT_EQ(rec.commits.size(), 1);
    panel().searchField()->setFocus();
    settle();
    ASSERT_EQ(rec.commits.size(), 2);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("width: 160px")));

    // Passing through the field writes nothing.
    field->setFocus();
    settle();
    panel().searchField()->setFocus();
    settle();
    EXPECT_EQ(rec.commits.size(), 2);
}

TEST_F(PanelViewTest, FooterShowsStatusFailureOrSourceFile)
{
    EXPECT_EQ(panel().sourceLine()->text(), QStringLiteral("index.html"));
    EXPECT_FALSE(panel().sourceLine()->isHidden());
    EXPECT_TRUE(panel().statusLine()->isHidden());
    rec.controller.viewState().showStatus(QStringLiteral("Set width on #intro"));
    settle();
    EXPECT_EQ(panel().statusLine()->text(), QStringLiteral("Set width on #intro"));
    EXPECT_FALSE(panel().statusLine()->isHidden());
    // Moves the manual clock past the time a message stays, so the test does not have to wait for
    // real.
    rec.clock.advance(3500);
    settle();
    EXPECT_TRUE(panel().statusLine()->isHidden());

    // An element the sources do not hold: the orange line instead of the file.
    PropertiesElementSelection ghost = RecordingController::paragraph();
    ghost.handle = "sp-7";
    ghost.tag = "aside";
    ghost.elementID = "made-by-script";
    ghost.className.clear();
    ghost.text = "Built at runtime";
    ghost.snippet = "<aside id=\"made-by-script\">";
    rec.controller.handlePropertiesSelection(ghost);
    settle();
    ASSERT_TRUE(rec.controller.resolutionFailure());
    EXPECT_FALSE(panel().failureLine()->isHidden());
    // The expected text is built by the same function the application has, so the check is that
    // the right failure is shown, not how it is worded.
    EXPECT_EQ(panel().failureLine()->text(),
              failureMessage(*rec.controller.resolutionFailure(), PropertiesPanelModel::parentBreadcrumb(ghost)));
    EXPECT_TRUE(panel().sourceLine()->isHidden());
}

TEST_F(PanelViewTest, ContentTabEditsTextAndAttributes)
{
    PropertiesContentSection *content = panel().contentSection();
    ASSERT_TRUE(content);
    // A paragraph gets the text row but no Source or Alt Text, which belong to an img.
    EXPECT_EQ(content->rowTitles(), (QStringList{"Text", "ID", "Classes", "Title", "ARIA Label"}));
    EXPECT_EQ(content->textField()->text(), QStringLiteral("Intro"));
    EXPECT_FALSE(content->textRow()->isOverridden());
    EXPECT_TRUE(content->attributeRow("id")->isOverridden()) << "the element's own id marks its row";

    PropertiesGrowingTextField *text = content->textField();
    text->setFocus();
    text->selectAll();
    // The draft is compared without its outer blanks: Intro equals Intro, so Return has nothing to
    // write.
    QTest::keyClicks(text, "  Intro ");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_TRUE(rec.commits.isEmpty()) << "blanks around the same text change nothing";

    text->selectAll();
    QTest::keyClicks(text, "Welcome");
    // The mark appears as soon as the draft differs, before anything is written.
    EXPECT_TRUE(content->textRow()->isOverridden());
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_EQ(rec.commits[0].summary, QStringLiteral("Changed text on #intro"));

    QLineEdit *title = content->attributeField("title");
    title->setFocus();
    QTest::keyClicks(title, "Greeting");
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), 2);
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral("title=\"Greeting\"")));

    // A div whose text lies in a child offers the jump instead.
    PropertiesElementSelection wrap = RecordingController::paragraph();
    wrap.handle = "sp-0-a";
    wrap.tag = "div";
    wrap.elementID.clear();
    wrap.className = "wrap";
    wrap.isEditableText = false;
    // The div has no text of its own to edit but contains an element that has. The row titles stay
    // the same; the text row then holds a button and no field.
    wrap.hasTextDescendant = true;
    wrap.attributes = {{"class", "wrap"}};
    rec.controller.handlePropertiesSelection(wrap);
    settle();
    content = panel().contentSection();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->rowTitles(), (QStringList{"Text", "ID", "Classes", "Title", "ARIA Label"}));
    EXPECT_FALSE(content->textField());
    rec.pageCalls.clear();
    // Found by object name, so the name is part of what this test relies on and has to be changed
    // here too.
    auto *jump = content->findChild<QPushButton *>("selectTextDescendant");
    ASSERT_TRUE(jump);
    jump->click();
    EXPECT_EQ(rec.pageCalls, QStringList{PropertiesPageScript::selectTextDescendantScript()});
}

TEST_F(PanelViewTest, OverlayPlacesThePanelBesideTheElement)
{
    // Element at page x 40, width 300: the panel starts 12 to its right.
    EXPECT_EQ(panel().geometry(), QRect(352, 60, 348, 540));
    overlay->setContentOrigin(QPointF(100, 0));
    // The element's position is relative to the page. The page now starts at x 100 in the overlay,
    // which moves the panel from 352 to 452.
    EXPECT_EQ(panel().x(), 452);
    rec.controller.handlePropertiesRect("sp-1-a", {500, 100, 200, 30});
    settle();
    // The element now spans 600 to 800 in the overlay. To its right the panel would end at 800 +
    // 12 + 348 = 1160, beyond the width of 900, so it goes to the left side and starts at 240.
    EXPECT_EQ(panel().x(), 600 - 348 - 12);
    EXPECT_EQ(panel().y(), 100);
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlay must accept the mouse for the panel's sake, so its mask is what leaves the rest
    // of the page clickable.
    EXPECT_FALSE(overlay->mask().contains(QPoint(5, 5))) << "clicks away from the panel reach the page";
    EXPECT_TRUE(overlay->mask().contains(panel().geometry().center()));
}

TEST_F(PanelViewTest, AReportThatOnlyMovesTheElementMovesThePanelAndKeepsTheRows)
{
    showTab("size");
    auto *control = qobject_cast<PropertyLengthControl *>(panel().scrollToRow("width")->control());
    ASSERT_TRUE(control);
    PropertiesElementSelection moved = RecordingController::paragraph();
    moved.rect = {100, 60, 300, 30};
    rec.controller.handlePropertiesSelection(moved);
    settle();
    EXPECT_EQ(panel().x(), 100 + 300 + 12);
    // The control is the same object, so a report that brings nothing but a new position must not
    // rebuild the rows.
    EXPECT_EQ(panel().definitionRow("width")->control(), control);
    EXPECT_EQ(control->field()->text(), QStringLiteral("300"));

    // Moved and changed at once: the rows follow the change.
    moved.rect = {120, 60, 320, 30};
    moved.computedStyles["width"] = "320px";
    rec.controller.handlePropertiesSelection(moved);
    settle();
    EXPECT_EQ(panel().x(), 120 + 320 + 12);
    EXPECT_EQ(control->field()->text(), QStringLiteral("320"));
    // Back where it was, as it was: the rows show the first report again.
    rec.controller.handlePropertiesSelection(RecordingController::paragraph());
    settle();
    EXPECT_EQ(control->field()->text(), QStringLiteral("300"));
}

TEST_F(PanelViewTest, ContentTextFieldGrowsToFiveLinesAndAppliesOnlyOnReturn)
{
    PropertiesGrowingTextField *text = panel().contentSection()->textField();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->placeholderText(), QStringLiteral("type here"));
    EXPECT_LE(text->width(), 160);
    // Heights depend on the font, so the test measures them and compares the differences instead
    // of expecting fixed numbers.
    const int oneLine = text->height();
    EXPECT_EQ(text->shownLineCount(), 1);

    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // Shift or Alt with Return adds a line, while Return alone applies the text; both modifiers
    // are tried.
    QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text, "second");
    QTest::keyClick(text, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(text, "third");
    settle();
    EXPECT_EQ(text->text(), QStringLiteral("Intro\nsecond\nthird"));
    EXPECT_EQ(text->shownLineCount(), 3);
    EXPECT_GT(text->height(), oneLine);
    EXPECT_TRUE(rec.commits.isEmpty()) << "a new line is typed, not applied";
    const int threeLines = text->height();

    // Past five lines the field stops growing.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(text, "more");
    }
    settle();
    EXPECT_EQ(text->shownLineCount(), 5);
    const int fiveLines = text->height();
    // Going from three lines to five adds as much as going from one to three, so each line adds
    // the same height and the sixth and seventh add none.
    EXPECT_EQ(fiveLines - threeLines, threeLines - oneLine);

    // One long line wraps at the field's width and counts its wrapped lines.
    text->selectAll();
    QTest::keyClicks(text, "A rather long sentence that cannot fit in one line of this narrow field");
    settle();
    EXPECT_GT(text->shownLineCount(), 1);
    EXPECT_LE(text->shownLineCount(), 5);

    // Leaving the field writes nothing: the draft stays, marked.
    panel().searchField()->setFocus();
    settle();
    EXPECT_TRUE(rec.commits.isEmpty());
    EXPECT_TRUE(panel().contentSection()->textRow()->isOverridden());

    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, "Hello");
    QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text, "there ");
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_EQ(text->text(), QStringLiteral("Hello\nthere ")) << "the draft keeps what was typed";
    EXPECT_EQ(text->shownLineCount(), 2);
    // Half the growth from one line to three is the height of one added line, so this is the
    // height for two lines.
    EXPECT_EQ(text->height(), oneLine + (threeLines - oneLine) / 2) << "it shrinks back with its text";

    // The clear button puts the element's text back, back to one line.
    panel().contentSection()->textRow()->clearButton()->click();
    EXPECT_EQ(text->text(), QStringLiteral("Intro"));
    EXPECT_EQ(text->height(), oneLine);
}

namespace {

// The part of the list item that the row itself takes up, in viewport coordinates. It shifts with
// scrolling and with each new listing, so it is worked out anew for each use and not stored.
QRect rowRect(PropertiesPanelView &panel, const QString &property)
{
    PropertiesListView *list = panel.listView();
    return PropertiesRowDelegate::rowArea(list->visualRect(panel.sectionModel()->indexOfProperty(property)),
                                          panel.sectionModel()->indexOfProperty(property));
}

void hover(PropertiesPanelView &panel, const QString &property)
{
    // Over the row's title, where nothing reacts to the pointer.
    QTest::mouseMove(panel.listView()->viewport(), rowRect(panel, property).topLeft() + QPoint(20, 8));
    settle();
}

// Of any colour channel of any pixel; translucent parts drawn through a picture may round
// one step apart.
int largestDifference(const QImage &a, const QImage &b)
{
    // Pictures of different size cannot be compared pixel by pixel, so they count as entirely
    // different: 255 is the largest step a channel can have.
    if (a.size() != b.size())
        return 255;
    // Both are brought to the same format first, so that the channels of two pixels mean the same.
    // For example, 10, 132, 255 against 12, 132, 254 gives a difference of 2.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Those not already on their way out.
int liveRows(PropertiesPanelView &panel)
{
    int live = 0;
    // A replaced row may still be a child of the list until it is deleted, but it is hidden by
    // then, so hidden rows are left out of the count.
    for (PropertyDefinitionRow *row : panel.listView()->findChildren<PropertyDefinitionRow *>())
        live += row->isHidden() ? 0 : 1;
    return live;
}

} // namespace

TEST_F(PanelViewTest, RowsAreDrawnAndOneLiveRowFollowsThePointer)
{
    // "e" matches most of the catalogue: far more rows than the panel shows.
    rec.controller.viewState().setSearchQuery(QStringLiteral("e"));
    settle();
    const QStringList listed = panel().listedProperties();
    ASSERT_GT(listed.size(), 40);
    // More than 40 properties are listed but no more than one has widgets; the others are painted.
    // A widget for each row would defeat the purpose of the list.
    EXPECT_LE(liveRows(panel()), 1);
    QScrollBar *scroll = panel().listView()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);

    // The pointer brings the live row with it; the row it left is drawn as it looked.
    showTab("size");
    hover(panel(), "width");
    PropertyDefinitionRow *width = panel().definitionRow("width");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->geometry().topLeft(), rowRect(panel(), "width").topLeft());
    QWidget *viewport = panel().listView()->viewport();
    // Taken while the row's widgets are there. The same area is grabbed again after the pointer
    // has moved on, when the delegate paints it, so the two pictures show one row drawn in two
    // ways.
    const QImage live = viewport->grab(rowRect(panel(), "width")).toImage();
    hover(panel(), "height");
    ASSERT_TRUE(panel().definitionRow("height"));
    EXPECT_FALSE(panel().definitionRow("width"));
    EXPECT_EQ(liveRows(panel()), 1);
    const QImage drawn = viewport->grab(rowRect(panel(), "width")).toImage();
    // A row that changed its looks as the pointer passed would flicker; the small allowance covers
    // rounding of translucent parts.
    EXPECT_LE(largestDifference(drawn, live), 2) << "a drawn row looks as the live one did";

    // Asked for by name, a row far down takes the live row and is scrolled to.
    rec.controller.viewState().setSearchQuery(QStringLiteral("e"));
    settle();
    // The search is the same as at the start, so the list stored then still applies. A row from
    // the middle lies far enough down to need scrolling.
    const QString middle = listed[listed.size() / 2];
    PropertyDefinitionRow *far = panel().scrollToRow(middle);
    ASSERT_TRUE(far);
    settle();
    EXPECT_GT(scroll->value(), 0);
    // Having the row object is not enough: it must have a part that is really on screen.
    EXPECT_FALSE(far->visibleRegion().isEmpty());
    EXPECT_EQ(panel().scrollToRow(QStringLiteral("no-such-property")), nullptr);
    scroll->setValue(scroll->maximum());
    settle();
    // At the end of the scroll range the last row has to fit in completely, which fails if the
    // list's height is worked out too small.
    EXPECT_TRUE(panel().listView()->viewport()->rect().contains(rowRect(panel(), listed.last())));

    // Typing holds the live row: the pointer passing over others leaves it.
    scroll->setValue(0);
    rec.controller.viewState().setSearchQuery(QStringLiteral("width"));
    settle();
    hover(panel(), "width");
    width = panel().definitionRow("width");
    ASSERT_TRUE(width);
    auto *control = qobject_cast<PropertyLengthControl *>(width->control());
    ASSERT_TRUE(control);
    QTest::mouseClick(control->field(), Qt::LeftButton);
    control->field()->selectAll();
    QTest::keyClicks(control->field(), "12");
    // Focus in the field outweighs the pointer. Were the live row to move now, the field and the
    // typed 12 would go with it.
    hover(panel(), "min-width");
    EXPECT_EQ(panel().definitionRow("width"), width);
    // Narrowing the search keeps it too, with what is typed in it.
    rec.controller.viewState().setSearchQuery(QStringLiteral("widt"));
    settle();
    EXPECT_EQ(panel().definitionRow("width"), width);
    EXPECT_TRUE(control->field()->hasFocus());
    EXPECT_EQ(control->field()->text(), QStringLiteral("12"));
    EXPECT_TRUE(rec.commits.isEmpty());

    // A press on a drawn row moves the live row there and hands it the press: the field
    // left behind is written, the pressed one takes the focus.
    const QPoint fieldAt = control->field()->mapTo(panel().listView()->viewport(), control->field()->rect().center())
        - rowRect(panel(), "width").topLeft();
    QTest::mouseClick(panel().listView()->viewport(), Qt::LeftButton, {},
                      rowRect(panel(), "min-width").topLeft() + fieldAt);
    settle();
    // The commit comes from the loss of focus: the press moves the live row, and the field left
    // behind writes its 12px.
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("width: 12px")));
    PropertyDefinitionRow *minWidth = panel().definitionRow("min-width");
    ASSERT_TRUE(minWidth);
    auto *minControl = qobject_cast<PropertyLengthControl *>(minWidth->control());
    ASSERT_TRUE(minControl);
    EXPECT_TRUE(minControl->field()->hasFocus());
    EXPECT_EQ(liveRows(panel()), 1);

    // Tab past a row's last field goes on to the next row's first.
    QWidget *last = minControl->field();
    // Follows the focus order while it stays inside the row and remembers the last widget that Tab
    // can reach. Hidden widgets are passed over, since Tab would skip them as well.
    for (QWidget *next = last->nextInFocusChain(); minWidth->isAncestorOf(next); next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus && next->isVisible())
            last = next;
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Tab);
    settle();
    PropertyDefinitionRow *maxWidth = panel().definitionRow("max-width");
    ASSERT_TRUE(maxWidth);
    // Just the row is checked, not which widget has the focus. The row has to become live within
    // the key press, because a painted row has nothing that could take the focus.
    EXPECT_TRUE(maxWidth->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(PanelViewTest, TheKeyboardComesInToTheFirstRowAndGoesBackOut)
{
    showTab("size");
    panel().searchField()->setFocus();
    settle();
    // Climbs from the focused widget through its parents to the row that contains it. Null means
    // that the focus lies outside the rows.
    auto liveRowWithFocus = [] {
        for (QWidget *at = QApplication::focusWidget(); at; at = at->parentWidget())
            if (auto *row = qobject_cast<PropertyDefinitionRow *>(at))
                return row;
        return static_cast<PropertyDefinitionRow *>(nullptr);
    };
    // The number of stops between the search field and the list is left open, so Tab is pressed
    // until a row has the focus. The limit of 20 keeps a broken focus order from looping forever.
    for (int press = 0; press < 20 && !liveRowWithFocus(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
    }
    ASSERT_TRUE(liveRowWithFocus());
    EXPECT_EQ(liveRowWithFocus()->definition().cssProperty, QStringLiteral("width"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    settle();
    EXPECT_FALSE(liveRowWithFocus());
    // The list must pass the focus on in both directions. If it kept it, the user would have to
    // press the key once more with nothing marked on screen.
    EXPECT_NE(QApplication::focusWidget(), panel().listView()) << "the list itself holds no focus";
    EXPECT_TRUE(panel().isAncestorOf(QApplication::focusWidget()));
}

TEST_F(PanelViewTest, HintAndPanelFadeInAndOut)
{
    // Long enough that the checks right after a change see it under way.
    overlay->setTransitionDuration(400);
    // The place where the hint comes to rest, taken from the same model as the overlay's, so the
    // test can tell on the way from arrived.
    const QPoint hintAt = PropertiesPanelModel::hintPosition(overlay->size()).toPoint();

    panel().deselectButton()->click();
    settle();
    // The overlay gives up the panel at once, and the old widget lives on separately for the fade.
    // Code that asks for the panel therefore never gets one that is on its way out.
    ASSERT_FALSE(overlay->panel());
    // The leaving panel is deleted when its fade ends, so a guarded pointer is used for it.
    QPointer<PropertiesPanelView> leaving = overlay->leavingPanel();
    ASSERT_TRUE(leaving) << "the panel fades out before it goes";
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_TRUE(leaving->graphicsEffect());
    // A fading panel no longer belongs to a selection, so clicks must pass through it.
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay->hint()->isVisible());
    EXPECT_LT(overlay->hint()->y(), hintAt.y()) << "the hint slides in from the top edge";
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->leavingPanel(), kLastResortWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(overlay->hint()->pos(), hintAt, kLastResortWaitMs);
    // The effect is there for the transition alone and has to be removed afterwards, as it would
    // make each repaint go through an extra picture.
    EXPECT_FALSE(overlay->hint()->graphicsEffect());

    rec.controller.handlePropertiesSelection(RecordingController::paragraph());
    settle();
    ASSERT_TRUE(overlay->panel());
    EXPECT_TRUE(overlay->panel()->graphicsEffect()) << "the panel comes in faded and scaled";
    EXPECT_TRUE(overlay->hint()->isVisible()) << "the hint leaves the same way";
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->panel()->graphicsEffect(), kLastResortWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(overlay->hint()->isHidden(), kLastResortWaitMs);

    // Deselected and picked again at once: the old panel goes, the new one stays.
    PropertiesPanelView *first = overlay->panel();
    // No queued work runs between the two calls, so the overlay gets the change back before it has
    // dealt with the change away. It must still bring a new panel.
    rec.controller.clearPropertiesSelection();
    rec.controller.handlePropertiesSelection(RecordingController::paragraph());
    settle();
    ASSERT_TRUE(overlay->panel());
    EXPECT_NE(overlay->panel(), first);
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->leavingPanel(), kLastResortWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(overlay->hint()->isHidden(), kLastResortWaitMs);
    EXPECT_TRUE(overlay->panel()->isVisible());
    // The end of the old panel's fade must not bring back the state without a selection; the
    // overlay still has to take clicks for the new panel.
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
}
