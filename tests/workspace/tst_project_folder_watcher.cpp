// The folder watcher hears every change the project scan would see, in
// folders made after it started too, says which files a burst touched, and
// stays quiet for hidden names. The project follows what others changed and
// takes its own writes as known.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "workspace/ProjectFolderWatcher.h"
#include "workspace/ProjectWorkspace.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

TEST(ProjectFolderWatcher, HearsWhatTheScanSeesAndNothingElse)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("css/site.css"), "a {}");
    writeBytes(root, QStringLiteral("node_modules/x/index.js"), "x");
    ProjectFolderWatcher watcher;
    watcher.watch(root);
    QSignalSpy changed(&watcher, &ProjectFolderWatcher::changed);

    const auto append = [&](const QString &relative) {
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("/* more */");
    };
    struct Row
    {
        const char *name;
        std::function<void()> act;
        bool heard;
        QSet<QString> paths; // none with heard: the whole folder
    };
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
        changed.clear();
        row.act();
        if (row.heard) {
            EXPECT_TRUE(changed.wait(3000));
            QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 2);
            ASSERT_EQ(changed.size(), 1) << "a burst is one signal";
            const auto burst = changed.first().first().value<ProjectFolderChanges>();
            EXPECT_EQ(burst.whole, row.paths.isEmpty());
            EXPECT_EQ(burst.paths, row.paths);
        } else {
            EXPECT_FALSE(changed.wait(ProjectFolderWatcher::quietMilliseconds * 3));
        }
    }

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
    QSignalSpy passes(&workspace, &ProjectWorkspace::diskSyncFinished);
    const auto select = [&](const QString &path) {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                workspace.handleFileSelected(file);
    };
    select(QStringLiteral("index.html"));
    workspace.setEditorText(QStringLiteral("<h1>Typed</h1>"));
    ASSERT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 4);
    EXPECT_EQ(passes.size(), 0) << "the save's own write was looked for on disk";

    select(QStringLiteral("about.html"));
    workspace.setEditorText(QStringLiteral("<h1>Typed too</h1>"));
    ASSERT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    writeBytes(root, QStringLiteral("index.html"), "<h1>From another program</h1>");
    ASSERT_TRUE(passes.wait(3000));
    select(QStringLiteral("index.html"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<h1>From another program</h1>"));
}

// `rm -rf site; cp -a site.bak site` while the project is open: the folder at
// the path is another one. It is watched, locked and read as a folder opened
// anew, and unsaved typing stays.
TEST(ProjectFolderWatcher, AFolderPutBackAtItsPathIsWatchedLockedAndReadAgain)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString backup = root + QStringLiteral(".bak");
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    ProjectWorkspace workspace(nullptr);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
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

    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root, backup}), 0);
    writeBytes(backup, QStringLiteral("index.html"), "<h1>From the copy</h1>");
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, root}), 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("index.html")) == QStringLiteral("<h1>From the copy</h1>"); },
                                5000));
    EXPECT_EQ(textOf(QStringLiteral("about.html")), QStringLiteral("<h1>Typed</h1>"));
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_FALSE(workspace.isReadOnly());

    QProcess other;
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {root});
    ASSERT_TRUE(other.waitForReadyRead(10000));
    EXPECT_EQ(other.readLine().trimmed(), "refused") << "the folder put back is locked";
    other.waitForFinished();

    writeBytes(root, QStringLiteral("pages/new.html"), "<h1>New</h1>");
    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(QStringLiteral("pages/new.html")).has_value(); }, 5000))
        << "what changes in it now is followed";
}
