/*
 * Drives the live preview controller through its timing, navigation and warning rules without real
 * time or real builds. Workspace changes reach the controller, which asks for builds; these pile
 * up in a list until the test finishes one by its index. Showing the pane, loading a folder,
 * following a page or saving waiting edits starts a build at once, while an ordinary edit waits
 * until three seconds have passed without another. The tests count the requested builds and check
 * their snapshots, the rendered document and the waiting state.
 */
#include "preview/LivePreviewController.h"
#include "workspace/ProjectWorkspace.h"

#include "support/LogCapture.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

// Delayed work on a hand-driven clock, and builds that finish when the test says.
struct ManualEnvironment : TestClock, LivePreviewController::Builder
{
    struct Build
    {
        LivePreviewController::Snapshot snapshot;
        std::function<void(CanvasPreviewBuilder::Result)> done;
    };

    // Entries stay after they are finished, so an index keeps naming the same build: 0 is the one
    // paneShown starts, 1 the next.
    QList<Build> builds;

    void build(LivePreviewController::Snapshot snapshot, std::function<void(CanvasPreviewBuilder::Result)> done) override
    {
        // The callback is kept and not called, so the build counts as running until `finish` is
        // given its index.
        builds.append({std::move(snapshot), std::move(done)});
    }

    // Finishes a build with a document naming the page it was asked for.
    void finish(qsizetype index)
    {
        // A copy, because the callback may lead to another build, which appends to `builds` and
        // could move the entry while it is in use.
        Build build = builds[index];
        CanvasPreviewBuilder::Result result;
        // The text is looked up under QUuid(), the key `edit` writes to, so a build for about.html
        // after an edit to x gives page:about.html:x. Texts stored under a file's own id do not
        // show in it.
        result.html = PreviewDocument((QStringLiteral("page:") + build.snapshot.pagePath.value_or(QStringLiteral("entry"))
                                       + u':' + build.snapshot.fileContents.value(QUuid(), QString()))
                                          .toUtf8());
        result.entryPagePath = build.snapshot.pagePath.value_or(QStringLiteral("index.html"));
        build.done(result);
    }
};

struct SchedulerTest : ::testing::Test
{
    void SetUp() override
    {
        // Records each published back and forward state, so tests can check the last one and also
        // that none was sent.
        QObject::connect(&controller, &LivePreviewController::navigationStateChanged,
                         [this](bool back, bool forward) { navigation.append({back, forward}); });
        // Opened before the pane shows, so no build is asked for yet and paneShown starts build 0.
        open(QStringLiteral("/tmp/project"));
    }

    // A folder as its load hands it to the workspace.
    void open(const QString &root, const QList<TarnProjectFile> &files = {}, const QHash<QUuid, QString> &contents = {})
    {
        workspace.applyLoadedProject(OpenDirectoryResult{root, files, contents, {}});
    }
    // An edit of the text the manual builds show.
    void edit(const QString &text) { workspace.setFileText(QUuid(), text); }

    // This and `env` have to be declared ahead of the controller, whose initializer takes both.
    // Members are destroyed in reverse order, so the controller goes before the two objects it was
    // given.
    ProjectWorkspace workspace{nullptr};
    ManualEnvironment env;
    // `env` is passed twice because it is both the clock and the builder.
    LivePreviewController controller{workspace, env, &env};
    QList<std::pair<bool, bool>> navigation;
};

} // namespace

TEST_F(SchedulerTest, ShowingBuildsAtOnceWithoutThePausedBanner)
{
    controller.paneShown();
    // The first build is still running here, so the waiting state speaks of a pause before a
    // build, not of a build in progress.
    EXPECT_FALSE(controller.isWaitingForStableCode());
    ASSERT_EQ(env.builds.size(), 1);
    env.finish(0);
    EXPECT_EQ(QString::fromUtf8(controller.renderedHTML().joined()), QStringLiteral("page:entry:"));
    // `finish` answers index.html when no page was asked for, and the base URL is that file in the
    // project folder.
    EXPECT_EQ(controller.renderedBaseURL(), QUrl::fromLocalFile(QStringLiteral("/tmp/project/index.html")));
}

TEST_F(SchedulerTest, ChangesRebuildOnceThreeSecondsAfterTheLast)
{
    controller.paneShown();
    env.finish(0);
    // The edits fall at 0, 2,900, 5,800 and 8,700 ms. A timer that did not restart would fire at
    // 3,000; the build comes at 11,700, three seconds after the last edit.
    for (int i = 1; i <= 4; ++i) {
        edit(QString::number(i));
        EXPECT_TRUE(controller.isWaitingForStableCode());
        env.advance(2900);
    }
    EXPECT_EQ(env.builds.size(), 1);
    env.advance(100);
    ASSERT_EQ(env.builds.size(), 2);
    EXPECT_EQ(env.builds[1].snapshot.fileContents.value(QUuid()), QStringLiteral("4"));
    env.finish(1);
    EXPECT_FALSE(controller.isWaitingForStableCode());
    EXPECT_EQ(QString::fromUtf8(controller.renderedHTML().joined()), QStringLiteral("page:entry:4"));
}

// A file another program adds (an export's archive) is no edit being
// applied: the build waits as for any change, with no paused banner; a text
// it changed still says the edits wait.
TEST_F(SchedulerTest, AFileAddedOnDiskRebuildsWithoutThePausedBanner)
{
    controller.paneShown();
    env.finish(0);
    ProjectFilesChange added;
    added.known = true;
    added.added = {TarnProjectFile{QUuid::createUuid(), QStringLiteral("site.zip"), QStringLiteral("site.zip"),
                                   TarnProjectLanguage::other, QString()}};
    // Both signals describe the same change, and together they lead to one build.
    emit workspace.projectFilesChanged(added);
    emit workspace.fileContentsChanged(added);
    EXPECT_FALSE(controller.isWaitingForStableCode());
    env.advance(3000);
    ASSERT_EQ(env.builds.size(), 2);

    ProjectFilesChange changedText;
    changedText.known = true;
    // A text listed as changed is what raises the banner; the added file above did not.
    changedText.changedTexts = {QUuid()};
    emit workspace.fileContentsChanged(changedText);
    EXPECT_TRUE(controller.isWaitingForStableCode());
}

TEST_F(SchedulerTest, ASaveShowsTheEditsWaitingAtOnceAndBuildsNothingElse)
{
    controller.paneShown();
    env.finish(0);
    emit workspace.saveRunFinished(); // nothing waits
    EXPECT_EQ(env.builds.size(), 1);

    edit(QStringLiteral("saved"));
    ASSERT_TRUE(controller.isWaitingForStableCode());
    emit workspace.saveRunFinished();
    ASSERT_EQ(env.builds.size(), 2) << "the saved edit still waited out its pause";
    env.finish(1);
    EXPECT_FALSE(controller.isWaitingForStableCode());
    EXPECT_EQ(QString::fromUtf8(controller.renderedHTML().joined()), QStringLiteral("page:entry:saved"));
    // Runs past the moment the edit's own three seconds would have ended.
    env.advance(3000);
    EXPECT_EQ(env.builds.size(), 2) << "the pause's own build ran as well";
}

TEST_F(SchedulerTest, StaleResultsAreDiscardedWhateverTheOrder)
{
    controller.paneShown();
    // Build 0 is still open, so three generations overlap: 1 from showing the pane, 2 from the
    // edit and 3 from the link.
    edit(QStringLiteral("edit"));
    env.advance(3000);
    ASSERT_EQ(env.builds.size(), 2);
    // A link is followed while the debounced build still runs.
    controller.navigateToPreviewPage(QStringLiteral("about.html"));
    ASSERT_EQ(env.builds.size(), 3);
    // Debug output of this category has to be on before the results arrive, or the discard
    // messages could be filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("com.kelvoran.Tamvel.Preview.debug=true"));
    LogCapture log;
    // The newest result arrives first. The two older ones must then leave the page alone, each
    // logged with its own generation against the current 3.
    env.finish(2);
    env.finish(1);
    env.finish(0);
    EXPECT_EQ(QString::fromUtf8(controller.renderedHTML().joined()), QStringLiteral("page:about.html:edit"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Discarding stale debounced preview build (generation 2, current 3)")).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("Discarding stale immediate preview build (generation 1, current 3)")).size(), 1);
}

TEST_F(SchedulerTest, OpeningAFolderBuildsAtOnceWhenItsFilesArriveWhileEditsWait)
{
    controller.paneShown();
    env.finish(0);
    const TarnProjectFile index{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                                TarnProjectLanguage::html, QString()};
    // Files that come with the folder go into the folder's own build, with no paused banner.
    open(QStringLiteral("/tmp/first"), {index});
    EXPECT_FALSE(controller.isWaitingForStableCode());
    QCoreApplication::processEvents();
    ASSERT_EQ(env.builds.size(), 2);
    EXPECT_EQ(env.builds[1].snapshot.files.size(), 1);
    env.finish(1);

    // A folder shown empty at once, whose files are read in the background.
    open(QStringLiteral("/tmp/other"));
    QCoreApplication::processEvents();
    ASSERT_EQ(env.builds.size(), 3);
    // The files with their texts and the selection, in one build.
    open(QStringLiteral("/tmp/other"), {index}, {{index.id, QStringLiteral("<h1>Hi</h1>")}});
    EXPECT_FALSE(controller.isWaitingForStableCode());
    // Same folder as before, now with files: this build starts inside the load, before events are
    // processed again and while build 2 is still open.
    ASSERT_EQ(env.builds.size(), 4);
    EXPECT_EQ(env.builds.last().snapshot.projectRoot, QStringLiteral("/tmp/other"));
    EXPECT_EQ(env.builds.last().snapshot.files.size(), 1);
    EXPECT_EQ(env.builds.last().snapshot.selectedFile->id, index.id);
    env.finish(3);
    QCoreApplication::processEvents();
    // Later edits are collapsed as before.
    workspace.setFileText(index.id, QStringLiteral("<h1>Edited</h1>"));
    EXPECT_TRUE(controller.isWaitingForStableCode());
    EXPECT_EQ(env.builds.size(), 4);
    env.advance(3000);
    EXPECT_EQ(env.builds.size(), 5);
}

TEST_F(SchedulerTest, AnOpenedFolderBuildsOnceWithoutWaitingForTheEventLoop)
{
    controller.paneShown();
    env.finish(0);
    controller.navigateToPreviewPage(QStringLiteral("about.html"));
    env.finish(1);
    const TarnProjectFile index{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                                TarnProjectLanguage::html, QString()};
    // The folder, its files and its selection arrive together: the build
    // starts with them, not behind whatever else the open queued.
    open(QStringLiteral("/tmp/site"), {index}, {{index.id, QStringLiteral("<h1>Hi</h1>")}});
    ASSERT_EQ(env.builds.size(), 3);
    // A reference into the list, so it is read before the event loop runs again: another build
    // appended then could move the entry.
    const LivePreviewController::Snapshot &snapshot = env.builds[2].snapshot;
    EXPECT_EQ(snapshot.projectRoot, QStringLiteral("/tmp/site"));
    EXPECT_EQ(snapshot.files.size(), 1);
    EXPECT_EQ(snapshot.selectedFile->id, index.id);
    EXPECT_EQ(snapshot.fileContents.value(index.id), QStringLiteral("<h1>Hi</h1>"));
    // The page followed in the old folder is forgotten.
    EXPECT_FALSE(snapshot.pagePath);
    EXPECT_TRUE(controller.navigationHistory().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(env.builds.size(), 3);
}

TEST_F(SchedulerTest, PaneShownWhileTheChosenFolderIsReadBuildsItsFilesAtOnce)
{
    // The folder is chosen behind the welcome card; the pane shows as the card goes, before the files are read.
    open(QStringLiteral("/tmp/chosen"));
    controller.paneShown();
    ASSERT_EQ(env.builds.size(), 1);
    const TarnProjectFile index{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                                TarnProjectLanguage::html, QString()};
    open(QStringLiteral("/tmp/chosen"), {index}, {{index.id, QStringLiteral("<h1>Hi</h1>")}});
    EXPECT_FALSE(controller.isWaitingForStableCode());
    // Checked before the event loop runs and with build 0 unfinished; neither holds back the build
    // for the files that arrived.
    ASSERT_EQ(env.builds.size(), 2);
    EXPECT_EQ(env.builds.last().snapshot.selectedFile->id, index.id);
    QCoreApplication::processEvents();
    workspace.setFileText(index.id, QStringLiteral("<h1>Edited</h1>"));
    EXPECT_TRUE(controller.isWaitingForStableCode());
}

TEST_F(SchedulerTest, SignalsThatChangeNothingBuildNothing)
{
    const TarnProjectFile index{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                                TarnProjectLanguage::html, QString()};
    open(QStringLiteral("/tmp/project"), {index}, {{index.id, QStringLiteral("<h1>Hi</h1>")}});
    controller.paneShown();
    ASSERT_EQ(env.builds.size(), 1);
    // A reload that found the same files and texts, and the same text stored again.
    workspace.replaceProjectFiles({index}, {{index.id, QStringLiteral("<h1>Hi</h1>")}}, {});
    workspace.setFileText(index.id, QStringLiteral("<h1>Hi</h1>"));
    EXPECT_FALSE(controller.isWaitingForStableCode());
    // Well past the three-second pause, so a timer started by either call would have added a
    // build.
    env.advance(5000);
    EXPECT_EQ(env.builds.size(), 1);
}

TEST_F(SchedulerTest, AnInspectClickOpeningThePagesFileRebuildsNothing)
{
    const TarnProjectFile index{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                                TarnProjectLanguage::html, QStringLiteral("<h1>Hi</h1>")};
    const TarnProjectFile styles{QUuid::createUuid(), QStringLiteral("styles.css"), QStringLiteral("styles.css"),
                                 TarnProjectLanguage::css, QStringLiteral("h1 {}")};
    open(QStringLiteral("/tmp/project"), {index, styles});
    // Selecting before the pane shows leaves the click below as the one selection change after the
    // first build.
    workspace.setSelectedFile(styles);
    controller.paneShown();
    env.finish(0);
    // The click selects the element's file and loads its text as it stands on disk.
    workspace.selectInspectedFile(index);
    EXPECT_FALSE(controller.isWaitingForStableCode());
    env.advance(5000);
    EXPECT_EQ(env.builds.size(), 1);
}

TEST_F(SchedulerTest, BackLeadsToThePageShownBeforeTheFirstLink)
{
    controller.paneShown();
    // The finished result names index.html as its entry page, which is how the history gets its
    // first entry although no link led there.
    env.finish(0); // the entry page, index.html
    controller.navigateToPreviewPage(QStringLiteral("second.html"));
    env.finish(1);
    controller.navigateToPreviewPage(QStringLiteral("third.html"));
    env.finish(2);
    EXPECT_EQ(controller.navigationHistory(), (QStringList{"index.html", "second.html", "third.html"}));
    // Two steps back lead from third.html to the oldest entry, where forward alone is left.
    for (const char *page : {"second.html", "index.html"}) {
        controller.handleNavigationCommand(PreviewNavigationCommand::make(PreviewNavigationCommand::Kind::back));
        EXPECT_EQ(controller.currentPreviewPagePath(), QString::fromLatin1(page));
    }
    EXPECT_EQ(navigation.last(), std::make_pair(false, true));
}

TEST_F(SchedulerTest, HistoryBackForwardAndHome)
{
    controller.paneShown();
    // No build is finished in this test, so no entry page is known and the history starts with
    // a.html.
    for (const char *page : {"a.html", "b.html", "c.html"})
        controller.navigateToPreviewPage(QString::fromLatin1(page));
    EXPECT_EQ(controller.navigationHistory(), (QStringList{"a.html", "b.html", "c.html"}));
    EXPECT_EQ(navigation.last(), std::make_pair(true, false));
    controller.handleNavigationCommand(PreviewNavigationCommand::make(PreviewNavigationCommand::Kind::back));
    EXPECT_EQ(controller.currentPreviewPagePath(), QStringLiteral("b.html"));
    EXPECT_EQ(navigation.last(), std::make_pair(true, true));
    // Following a link from b.html drops the forward part, so c.html gives way to d.html. Asking
    // for the same page again adds nothing.
    controller.navigateToPreviewPage(QStringLiteral("d.html"));
    EXPECT_EQ(controller.navigationHistory(), (QStringList{"a.html", "b.html", "d.html"}));
    controller.navigateToPreviewPage(QStringLiteral("d.html"));
    EXPECT_EQ(controller.navigationHistory().size(), 3);
    // The newest entry, d.html, is current, so forward finds no target and not even the navigation
    // state is sent out again.
    const auto publishedBefore = navigation.size();
    controller.handleNavigationCommand(PreviewNavigationCommand::make(PreviewNavigationCommand::Kind::forward));
    EXPECT_EQ(navigation.size(), publishedBefore); // nothing to move to
    const auto buildsBefore = env.builds.size();
    // Home empties the history along with the page, which leaves neither back nor forward, and
    // asks for one build.
    controller.handleNavigationCommand(PreviewNavigationCommand::make(PreviewNavigationCommand::Kind::home));
    EXPECT_FALSE(controller.currentPreviewPagePath());
    EXPECT_TRUE(controller.navigationHistory().isEmpty());
    EXPECT_EQ(navigation.last(), std::make_pair(false, false));
    EXPECT_EQ(env.builds.size(), buildsBefore + 1);
}

TEST_F(SchedulerTest, MissingPageVoidsBuildsAndBackToPreviewRebuildsTheShownPage)
{
    controller.paneShown();
    env.finish(0);
    controller.navigateToPreviewPage(QStringLiteral("about.html"));
    env.finish(1);
    edit(QStringLiteral("x"));
    controller.showMissingPage(QStringLiteral("nowhere.html"));
    EXPECT_FALSE(controller.isWaitingForStableCode());
    EXPECT_TRUE(controller.isShowingMissingPage());
    EXPECT_TRUE(QString::fromUtf8(controller.renderedHTML().joined()).contains(QStringLiteral("404: Page not found")));
    EXPECT_TRUE(QString::fromUtf8(controller.renderedHTML().joined()).contains(QStringLiteral("No project file matches &quot;nowhere.html&quot;.")));
    env.advance(5000);
    EXPECT_EQ(env.builds.size(), 2); // the pending build never ran
    // Returns to the page followed before the missing one, not to the entry page, and builds it
    // without a pause.
    controller.returnToPreview();
    ASSERT_EQ(env.builds.size(), 3);
    EXPECT_EQ(env.builds[2].snapshot.pagePath, QStringLiteral("about.html"));
    env.finish(2);
    EXPECT_FALSE(controller.isShowingMissingPage());
}

TEST_F(SchedulerTest, MissingFileWarningClearsAfterFourAndAHalfSeconds)
{
    controller.paneShown();
    QList<PreviewReferenceIssue> passedOn;
    QObject::connect(&controller, &LivePreviewController::referenceIssueTapped,
                     [&](const PreviewReferenceIssue &issue) { passedOn.append(issue); });
    // An image mismatch is passed on to listeners but raises no warning.
    controller.handlePreviewReferenceIssue({PreviewReferenceIssueKind::imageMismatch, QStringLiteral("a.png"), QStringLiteral("b.png")});
    EXPECT_FALSE(controller.warningMessage());
    controller.handlePreviewReferenceIssue({PreviewReferenceIssueKind::imageMissing, QStringLiteral("one.png"), std::nullopt});
    // The first warning would run out at 4,500 ms and the second, shown at 2,000, at 6,500. The
    // steps below stop at exactly these two moments.
    env.advance(2000);
    controller.handlePreviewReferenceIssue({PreviewReferenceIssueKind::linkMissing, QStringLiteral("two.html"), std::nullopt});
    const QString second = QStringLiteral("Tamvel can't find \"two.html\" anywhere in this project. Import the missing file into the project directory to fix this.");
    EXPECT_EQ(controller.warningMessage(), second);
    env.advance(2500); // the first timer leaves the newer text
    EXPECT_EQ(controller.warningMessage(), second);
    env.advance(2000);
    EXPECT_FALSE(controller.warningMessage());
    EXPECT_EQ(passedOn.size(), 3);
}

// Files the preview adds to a page are said once for the page, as a passing
// note, and again only when what is added changes.
TEST_F(SchedulerTest, WhatThePreviewAddsToAPageIsSaidWhenItChanges)
{
    const TarnProjectFile page{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                               TarnProjectLanguage::html, QString()};
    // `open` leaves the fourth field empty, so the load is written out here; the path given in it
    // comes back in the snapshot's nonUtf8Paths.
    workspace.applyLoadedProject(OpenDirectoryResult{QStringLiteral("/tmp/project"), {page}, {{page.id, QString()}},
                                                     {QStringLiteral("index.html")}});
    controller.paneShown();
    ASSERT_EQ(env.builds.size(), 1);
    EXPECT_EQ(env.builds[0].snapshot.nonUtf8Paths, QSet<QString>{QStringLiteral("index.html")});
    // Answers the newest build with a chosen page and list of added files, and leaves the document
    // empty.
    const auto finish = [&](const QString &pagePath, const QStringList &added) {
        CanvasPreviewBuilder::Result result;
        result.entryPagePath = pagePath;
        result.addedFiles = added;
        env.builds.last().done(result);
    };
    finish(QStringLiteral("index.html"), {QStringLiteral("theme.css")});
    EXPECT_EQ(controller.warningMessage(),
              CanvasPreviewBuilder::addedFilesSentence(QStringLiteral("index.html"), {QStringLiteral("theme.css")}));
    env.advance(LivePreviewController::referenceWarningMilliseconds);
    EXPECT_FALSE(controller.warningMessage());

    struct Step { const char *name; QString page; QStringList added; bool said; };
    // Page and list count together: the same two files are said again for another page, and once
    // more after a build that added none, because the empty list takes the place of the old one.
    const Step steps[] = {
        {"the same again", QStringLiteral("index.html"), {QStringLiteral("theme.css")}, false},
        {"one more file", QStringLiteral("index.html"), {QStringLiteral("theme.css"), QStringLiteral("app.js")}, true},
        {"another page", QStringLiteral("about.html"), {QStringLiteral("theme.css"), QStringLiteral("app.js")}, true},
        {"nothing added", QStringLiteral("about.html"), {}, false},
        {"added again", QStringLiteral("about.html"), {QStringLiteral("theme.css"), QStringLiteral("app.js")}, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Has to start a build at once, as `finish` answers the last entry without the clock being
        // moved.
        controller.schedulePreviewUpdate(true);
        finish(step.page, step.added);
        EXPECT_EQ(controller.warningMessage().has_value(), step.said);
        // Clears a warning that was shown, so that the next step does not read this one's.
        env.advance(LivePreviewController::referenceWarningMilliseconds);
    }
}

TEST(PreviewBaseURL, FromEntryPageOrFolder)
{
    CanvasPreviewBuilder::Result result;
    result.entryPagePath = QStringLiteral("pages/about.html");
    EXPECT_EQ(LivePreviewController::resolvePreviewBaseURL(result, QStringLiteral("/f")),
              QUrl::fromLocalFile(QStringLiteral("/f/pages/about.html")));
    result.entryPagePath.reset();
    result.baseDirectoryPath = QStringLiteral("docs");
    // The closing slash marks a folder: a.png resolved against /f/docs/ is /f/docs/a.png, but
    // against /f/docs it would be /f/a.png.
    EXPECT_EQ(LivePreviewController::resolvePreviewBaseURL(result, QStringLiteral("/f")),
              QUrl::fromLocalFile(QStringLiteral("/f/docs/")));
    result.baseDirectoryPath.reset();
    EXPECT_EQ(LivePreviewController::resolvePreviewBaseURL(result, QStringLiteral("/f")), QUrl::fromLocalFile(QStringLiteral("/f/")));
    EXPECT_FALSE(LivePreviewController::resolvePreviewBaseURL(result, QString()));
}

TEST(PreviewDeviceModes, FrameWidths)
{
    // The narrower of the device's width and the space given wins: a tablet in 600 stays at 600
    // and in 1,000 takes 768, while desktop takes the whole space.
    EXPECT_EQ(previewFrameWidth(PreviewDeviceMode::tablet, 600), 600);
    EXPECT_EQ(previewFrameWidth(PreviewDeviceMode::tablet, 1000), 768);
    EXPECT_EQ(previewFrameWidth(PreviewDeviceMode::mobile, 1000), 390);
    EXPECT_EQ(previewFrameWidth(PreviewDeviceMode::desktop, 1000), 1000);
    EXPECT_EQ(previewDeviceModeHelp(PreviewDeviceMode::tablet), QStringLiteral("Tablet — Preview the site at tablet width."));
}

// While its build waits for typing to settle, the preview holds none of the
// texts: a key in a long text changes it where it stands instead of copying
// it, and the build takes the texts as they are when it starts.
TEST_F(SchedulerTest, AWaitingBuildHoldsNoTextTheKeysChange)
{
    const TarnProjectFile page{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                               TarnProjectLanguage::html, QString()};
    open(QStringLiteral("/tmp/project"), {page}, {{page.id, QString(100000, u'a')}});
    workspace.handleFileSelected(page);
    controller.paneShown();
    env.finish(0);
    // The first key may copy the text, since the snapshot of build 0 in `env.builds` can still
    // share it; the address is therefore taken after this key.
    ASSERT_TRUE(workspace.applyEditorEdits({{0, 0, QStringLiteral("1")}}));
    EXPECT_TRUE(controller.isWaitingForStableCode());
    // Kept as an address to compare and not to read through. Holding the QString itself would
    // share the text and force a copy at the next key.
    const QChar *typedInto = workspace.fileContents().value(page.id).constData();
    for (const QString &key : {QStringLiteral("2"), QStringLiteral("3")}) {
        env.advance(1000);
        ASSERT_TRUE(workspace.applyEditorEdits({{0, 0, key}}));
        EXPECT_EQ(workspace.fileContents().value(page.id).constData(), typedInto) << "the text was copied for a key";
    }
    // The keys come 1,000 ms apart and each restarts the wait, so the build is due 3,000 ms after
    // the last.
    env.advance(2999);
    EXPECT_EQ(env.builds.size(), 1);
    env.advance(1);
    ASSERT_EQ(env.builds.size(), 2);
    // Each key goes in at position 0, so 1, 2 and 3 read 321 before the first a.
    EXPECT_TRUE(env.builds[1].snapshot.fileContents.value(page.id).startsWith(QStringLiteral("321a")));
}
