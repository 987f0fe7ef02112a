// The folder watcher hears every change the project scan would see, in
// folders made after it started too, says which files a burst touched, and
// stays quiet for hidden names. The project follows what others changed and
// takes its own writes as known.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectFolderWatcher.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// Drives ProjectFolderWatcher and the ProjectWorkspace that follows a folder against real
// temporary folders, and checks which disk changes come through and what the project makes of
// them. The first test spies on the watcher's own signal; the others go through a workspace,
// counting its diskSyncFinished passes or comparing its texts with the disk. Steps within a test
// build on each other: rows share one folder, and later rows use files that earlier ones made. A
// wait for something expected is bounded by kLastResortWaitMs, while silence is judged after a few
// multiples of quietMilliseconds.
TEST(ProjectFolderWatcher, HearsWhatTheScanSeesAndNothingElse)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("css/site.css"), "a {}");
    writeBytes(root, QStringLiteral("node_modules/x/index.js"), "x");
    ProjectFolderWatcher watcher;
    // The three files are written before the watch starts, so the rows below begin from a folder
    // whose content is already known.
    watcher.watch(root);
    QSignalSpy changed(&watcher, &ProjectFolderWatcher::changed);

    // Writes into the existing file rather than replacing it. The bytes may sit in QFile's buffer
    // until the object closes at the end of the lambda. A failed ASSERT_TRUE leaves the lambda
    // alone, not the test.
    const auto append = [&](const QString &relative) {
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("/* more */");
    };
    // One act on the folder and the report expected for it. With heard false, paths is not looked
    // at.
    struct Row
    {
        const char *name;
        std::function<void()> act;
        bool heard;
        QSet<QString> paths; // none with heard: the whole folder
    };
    // The order of the rows matters: about.html is added, renamed to us.html and then deleted, and
    // pages is made in one row and written into by the next. A rename has to name both the old
    // path and the new one.
    const QList<Row> rows{
        {"a line appended in place", [&] { append(QStringLiteral("css/site.css")); }, true, {QStringLiteral("css/site.css")}},
        {"a file added", [&] { writeBytes(root, QStringLiteral("about.html"), "about"); }, true, {QStringLiteral("about.html")}},
        {"a file renamed", [&] { QFile::rename(root + QStringLiteral("/about.html"), root + QStringLiteral("/us.html")); }, true,
         {QStringLiteral("about.html"), QStringLiteral("us.html")}},
        {"a file deleted", [&] { QFile::remove(root + QStringLiteral("/us.html")); }, true, {QStringLiteral("us.html")}},
        {"a folder made", [&] { QDir(root).mkdir(QStringLiteral("pages")); }, true, {}},
        {"a file in the folder made since", [&] { writeBytes(root, QStringLiteral("pages/a.html"), "a"); }, true,
         {QStringLiteral("pages/a.html")}},
        {"a hidden file (an editor's swap file, our own temporaries)",
         [&] { writeBytes(root, QStringLiteral(".index.html.swp"), "swap"); }, false, {}},
        {"a skipped folder's contents", [&] { append(QStringLiteral("node_modules/x/index.js")); }, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what earlier rows recorded, so the count below belongs to this act.
        changed.clear();
        row.act();
        if (row.heard) {
            EXPECT_TRUE(changed.wait(kLastResortWaitMs));
            // The wait above returns at the first signal. Two more quiet periods give a wrongly
            // split burst the time to show up as a second one.
            QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 2);
            ASSERT_EQ(changed.size(), 1) << "a burst is one signal";
            // The spy keeps one argument list for each emission, so the first first() picks the
            // emission and the second its single argument.
            const auto burst = changed.first().first().value<ProjectFolderChanges>();
            // An empty set of paths stands for a whole-folder report: the row that makes pages
            // expects whole to be true and no path named, every other heard row the opposite.
            EXPECT_EQ(burst.whole, row.paths.isEmpty());
            EXPECT_EQ(burst.paths, row.paths);
        } else {
            // Nothing can be waited for here, so the row passes when three quiet periods go by
            // without a signal.
            EXPECT_FALSE(changed.wait(ProjectFolderWatcher::quietMilliseconds * 3));
        }
    }

    // An empty path ends the watch. The append that follows is the same act the first row heard,
    // so silence now comes from the ended watch and not from the kind of change.
    watcher.watch(QString());
    changed.clear();
    append(QStringLiteral("css/site.css"));
    EXPECT_FALSE(changed.wait(ProjectFolderWatcher::quietMilliseconds * 3));
}

// A save hears its own write and makes no pass over the folder for it; a
// change by another program in the same moment is still taken up.
TEST(ProjectFolderWatcher, TheProjectsOwnWritesNeedNoPassOverTheFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    ProjectWorkspace workspace(nullptr);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    // Attached after the project has loaded, so a pass made while opening is not counted.
    QSignalSpy passes(&workspace, &ProjectWorkspace::diskSyncFinished);
    // Selecting decides which file setEditorText and editorText work on. A path that isn't listed
    // leaves the selection as it was.
    const auto select = [&](const QString &path) {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                workspace.handleFileSelected(file);
    };
    select(QStringLiteral("index.html"));
    workspace.setEditorText(QStringLiteral("<h1>Typed</h1>"));
    ASSERT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    // Zero passes mean something only once the watcher has had time to hear the write, hence four
    // quiet periods before the count.
    QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 4);
    EXPECT_EQ(passes.size(), 0) << "the save's own write was looked for on disk";

    select(QStringLiteral("about.html"));
    workspace.setEditorText(QStringLiteral("<h1>Typed too</h1>"));
    ASSERT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    // Follows the save of about.html at once, so both writes can fall into one burst. Knowing its
    // own write must not make the project drop the other path.
    writeBytes(root, QStringLiteral("index.html"), "<h1>From another program</h1>");
    ASSERT_TRUE(passes.wait(kLastResortWaitMs));
    select(QStringLiteral("index.html"));
    // index.html was saved earlier and has no unsaved text, so the disk's new text replaces it in
    // the editor.
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<h1>From another program</h1>"));
}

// `rm -rf site; cp -a site.bak site` while the project is open: the folder at
// the path is another one. It is watched, locked and read as a folder opened
// anew, and unsaved typing stays.
TEST(ProjectFolderWatcher, AFolderPutBackAtItsPathIsWatchedLockedAndReadAgain)
{
    QTemporaryDir dir;
    // The project sits one level below the temporary folder, so it can be removed and put back
    // while its parent stays.
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString backup = root + QStringLiteral(".bak");
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    ProjectWorkspace workspace(nullptr);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    // Gives no value for a path that isn't listed, which keeps a missing file apart from one with
    // an empty text in the waits below.
    const auto textOf = [&](const QString &path) -> std::optional<QString> {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                return workspace.textForFile(file);
        return std::nullopt;
    };
    for (const TarnProjectFile &file : workspace.projectFiles())
        if (file.path == QStringLiteral("about.html"))
            workspace.handleFileSelected(file);
    workspace.setEditorText(QStringLiteral("<h1>Typed</h1>"));

    // The backup must not exist yet: cp would otherwise put the copy inside it. For the same
    // reason the project folder is removed before it is copied back.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root, backup}), 0);
    // The copy differs from what was first opened, so seeing this text proves that the folder put
    // back was read.
    writeBytes(backup, QStringLiteral("index.html"), "<h1>From the copy</h1>");
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, root}), 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("index.html")) == QStringLiteral("<h1>From the copy</h1>"); },
                                kLastResortWaitMs));
    // The folder put back has an about.html of its own, and its text must not replace the typed
    // one.
    EXPECT_EQ(textOf(QStringLiteral("about.html")), QStringLiteral("<h1>Typed</h1>"));
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_FALSE(workspace.isReadOnly());

    QProcess other;
    // The helper tries to lock the folder it is given and prints one line with the result.
    // "refused" means that this workspace holds the lock on the new folder.
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {root});
    ASSERT_TRUE(other.waitForReadyRead(kLastResortWaitMs));
    EXPECT_EQ(other.readLine().trimmed(), "refused") << "the folder put back is locked";
    other.waitForFinished();

    // The file lies in a subfolder that is new as well, so the watch has to reach below the folder
    // put back.
    writeBytes(root, QStringLiteral("pages/new.html"), "<h1>New</h1>");
    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("pages/new.html")).has_value(); }, kLastResortWaitMs))
        << "what changes in it now is followed";
}

// What another program does to files a burst names is read at those paths
// alone, and the project ends as a fresh open of the folder reads it: the
// files, their texts and which are not UTF-8, with the ids of the others
// kept, unsaved typing kept, and the rest of the list left in the order it
// had (a pass over the whole folder would sort it again).
TEST(ProjectFolderWatcher, FilesABurstNamesAreReadAloneAsAFreshOpenReadsThem)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    // Lies outside the project and holds the target of the link that one row puts in place of
    // css/print.css.
    QTemporaryDir outside;
    writeBytes(outside.path(), QStringLiteral("secret.txt"), "not the project's");
    // Each file's text names its own path, as in <p>index.html</p>. The row that writes the same
    // bytes again relies on it: home.html is the renamed index.html and still holds that text.
    for (const char *path : {"index.html", "about.html", "css/site.css", "img/logo.png", "notes/todo.md"})
        writeBytes(root, QString::fromLatin1(path), QByteArray("<p>") + path + "</p>");
    // Has no file when the project opens, so no listed path points to it when drafts/a.html is
    // added later.
    QDir(root).mkdir(QStringLiteral("drafts"));
    ProjectWorkspace workspace(nullptr);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    QSignalSpy passes(&workspace, &ProjectWorkspace::diskSyncFinished);
    const auto find = [&](const QString &path) -> std::optional<TarnProjectFile> {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                return file;
        return std::nullopt;
    };
    workspace.handleFileSelected(*find(QStringLiteral("about.html")));
    workspace.setEditorText(QStringLiteral("<p>Typed</p>"));
    // The tree's own order, not the folder's: the list is turned around.
    QList<TarnProjectFile> reversed = workspace.projectFiles();
    std::reverse(reversed.begin(), reversed.end());
    workspace.setProjectFiles(reversed);
    // Taken before any row runs. Rewriting the picture's bytes must not give the entry a new id.
    const QUuid logo = find(QStringLiteral("img/logo.png"))->id;

    struct Row
    {
        const char *name;
        std::function<void()> act;
    };
    const auto rewrite = [&](const char *path, const QByteArray &bytes) { writeBytes(root, QString::fromLatin1(path), bytes); };
    const QList<Row> rows{
        {"a text rewritten", [&] { rewrite("css/site.css", "a { color: red }"); }},
        {"a file added", [&] { rewrite("css/print.css", "@media print {}"); }},
        {"a file added in a folder that had none", [&] { rewrite("drafts/a.html", "<p>Draft</p>"); }},
        {"a file removed", [&] { QFile::remove(root + QStringLiteral("/notes/todo.md")); }},
        {"a file renamed",
         [&] { QFile::rename(root + QStringLiteral("/index.html"), root + QStringLiteral("/home.html")); }},
        {"a text that isn't UTF-8", [&] { rewrite("css/site.css", "a { content: '\xff\xfe' }"); }},
        {"a picture rewritten", [&] { rewrite("img/logo.png", QByteArray("\x89PNG\0\x01", 6)); }},
        {"a file swapped for a link out of the project",
         [&] {
             // Removal and link come right after one another under one name, so what counts is
             // what stands at the path when it is read.
             QFile::remove(root + QStringLiteral("/css/print.css"));
             QFile::link(outside.path() + QStringLiteral("/secret.txt"), root + QStringLiteral("/css/print.css"));
         }},
        {"the typed file changed on disk", [&] { rewrite("about.html", "<p>From the other program</p>"); }},
        {"the same bytes written again", [&] { rewrite("home.html", "<p>index.html</p>"); }},
        {"a file made and gone in one burst",
         [&] {
             // The burst may name a path that holds nothing by the time it is read; the project
             // must not list it.
             rewrite("drafts/tmp.html", "x");
             QFile::remove(root + QStringLiteral("/drafts/tmp.html"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        passes.clear();
        row.act();
        ASSERT_TRUE(passes.wait(kLastResortWaitMs));
        // Lets a late second burst of the same act be taken up before the state is compared.
        QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 2);

        // Reads the folder independently of the workspace and serves as the expected result for
        // every row.
        const std::optional<OpenDirectoryResult> fresh = openProjectDirectory(root);
        ASSERT_TRUE(fresh);
        QStringList paths, freshPaths;
        for (const TarnProjectFile &file : workspace.projectFiles())
            paths << file.path;
        for (const TarnProjectFile &file : fresh->files) {
            freshPaths << file.path;
            // Entries are matched by path. Each text is then looked up on its own side: the
            // workspace's by its entry, the fresh one by the fresh id.
            const std::optional<TarnProjectFile> here = find(file.path);
            ASSERT_TRUE(here) << file.path.toStdString();
            if (file.path == QStringLiteral("about.html"))
                EXPECT_EQ(workspace.textForFile(*here), QStringLiteral("<p>Typed</p>")) << "typing stays";
            else
                EXPECT_EQ(workspace.textForFile(*here), fresh->fileContents.value(file.id)) << file.path.toStdString();
        }
        // Both lists are sorted because the workspace's order was turned around on purpose.
        // Comparing them also catches a file still listed here but gone from the disk, which the
        // loop above can't see.
        std::sort(paths.begin(), paths.end());
        std::sort(freshPaths.begin(), freshPaths.end());
        EXPECT_EQ(paths, freshPaths);
        EXPECT_EQ(workspace.unreadableTextPaths(), fresh->unreadableTextPaths);
        EXPECT_EQ(find(QStringLiteral("img/logo.png"))->id, logo) << "a file keeps its id";
        EXPECT_TRUE(workspace.hasUnsavedChanges());
    }
    // The files listed from the start stand in the order the tree gave them.
    QStringList kept;
    for (const TarnProjectFile &file : workspace.projectFiles())
        if (std::any_of(reversed.cbegin(), reversed.cend(), [&](const TarnProjectFile &old) { return old.path == file.path; }))
            kept << file.path;
    EXPECT_EQ(kept, (QStringList{QStringLiteral("img/logo.png"), QStringLiteral("css/site.css"),
                                 QStringLiteral("about.html")}));
}
