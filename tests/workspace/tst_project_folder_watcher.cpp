// The folder watcher hears every change the project scan would see, in
// folders made after it started too, and stays quiet for hidden names.
#include "WorkspaceFixture.h"
#include "workspace/ProjectFolderWatcher.h"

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
    };
    const QList<Row> rows{
        {"a line appended in place", [&] { append(QStringLiteral("css/site.css")); }, true},
        {"a file added", [&] { writeBytes(root, QStringLiteral("about.html"), "about"); }, true},
        {"a file renamed", [&] { QFile::rename(root + QStringLiteral("/about.html"), root + QStringLiteral("/us.html")); }, true},
        {"a file deleted", [&] { QFile::remove(root + QStringLiteral("/us.html")); }, true},
        {"a folder made, then a file in it", [&] {
             // Its watch is added once its creation is heard; the file is what counts here.
             QDir(root).mkdir(QStringLiteral("pages"));
             changed.wait(3000);
             QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 2);
             changed.clear();
             writeBytes(root, QStringLiteral("pages/a.html"), "a");
         }, true},
        {"a hidden file (an editor's swap file, our own temporaries)",
         [&] { writeBytes(root, QStringLiteral(".index.html.swp"), "swap"); }, false},
        {"a skipped folder's contents", [&] { append(QStringLiteral("node_modules/x/index.js")); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        changed.clear();
        row.act();
        if (row.heard) {
            EXPECT_TRUE(changed.wait(3000));
            QTest::qWait(ProjectFolderWatcher::quietMilliseconds * 2);
            EXPECT_EQ(changed.size(), 1) << "a burst is one signal";
        } else {
            EXPECT_FALSE(changed.wait(ProjectFolderWatcher::quietMilliseconds * 3));
        }
    }

    watcher.watch(QString());
    changed.clear();
    append(QStringLiteral("css/site.css"));
    EXPECT_FALSE(changed.wait(ProjectFolderWatcher::quietMilliseconds * 3));
}
