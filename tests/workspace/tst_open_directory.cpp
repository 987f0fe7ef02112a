// The folder scan: what is listed, what is read, and in which order.
#include "WorkspaceFixture.h"
#include "workspace/OpenDirectory.h"

#include <gtest/gtest.h>

namespace {

// Builds small folders in temporary directories, runs openProjectDirectory on them and checks what
// comes back: paths and their order, texts, disk stamps, ids, unreadable files and folders with
// hidden pages. The two helpers read a result: one gives the paths in listing order, the other
// finds one file by its exact path. A scan gives its files new ids, so the tests name files by
// path and use an id to join a file with its entry in fileContents. The last test makes its own
// list instead of scanning and checks how saved texts are laid over a scan's texts.
QStringList pathsOf(const OpenDirectoryResult &result)
{
    QStringList paths;
    for (const auto &file : result.files)
        paths.append(file.path);
    return paths;
}

// The pointer leads into result.files, so it holds only while that result lives and its list is
// unchanged. The comparison is case-sensitive, and a path that isn't listed gives null.
const TarnProjectFile *fileAtPath(const OpenDirectoryResult &result, const QString &path)
{
    for (const auto &file : result.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

} // namespace

TEST(OpenDirectory, ListsFilesInNaturalOrderAndSkipsWhatTheRulesSkip)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Written out of order, so the expected list can't simply be the order of creation.
    // "Build/kept.js" stays while "build/b.js" below is skipped: the folder rule minds case. "env"
    // stays while ".env" goes.
    for (const char *path : {"index.html", "about.html", "css/site.css", "page10.html", "page2.html", "b.html",
                             "C.html", "env", "Build/kept.js", "img/logo.png", "feed.xml"})
        writeBytes(root, QString::fromLatin1(path), "text of " + QByteArray(path));
    // "out" is written as a plain file, so a skipped name counts for files as well as folders.
    // "sub/coverage/c.html" shows that the rule also works below the top level.
    for (const char *path : {"node_modules/x/index.js", "dist/a.js", "build/b.js", ".git/config", ".tamvel/chats/a.json",
                             "out", "build", ".env", ".gitignore", ".htaccess", ".hidden/inside.html", ".DS_Store",
                             "sub/coverage/c.html"})
        writeBytes(root, QString::fromLatin1(path), "skipped");

    const auto result = openProjectDirectory(root);
    ASSERT_TRUE(result);
    // Case is ignored in the order, so "Build/kept.js" falls between "b.html" and "C.html". Digits
    // compare as numbers: 2 is less than 10, which puts "page2.html" before "page10.html".
    EXPECT_EQ(pathsOf(*result),
              (QStringList{"about.html", "b.html", "Build/kept.js", "C.html", "css/site.css", "env", "feed.xml",
                           "img/logo.png", "index.html", "page2.html", "page10.html"}));
    EXPECT_EQ(result->rootPath, QDir::cleanPath(root));

    const TarnProjectFile *site = fileAtPath(*result, QStringLiteral("css/site.css"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name, QStringLiteral("site.css"));
    EXPECT_EQ(site->language, TarnProjectLanguage::css);
    EXPECT_EQ(site->sampleCode, QStringLiteral("text of css/site.css"));
    EXPECT_EQ(fileAtPath(*result, QStringLiteral("env"))->sampleCode, QStringLiteral("text of env"));
    // Language doesn't decide whether a file is read. feed.xml and logo.png are both "other", yet
    // the first has its text and the second is listed with none.
    const TarnProjectFile *xml = fileAtPath(*result, QStringLiteral("feed.xml"));
    EXPECT_EQ(xml->language, TarnProjectLanguage::other);
    EXPECT_EQ(xml->sampleCode, QStringLiteral("text of feed.xml"));
    const TarnProjectFile *logo = fileAtPath(*result, QStringLiteral("img/logo.png"));
    EXPECT_EQ(logo->language, TarnProjectLanguage::other);
    EXPECT_EQ(logo->sampleCode, QString());

    // The sizes must be compared as well: value() gives an empty string for a missing id, so the
    // loop alone would pass if logo.png had no entry.
    ASSERT_EQ(result->fileContents.size(), result->files.size());
    for (const auto &file : result->files)
        EXPECT_EQ(result->fileContents.value(file.id), file.sampleCode) << file.path.toStdString();
    // sub/coverage/c.html is a page in a left-out folder, but index.html and the other listed
    // pages keep it from being named.
    EXPECT_EQ(result->hiddenPageFolders, QStringList()) << "the folder shows pages of its own";
}

// A package as shipped: its pages in build folders the scan leaves out, each
// named when the folder shows no page of its own; dependencies and version
// control are never named, nor a build folder without a page.
TEST(OpenDirectory, NamesTheBuildFoldersThatHoldAPackagesPages)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // dist has a page directly inside; out has one three folders down, ending in .htm, and is
    // still named by its top folder. build holds only a script. sub/coverage is named by its path
    // from the root.
    for (const char *path : {"package.json", "LICENSE", "src/main.js", "dist/index.html", "out/docs/deep/er/page.htm",
                             "build/app.js", "node_modules/x/index.html", ".git/info.html", "sub/coverage/report.html"})
        writeBytes(root, QString::fromLatin1(path), "x");
    const auto result = openProjectDirectory(root);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hiddenPageFolders, (QStringList{"dist", "out", "sub/coverage"}));

    // src is not a left-out folder, so demo.html is a page the listing shows, and that one page
    // empties the whole list.
    writeBytes(root, QStringLiteral("src/demo.html"), "x");
    EXPECT_EQ(openProjectDirectory(root)->hiddenPageFolders, QStringList());
}

// The listing comes out in the order the sort gives, also where a folder's
// files and its neighbours' names interleave ("a.html" before "a/…", "a1/…"
// before "a10.html") and where two folders differ only in case.
TEST(OpenDirectory, TheListingIsInTheOrderTheSortGives)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *path : {"a.html", "a/b.html", "a/c/d.html", "a-b/c.html", "a1/x.html", "a10.html", "a2.html",
                             "a1.txt", "b/1.html", "b/10.html", "b/9.html", "b.html"})
        writeBytes(root, QString::fromLatin1(path), "x");
    QStringList listed, sorted;
    auto result = openProjectDirectory(root);
    ASSERT_TRUE(result);
    listed = pathsOf(*result);
    // A copy is turned round before sorting, so a sort that left its input alone would fail the
    // comparison.
    QList<TarnProjectFile> files = result->files;
    std::reverse(files.begin(), files.end());
    sortProjectFiles(files);
    for (const TarnProjectFile &file : files)
        sorted << file.path;
    EXPECT_EQ(listed, sorted);
    // The written-out list guards against the scan and the sort being wrong in the same way. After
    // "a" the order is "-", ".", "/", as in their character codes 45, 46 and 47; then 1, 2 and 10
    // go by value, so "a1/x.html" comes before "a2.html" and "a10.html".
    EXPECT_EQ(listed, (QStringList{"a-b/c.html", "a.html", "a/b.html", "a/c/d.html", "a1.txt", "a1/x.html", "a2.html",
                                   "a10.html", "b.html", "b/1.html", "b/9.html", "b/10.html"}));

    // Folders whose names differ only in case list in another order than their paths sort in.
    writeBytes(root, QStringLiteral("A/z.html"), "x");
    result = openProjectDirectory(root);
    ASSERT_TRUE(result);
    files = result->files;
    std::reverse(files.begin(), files.end());
    sortProjectFiles(files);
    // The first round's twelve paths are still in the list and would spoil the second comparison.
    sorted.clear();
    for (const TarnProjectFile &file : files)
        sorted << file.path;
    // Only agreement with the sort is asked for here; which place A/z.html takes among the files
    // of "a" is left open.
    EXPECT_EQ(pathsOf(*result), sorted);
}

TEST(OpenDirectory, KnowsEveryFilesStampAndTheTextItRead)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeBytes(root, QStringLiteral("index.html"), "<h1>Hi</h1>");
    writeBytes(root, QStringLiteral("img/logo.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // In UTF-8 the byte E9 starts a three-byte character. Nothing follows it here, so the text
    // can't be decoded.
    writeBytes(root, QStringLiteral("notes/latin1.txt"), "caf\xE9");
    writeBytes(root, QStringLiteral("empty.css"), "");

    const auto result = openProjectDirectory(root);
    ASSERT_TRUE(result);
    // One expected entry of diskFiles. The text is optional because "not held as text" and "held,
    // but empty" are different answers: empty.css must give an empty string, not none.
    struct Row
    {
        const char *path;
        std::optional<QString> text; // none: not held as text
    };
    const Row rows[] = {{"index.html", QStringLiteral("<h1>Hi</h1>")},
                        {"img/logo.png", std::nullopt},
                        {"notes/latin1.txt", std::nullopt},
                        {"empty.css", QString()}};
    // The loop looks up only the paths in the table, so this count is what catches an extra entry.
    ASSERT_EQ(result->diskFiles.size(), qsizetype(std::size(rows)));
    for (const Row &row : rows) {
        const QString path = QString::fromLatin1(row.path);
        const auto known = result->diskFiles.constFind(path);
        // Must stop the test on failure, since the lines below read through the iterator.
        ASSERT_NE(known, result->diskFiles.cend()) << row.path;
        // A save compares this with the disk: it must be the file's own, read or not.
        EXPECT_EQ(known->stamp, diskStampOf(root + u'/' + path)) << row.path;
        EXPECT_EQ(known->text, row.text) << row.path;
    }
    // logo.png has no text either but is missing from this set: it isn't a text file by name, so
    // nothing failed to decode.
    EXPECT_EQ(result->unreadableTextPaths, QSet<QString>{QStringLiteral("notes/latin1.txt")});
}

TEST(OpenDirectory, EveryScanMakesNewIds)
{
    QTemporaryDir dir;
    writeBytes(dir.path(), QStringLiteral("index.html"), "<p>hi</p>");
    writeBytes(dir.path(), QStringLiteral("js/app.js"), "run()");
    const auto first = openProjectDirectory(dir.path());
    const auto second = openProjectDirectory(dir.path());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->files.size(), second->files.size());
    // Comparing by position relies on both scans listing the same folder in the same order.
    for (qsizetype i = 0; i < first->files.size(); ++i) {
        // Copies, so that an id can be changed below without touching the results.
        TarnProjectFile a = first->files[i], b = second->files[i];
        EXPECT_NE(a.id, b.id);
        EXPECT_NE(a, b);
        // Equality includes the id. With the ids made equal, the files must match in everything
        // else, which shows that the id is all that differs between two scans.
        b.id = a.id;
        EXPECT_EQ(a, b);
    }
}

TEST(OpenDirectory, AFolderKeepingNothingIsAnEmptyProjectAndAMissingOneIsNone)
{
    QTemporaryDir dir;
    writeBytes(dir.path(), QStringLiteral(".env"), "SECRET=1");
    writeBytes(dir.path(), QStringLiteral("node_modules/a.js"), "x");
    const auto result = openProjectDirectory(dir.path());
    // A result with no files is still a project; no result at all means the folder couldn't be
    // opened as one.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rootPath, QDir::cleanPath(dir.path()));
    EXPECT_TRUE(result->files.isEmpty());
    EXPECT_TRUE(result->fileContents.isEmpty());
    EXPECT_FALSE(openProjectDirectory(dir.path() + QStringLiteral("/does-not-exist")));
    // Written after the first scan, so it takes no part in the empty listing above. The path
    // exists but names a file, and that gives no result, just like a missing path.
    writeBytes(dir.path(), QStringLiteral("plain"), "a file, not a folder");
    EXPECT_FALSE(openProjectDirectory(dir.path() + QStringLiteral("/plain")));
}

TEST(OpenDirectory, StrictUtf8KeepsByteOrderMarkAndLineEnds)
{
    QTemporaryDir dir;
    const QByteArray bom = "\xEF\xBB\xBF<p>caf\xC3\xA9</p>\r\n";
    writeBytes(dir.path(), QStringLiteral("bom.html"), bom);
    // The length is given because the text has zero bytes in it; without it the array would end at
    // the first one.
    writeBytes(dir.path(), QStringLiteral("utf16.html"), QByteArray("\xFF\xFE<\0p\0>\0", 8));
    writeBytes(dir.path(), QStringLiteral("latin1.css"), "caf\xE9");
    // Zero bytes are valid UTF-8, so decoding alone would accept this file. It must be refused for
    // the zeros themselves.
    writeBytes(dir.path(), QStringLiteral("wide.js"), QByteArray("r\0u\0n\0(\0)\0", 10)); // no byte-order mark
    const auto result = openProjectDirectory(dir.path());
    ASSERT_TRUE(result);
    // Encoding the text again must give the very bytes on disk: the mark at the start is kept and
    // "\r\n" doesn't become "\n".
    EXPECT_EQ(fileAtPath(*result, QStringLiteral("bom.html"))->sampleCode.toUtf8(), bom);
    // A file that can't be decoded is still listed, with an empty text. Only unreadableTextPaths
    // tells it from a file that really is empty.
    EXPECT_EQ(fileAtPath(*result, QStringLiteral("utf16.html"))->sampleCode, QString());
    EXPECT_EQ(fileAtPath(*result, QStringLiteral("latin1.css"))->sampleCode, QString());
    EXPECT_EQ(result->unreadableTextPaths, (QSet<QString>{"utf16.html", "latin1.css", "wide.js"}));
}

TEST(OpenDirectory, SymbolicLinksAreNotFollowed)
{
    QTemporaryDir dir, outside;
    writeBytes(dir.path(), QStringLiteral("index.html"), "home");
    writeBytes(outside.path(), QStringLiteral("secret.html"), "outside");
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + QStringLiteral("/linked")));
    // The target lies inside the project, yet the link is left out too; otherwise the same page
    // would be listed under two paths.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/index.html"), dir.path() + QStringLiteral("/alias.html")));
    // A link back to the folder itself: a scan that followed it would go through loop/loop/loop
    // without end.
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + QStringLiteral("/loop")));
    const auto result = openProjectDirectory(dir.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(pathsOf(*result), QStringList{"index.html"});
}

TEST(OpenDirectory, MergeTextsByPathKeepsExactPathsApart)
{
    const auto make = [](const char *path) {
        return TarnProjectFile{QUuid::createUuid(), QString::fromLatin1(path), QString::fromLatin1(path),
                               TarnProjectLanguage::html, QStringLiteral("disk")};
    };
    const QList<TarnProjectFile> scan{make("A.html"), make("a.html"), make("index.html"), make("new.html")};
    QHash<QUuid, QString> contents;
    for (const auto &file : scan)
        contents.insert(file.id, file.sampleCode);
    QSet<QUuid> merged;
    // "a.html" has an exact match, so "A.html" keeps its disk text. "Index.html" has none, but one
    // file matches without regard to case, and that file takes the text. "gone.html" matches
    // nothing and is dropped.
    const auto texts = mergeTextsByPath(scan, contents,
                                        {{QStringLiteral("a.html"), QStringLiteral("small a")},
                                         {QStringLiteral("Index.html"), QStringLiteral("renamed in case")},
                                         {QStringLiteral("gone.html"), QStringLiteral("dropped")}},
                                        &merged);
    EXPECT_EQ(texts.value(scan[0].id), QStringLiteral("disk"));
    EXPECT_EQ(texts.value(scan[1].id), QStringLiteral("small a"));
    EXPECT_EQ(texts.value(scan[2].id), QStringLiteral("renamed in case"));
    EXPECT_EQ(texts.value(scan[3].id), QStringLiteral("disk"));
    // Holds the ids of the files that took a text, so a caller can tell them from those still
    // showing what the disk has.
    EXPECT_EQ(merged, (QSet<QUuid>{scan[1].id, scan[2].id}));
}
