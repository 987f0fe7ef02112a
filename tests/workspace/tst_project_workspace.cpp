// The open project's state: open, edit, save, autosave, reload, new files and projects.
#include "OpenProjectFixture.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "workspace/ProjectContext.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ProjectWorkspaceTest = OpenProjectTest;

} // namespace

TEST_F(ProjectWorkspaceTest, ChoosingAFolderShowsItEmptyThenLoadsIt)
{
    writeSite();
    QSignalSpy replaced(&workspace, &ProjectWorkspace::projectReplaced);
    panels.folderAnswers.push_back(root);
    LogCapture log;
    workspace.chooseProjectFolder();
    EXPECT_EQ(workspace.projectRootPath(), root);
    EXPECT_TRUE(workspace.projectFiles().isEmpty());
    EXPECT_FALSE(workspace.selectedFile());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(paths(), (QStringList{"about.html", "css/site.css", "img/logo.png", "index.html"}));
    ASSERT_TRUE(workspace.selectedFile());
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("index.html")) << "the page the preview opens on";
    EXPECT_EQ(workspace.textForFile(file(QStringLiteral("css/site.css"))), QStringLiteral("body { color: red; }"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(recentProjects, QStringList{root});
    EXPECT_EQ(replaced.count(), 2);
    EXPECT_EQ(context.projectRootURL(), QUrl::fromLocalFile(root));
    EXPECT_EQ(log.linesContaining(QStringLiteral("loadProjectDirectoryAsync starting for ") + root).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("loadProjectDirectoryAsync found 4 files")).size(), 1);
    const QString activity = QStringLiteral("OpenDirectory.loadProjectDirectory: ") + QFileInfo(root).fileName();
    EXPECT_EQ(log.linesContaining(activity + QStringLiteral(" finished in")).size(), 1);
}

TEST_F(ProjectWorkspaceTest, CancelledPanelChangesNothingAndAFolderWithoutFilesOpensEmpty)
{
    writeSite();
    open(root);
    const auto before = workspace.projectFiles();
    workspace.chooseProjectFolder(); // cancelled
    EXPECT_EQ(workspace.projectFiles(), before);

    // A folder that keeps nothing the tree lists (a new one, or only hidden
    // files) is still a project: picked from the recent list it opens, empty.
    QTemporaryDir hiddenOnly;
    const QString empty = QDir::cleanPath(hiddenOnly.path());
    writeBytes(empty, QStringLiteral(".env"), "X=1");
    QSignalSpy opened(&workspace, &ProjectWorkspace::projectOpened);
    LogCapture log;
    workspace.loadProjectDirectoryAsync(empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, kLastResortWaitMs));
    EXPECT_EQ(workspace.projectRootPath(), empty);
    EXPECT_TRUE(workspace.projectFiles().isEmpty());
    EXPECT_FALSE(workspace.selectedFile());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(recentProjects.last(), empty);
    EXPECT_EQ(context.projectRootURL(), QUrl::fromLocalFile(empty));
    EXPECT_EQ(log.linesContaining(QStringLiteral("loadProjectDirectoryAsync found 0 files")).size(), 1);

    // A folder that is gone changes nothing.
    open(empty + QStringLiteral("/does-not-exist"));
    EXPECT_EQ(workspace.projectRootPath(), empty);
}

TEST_F(ProjectWorkspaceTest, OnlyTheNewestLoadIsApplied)
{
    writeSite();
    QTemporaryDir other;
    writeBytes(other.path(), QStringLiteral("other.html"), "other");
    auto first = workspace.loadProjectDirectoryAsync(root);
    auto second = workspace.loadProjectDirectoryAsync(other.path());
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(paths(), QStringList{"other.html"});

    // A new project started while a load runs wins over that load.
    auto late = workspace.loadProjectDirectoryAsync(root);
    workspace.startNewProject();
    QCoro::waitFor(std::move(late));
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());
    EXPECT_TRUE(workspace.projectFiles().isEmpty());
}

TEST_F(ProjectWorkspaceTest, EditorTypingMarksDirty)
{
    writeSite();
    open(root);
    workspace.setSelectedFile(std::nullopt);
    EXPECT_EQ(workspace.editorText(), QStringLiteral("Select a file from the directory panel."));
    workspace.setEditorText(QStringLiteral("ignored"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(workspace.dirtyFileIDs().isEmpty());

    QSignalSpy resets(&workspace, &ProjectWorkspace::previewNavigationResetRequested);
    const TarnProjectFile index = file(QStringLiteral("index.html"));
    workspace.handleFileSelected(index);
    workspace.handleFileSelected(index);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_FALSE(workspace.hasUnsavedChanges());

    // The same text again still counts as an edit.
    workspace.setEditorText(QStringLiteral("<h1>Home</h1>"));
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{index.id});
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(context.hasUnsavedChanges());
    workspace.setEditorText(QStringLiteral("<h1>Edited</h1>"));
    workspace.handleFileSelected(file(QStringLiteral("about.html")));
    workspace.handleFileSelected(index);
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<h1>Edited</h1>"));
}

// A file Tamvel doesn't edit is shown read-only with what it holds, when
// that is text (a LICENSE); a picture, a private key
// or a file past the bound show nothing.
TEST_F(ProjectWorkspaceTest, AReadOnlyTextFileShowsItsText)
{
    writeSite();
    writeBytes(root, QStringLiteral("LICENSE"), "MIT License\n\nCopyright (c) 2026 Hazel\n");
    writeBytes(root, QStringLiteral("id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    writeBytes(root, QStringLiteral("notes.cfg"), "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    writeBytes(root, QStringLiteral("huge.log"), QByteArray((1 << 20) + 1, 'x'));
    open(root);
    const auto shown = [this](const QString &path) {
        workspace.handleFileSelected(file(path));
        return workspace.editorText();
    };
    EXPECT_EQ(shown(QStringLiteral("LICENSE")), QStringLiteral("MIT License\n\nCopyright (c) 2026 Hazel\n"));
    EXPECT_TRUE(workspace.selectedFileReadOnlyReason());
    workspace.setEditorText(QStringLiteral("typed"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    for (const char *nothing : {"img/logo.png", "id_ed25519", "notes.cfg", "huge.log"})
        EXPECT_EQ(shown(QString::fromLatin1(nothing)), QString()) << nothing;
    EXPECT_EQ(shown(QStringLiteral("index.html")), QStringLiteral("<h1>Home</h1>"));
}

TEST_F(ProjectWorkspaceTest, InspectedFilesAndReferenceIssuesSelectTheirSource)
{
    writeBytes(root, QStringLiteral("index.html"), "<img src=\"logo.png\">");
    writeBytes(root, QStringLiteral("about.html"), "<img src=\"logo.png\">");
    open(root);
    const TarnProjectFile index = file(QStringLiteral("index.html"));
    type(QStringLiteral("index.html"), QStringLiteral("<img src=\"logo.png\"> typed"));
    workspace.selectInspectedFile(index);
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<img src=\"logo.png\"> typed"));

    // Found in the selected file and another: the selection stays.
    EXPECT_TRUE(workspace.revealReferenceIssueSource(QStringLiteral("logo.png")));
    EXPECT_EQ(workspace.selectedFile()->id, index.id);
    EXPECT_TRUE(workspace.revealReferenceIssueSource(QStringLiteral("typed")));
    EXPECT_EQ(workspace.selectedFile()->id, index.id);
    workspace.selectInspectedFile(file(QStringLiteral("about.html")));
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("about.html"));
    EXPECT_TRUE(workspace.revealReferenceIssueSource(QStringLiteral("typed")));
    EXPECT_EQ(workspace.selectedFile()->id, index.id);
    EXPECT_FALSE(workspace.revealReferenceIssueSource(QStringLiteral("missing.png")));
    EXPECT_EQ(workspace.selectedFile()->id, index.id);
    EXPECT_TRUE(workspace.dirtyFileIDs() == QSet<QUuid>{index.id});
}

TEST_F(ProjectWorkspaceTest, RenameAndDeleteCallbacksCarryTextsAndMarks)
{
    writeSite();
    open(root);
    type(QStringLiteral("about.html"), QStringLiteral("unsaved about"));
    const TarnProjectFile about = file(QStringLiteral("about.html"));
    const TarnProjectFile style = file(QStringLiteral("css/site.css"));
    EXPECT_TRUE(workspace.dirtyFileIDs().contains(about.id));

    // The tree renamed the selected, dirty file on disk and in the list.
    QFile::rename(root + QStringLiteral("/about.html"), root + QStringLiteral("/team.html"));
    TarnProjectFile team{QUuid::createUuid(), QStringLiteral("team.html"), QStringLiteral("team.html"),
                         TarnProjectLanguage::html, about.sampleCode};
    QList<TarnProjectFile> files = workspace.projectFiles();
    files.replace(files.indexOf(about), team);
    workspace.setProjectFiles(files);
    QSignalSpy reloaded(&workspace, &ProjectWorkspace::projectReread);
    workspace.handleFileRenamed(about, team);
    if (reloaded.isEmpty()) { // the reload's scan may already have been applied
        EXPECT_EQ(workspace.selectedFile()->id, team.id);
        EXPECT_EQ(workspace.editorText(), QStringLiteral("unsaved about"));
        EXPECT_TRUE(workspace.dirtyFileIDs().contains(team.id));
    }
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    // The reload it started keeps the unsaved text and selects the new path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.count() == 1; }, kLastResortWaitMs));
    EXPECT_TRUE(workspace.dirtyFileIDs().contains(workspace.selectedFile()->id));
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("team.html"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("unsaved about"));

    const TarnProjectFile freshStyle = file(QStringLiteral("css/site.css"));
    EXPECT_NE(freshStyle.id, style.id);
    workspace.handleFileSelected(freshStyle);
    workspace.setEditorText(QStringLiteral("dirty css"));
    workspace.handleFileDeleted(freshStyle);
    EXPECT_FALSE(workspace.fileContents().contains(freshStyle.id));
    EXPECT_FALSE(workspace.dirtyFileIDs().contains(freshStyle.id));
    EXPECT_TRUE(workspace.hasUnsavedChanges());
}

TEST_F(ProjectWorkspaceTest, SaveReplacesChangedTextsAtomicallyAndLeavesOthersAlone)
{
    writeSite();
    writeBytes(root, QStringLiteral("legacy.txt"), "caf\xE9 latin-1");
    writeBytes(root, QStringLiteral("bom.css"), "\xEF\xBB\xBF" "a {}\r\nb {}\r\n");
    writeBytes(root, QStringLiteral("README"), "readme");
    open(root);
    // A hard link keeps the old bytes when the file is replaced rather than overwritten, once the person agrees.
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/index.html")).constData(),
                     QFile::encodeName(root + QStringLiteral("/old-index-link")).constData()),
              0);
    panels.replaceProtected = true;
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Saved</h1>"));
    workspace.setFileText(file(QStringLiteral("img/logo.png")).id, QStringLiteral("not an image"));
    workspace.setFileText(file(QStringLiteral("README")).id, QStringLiteral("changed readme"));
    // A text stored as already on disk is no unsaved change: the save looks at dirty files only.
    workspace.setFileText(file(QStringLiteral("about.html")).id, QStringLiteral("<h1>Stored</h1>"));

    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Saved</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("old-index-link")), "<h1>Home</h1>");
    EXPECT_EQ(panels.protectedQuestions,
              (QList<QList<ProtectedFile>>{{{ProtectedFile::Kind::hardLinked, QStringLiteral("index.html")}}}));
    EXPECT_EQ(readBytes(root, QStringLiteral("img/logo.png")), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(readBytes(root, QStringLiteral("README")), "readme");
    EXPECT_EQ(readBytes(root, QStringLiteral("legacy.txt")), "caf\xE9 latin-1");
    EXPECT_EQ(readBytes(root, QStringLiteral("bom.css")), "\xEF\xBB\xBF" "a {}\r\nb {}\r\n");
    EXPECT_TRUE(workspace.dirtyFileIDs().isEmpty());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(workspace.isShowingSavedFlash());
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
    EXPECT_EQ(recentProjects.last(), root);

    // A file whose bytes are not UTF-8 is shown read-only: typing there changes nothing.
    type(QStringLiteral("legacy.txt"), QStringLiteral("typed over"));
    EXPECT_TRUE(workspace.selectedFileReadOnlyReason());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(root, QStringLiteral("legacy.txt")), "caf\xE9 latin-1");
}

TEST_F(ProjectWorkspaceTest, FailedWriteKeepsTheUnsavedState)
{
    writeSite();
    open(root);
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Changed</h1>"));
    type(QStringLiteral("about.html"), QStringLiteral("<h1>About us</h1>"));
    // A folder where the page was makes its write fail; the other page is still written.
    QFile::remove(root + QStringLiteral("/index.html"));
    QDir(root).mkdir(QStringLiteral("index.html"));
    LogCapture log;
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_EQ(log.linesContaining(QStringLiteral("Tamvel save failed for index.html: ")).size(), 1);
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About us</h1>");
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{file(QStringLiteral("index.html")).id});
    EXPECT_FALSE(workspace.isShowingSavedFlash());
    EXPECT_TRUE(recentProjects.size() == 1);
}

TEST_F(ProjectWorkspaceTest, UntitledProjectGetsAFolderAtItsFirstSave)
{
    workspace.startNewProject();
    ASSERT_TRUE(workspace.createNewFile(QStringLiteral("pages\\about.html")));
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("pages/about.html"));

    // Cancelling the folder prompt changes nothing.
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::cancelled);
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    ASSERT_EQ(panels.saveRequests.size(), 1);
    EXPECT_EQ(panels.saveRequests[0],
              (SavePanelRequest{"Save Project", "Choose where Tamvel should create your project folder.",
                                "Save Project", "Project folder name:", "Untitled Tamvel Project"}));

    panels.saveAnswers.push_back(root + QStringLiteral("/ My:Site "));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(workspace.projectRootPath(), root + QStringLiteral("/My-Site"));
    EXPECT_TRUE(readBytes(workspace.projectRootPath(), QStringLiteral("pages/about.html")).contains("<title>about.html</title>"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

TEST_F(ProjectWorkspaceTest, AutosaveTickerWakesOnlyWhileTheCountdownCanMove)
{
    workspace.setAutosaveEnabled(true);
    workspace.startAutosaveTicker();
    EXPECT_FALSE(workspace.isAutosaveTickerRunning()) << "an untitled project has no countdown";
    writeSite();
    open(root);
    EXPECT_TRUE(workspace.isAutosaveTickerRunning());
    // The countdown moves with the clock, a second at a time, and stops when it is off.
    clock.advance(3000);
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 297);
    workspace.setAutosaveEnabled(false);
    EXPECT_FALSE(workspace.isAutosaveTickerRunning());
    clock.advance(3000);
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 297);
    workspace.setAutosaveEnabled(true);
    EXPECT_TRUE(workspace.isAutosaveTickerRunning());
    clock.advance(1000);
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 296);
}

TEST_F(ProjectWorkspaceTest, AutosaveCountsDownAndSaves)
{
    workspace.setAutosaveEnabled(true);
    workspace.autosaveTick();
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300) << "untitled projects do not count down";

    writeSite();
    open(root);
    for (int i = 0; i < 300; ++i)
        workspace.autosaveTick();
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 0);
    workspace.autosaveTick(); // nothing unsaved: restart without writing
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
    EXPECT_FALSE(workspace.isShowingSavedFlash());

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Autosaved</h1>"));
    for (int i = 0; i < 301; ++i)
        workspace.autosaveTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.isShowingSavedFlash(); }, kLastResortWaitMs)) << "written on a worker";
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Autosaved</h1>");
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(workspace.isShowingSavedFlash());
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
    clock.advance(ProjectWorkspace::savedFlashMilliseconds - 1);
    EXPECT_TRUE(workspace.isShowingSavedFlash());
    clock.advance(1);
    EXPECT_FALSE(workspace.isShowingSavedFlash());

    workspace.setAutosaveEnabled(false);
    workspace.autosaveTick();
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
    ProjectWorkspace reopened(&panels);
    EXPECT_FALSE(reopened.autosaveEnabled()) << "the switch is a stored setting";
    workspace.setAutosaveEnabled(true);
}

TEST_F(ProjectWorkspaceTest, ReloadKeepsUnsavedTextsByPath)
{
    writeSite();
    open(root);
    type(QStringLiteral("css/site.css"), QStringLiteral("body { color: blue; }"));
    writeBytes(root, QStringLiteral("about.html"), "<h1>Changed on disk</h1>");
    writeBytes(root, QStringLiteral("added.html"), "<h1>Added</h1>");
    QFile::remove(root + QStringLiteral("/img/logo.png"));
    auto reload = workspace.reloadProjectFromDisk();
    // Typed while the scan runs: must survive too.
    workspace.setEditorText(QStringLiteral("body { color: green; }"));
    QCoro::waitFor(std::move(reload));

    EXPECT_EQ(paths(), (QStringList{"about.html", "added.html", "css/site.css", "index.html"}));
    const TarnProjectFile style = file(QStringLiteral("css/site.css"));
    EXPECT_EQ(workspace.textForFile(style), QStringLiteral("body { color: green; }"));
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{style.id});
    EXPECT_EQ(workspace.selectedFile()->id, style.id);
    EXPECT_EQ(workspace.textForFile(file(QStringLiteral("about.html"))), QStringLiteral("<h1>Changed on disk</h1>"));
    EXPECT_TRUE(workspace.hasUnsavedChanges());

    // A folder emptied on disk empties the list, but for the unsaved text;
    // a folder that is gone leaves the list as it was.
    for (const QString &path : paths())
        QFile::remove(root + u'/' + path);
    QCoro::waitFor(workspace.reloadProjectFromDisk());
    EXPECT_EQ(paths(), QStringList{"css/site.css"});
    EXPECT_EQ(workspace.textForFile(file(QStringLiteral("css/site.css"))), QStringLiteral("body { color: green; }"));
    LogCapture log;
    const auto before = workspace.projectFiles();
    ASSERT_TRUE(QDir(root).removeRecursively());
    QCoro::waitFor(workspace.reloadProjectFromDisk());
    EXPECT_EQ(workspace.projectFiles(), before);
    EXPECT_EQ(log.linesContaining(QStringLiteral("reloadProjectDirectory found nothing to reload")).size(), 1);
}

TEST_F(ProjectWorkspaceTest, ReloadOfAReplacedProjectIsDropped)
{
    writeSite();
    open(root);
    auto reload = workspace.reloadProjectFromDisk();
    workspace.startNewProject();
    QCoro::waitFor(std::move(reload));
    EXPECT_TRUE(workspace.projectFiles().isEmpty());

    workspace.startNewProject();
    QCoro::waitFor(workspace.reloadProjectFromDisk()); // untitled: nothing to do
    EXPECT_TRUE(workspace.projectFiles().isEmpty());
}

TEST_F(ProjectWorkspaceTest, NewFileFromTemplate)
{
    writeSite();
    open(root);
    writeBytes(root, QStringLiteral("dist/bundle.js"), "skipped by the scan");
    const QList<TarnProjectFile> before = workspace.projectFiles();
    const auto blanks = workspace.createNewFile(QStringLiteral("   "));
    ASSERT_FALSE(blanks);
    EXPECT_EQ(blanks.error(), QString());
    EXPECT_EQ(workspace.projectFiles(), before);

    const QList<std::pair<QString, QString>> refused{
        {QStringLiteral("INDEX.HTML"), QStringLiteral("A file already exists at \"INDEX.HTML\". Choose a different name.")},
        {QStringLiteral("dist/bundle.js"), QStringLiteral("A file already exists at \"dist/bundle.js\". Choose a different name.")},
        {QStringLiteral("../escape.html"), QStringLiteral("\"../escape.html\" is not a path inside the project folder. Choose a different name.")},
        {QStringLiteral("/tmp/x.html"), QStringLiteral("\"/tmp/x.html\" is not a path inside the project folder. Choose a different name.")},
        {QStringLiteral("outside/x.html"), QStringLiteral("\"outside/x.html\" is not a path inside the project folder. Choose a different name.")},
    };
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root + QStringLiteral("/outside")));
    for (const auto &[name, message] : refused) {
        const auto made = workspace.createNewFile(name);
        ASSERT_FALSE(made) << name.toStdString();
        EXPECT_EQ(made.error(), message);
        EXPECT_EQ(workspace.projectFiles(), before);
    }
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/../escape.html")));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    awaitTask(workspace.saveProject());
    QSignalSpy reloaded(&workspace, &ProjectWorkspace::projectReread);
    EXPECT_TRUE(workspace.createNewFile(QStringLiteral(" css\\style.css ")));
    EXPECT_EQ(readBytes(root, QStringLiteral("css/style.css")), ":root {\n  color-scheme: light dark;\n}");
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("css/style.css"));
    EXPECT_TRUE(workspace.dirtyFileIDs().isEmpty());
    EXPECT_FALSE(workspace.hasUnsavedChanges()) << "the new file is on disk: nothing is left to save";
    // The reload that follows selects the new file under its new id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.count() == 1; }, kLastResortWaitMs));
    EXPECT_EQ(workspace.selectedFile(), file(QStringLiteral("css/style.css")));
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("css/style.css"));
    EXPECT_EQ(workspace.selectedFile()->language, TarnProjectLanguage::css);

    EXPECT_TRUE(workspace.createNewFile(QStringLiteral("README")));
    EXPECT_EQ(file(QStringLiteral("README")).language, TarnProjectLanguage::other);
    EXPECT_EQ(readBytes(root, QStringLiteral("README")), "");
}

TEST_F(ProjectWorkspaceTest, NewProjectResetsTheProjectButNotTheLayout)
{
    writeSite();
    open(root);
    type(QStringLiteral("index.html"), QStringLiteral("x"));
    workspace.setHiddenFolders({QStringLiteral("img")});
    workspace.setHiddenFiles({file(QStringLiteral("about.html")).id});
    QSignalSpy untitled(&workspace, &ProjectWorkspace::untitledProjectStarted);
    QSignalSpy replaced(&workspace, &ProjectWorkspace::projectReplaced);
    LogCapture log;
    workspace.startNewProject();
    EXPECT_TRUE(workspace.projectRootURL().isEmpty());
    EXPECT_TRUE(workspace.projectFiles().isEmpty());
    EXPECT_TRUE(workspace.fileContents().isEmpty());
    EXPECT_TRUE(workspace.hiddenFiles().isEmpty());
    EXPECT_TRUE(workspace.hiddenFolders().isEmpty());
    EXPECT_FALSE(workspace.selectedFile());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
    EXPECT_EQ(untitled.count(), 1);
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("Mainscreen.startNewProject finished in")).size(), 1);
    EXPECT_EQ(context.projectRootURL(), QUrl());
}

// A folder's mark belongs to its project: the top level ("") hidden in one
// project leaves the next one's own files shown, and comes back with it.
TEST_F(ProjectWorkspaceTest, HiddenFoldersArePerProject)
{
    const QString first = root + QStringLiteral("/first"), second = root + QStringLiteral("/second");
    writeBytes(first, QStringLiteral("index.html"), "<h1>One</h1>");
    writeBytes(second, QStringLiteral("index.html"), "<h1>Two</h1>");
    open(first);
    workspace.setHiddenFolders({QString(), QStringLiteral("img")});
    open(second);
    EXPECT_TRUE(workspace.hiddenFolders().isEmpty());
    workspace.setHiddenFolders({QStringLiteral("css")});
    open(first);
    EXPECT_EQ(workspace.hiddenFolders(), (QSet<QString>{QString(), QStringLiteral("img")}));
    workspace.startNewProject();
    EXPECT_TRUE(workspace.hiddenFolders().isEmpty());
    open(second);
    EXPECT_EQ(workspace.hiddenFolders(), QSet<QString>{QStringLiteral("css")});
}

TEST_F(ProjectWorkspaceTest, SaveAsCopiesTheFolderAndOpensTheCopy)
{
    const QString site = root + QStringLiteral("/Site");
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(site, QStringLiteral(".git/HEAD"), "ref: refs/heads/main");
    ASSERT_EQ(::mkfifo(QFile::encodeName(site + QStringLiteral("/pipe")).constData(), 0600), 0);
    open(site);
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));
    workspace.setHiddenFolders({QString()});

    panels.saveAnswers = {site + QStringLiteral(" Copy")};
    QCoro::waitFor(workspace.saveProjectAs());
    ASSERT_EQ(panels.saveRequests.size(), 1);
    EXPECT_EQ(panels.saveRequests[0].title, QStringLiteral("Save Project As"));
    EXPECT_EQ(panels.saveRequests[0].message, QStringLiteral("Choose where Tamvel should create the duplicated project folder."));
    EXPECT_EQ(panels.saveRequests[0].suggestedName, QStringLiteral("Site Copy"));
    EXPECT_EQ(readBytes(site, QStringLiteral("index.html")), "<h1>Unsaved</h1>");
    const QString copy = site + QStringLiteral(" Copy");
    EXPECT_EQ(readBytes(copy, QStringLiteral("index.html")), "<h1>Unsaved</h1>");
    EXPECT_EQ(readBytes(copy, QStringLiteral(".git/HEAD")), "ref: refs/heads/main");
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/pipe")));
    EXPECT_DOUBLE_EQ(workspace.saveAsProgress(), 1.0);
    EXPECT_FALSE(workspace.isSavingProjectAs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == copy; }, kLastResortWaitMs));
    EXPECT_EQ(workspace.projectFiles().size(), 1);
    EXPECT_EQ(workspace.hiddenFolders(), QSet<QString>{QString()}) << "the copy is shown as the project was";
}

TEST_F(ProjectWorkspaceTest, SaveAsRefusesTheOpenFolderItsInsideAndItsParents)
{
    const QString site = root + QStringLiteral("/outer/Site");
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    open(site);
    const QList<std::pair<QString, QString>> cases{
        {site, QStringLiteral("destination cannot be the currently open project folder.")},
        {site + QStringLiteral("/inner"), QStringLiteral("destination cannot be inside the currently open project folder.")},
        {root + QStringLiteral("/outer"), QStringLiteral("destination cannot contain the currently open project folder.")},
    };
    for (const auto &[destination, reason] : cases) {
        LogCapture log;
        panels.saveAnswers = {destination};
        EXPECT_EQ(QCoro::waitFor(workspace.saveProjectAsCopy()), std::nullopt);
        EXPECT_EQ(log.linesContaining(QStringLiteral("Tamvel Save Project As failed: ") + reason).size(), 1)
            << destination.toStdString();
    }
    EXPECT_EQ(readBytes(site, QStringLiteral("index.html")), "<h1>Home</h1>");
    EXPECT_FALSE(QFile::exists(site + QStringLiteral("/inner")));
}

TEST_F(ProjectWorkspaceTest, SaveAsAsksBeforeReplacingAnItemTheUserDidNotName)
{
    const QString site = root + QStringLiteral("/Site");
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("a-b/keep.txt"), "precious");
    open(site);
    // "a:b" cleans to "a-b", which exists: the user is asked, and says no.
    panels.saveAnswers = {root + QStringLiteral("/a:b")};
    panels.replaceAnswers = {false};
    EXPECT_EQ(QCoro::waitFor(workspace.saveProjectAsCopy()), std::nullopt);
    EXPECT_EQ(panels.replaceQuestions, QStringList{root + QStringLiteral("/a-b")});
    EXPECT_EQ(readBytes(root, QStringLiteral("a-b/keep.txt")), "precious");

    panels.saveAnswers = {root + QStringLiteral("/a:b")};
    panels.replaceAnswers = {true};
    EXPECT_EQ(QCoro::waitFor(workspace.saveProjectAsCopy()), root + QStringLiteral("/a-b"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/a-b/keep.txt")));
    EXPECT_EQ(readBytes(root, QStringLiteral("a-b/index.html")), "<h1>Home</h1>");
    EXPECT_TRUE(QDir(root).entryList({QStringLiteral(".tamvel-copy-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(ProjectWorkspaceTest, FilesHiddenOneByOneStayHiddenAcrossANewFile)
{
    writeSite();
    open(root);
    workspace.setHiddenFiles({file(QStringLiteral("about.html")).id, file(QStringLiteral("css/site.css")).id});
    workspace.setHiddenFolders({QStringLiteral("img")});
    QSignalSpy reloaded(&workspace, &ProjectWorkspace::projectReread);
    ASSERT_TRUE(workspace.createNewFile(QStringLiteral("contact.html")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.count() == 1; }, kLastResortWaitMs));

    // The reload gave every file a new id; the hidden ones are the same files.
    EXPECT_EQ(workspace.hiddenFiles(),
              (QSet<QUuid>{file(QStringLiteral("about.html")).id, file(QStringLiteral("css/site.css")).id}));
    EXPECT_EQ(workspace.hiddenFolders(), QSet<QString>{QStringLiteral("img")});
}
