// The questions asked before the open project is left, what their answers
// do, and the New File sheet.
#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "support/AwaitTask.h"
#include "workspace/OpenProjectFixture.h"
#include "support/LastResort.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {

class ProjectLeavingTest : public OpenProjectTest
{
protected:
    ProjectLeaving leaving{workspace, &panels};
};

} // namespace

// Follows one counter, panels.terminations, through each answer to the close question: 1 with
// nothing unsaved, still 1 after Cancel and after a failed save, 2 after a save that works, 3
// after closing without saving. The panels only count a quit, so the same workspace carries on
// from step to step.
TEST_F(ProjectLeavingTest, CloseQuestion)
{
    leaving.handleCloseRequest();
    EXPECT_EQ(panels.terminations, 1) << "nothing unsaved: quit at once";

    writeSite();
    open(root);
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    // With unsaved text the request only raises the question; nothing quits until an answer comes,
    // so the counter stays at 1.
    leaving.handleCloseRequest();
    EXPECT_TRUE(leaving.showCloseWarning());
    EXPECT_EQ(panels.terminations, 1);
    leaving.cancelCloseWarning();
    EXPECT_FALSE(leaving.showCloseWarning());
    EXPECT_TRUE(workspace.hasUnsavedChanges());

    // A failed save keeps the window open, the question up and the text unsaved.
    QFile::remove(root + QStringLiteral("/index.html"));
    // A folder under the file's own name makes the save fail for every user, which a read-only
    // file would not do for an administrator.
    QDir(root).mkdir(QStringLiteral("index.html"));
    leaving.handleCloseRequest();
    awaitTask(leaving.saveAndQuit());
    EXPECT_EQ(panels.terminations, 1);
    EXPECT_TRUE(leaving.showCloseWarning());
    EXPECT_TRUE(leaving.closeWarningOffersSaveAs());
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    leaving.cancelCloseWarning();
    EXPECT_FALSE(leaving.closeWarningOffersSaveAs());

    // The folder has to go before the file can come back under the same name. The edit from the
    // start of the test is still unsaved, so the same answer now succeeds and quits.
    QDir(root).rmdir(QStringLiteral("index.html"));
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    leaving.handleCloseRequest();
    awaitTask(leaving.saveAndQuit());
    EXPECT_EQ(panels.terminations, 2);
    EXPECT_FALSE(workspace.hasUnsavedChanges());

    // The save above left nothing unsaved, so a fresh edit is needed to bring the question up
    // again.
    type(QStringLiteral("about.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.handleCloseRequest();
    leaving.quitWithoutSaving();
    EXPECT_EQ(panels.terminations, 3);
    EXPECT_EQ(ProjectLeaving::closeWarningTitle(), QStringLiteral("Save changes before closing?"));
    EXPECT_EQ(ProjectLeaving::closeWarningMessage(),
              QStringLiteral("This project has unsaved changes. Save before closing Tamvel, cancel and keep working, "
                             "or close without saving."));
}

// Nothing unsaved leads straight to the welcome screen; unsaved text leads to the question, whose
// answers decide whether the screen comes up. Discarding is only provisional: the old project
// stays open beneath the screen until something is chosen there.
TEST_F(ProjectLeavingTest, NewProjectQuestion)
{
    // The screen is already up at the start, so it is taken away first; otherwise the check after
    // the request would pass without the request doing anything.
    leaving.dismissWelcomeOverlay();
    leaving.requestNewProject();
    EXPECT_TRUE(leaving.showWelcomeOverlay());
    leaving.dismissWelcomeOverlay();

    writeSite();
    open(root);
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.requestNewProject();
    EXPECT_TRUE(leaving.showNewProjectWarning());
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    leaving.discardThenShowWelcome();
    EXPECT_FALSE(leaving.showNewProjectWarning());
    EXPECT_TRUE(leaving.showWelcomeOverlay());
    leaving.dismissWelcomeOverlay();
    EXPECT_TRUE(workspace.hasUnsavedChanges()) << "the old project is back, still unsaved";
    EXPECT_EQ(workspace.projectRootPath(), root);

    // This drops the old project at last, and the file made next belongs to no folder. Saving it
    // must therefore ask for one, which the site's files did not need.
    workspace.startNewProject();
    ASSERT_TRUE(workspace.createNewFile(QStringLiteral("a.html")));
    leaving.requestNewProject();
    // No answer is queued in panels.saveAnswers, so the prompt comes back cancelled. The question
    // closes, but the welcome screen must stay away because nothing was saved.
    awaitTask(leaving.saveThenShowWelcome()); // the folder prompt is cancelled
    EXPECT_FALSE(leaving.showNewProjectWarning());
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    EXPECT_TRUE(workspace.hasUnsavedChanges());

    leaving.requestNewProject();
    // One queued answer stands for the person picking a folder. With the save done, the same call
    // goes on to the welcome screen.
    panels.saveAnswers = {root + QStringLiteral("/fresh")};
    awaitTask(leaving.saveThenShowWelcome());
    EXPECT_TRUE(leaving.showWelcomeOverlay());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(ProjectLeaving::newProjectWarningTitle(), QStringLiteral("Save changes before starting a new project?"));
    EXPECT_EQ(ProjectLeaving::newProjectWarningMessage(),
              QStringLiteral("This project has unsaved changes. Save before creating a new project, cancel and keep "
                             "working, or discard the changes."));
}

// Counts the folder panels: 1 with nothing unsaved, still 1 while the question is up or cancelled,
// 2 after saving, 3 after discarding. No folder answer is queued, so each panel ends cancelled and
// the open project has to survive all three.
TEST_F(ProjectLeavingTest, OpenProjectQuestion)
{
    writeSite();
    open(root);
    leaving.requestOpenProject();
    EXPECT_EQ(panels.folderPanelsShown, 1) << "nothing unsaved: the panel at once";

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Saved first</h1>"));
    leaving.requestOpenProject();
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();
    EXPECT_EQ(panels.folderPanelsShown, 1);

    leaving.requestOpenProject();
    awaitTask(leaving.saveThenChooseFolder()); // saved, then the panel is cancelled
    EXPECT_EQ(panels.folderPanelsShown, 2);
    // The save comes before the panel and isn't undone by cancelling it: the text is on disk
    // although no other project was opened.
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Saved first</h1>");
    EXPECT_EQ(workspace.projectRootPath(), root);
    EXPECT_FALSE(workspace.projectFiles().isEmpty());

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.requestOpenProject();
    leaving.discardThenChooseFolder();
    EXPECT_EQ(panels.folderPanelsShown, 3);
    EXPECT_EQ(panels.folderPurposes, QList<ProjectFolderPurpose>(3, ProjectFolderPurpose::openProject))
        << "every way of Open asks for a site to open";
    EXPECT_TRUE(workspace.hasUnsavedChanges()) << "a cancelled panel keeps the project";
    EXPECT_EQ(ProjectLeaving::openProjectWarningTitle(), QStringLiteral("Save changes before opening another project?"));
    EXPECT_EQ(ProjectLeaving::openProjectWarningMessage(),
              QStringLiteral("This project has unsaved changes. Save before opening a different folder, cancel and keep "
                             "working, or discard the changes."));
}

// Folders that arrive as a URL or from the importer are held while the question is up and opened
// by the answer to it. That is why discardThenChooseFolder opens a folder here without showing a
// panel.
TEST_F(ProjectLeavingTest, FoldersHandedOverOpenAfterTheUnsavedChangesQuestion)
{
    writeSite();
    QTemporaryDir pulled;
    writeBytes(pulled.path(), QStringLiteral("pulled.html"), "pulled");
    // An untitled project's new file lives nowhere but here.
    ASSERT_TRUE(workspace.createNewFile(QStringLiteral("draft.html")));
    ASSERT_TRUE(workspace.hasUnsavedChanges());
    // Neither value names a local folder: one is a plain string, the other a number. Both are
    // dropped before the question, although the untitled project has unsaved text.
    leaving.openProjectAtURL(QVariant(QStringLiteral("not a url")));
    leaving.openProjectAtURL(QVariant(42));
    // Opening may go on after the call returns, so the event loop gets 50 ms to bring up a wrongly
    // opened folder before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());
    EXPECT_FALSE(leaving.showOpenProjectWarning());

    // Unsaved changes: the Open question first; Cancel keeps the project.
    leaving.openProjectAtURL(QVariant(QUrl::fromLocalFile(pulled.path())));
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();
    QTest::qWait(50);
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());
    EXPECT_TRUE(recentProjects.isEmpty());

    // Discarding opens the handed-over folder, not the folder panel.
    leaving.openProjectAtURL(QVariant(QUrl::fromLocalFile(pulled.path())));
    ASSERT_TRUE(leaving.showOpenProjectWarning());
    leaving.discardThenChooseFolder();
    EXPECT_EQ(panels.folderPanelsShown, 0);
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    // Recorded at once; the finished load may record it again (a quick scan
    // finishes before the call returns).
    ASSERT_FALSE(recentProjects.isEmpty());
    EXPECT_EQ(recentProjects.first(), QDir::cleanPath(pulled.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paths() == QStringList{"pulled.html"}; }, kLastResortWaitMs));
    // Compared as a set because the folder may have been recorded more than once, but no other
    // folder may be there.
    EXPECT_EQ(QSet<QString>(recentProjects.begin(), recentProjects.end()), QSet<QString>{QDir::cleanPath(pulled.path())});
    EXPECT_FALSE(leaving.showOpenProjectWarning());

    // The directory pane's folder importer: its first folder, asked about as Open asks.
    leaving.handleFolderImport({root, pulled.path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == root; }, kLastResortWaitMs));
    // An empty list changes nothing: the project opened just before stays.
    leaving.handleFolderImport({});
    EXPECT_EQ(workspace.projectRootPath(), root);
    // The root path being set doesn't prove that the files are listed, and the typing below needs
    // index.html among them, so this is a second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.handleFolderImport({pulled.path()});
    ASSERT_TRUE(leaving.showOpenProjectWarning());
    EXPECT_EQ(workspace.projectRootPath(), root);
    leaving.discardThenChooseFolder();
    EXPECT_EQ(panels.folderPanelsShown, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paths() == QStringList{"pulled.html"}; }, kLastResortWaitMs));
}

// projectOpened has to come once for each project opened: 0 after the cancelled panel, 1 after
// choosing root, still 1 once its files are loaded, 2 after the next project.
TEST_F(ProjectLeavingTest, OpeningAFolderFromTheWelcomeScreenTakesTheScreenAway)
{
    writeSite();
    ASSERT_TRUE(leaving.showWelcomeOverlay());
    QSignalSpy opened(&workspace, &ProjectWorkspace::projectOpened);
    // A null string is the panel's cancelled answer.
    panels.folderAnswers = {QString()};
    leaving.requestOpenProject(); // Ctrl+O over the welcome screen, cancelled
    EXPECT_TRUE(leaving.showWelcomeOverlay());
    EXPECT_EQ(opened.count(), 0);

    panels.folderAnswers = {root};
    leaving.requestOpenProject();
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    // Checked with no turn of the event loop in between: the signal has to come within the request
    // itself.
    EXPECT_EQ(opened.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(recentProjects, QStringList{root});
    EXPECT_EQ(opened.count(), 1) << "the load of the chosen folder is the same project";

    // New Project shows the screen again; the next one opened is another project.
    leaving.requestNewProject();
    EXPECT_TRUE(leaving.showWelcomeOverlay());
    QTemporaryDir other;
    writeBytes(other.path(), QStringLiteral("index.html"), "other");
    leaving.openProjectFromWelcome(other.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 2; }, kLastResortWaitMs));
    EXPECT_FALSE(leaving.showWelcomeOverlay());
}

// The welcome screen asks about unsaved text unless it was brought up by an answer that already
// settled it. That settled answer lasts only as long as the screen does.
TEST_F(ProjectLeavingTest, TheWelcomeScreensChoicesAskWhatTheMenusAsk)
{
    writeSite();
    QTemporaryDir other;
    writeBytes(other.path(), QStringLiteral("index.html"), "other");
    // Text that lives nowhere else, under the screen shown at start: a recent
    // project asks first, as Open does, and its answer opens that project.
    ASSERT_TRUE(workspace.createNewFile(QStringLiteral("draft.html")));
    ASSERT_TRUE(leaving.showWelcomeOverlay());
    leaving.openProjectFromWelcome(root);
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();
    // The screen's folder chooser asks before it shows the panel, so the panel count is still 0
    // after both cancelled questions.
    leaving.chooseProjectFolderFromWelcome();
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();
    EXPECT_EQ(panels.folderPanelsShown, 0);
    leaving.openProjectFromWelcome(root);
    leaving.discardThenChooseFolder();
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == root && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(panels.folderPanelsShown, 0);

    // The screen New Project's answer brought up: its choices are that answer's, asked no more.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.requestNewProject();
    leaving.discardThenShowWelcome();
    ASSERT_TRUE(leaving.showWelcomeOverlay());
    // The discarded text is still in the workspace at this point, yet no second question may come:
    // the answer given before the screen covers this choice.
    leaving.openProjectFromWelcome(other.path());
    EXPECT_FALSE(leaving.showOpenProjectWarning());
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == QDir::cleanPath(other.path()); }, kLastResortWaitMs));

    // Dismissed, the screen's answer is gone with it: the project asks again.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    leaving.requestNewProject();
    leaving.discardThenShowWelcome();
    leaving.dismissWelcomeOverlay();
    leaving.requestOpenProject();
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();

    leaving.requestNewProject();
    leaving.discardThenShowWelcome();
    QSignalSpy untitled(&workspace, &ProjectWorkspace::untitledProjectStarted);
    // Starting an untitled project takes the screen away at once, and an empty root path shows
    // that the old project has been left.
    leaving.startNewProject();
    EXPECT_FALSE(leaving.showWelcomeOverlay());
    EXPECT_EQ(untitled.count(), 1);
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());
}

// The index.html from writeSite is what makes a name collide later. The sheet stays up for blank
// and taken names and closes only once a file is made or it is cancelled.
TEST_F(ProjectLeavingTest, TheNewFileSheetClosesOnceTheFileIsMade)
{
    writeSite();
    open(root);
    NewFilePanel sheet(workspace);
    QSignalSpy changed(&sheet, &NewFilePanel::changed);
    sheet.presentNewFileSheet();
    EXPECT_TRUE(sheet.showNewFilePanel());
    sheet.setNewFileName(QStringLiteral("  "));
    sheet.createNewFile();
    EXPECT_TRUE(sheet.showNewFilePanel()) << "blanks make nothing and say nothing";
    EXPECT_EQ(sheet.newFileCollisionMessage(), QString());

    sheet.setNewFileName(QStringLiteral("index.html"));
    sheet.createNewFile();
    EXPECT_TRUE(sheet.showNewFilePanel());
    EXPECT_EQ(sheet.newFileCollisionMessage(), QStringLiteral("A file already exists at \"index.html\". Choose a different name."));

    sheet.setNewFileName(QStringLiteral("contact.html"));
    sheet.createNewFile();
    EXPECT_FALSE(sheet.showNewFilePanel());
    EXPECT_EQ(sheet.newFileName(), QString());
    EXPECT_EQ(sheet.newFileCollisionMessage(), QString());
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("contact.html"));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/contact.html")));

    // Shown again, it starts empty; cancelled, it empties too.
    sheet.presentNewFileSheet();
    sheet.setNewFileName(QStringLiteral("index.html"));
    // The taken name leaves both a name and a message behind, so presenting the sheet again has
    // something of each to clear.
    sheet.createNewFile();
    sheet.presentNewFileSheet();
    EXPECT_EQ(sheet.newFileName(), QString());
    EXPECT_EQ(sheet.newFileCollisionMessage(), QString());
    sheet.setNewFileName(QStringLiteral("x.html"));
    sheet.setNewFilePanelShown(false);
    EXPECT_FALSE(sheet.showNewFilePanel());
    EXPECT_EQ(sheet.newFileName(), QString());
    // The steps above alter the name, the message or the visibility twelve times; the lower bound
    // leaves open how many signals each step sends.
    EXPECT_GE(changed.count(), 8);
}
