// Grouping, default order, saved order and drag reordering of the file tree.
#include "filetree/DirectoryGrouping.h"
#include "filetree/DirectoryOrder.h"
#include "filetree/DirectoryPanel.h"
#include "platform/Settings.h"
#include "filetree/TreeFixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Checks how project files are grouped into folder sections, sorted, given a saved order and
// reordered by dragging, first on the plain functions and then on a DirectoryPanel over a
// workspace. A saved order has a list of folder paths and, for each folder, a list of file paths,
// with the empty string standing for the root. It is fitted to the current files by synchronize or
// follow, changed by the move functions, and stored under a key made from the project's root.
// Stored orders outlive a single panel, so the tests that store one use different root paths.
// Groups are compared as lines such as "docs: docs/x.md", which checks section order and file
// order at once.
QStringList groupLines(const QList<DirectoryGroup> &groups)
{
    QStringList lines;
    for (const DirectoryGroup &group : groups)
        lines.append(group.displayName + QStringLiteral(": ") + pathsOf(group.files).join(u' '));
    return lines;
}

TEST(DirectoryTree, PathRules)
{
    EXPECT_EQ(DirectoryTree::folderOfPath(QStringLiteral("index.html")), QString());
    EXPECT_EQ(DirectoryTree::folderOfPath(QStringLiteral("a/b/c.css")), QStringLiteral("a/b"));
    EXPECT_EQ(DirectoryTree::folderOfPath(QStringLiteral("./x.html")), QString());
    // A whole path segment has to match, in either case and at any depth. "public" alone is no
    // asset folder, and "my-assets" only contains the word.
    for (const char *path : {"assets/img", "Media", "Public/Assets", "site/public/assets/x"})
        EXPECT_TRUE(DirectoryTree::isAssetFolderPath(QString::fromLatin1(path))) << path;
    for (const char *path : {"public", "my-assets", ""})
        EXPECT_FALSE(DirectoryTree::isAssetFolderPath(QString::fromLatin1(path))) << path;
    EXPECT_TRUE(DirectoryTree::isInsideFolder(QStringLiteral("a/b/y.css"), QStringLiteral("a")));
    // The comparison goes by whole segments: "ab/z.html" begins with the letter a but does not lie
    // in folder "a".
    EXPECT_FALSE(DirectoryTree::isInsideFolder(QStringLiteral("ab/z.html"), QStringLiteral("a")));
    // The name shown is only the last segment, while the id keeps the full path, so two folders
    // called img in different places stay distinct.
    EXPECT_EQ(DirectoryPanelTarget::folder(QStringLiteral("assets/img")).targetDisplayName(), QStringLiteral("img"));
    EXPECT_EQ(DirectoryPanelTarget::folder(QStringLiteral("assets/img")).id(), QStringLiteral("folder:assets/img"));
}

TEST(DirectoryTree, FoldersFormFlatSectionsInNaturalOrder)
{
    const QList<TarnProjectFile> files = projectFiles(
        {QStringLiteral("src/app.js"), QStringLiteral("assets/logo.png"), QStringLiteral("blog/page10.html"),
         QStringLiteral("blog/page2.html"), QStringLiteral("about.html"), QStringLiteral("img/a.png"),
         QStringLiteral("docs/x.md"), QStringLiteral("Public/Assets/f.woff"), QStringLiteral("a/b/deep.css")});
    // With no saved order, ordinary folders come first and asset folders after them, each part
    // sorted by display name. The root takes part as "Root" and so lands between docs and src.
    // Folder "a" gets no section of its own, since it holds no file directly.
    const QList<DirectoryGroup> groups = DirectoryGrouping::buildDirectoryGroups(files, {}, {}, {});
    EXPECT_EQ(groupLines(groups), (QStringList{
                                      QStringLiteral("a/b: a/b/deep.css"),
                                      QStringLiteral("blog: blog/page2.html blog/page10.html"),
                                      QStringLiteral("docs: docs/x.md"),
                                      QStringLiteral("Root: about.html"),
                                      QStringLiteral("src: src/app.js"),
                                      QStringLiteral("assets: assets/logo.png"),
                                      QStringLiteral("img: img/a.png"),
                                      QStringLiteral("Public/Assets: Public/Assets/f.woff"),
                                  }));
    // Position 5 is "assets", the first section after the five ordinary ones.
    EXPECT_TRUE(groups.at(5).isAssetGroup);
}

TEST(DirectoryTree, DefaultFileOrderAndSavedPositions)
{
    const QList<TarnProjectFile> files = projectFiles(
        {QStringLiteral("about.html"), QStringLiteral("Index.HTML"), QStringLiteral("style.css"), QStringLiteral("notes.txt")});
    // The entry page leads whatever its case, then come HTML, CSS and the rest. Plain alphabetical
    // order would have put notes.txt before style.css.
    EXPECT_EQ(pathsOf(DirectoryGrouping::sortFilesForFolder(files, {})),
              (QStringList{QStringLiteral("Index.HTML"), QStringLiteral("about.html"), QStringLiteral("style.css"),
                           QStringLiteral("notes.txt")}));
    // Saved entries first in saved order, unknown entries ignored, the rest by default.
    EXPECT_EQ(pathsOf(DirectoryGrouping::sortFilesForFolder(
                  files, {QStringLiteral("notes.txt"), QStringLiteral("gone.html"), QStringLiteral("style.css")})),
              (QStringList{QStringLiteral("notes.txt"), QStringLiteral("style.css"), QStringLiteral("Index.HTML"),
                           QStringLiteral("about.html")}));
    // Names equal but for case keep the project order.
    const QList<TarnProjectFile> twins = projectFiles({QStringLiteral("B.css"), QStringLiteral("b.css")});
    // The names compare as equal, so the sort must be stable for B.css to stay ahead of b.css.
    EXPECT_EQ(pathsOf(DirectoryGrouping::sortFilesForFolder(twins, {})), pathsOf(twins));
}

TEST(DirectoryTree, HiddenFilesAndFolders)
{
    const QList<TarnProjectFile> files = projectFiles({QStringLiteral("a/x.html"), QStringLiteral("a/b/y.html"),
                                                       QStringLiteral("page10.html"), QStringLiteral("page2.html")});
    // Hiding a folder covers only the files directly in it: a/x.html goes, a/b/y.html stays.
    const QSet<QString> hiddenFolders{QStringLiteral("a")};
    // These are the ids of page10.html and page2.html, the only root files, so the root section
    // vanishes altogether. The hidden list still sorts them naturally, 2 before 10.
    const QSet<QUuid> hiddenFiles{files.at(2).id, files.at(3).id};
    EXPECT_EQ(groupLines(DirectoryGrouping::buildDirectoryGroups(files, hiddenFiles, hiddenFolders, {})),
              QStringList{QStringLiteral("a/b: a/b/y.html")});
    EXPECT_EQ(pathsOf(DirectoryGrouping::hiddenProjectFiles(files, hiddenFiles, hiddenFolders)),
              (QStringList{QStringLiteral("a/x.html"), QStringLiteral("page2.html"), QStringLiteral("page10.html")}));
}

TEST(DirectoryOrder, SynchronizeFilesNewEntriesInDefaultOrder)
{
    DirectoryPanelSavedOrder order;
    QList<TarnProjectFile> files = projectFiles(
        {QStringLiteral("about.html"), QStringLiteral("notes.txt"), QStringLiteral("index.html"),
         QStringLiteral("css/style.css"), QStringLiteral("img/logo.png"), QStringLiteral("blog/post.html")});
    // Starting from an empty order, the root is put first, unlike in the grouping without a saved
    // order, where it is sorted by its name.
    DirectoryOrder::synchronize(order, files);
    EXPECT_EQ(order.folderPaths, (QStringList{QString(), QStringLiteral("blog"), QStringLiteral("css"), QStringLiteral("img")}));
    EXPECT_EQ(order.filePathsByFolder.value(QString()),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("notes.txt")}));

    // A new file goes after the saved ones even when its name sorts first;
    // a folder that loses its last file loses its place.
    files.removeIf([](const TarnProjectFile &f) { return f.path == QLatin1String("css/style.css"); });
    files.append(projectFile(QStringLiteral("aaa.html")));
    DirectoryOrder::synchronize(order, files);
    EXPECT_EQ(order.folderPaths, (QStringList{QString(), QStringLiteral("blog"), QStringLiteral("img")}));
    EXPECT_FALSE(order.filePathsByFolder.contains(QStringLiteral("css")));
    EXPECT_EQ(order.filePathsByFolder.value(QString()).last(), QStringLiteral("aaa.html"));

    // With no files left nothing is kept, not even the root's entry.
    DirectoryOrder::synchronize(order, {});
    EXPECT_EQ(order, DirectoryPanelSavedOrder{});
}

// Following a few files added and removed gives, burst after burst, the
// order synchronize makes from the stored one for the files as they are then.
TEST(DirectoryOrder, FollowingAChangeFilesAsSynchronizeFromTheStoredOrder)
{
    QList<TarnProjectFile> files = projectFiles({QStringLiteral("index.html"), QStringLiteral("about.html"),
                                                 QStringLiteral("css/site.css"), QStringLiteral("img/logo.png"),
                                                 QStringLiteral("zoo/a.html")});
    DirectoryPanelSavedOrder stored;
    DirectoryOrder::synchronize(stored, files);
    // The person moved "about.html" first and "zoo" before "css".
    DirectoryOrder::moveFileBefore(stored, QStringLiteral("about.html"), files[0]);
    DirectoryOrder::moveFolderBefore(stored, QStringLiteral("zoo"), QStringLiteral("css"));
    // Two orders from here on: this one is carried from burst to burst, while the stored one stays
    // as the person left it and is what every expectation starts from.
    DirectoryPanelSavedOrder order = stored;
    // The path must be among the current files, as the result of the search is dereferenced
    // unchecked.
    const auto byPath = [&](const QString &path) {
        return *std::find_if(files.cbegin(), files.cend(), [&](const TarnProjectFile &f) { return f.path == path; });
    };
    struct Burst
    {
        const char *name;
        QStringList added, removed;
    };
    // The bursts build on each other: the rename at the end removes css/a.css, which the first one
    // added. Moving or dropping an entry can therefore break a later one.
    const QList<Burst> bursts{
        {"files that sort before the saved ones", {QStringLiteral("aaa.html"), QStringLiteral("css/a.css")}, {}},
        {"an entry page after another new file", {QStringLiteral("zoo/index.html")}, {}},
        {"a new folder among new folders", {QStringLiteral("blog/p.html"), QStringLiteral("assets/x.png")}, {}},
        {"a saved file goes", {}, {QStringLiteral("about.html")}},
        {"and comes back to its saved place", {QStringLiteral("about.html")}, {}},
        {"a saved folder's last file goes", {}, {QStringLiteral("img/logo.png")}},
        {"and the folder comes back", {QStringLiteral("img/new.png")}, {}},
        {"a rename", {QStringLiteral("css/b.css")}, {QStringLiteral("css/a.css")}},
    };
    for (const Burst &burst : bursts) {
        SCOPED_TRACE(burst.name);
        QList<TarnProjectFile> added, removed;
        for (const QString &path : burst.added)
            added.append(projectFile(path));
        // Has to run before the files are taken out of the list below, because byPath looks them
        // up there.
        for (const QString &path : burst.removed)
            removed.append(byPath(path));
        files.removeIf([&](const TarnProjectFile &f) { return burst.removed.contains(f.path); });
        files += added;
        // Here only the difference is passed in, whereas synchronize below gets the complete list.
        // The two must agree after each burst, not just at the end.
        DirectoryOrder::follow(order, stored, added, removed);
        DirectoryPanelSavedOrder expected = stored;
        DirectoryOrder::synchronize(expected, files);
        EXPECT_EQ(order, expected);
    }
    // Although about.html was removed and added again, it is back in front, because the stored
    // order never lost it.
    EXPECT_EQ(order.filePathsByFolder.value(QString()).first(), QStringLiteral("about.html"));
    // img is known to the stored order and blog is not, so img comes first even though asset
    // folders otherwise follow ordinary ones.
    EXPECT_LT(order.folderPaths.indexOf(QStringLiteral("img")), order.folderPaths.indexOf(QStringLiteral("blog")));
}

TEST(DirectoryOrder, EncodedFormAndUnreadableValues)
{
    DirectoryPanelSavedOrder order;
    order.folderPaths = {QString(), QStringLiteral("css")};
    order.filePathsByFolder = {{QString(), {QStringLiteral("index.html")}}, {QStringLiteral("css"), {QStringLiteral("css/a.css")}}};
    const QByteArray json = DirectoryOrder::encode(order);
    EXPECT_EQ(DirectoryOrder::decode(json), order);
    // Spells out the stored form: an object with both keys, in which the root folder is an empty
    // string.
    EXPECT_EQ(DirectoryOrder::decode(R"({"filePathsByFolder":{"":["a"]},"folderPaths":[""]})")->folderPaths, QStringList{QString()});
    // In turn: no JSON, a missing file map, a folder that is not a string, a file list that is not
    // an array, and an array at the top. Each makes decode give nothing instead of a partly filled
    // order.
    for (const char *bad : {"not json", R"({"folderPaths":[]})", R"({"folderPaths":[1],"filePathsByFolder":{}})",
                            R"({"folderPaths":[],"filePathsByFolder":{"a":"b"}})", "[]"})
        EXPECT_FALSE(DirectoryOrder::decode(bad)) << bad;

    // Without a root folder there is one fixed key, so unsaved projects share it. For a real root
    // the trailing slash is dropped, and both spellings of the path lead to the same order.
    EXPECT_EQ(DirectoryOrder::directoryOrderKey(std::nullopt), QStringLiteral("TamvelDirectoryOrder::unsaved-project"));
    EXPECT_EQ(DirectoryOrder::directoryOrderKey(QUrl::fromLocalFile(QStringLiteral("/home/u/site/"))),
              QStringLiteral("TamvelDirectoryOrder::/home/u/site"));
}

TEST(DirectoryOrder, DropsLandBeforeTheTarget)
{
    struct Case { const char *dragged; const char *target; QStringList expected; };
    const QStringList start{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // Dragging a onto c shows that the target's place counts after the dragged entry is out:
    // without a, c stands at 1, and inserting there gives b a c d. An unknown dragged folder
    // changes nothing, and an unknown target sends the dragged one to the end.
    for (const Case &c : {Case{"d", "b", {"a", "d", "b", "c"}}, Case{"a", "c", {"b", "a", "c", "d"}},
                          Case{"x", "b", {"a", "b", "c", "d"}}, Case{"b", "zz", {"a", "c", "d", "b"}}}) {
        DirectoryPanelSavedOrder order;
        order.folderPaths = start;
        DirectoryOrder::moveFolderBefore(order, QString::fromLatin1(c.dragged), QString::fromLatin1(c.target));
        EXPECT_EQ(order.folderPaths, c.expected) << c.dragged << " onto " << c.target;
    }
}

TEST(DirectoryOrder, RemapAndReplaceRewriteOnlyTheExactEntries)
{
    DirectoryPanelSavedOrder order;
    order.folderPaths = {QStringLiteral("blog"), QStringLiteral("img")};
    // other/c.png is listed under img without lying in it, to show that the remap rewrites only
    // paths that start with the old folder.
    order.filePathsByFolder.insert(QStringLiteral("img"), {QStringLiteral("img/a.png"), QStringLiteral("img/sub/b.png"), QStringLiteral("other/c.png")});
    DirectoryOrder::remapFolderPath(order, QStringLiteral("img"), QStringLiteral("media/img"));
    EXPECT_EQ(order.folderPaths, (QStringList{QStringLiteral("blog"), QStringLiteral("media/img")}));
    EXPECT_FALSE(order.filePathsByFolder.contains(QStringLiteral("img")));
    EXPECT_EQ(order.filePathsByFolder.value(QStringLiteral("media/img")),
              (QStringList{QStringLiteral("media/img/a.png"), QStringLiteral("media/img/sub/b.png"), QStringLiteral("other/c.png")}));

    // The last argument names the folder whose list is searched. There is no list under "nokey",
    // so the call reports false.
    EXPECT_FALSE(DirectoryOrder::replaceFilePath(order, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("nokey")));
    EXPECT_TRUE(DirectoryOrder::replaceFilePath(order, QStringLiteral("media/img/a.png"), QStringLiteral("media/img/z.png"), QStringLiteral("media/img")));
    EXPECT_EQ(order.filePathsByFolder.value(QStringLiteral("media/img")).first(), QStringLiteral("media/img/z.png"));
}

// The panel with a stored order, as a restart sees it.
TEST(DirectoryPanelOrder, DragReorderSurvivesARestart)
{
    const QString root = QStringLiteral("/tmp/tamvel-order-test-project");
    const QList<TarnProjectFile> files = projectFiles({QStringLiteral("index.html"), QStringLiteral("css/a.css"),
                                                       QStringLiteral("css/b.css"), QStringLiteral("js/app.js")});
    {
        // This workspace and panel end with the block, so the order found afterwards can come only
        // from what was stored.
        ProjectWorkspace workspace(nullptr);
        showProject(workspace, root, files);
        DirectoryPanel panel(&workspace);
        EXPECT_EQ(groupLines(panel.buildDirectoryGroups()),
                  (QStringList{QStringLiteral("Root: index.html"), QStringLiteral("css: css/a.css css/b.css"), QStringLiteral("js: js/app.js")}));
        panel.beginDrag(DirectoryPanelActiveDrag::folder(QStringLiteral("js")));
        // The empty path is the root section: js lands before it and becomes the first section.
        EXPECT_TRUE(panel.performFolderDrop(QString()));
        panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("css/b.css")));
        // The target is css/a.css, so the list becomes b.css, a.css. A completed drop also ends
        // the drag, as the next check shows.
        EXPECT_TRUE(panel.performFileDrop(files.at(1)));
        EXPECT_FALSE(panel.activeDragItem());
    }
    Settings::sync();
    ProjectWorkspace workspace(nullptr);
    // The panel exists before the project is shown this time, so it has to pick up the stored
    // order when the project arrives. The files carry new ids, which works because orders are kept
    // by path.
    DirectoryPanel restarted(&workspace);
    showProject(workspace, root, projectFiles(pathsOf(files))); // new ids, as after a fresh scan
    EXPECT_EQ(groupLines(restarted.buildDirectoryGroups()),
              (QStringList{QStringLiteral("js: js/app.js"), QStringLiteral("Root: index.html"), QStringLiteral("css: css/b.css css/a.css")}));

    // Another project keeps its own order.
    ProjectWorkspace otherWorkspace(nullptr);
    // The same files under another root give another key, so the root section is first again.
    showProject(otherWorkspace, QStringLiteral("/tmp/tamvel-other-project"), files);
    DirectoryPanel other(&otherWorkspace);
    EXPECT_EQ(other.savedOrder().folderPaths.first(), QString());
}

TEST(DirectoryPanelOrder, UnreadableStoredValueIsReplacedByTheDefault)
{
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/tmp/tamvel-broken-order"));
    // The value is valid JSON but has no file map, so decode refuses it.
    Settings::setValue(DirectoryOrder::directoryOrderKey(root), QStringLiteral("{\"folderPaths\":[]}"));
    ProjectWorkspace workspace(nullptr);
    DirectoryPanel panel(&workspace);
    showProject(workspace, root.toLocalFile(), projectFiles({QStringLiteral("b.html"), QStringLiteral("a.html")}));
    // Reads the store and not the panel: showing the project must already have written the default
    // order, a.html before b.html, over the unreadable value.
    const DirectoryPanelSavedOrder stored = DirectoryOrder::load(DirectoryOrder::directoryOrderKey(root));
    EXPECT_EQ(stored.filePathsByFolder.value(QString()), (QStringList{QStringLiteral("a.html"), QStringLiteral("b.html")}));
}

// A large project's order is kept beside the settings, not in them: the
// settings stay small for every other write. One kept in them before is
// read there and moved out; a file of another key counts as none.
TEST(DirectoryPanelOrder, AnOrderIsKeptOutOfTheSettingsFile)
{
    const QString key = DirectoryOrder::directoryOrderKey(QUrl::fromLocalFile(QStringLiteral("/tmp/tamvel-large-order")));
    DirectoryPanelSavedOrder order;
    order.folderPaths = {QString(), QStringLiteral("pages")};
    order.filePathsByFolder.insert(QString(), {QStringLiteral("index.html")});
    for (int i = 0; i < 2000; ++i)
        order.filePathsByFolder[QStringLiteral("pages")].append(QStringLiteral("pages/page-%1.html").arg(i));

    // Puts the order into the settings by hand. The first load below reads it there and moves it
    // out, so the second can only find it in its own file.
    Settings::setValue(key, QString::fromUtf8(DirectoryOrder::encode(order)));
    EXPECT_EQ(DirectoryOrder::load(key), order) << "one kept in the settings is still read";
    EXPECT_FALSE(Settings::contains(key)) << "and moved out";
    EXPECT_EQ(DirectoryOrder::load(key), order);
    // Swaps the first two pages, so the later load can tell the newly saved order from the one
    // moved out before.
    order.filePathsByFolder[QStringLiteral("pages")].move(0, 1);
    DirectoryOrder::save(key, order);
    EXPECT_FALSE(Settings::contains(key));
    // Brings the settings file on disk up to date before it is read directly. page-1999 is the
    // last of the 2000 names, so its absence shows that the list is not in there.
    Settings::sync();
    QFile settings(Settings::folderPath() + QStringLiteral("/Tamvel.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("page-1999")) << "the order went out of the settings file";
    EXPECT_EQ(DirectoryOrder::load(key), order);

    // What an earlier version left in the settings leaves them at once: a
    // readable order into its file, an unreadable one for good.
    const QString left = DirectoryOrder::directoryOrderKey(QUrl::fromLocalFile(QStringLiteral("/tmp/tamvel-left/a%2Fb\\c")));
    const QString broken = DirectoryOrder::directoryOrderKey(QUrl::fromLocalFile(QStringLiteral("/tmp/tamvel-left-broken")));
    Settings::setValue(left, QString::fromUtf8(DirectoryOrder::encode(order)));
    Settings::setValue(broken, QStringLiteral("{\"folderPaths\":[]}"));
    // This key already has a file with the full order, so the empty one placed in the settings
    // must be dropped and not written over it.
    Settings::setValue(key, QString::fromUtf8(DirectoryOrder::encode(DirectoryPanelSavedOrder{})));
    Settings::setValue(QStringLiteral("TamvelOtherSetting"), true);
    DirectoryOrder::moveOrdersOutOfSettings();
    for (const QString &gone : {left, broken, key})
        EXPECT_FALSE(Settings::contains(gone)) << gone.toStdString();
    // Only order keys are taken out; a neighbouring setting stays.
    EXPECT_TRUE(Settings::contains(QStringLiteral("TamvelOtherSetting")));
    EXPECT_EQ(DirectoryOrder::load(left), order);
    EXPECT_EQ(DirectoryOrder::load(key), order) << "the file it has already wins";

    // Another key's file under this key's name is not this key's order.
    const QString other = DirectoryOrder::directoryOrderKey(QUrl::fromLocalFile(QStringLiteral("/tmp/tamvel-other-order")));
    DirectoryOrder::save(other, order);
    // An order's file is named after the SHA-1 of its key in hex, which gives a valid file name
    // whatever characters the path contains.
    const QString otherFile = Settings::folderPath() + QStringLiteral("/DirectoryOrder/")
        + QString::fromLatin1(QCryptographicHash::hash(other.toUtf8(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".json");
    const QString thisFile = Settings::folderPath() + QStringLiteral("/DirectoryOrder/")
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".json");
    ASSERT_TRUE(QFile::exists(otherFile));
    // QFile::copy does not overwrite, so the file in the way is removed first.
    QFile::remove(thisFile);
    ASSERT_TRUE(QFile::copy(otherFile, thisFile));
    // The copy is readable and well formed, yet gives an empty order, so a file's name alone does
    // not decide whose order it is.
    EXPECT_EQ(DirectoryOrder::load(key), DirectoryPanelSavedOrder{});
    EXPECT_EQ(QFileInfo(otherFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{}) << "the person's alone";
}

TEST(DirectoryPanelDrops, OnlyTheTreesOwnDragOfTheSameKindIsAccepted)
{
    // a.html and A.html are both present so that a comparison ignoring case would wrongly take one
    // for the other.
    const QList<TarnProjectFile> files = projectFiles({QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("A.html"), QStringLiteral("css/x.css")});
    ProjectWorkspace workspace(nullptr);
    showProject(workspace, std::nullopt, files);
    DirectoryPanel panel(&workspace);

    // Nothing dragged in the tree (text from another application): refused everywhere.
    EXPECT_FALSE(panel.validateFileDrop(files.at(1)));
    EXPECT_FALSE(panel.validateFolderDrop(QStringLiteral("css")));
    const DirectoryPanelSavedOrder before = panel.savedOrder();
    EXPECT_FALSE(panel.performFileDrop(files.at(1)));
    EXPECT_EQ(panel.savedOrder(), before);

    // A file onto itself, or onto a folder header: refused and cleared.
    panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("a.html")));
    // Asking whether a drop is possible leaves the drag in place, so several targets can be tried
    // in a row. Performing the drop ends the drag even when it is refused.
    EXPECT_FALSE(panel.validateFileDrop(files.at(0)));
    EXPECT_FALSE(panel.validateFolderDrop(QStringLiteral("css")));
    EXPECT_TRUE(panel.validateFileDrop(files.at(2))); // differs only in case: another target
    EXPECT_FALSE(panel.performFileDrop(files.at(0)));
    EXPECT_FALSE(panel.activeDragItem());
    EXPECT_FALSE(panel.fileDropTarget());

    // Entering B before leaving A keeps the mark on B.
    panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("css/x.css")));
    panel.fileDropEntered(files.at(0));
    panel.fileDropEntered(files.at(1));
    // The exit names the file that was left, and it clears the mark only if the mark is still on
    // that file.
    panel.fileDropExited(files.at(0));
    EXPECT_EQ(panel.fileDropTarget(), QStringLiteral("b.html"));
    // A file of another folder reaches the drop but changes no order.
    EXPECT_TRUE(panel.performFileDrop(files.at(1)));
    EXPECT_EQ(panel.savedOrder(), before);
}

} // namespace
