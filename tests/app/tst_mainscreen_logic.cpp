/*
 * Checks the rules behind the main screen without building a window: the stored pane sizes and
 * their limits, the toolbar row worked out from a state value, and the texts and predicates around
 * it. The pane tests go through Settings, where one test's values would still be there for the
 * next, so their fixture clears the keys first. The toolbar tests fill in a state by hand, pass it
 * to a function and compare the result, so they need no fixture.
 */
#include "app/BottomToolbarModel.h"
#include "app/MainscreenLayout.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

namespace Layout = MainscreenLayout;
namespace Toolbar = BottomToolbarModel;

// Removing the keys makes each test start from the built-in sizes, since the layout functions fall
// back to them when nothing is stored.
struct PaneWidths : ::testing::Test
{
    void SetUp() override
    {
        for (const QString &key : {Layout::treeWidthKey, Layout::chatWidthKey, Layout::previewRatioKey})
            Settings::remove(key);
    }
};

TEST_F(PaneWidths, TreeClampsAtEveryMovement)
{
    EXPECT_EQ(Layout::treeWidth(), 175);
    // 175 - 100 would be 75, so the result stops at 145. The next call gives 145 + 30 = 175, which
    // shows that the bounded width was stored and not the raw 75.
    EXPECT_EQ(Layout::resizeTreePane(-100), 145);
    EXPECT_EQ(Layout::resizeTreePane(30), 175);
    // Only a movement applies the limits. The stored 500 is returned as it is, then 500 + 10 is
    // cut to 280.
    Settings::setValue(Layout::treeWidthKey, 500.0);
    EXPECT_EQ(Layout::treeWidth(), 500) << "read as stored";
    EXPECT_EQ(Layout::resizeTreePane(10), 280);
}

TEST_F(PaneWidths, ChatWidensToTheLeft)
{
    EXPECT_EQ(Layout::resizeChatPane(-500), 440);
    Settings::remove(Layout::chatWidthKey);
    EXPECT_EQ(Layout::resizeChatPane(100), 235);
    Settings::remove(Layout::chatWidthKey);
    // The sign is the reverse of the tree's: a negative movement widens the chat. Here -300 stops
    // at 440, and moving back by 50 gives 440 - 50 = 390.
    Layout::resizeChatPane(-300);
    EXPECT_EQ(Layout::resizeChatPane(50), 390) << "overshoot then back moves from the bound";
}

TEST_F(PaneWidths, PreviewSplitBoundsAndDrag)
{
    // With no stored ratio a height of 1000 gives 600. A stored 0.9 would be 900 but is held at
    // 780, and 0.1 would be 100 but is held at 300.
    auto split = Layout::previewSplit(1000);
    EXPECT_DOUBLE_EQ(split.height, 600);
    Settings::setValue(Layout::previewRatioKey, 0.9);
    EXPECT_DOUBLE_EQ(Layout::previewSplit(1000).height, 780);
    Settings::setValue(Layout::previewRatioKey, 0.1);
    EXPECT_DOUBLE_EQ(Layout::previewSplit(1000).height, 300);
    split = Layout::previewSplit(1000);
    // A drag takes pixels and returns a ratio: 300 / 1000 = 0.3 and 780 / 1000 = 0.78. The last
    // drag starts from the ratio just reached, so 780 - 80 = 700 gives 0.7.
    EXPECT_DOUBLE_EQ(Layout::resizePreviewSplit(1000, split.minimum, split.maximum, -5000), 0.3);
    EXPECT_DOUBLE_EQ(Layout::resizePreviewSplit(1000, split.minimum, split.maximum, 5000), 0.78);
    EXPECT_DOUBLE_EQ(Layout::resizePreviewSplit(1000, split.minimum, split.maximum, -80), 0.7);
}

TEST(BottomToolbar, EnablingAndTooltipsFollowTheState)
{
    Toolbar::State state;
    // Returns a copy, so a result doesn't depend on the row, which is reassigned below. A title
    // that isn't in the row gives a default Item.
    auto byTitle = [](const QList<Toolbar::Item> &items, const QString &title) {
        for (const auto &item : items)
            if (item.title == title)
                return item;
        return Toolbar::Item{};
    };
    auto row = Toolbar::items(state);
    EXPECT_FALSE(byTitle(row, u"Inspect"_qs).enabled);
    EXPECT_EQ(byTitle(row, u"Inspect"_qs).tooltip, u"Inspect (Ctrl+I) — Available once the project has code to inspect."_qs);
    EXPECT_FALSE(byTitle(row, u"Visual Edit"_qs).enabled);
    EXPECT_FALSE(byTitle(row, u"Cleanup"_qs).enabled);
    EXPECT_TRUE(byTitle(row, u"Home"_qs).enabled);
    EXPECT_FALSE(byTitle(row, u"Back"_qs).enabled);

    state.isInspecting = true; // content removed while inspecting: it can still be turned off
    state.isVisualEditing = true;
    state.showPreviewCanvas = false;
    state.isExportingRenderPreview = true;
    row = Toolbar::items(state);
    // The state still has no content, which disabled these two buttons above. A mode that is on
    // keeps its button enabled, or there would be no way to leave it from the toolbar.
    EXPECT_TRUE(byTitle(row, u"Inspect"_qs).enabled);
    EXPECT_TRUE(byTitle(row, u"Inspect"_qs).isOn);
    EXPECT_TRUE(byTitle(row, u"Visual Edit"_qs).enabled);
    EXPECT_FALSE(byTitle(row, u"Properties"_qs).enabled);
    EXPECT_FALSE(byTitle(row, u"Home"_qs).enabled);
    EXPECT_TRUE(byTitle(row, u"Render Preview"_qs).isLoading);
    EXPECT_FALSE(byTitle(row, u"Render Preview"_qs).enabled);
    EXPECT_EQ(row.size(), 19);
}

TEST(BottomToolbar, Predicates)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QList<TarnProjectFile> files{{a, u"a.html"_qs, u"a.html"_qs, TarnProjectLanguage::html, u"  \n"_qs},
                                 {b, u"b.css"_qs, u"b.css"_qs, TarnProjectLanguage::css, u"body{}"_qs}};
    EXPECT_TRUE(Toolbar::projectHasAnyContent(files, {}));
    // The second argument holds live text by file id. File a is only white space on disk and b's
    // live tab replaces its rule, so nothing is left that counts as content.
    EXPECT_FALSE(Toolbar::projectHasAnyContent(files, {{b, u"\t"_qs}})) << "live text wins over the disk text";
    EXPECT_TRUE(Toolbar::projectHasAnyContent(files, {{a, u"<p>"_qs}, {b, u""_qs}}));
    EXPECT_FALSE(Toolbar::projectHasAnyContent({}, {}));

    EXPECT_FALSE(Toolbar::isPreviewPageShown(true, std::nullopt));
    EXPECT_FALSE(Toolbar::isPreviewPageShown(false, a));
    EXPECT_TRUE(Toolbar::isPreviewPageShown(true, a));

    // The editor names the preview's page only while it shows another page.
    const QUuid c = QUuid::createUuid();
    files.append({c, u"about.html"_qs, u"pages/about.html"_qs, TarnProjectLanguage::html, u""_qs});
    EXPECT_EQ(Toolbar::previewPageNote(files.at(2), a, files), u"Preview shows a.html"_qs);
    EXPECT_EQ(Toolbar::previewPageNote(files.at(0), a, files), QString()) << "the same page";
    EXPECT_EQ(Toolbar::previewPageNote(files.at(1), a, files), QString()) << "a stylesheet is no page";
    EXPECT_EQ(Toolbar::previewPageNote(files.at(2), std::nullopt, files), QString()) << "the preview shows no page";
    EXPECT_EQ(Toolbar::previewPageNote(std::nullopt, a, files), QString());

    EXPECT_FALSE(Toolbar::canCleanUpSelectedFile(std::nullopt));
    // The first entry spells out std::pair so that the braced ones after it can take the same
    // type.
    for (auto [language, expected] : {std::pair{TarnProjectLanguage::json, true}, {TarnProjectLanguage::react, true},
                                      {TarnProjectLanguage::markdown, false}, {TarnProjectLanguage::python, false},
                                      {TarnProjectLanguage::other, false}}) {
        TarnProjectFile file;
        file.language = language;
        EXPECT_EQ(Toolbar::canCleanUpSelectedFile(file), expected) << int(language);
    }
}

TEST(BottomToolbar, AutosaveAndDeviceTexts)
{
    const auto project = [](bool isOn, int seconds) {
        return Toolbar::AutosaveState{.isOn = isOn, .secondsRemaining = seconds, .hasProject = true};
    };
    Toolbar::AutosaveState flash = project(false, 10);
    flash.isShowingSavedFlash = true;
    // The flash and the switch are both on here, to show that a missing project decides the status
    // text before either of them.
    Toolbar::AutosaveState noProject = project(true, 10);
    noProject.hasProject = false;
    noProject.isShowingSavedFlash = true;
    Toolbar::AutosaveState readOnly = project(true, 120);
    readOnly.isReadOnly = true;
    readOnly.readOnlyReason = u"Another Tamvel window is editing this project folder, so it is open here read-only."_qs;
    // Text and switch are checked apart because they can disagree: "Saved" appears with the switch
    // off, and "No Project" with it on. Read-only shows the switch off although isOn is true.
    const struct
    {
        const char *name;
        Toolbar::AutosaveState state;
        QString status;
        bool shownOn;
    } rows[] = {
        {"five minutes", project(true, 300), u"Autosave in 5:00"_qs, true},
        {"one minute one", project(true, 61), u"Autosave in 1:01"_qs, true},
        {"zero", project(true, 0), u"Autosave in 0:00"_qs, true},
        {"saved while off", flash, u"Saved"_qs, false},
        {"no project over the flash", noProject, u"No Project"_qs, true},
        {"off", project(false, 10), u"Autosave Off"_qs, false},
        {"open read-only, nothing saved here", readOnly, u"Autosave Off"_qs, false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(Toolbar::autosaveStatusText(row.state), row.status) << row.name;
        EXPECT_EQ(Toolbar::isAutosaveShownOn(row.state), row.shownOn) << row.name;
    }
    EXPECT_TRUE(Toolbar::autosaveTooltip(project(true, 1)).startsWith(u"Autosave enabled"));
    EXPECT_TRUE(Toolbar::autosaveTooltip(project(false, 1)).startsWith(u"Autosave disabled"));
    const QString why = Toolbar::autosaveTooltip(readOnly);
    EXPECT_EQ(why, u"Autosave Off — "_qs + readOnly.readOnlyReason);
    EXPECT_EQ(Toolbar::deviceSymbol(PreviewDeviceMode::tablet), u"ipad"_qs);
}
