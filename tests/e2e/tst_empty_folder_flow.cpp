// A project folder that holds no files yet is a project like any other: once
// its last file goes the tree empties, and picked again from the recent
// list it opens with an empty tree and a chat that writes its first page.
#include "AppDriver.h"

using namespace e2e;

namespace {

class EmptyFolder : public AppFixture
{
};

} // namespace

TEST_F(EmptyFolder, OpensFromTheRecentListWithAnEmptyTreeAndAChatThatWritesIntoIt)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return treeFileNames() == QStringList{"index.html"}; }));

    // Another program removes the only file: the tree follows.
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral("index.html"))));
    ASSERT_TRUE(waitFor([&] { return treeFileNames().isEmpty(); })) << treeFileNames().join(u' ').toStdString();
    ASSERT_FALSE(workspace().hasUnsavedChanges());

    // Another project, then New Project and the emptied folder's row in the recent list.
    QTemporaryDir other;
    {
        QFile page(QDir(other.path()).filePath(QStringLiteral("other.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<h1>Other</h1>");
    }
    chooseFolderWhenAsked(other.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return treeFileNames() == QStringList{"other.html"}; }));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(waitFor([&] { return welcome() != nullptr; }));
    QAbstractButton *openRecent = visibleButton(welcome(), QDir::cleanPath(project.path()));
    ASSERT_TRUE(openRecent) << "the folder is not in the recent list";
    click(openRecent);
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(project.path()); }))
        << workspace().projectRootPath().toStdString();
    ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    EXPECT_TRUE(treeFileNames().isEmpty());
    EXPECT_FALSE(workspace().selectedFile());
    screenshots(QStringLiteral("empty-folder-open"));

    // The chat is ready: its first page lands in the folder and the tree.
    chooseModel(kModel);
    replies << QStringLiteral("Here is your first page.\n```file:index.html\n<h1>Welcome</h1>\n```\n");
    sendPrompt(QStringLiteral("Make a first page"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Welcome</h1>"); }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString();
    EXPECT_TRUE(waitFor([&] { return treeFileNames() == QStringList{"index.html"}; }));
}
