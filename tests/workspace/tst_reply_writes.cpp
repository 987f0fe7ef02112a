// Where a reply's writes land and what they reach: a new file in a new
// folder, a one-page change of a template's page, the upkeep's pages named
// with why, and a reply of many files in a large project written off the
// window's thread, stoppable, with nothing else writing meanwhile.
#include "ChangeSetFixture.h"
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/LoopTurns.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"
#include "support/LastResort.h"

#include <QDirIterator>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The open project over a folder, and its change sets.
struct OpenSite
{
    ProjectFolder folder;
    // The members stand in the order they depend on each other: the workspace is given the disk's
    // address, and the change sets the workspace's. Destruction runs backwards, so each one is
    // gone before the object it points to.
    DiskStandIn disk;
    ProjectWorkspace workspace{nullptr, nullptr, &disk};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};

    void open() { workspace.applyLoadedProject(openProjectDirectory(folder.root())); }

    // Runs one whole set: begun, written, then finished under the same id. The task is awaited
    // before the finish, so a test that reads the folder after this call sees how the write ended.
    ChangeSetWrite write(const AIFileOperations &operations, ChangeSetOrigin origin = ChangeSetOrigin::chatReply)
    {
        const QUuid set = changeSets.beginFileChangeSet();
        const ChangeSetWrite write = awaitTask(changeSets.writeToChangeSet(set, operations, origin, QStringLiteral("request")));
        changeSets.finishFileChangeSet(set, std::nullopt);
        return write;
    }

    ChangeSetWrite writeReply(const AIFileOperations &operations, CancelToken stop = {})
    {
        // The same begin, write and finish through the reply's own entry point, which also takes a
        // stop token. A caller that passes no token gets a fresh one that nothing here cancels.
        const QUuid set = changeSets.beginFileChangeSet();
        const ChangeSetWrite write = awaitTask(changeSets.writeReplyToChangeSet(
            set, operations, ChangeSetOrigin::chatReply, QStringLiteral("request"), stop));
        changeSets.finishFileChangeSet(set, std::nullopt);
        return write;
    }

    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator it(folder.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString name = QFileInfo(it.next()).fileName(); name.startsWith(QStringLiteral(".tamvel-")))
                found << name;
        return found;
    }
};

// The site's files and folders with their bytes, without Tamvel's own folder.
QMap<QString, QByteArray> siteTree(const QString &root)
{
    QMap<QString, QByteArray> tree = ProjectFolder::tree(root);
    // Both conditions are needed: the first drops the folder's own entry, the second what lies
    // below it. The slash in the prefix keeps a site file such as .tamvel-notes in the tree. With
    // these entries gone, two trees can be compared for equality even though a write keeps its
    // records there.
    tree.removeIf([](const auto &entry) { return entry.key() == u".tamvel" || entry.key().startsWith(u".tamvel/"); });
    return tree;
}

QStringList pathsOf(const WrittenFiles &written)
{
    // The order of the written files is kept, and the tests compare it exactly, so a change in the
    // order of reporting fails them too.
    QStringList paths;
    for (const WrittenFile &file : written)
        paths << file.path;
    return paths;
}

// A small admin template's page: the shared menu with this page marked, a
// breadcrumb and heading of its own, stylesheets linked from the site's root.
QByteArray adminPage(const QString &self, const QString &title)
{
    QString menu;
    for (const char *page : {"index", "calendar", "charts", "users", "tables"}) {
        // Only the link whose href equals self is marked: for calendar.html the second entry
        // becomes <a href="calendar.html" class="active">. A self that is none of the five names,
        // such as pages1/page1.html, gives a menu with no marked entry, the same on every such
        // page.
        const QString href = QString::fromLatin1(page) + QStringLiteral(".html");
        menu += QStringLiteral("      <li><a href=\"%1\"%2>%3</a></li>\n")
                    .arg(href, href == self ? QStringLiteral(" class=\"active\"") : QString(), QString::fromLatin1(page));
    }
    // The title lands in four places: the title element, the h3, the breadcrumb and the h1. The h3
    // and the breadcrumb sit inside the same header element as the menu, so a page's header holds
    // both shared and private text. Passing title and menu to one arg call fills them in together,
    // so a percent sign in either is not taken for a placeholder.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n  <title>%1</title>\n"
                          "  <link href=\"/vendors/bootstrap/bootstrap.min.css\" rel=\"stylesheet\">\n"
                          "  <link href=\"/build/css/custom.min.css\" rel=\"stylesheet\">\n</head>\n<body>\n"
                          "  <header class=\"top_nav\">\n    <ul class=\"nav side-menu\">\n%2    </ul>\n"
                          "    <div class=\"page-title\"><h3>%1</h3><small>Home / %1</small></div>\n  </header>\n"
                          "  <div class=\"right_col\"><h1>%1</h1></div>\n"
                          "  <footer>Gentle admin, 2019</footer>\n</body>\n</html>\n")
        .arg(title, menu)
        .toUtf8();
}

} // namespace

TEST(ReplyWrites, ANewFileInANewFolderIsANewFileAndTheReplyNamesIt)
{
    OpenSite site;
    site.folder.write(QStringLiteral("index.html"), "<!DOCTYPE html><html><body><h1>Home</h1></body></html>");
    site.folder.write(QStringLiteral("styles.css"), "body { margin: 0; }");
    site.folder.write(QStringLiteral("assets/css/site.css"), "h1 { color: red; }");
    site.open();
    // Taken once, before both rounds, so the root's index.html and styles.css are held to their
    // first bytes after the second round as well.
    const QMap<QString, QByteArray> before = siteTree(site.folder.root());

    // The model's own check runs too: a new index.html in its folder is no duplicate.
    for (const ChangeSetOrigin origin : {ChangeSetOrigin::model, ChangeSetOrigin::chatReply}) {
        // Both origins run against the same open site. The first round creates blog/index.html,
        // about/index.html and theme/styles.css; the second finds them there and replaces them.
        // The mark, a or b, differs in each round, so bytes left over from the first cannot pass
        // for the second's.
        SCOPED_TRACE(origin == ChangeSetOrigin::model ? "model" : "chat reply");
        const QString mark = origin == ChangeSetOrigin::model ? QStringLiteral("a") : QStringLiteral("b");
        const ChangeSetWrite write = site.write({
            {QStringLiteral("blog/index.html"), "<!DOCTYPE html><html><body><h1>Blog " + mark + "</h1></body></html>", std::nullopt},
            {QStringLiteral("about/index.html"), "<!DOCTYPE html><html><body><h1>About " + mark + "</h1></body></html>", std::nullopt},
            {QStringLiteral("theme/styles.css"), "body { color: #" + mark + mark + mark + "; }", std::nullopt},
            // A leading folder left out still lands on the one file it ends.
            {QStringLiteral("css/site.css"), "h1 { color: " + mark + "; }", std::nullopt},
            // A path the model wrote loosely is still named as the file it made.
            {"./news-" + mark + "\\index.html", "<!DOCTYPE html><html><body><h1>News</h1></body></html>", std::nullopt},
        }, origin);
        ASSERT_TRUE(write.notes.isEmpty()) << describe(write.notes);
        // A shared file name is not enough to match: blog/index.html must not land on index.html,
        // nor theme/styles.css on styles.css. The match goes the other way, where the written path
        // is the tail of an existing one, as css/site.css is of assets/css/site.css.
        EXPECT_EQ(site.folder.read(QStringLiteral("index.html")), before.value(QStringLiteral("index.html")));
        EXPECT_EQ(site.folder.read(QStringLiteral("styles.css")), before.value(QStringLiteral("styles.css")));
        EXPECT_EQ(site.folder.read(QStringLiteral("blog/index.html")), "<!DOCTYPE html><html><body><h1>Blog " + mark.toUtf8() + "</h1></body></html>");
        EXPECT_EQ(site.folder.read(QStringLiteral("theme/styles.css")), "body { color: #" + mark.toUtf8().repeated(3) + "; }");
        EXPECT_EQ(site.folder.read(QStringLiteral("assets/css/site.css")), "h1 { color: " + mark.toUtf8() + "; }");
        EXPECT_FALSE(site.folder.exists(QStringLiteral("css/site.css")));
        // The result names the files as they are on disk, in the order of the operations. Thus
        // css/site.css is reported as assets/css/site.css, and ./news-a\index.html, with its dot
        // and backslash, as news-a/index.html.
        EXPECT_EQ(pathsOf(write.written), (QStringList{QStringLiteral("blog/index.html"), QStringLiteral("about/index.html"),
                                                       QStringLiteral("theme/styles.css"), QStringLiteral("assets/css/site.css"),
                                                       "news-" + mark + "/index.html"}));
        // The expected text names news-b, so it holds only for the round marked b, which is the
        // chat reply's.
        if (origin == ChangeSetOrigin::chatReply) {
            EXPECT_EQ(describeWrittenFiles(write.written),
                      QStringLiteral("Updated:\n• blog/index.html\n• about/index.html\n• theme/styles.css\n"
                                     "• assets/css/site.css\n• news-b/index.html"));
        }
    }

    // A bare index.html where the only page is src/index.html is that page.
    OpenSite nested;
    // Here the root has no index.html of its own, unlike in the site above, so the bare name falls
    // to the one path that ends in it. No second page may appear at the root.
    nested.folder.write(QStringLiteral("src/index.html"), "<p>old</p>");
    nested.open();
    const ChangeSetWrite home = nested.write({{QStringLiteral("index.html"), QStringLiteral("<p>new</p>"), std::nullopt}});
    ASSERT_TRUE(home.notes.isEmpty()) << describe(home.notes);
    EXPECT_EQ(nested.folder.read(QStringLiteral("src/index.html")), "<p>new</p>");
    EXPECT_FALSE(nested.folder.exists(QStringLiteral("index.html")));
}

TEST(ReplyWrites, AOnePageChangeOfATemplateWritesOnePageAndASharedOneSaysWhatItReached)
{
    OpenSite site;
    const QStringList pages{QStringLiteral("index"), QStringLiteral("calendar"), QStringLiteral("charts"),
                            QStringLiteral("users"), QStringLiteral("tables")};
    for (const QString &page : pages)
        site.folder.write(QStringLiteral("production/") + page + QStringLiteral(".html"),
                          adminPage(page + QStringLiteral(".html"), page == u"index" ? QStringLiteral("Dashboard") : page));
    // An older page whose footer was never brought up to date.
    site.folder.write(QStringLiteral("production/tables.html"),
                      QByteArray(adminPage(QStringLiteral("tables.html"), QStringLiteral("tables"))).replace("2019", "2018"));
    site.folder.write(QStringLiteral("build/css/custom.min.css"), "body{}");
    site.open();
    const QMap<QString, QByteArray> before = siteTree(site.folder.root());
    const QString home = QStringLiteral("production/index.html");

    // "Rename the page title to Clinic Dashboard": the page's own heading and breadcrumb.
    const QString renamed = QString::fromUtf8(before.value(home)).replace(QStringLiteral("Dashboard"), QStringLiteral("Clinic Dashboard"));
    const ChangeSetWrite one = site.write({{home, renamed, QString::fromUtf8(before.value(home))}});
    ASSERT_TRUE(one.notes.isEmpty()) << describe(one.notes);
    EXPECT_EQ(pathsOf(one.written), QStringList{home});
    // The expected tree is the old one with a single entry replaced. Comparing whole trees also
    // catches an added file, a removed one or a touched stylesheet, which a look at the written
    // paths alone could miss.
    QMap<QString, QByteArray> expected = before;
    expected.insert(home, renamed.toUtf8());
    EXPECT_EQ(siteTree(site.folder.root()), expected) << "no other page changed, no stylesheet link was added";

    // A menu entry added on the home page reaches every page that had the same menu.
    const QString withReports = QString(renamed).replace(QStringLiteral("      <li><a href=\"tables.html\">tables</a></li>\n"),
                                                QStringLiteral("      <li><a href=\"tables.html\">tables</a></li>\n"
                                                               "      <li><a href=\"reports.html\">reports</a></li>\n"));
    const ChangeSetWrite shared = site.write({{home, withReports, std::nullopt}});
    ASSERT_TRUE(shared.notes.isEmpty()) << describe(shared.notes);
    // Five is the home page from the operation plus the four others that share its menu. It is
    // asserted, not just expected, because the checks below rest on it.
    ASSERT_EQ(shared.written.size(), 5);
    for (const QString &page : pages.mid(1)) {
        const QString path = QStringLiteral("production/") + page + QStringLiteral(".html");
        const QByteArray text = site.folder.read(path);
        EXPECT_TRUE(text.contains("<a href=\"reports.html\">reports</a>")) << path.toStdString();
        EXPECT_TRUE(text.contains("<small>Home / " + page.toUtf8() + "</small>")) << "its own breadcrumb stays";
        EXPECT_TRUE(text.contains("<a href=\"" + page.toUtf8() + ".html\" class=\"active\">")) << "its own link stays marked";
    }
    // The two groups keep the page that was asked for apart from those that followed. The
    // followers come sorted by path, with tables before users, and not in the order the pages were
    // created.
    EXPECT_EQ(describeWrittenFiles(shared.written),
              QStringLiteral("Updated:\n• production/index.html\n\nShared header kept in step:\n• production/calendar.html\n"
                             "• production/charts.html\n• production/tables.html\n• production/users.html"));
    EXPECT_TRUE(site.folder.read(QStringLiteral("production/tables.html")).contains("2018")) << "a footer it never shared";
}

TEST(ReplyWrites, ATitleChangeInTwentyThousandPagesWritesOneFile)
{
    // An untitled project: the set changes the values alone, as fast as the checks allow.
    QList<TarnProjectFile> files;
    for (int i = 0; i < 20000; ++i) {
        // Every page has a path of its own: the folder repeats every 100 pages, the number in the
        // file name does not. Page 7 is section7/page7.html with the title Page 7. None of these
        // paths is a menu link, so all 20000 pages carry the same unmarked menu.
        const QString path = QStringLiteral("section%1/page%2.html").arg(i % 100).arg(i);
        files.append({QUuid::createUuid(), path.section(u'/', -1), path, TarnProjectLanguage::html,
                      QString::fromUtf8(adminPage(path.section(u'/', -1), QStringLiteral("Page %1").arg(i)))});
    }
    files.append({QUuid::createUuid(), QStringLiteral("styles.css"), QStringLiteral("styles.css"), TarnProjectLanguage::css,
                  QStringLiteral("body{}")});
    ProjectChangeHistory history;
    const QUuid set = history.beginFileChangeSet();
    // The tags are part of the search, so only the title element changes; the same words in the
    // h3, the breadcrumb and the h1 stay.
    const QString retitled = QString(files.at(7).sampleCode).replace(QStringLiteral("<title>Page 7</title>"),
                                                                     QStringLiteral("<title>Our seventh page</title>"));
    // The root is an empty string, so the files are plain values with no folder behind them. The
    // upkeep is switched on and has 20000 pages with the same header to consider, yet the result
    // must list the one page that was edited.
    const AIFileApplyResult result = applyAIFileOperations({{files.at(7).path, retitled, files.at(7).sampleCode}}, set,
                                                           QStringLiteral("Rename the title"), {QString(), files, {}},
                                                           history, WriteGuards::skip, SiteUpkeep::upTo(2026));
    ASSERT_TRUE(result.notes.isEmpty()) << describe(result.notes);
    EXPECT_EQ(result.written.size(), 1);
    EXPECT_EQ(result.outcome.writtenFileIDs, QSet<QUuid>{files.at(7).id});
}

TEST(ReplyWrites, AThousandPagesInATenThousandFileProjectLeaveTheWindowAnswering)
{
    OpenSite site;
    for (int i = 0; i < 10000; ++i) {
        // The first 1000 files are the pages the reply rewrites. Of the other 9000, those whose
        // number divides by 3 become pictures, 3000 in all, and 6000 are old pages: 1001 gives
        // archive1/old1001.html and 1002 gives img/12/pic1002.png.
        const QString path = i < 1000 ? QStringLiteral("pages%1/page%2.html").arg(i % 20).arg(i)
                             : i % 3   ? QStringLiteral("archive%1/old%2.html").arg(i % 50).arg(i)
                                       : QStringLiteral("img/%1/pic%2.png").arg(i % 30).arg(i);
        site.folder.write(path, path.endsWith(QStringLiteral(".png")) ? QByteArray(600, char(i)) : adminPage(path, path));
    }
    site.open();
    AIFileOperations operations;
    for (int i = 0; i < 1000; ++i) {
        // This must build the same paths as the loop above, or the operations would make new files
        // instead of changing those on disk. Page 999 becomes pages19/page999.html, the last one,
        // which the checks below read.
        const QString path = QStringLiteral("pages%1/page%2.html").arg(i % 20).arg(i);
        operations.append({path, QString::fromUtf8(adminPage(path, QStringLiteral("Changed %1").arg(i))), std::nullopt});
    }

    // Checked and put on disk off the window's thread, its loop turning
    // meanwhile (bench_changesets measures how long it is held up).
    LoopTurns turns([&] { return site.changeSets.isWritingReply(); });
    turns.start();
    const ChangeSetWrite write = site.writeReply(operations);
    turns.stop();
    ASSERT_TRUE(write.notes.isEmpty()) << describe(write.notes);
    EXPECT_EQ(write.written.size(), 1000);
    EXPECT_GT(site.disk.steps.load(), 1000);
    EXPECT_EQ(site.disk.stepsOnWindowThread.load(), 0);
    EXPECT_GT(turns.turnsUnderWay(), 0) << "the loop never turned while the pages were written";
    EXPECT_TRUE(site.folder.read(QStringLiteral("pages19/page999.html")).contains("Changed 999"));

    // One undo step puts the thousand pages back.
    awaitTask(site.changeSets.undo());
    EXPECT_FALSE(site.folder.read(QStringLiteral("pages19/page999.html")).contains("Changed 999"));
}

TEST(ReplyWrites, AWriteMergedAgainstAListThatMovedOnIsMergedAgainAndKeepsWhatCameMeanwhile)
{
    // A large write is merged into the project's list on a worker; the
    // window may take in another program's file meanwhile.
    OpenSite site;
    site.folder.write(QStringLiteral("a.html"), "<p>a</p>");
    site.folder.write(QStringLiteral("b.html"), "<p>b</p>");
    site.open();
    // Reads the workspace's list afresh at each call and in its own order, so the same lambda
    // serves before and after an install.
    const auto paths = [&] {
        QStringList listed;
        for (const TarnProjectFile &file : site.workspace.projectFiles())
            listed << file.path;
        return listed;
    };
    const auto text = [&](const QString &path) {
        const std::optional<TarnProjectFile> file = findProjectFile(path, site.workspace.projectFiles());
        // A path that isn't in the list gives a text no file here holds, so a missing file fails
        // the comparison visibly instead of looking like an empty one.
        return file ? site.workspace.textForFile(*file) : QStringLiteral("<not listed>");
    };
    // The write, as values: b.html changed, c.html made, a.html removed.
    const QList<TarnProjectFile> before = site.workspace.projectFiles();
    const QHash<QUuid, QString> beforeContents = site.workspace.fileContents();
    const FileCommitResult commit = commitFileChangeSet(
        {{QStringLiteral("b.html"), QStringLiteral("<p>B</p>"), std::nullopt},
         {QStringLiteral("c.html"), QStringLiteral("<p>c</p>"), std::nullopt}},
        QString(), before, beforeContents);
    ASSERT_TRUE(commit.errors.isEmpty()) << describe(commit.errors);
    // The removal starts from the commit's files and contents, not from the workspace's, so its
    // result holds all three changes together.
    const FileRemovalResult removal = removeProjectFiles({QStringLiteral("a.html")}, QString(), commit.files, commit.contents);
    QSet<QUuid> written(commit.changedFileIDs.cbegin(), commit.changedFileIDs.cend());
    // The removed id must be added by hand: a.html is gone from removal.files, so without its id
    // in this set nothing would say that the write had dealt with it.
    written.unite(QSet<QUuid>(removal.removedFileIDs.cbegin(), removal.removedFileIDs.cend()));
    // Computed before d.html turns up, which is what makes it stale by the time it is offered to
    // the workspace.
    const WrittenFilesMerge stale = mergeWrittenFiles(before, beforeContents, removal.files, removal.contents, written);

    site.folder.write(QStringLiteral("d.html"), "<p>d</p>");
    awaitTask(site.workspace.syncWithDisk());
    ASSERT_EQ(paths(), (QStringList{"a.html", "b.html", "d.html"}));
    // The workspace now lists d.html, which the snapshot lacks, so the install is refused as a
    // whole. Taking it in would have dropped d.html from the list.
    EXPECT_FALSE(site.workspace.installMergedFiles(stale, before, beforeContents));
    EXPECT_EQ(paths(), (QStringList{"a.html", "b.html", "d.html"})) << "nothing of the stale merge is taken in";
    EXPECT_EQ(text(QStringLiteral("b.html")), QStringLiteral("<p>b</p>"));

    const QList<TarnProjectFile> current = site.workspace.projectFiles();
    const QHash<QUuid, QString> currentContents = site.workspace.fileContents();
    // The same write is merged once more, now against the current list. The write's own files know
    // nothing of d.html, but its id is not among the written ones, so it is kept: a, b, d turns
    // into b, c, d.
    EXPECT_TRUE(site.workspace.installMergedFiles(
        mergeWrittenFiles(current, currentContents, removal.files, removal.contents, written), current, currentContents));
    EXPECT_EQ(paths(), (QStringList{"b.html", "c.html", "d.html"}));
    EXPECT_EQ(text(QStringLiteral("b.html")), QStringLiteral("<p>B</p>"));
    EXPECT_EQ(text(QStringLiteral("c.html")), QStringLiteral("<p>c</p>"));
    EXPECT_EQ(text(QStringLiteral("d.html")), QStringLiteral("<p>d</p>"));
    EXPECT_FALSE(site.workspace.knownDiskFiles().contains(QStringLiteral("a.html")));
    EXPECT_TRUE(site.workspace.knownDiskFiles().contains(QStringLiteral("d.html")));
}

TEST(ReplyWrites, WhileAReplyIsWrittenNothingElseWritesAndNoFileTakesTyping)
{
    OpenSite site;
    for (int i = 0; i < 200; ++i)
        site.folder.write(QStringLiteral("p%1.html").arg(i), "<p>old</p>");
    site.open();
    // A file has to be selected, since the read-only reason and the editor's text checked below
    // are those of the selected file.
    site.workspace.handleFileSelected(site.workspace.projectFiles().first());
    AIFileOperations operations;
    for (int i = 0; i < 200; ++i)
        operations.append({QStringLiteral("p%1.html").arg(i), QStringLiteral("<p>new %1</p>").arg(i), std::nullopt});

    const QUuid set = site.changeSets.beginFileChangeSet();
    std::optional<ChangeSetWrite> write;
    // The lambda captures nothing and takes what it needs as parameters. Parameters live on in the
    // coroutine, while captures would vanish with the temporary lambda at the end of this
    // statement, long before the write resumes it. The task starts at once and runs to its first
    // suspension; the result arrives in write later.
    [](WorkspaceChangeSets &changeSets, QUuid set, AIFileOperations operations,
       std::optional<ChangeSetWrite> &write) -> QCoro::Task<> {
        write = co_await changeSets.writeReplyToChangeSet(set, operations, ChangeSetOrigin::chatReply, QString(), {});
    }(site.changeSets, set, operations, write);
    ASSERT_FALSE(write) << "a reply of this size is written off the window's thread";
    EXPECT_TRUE(site.changeSets.isWritingReply());

    // The edit aims at p1.html, which the reply also writes. It must be turned down as busy, and
    // the last check, which finds the reply's text in that file, shows that the panel's never got
    // through.
    const ChangeSetErrors panel = awaitTask(site.changeSets.applyEdit({{QStringLiteral("p1.html"), QStringLiteral("<p>panel</p>"), std::nullopt}},
                                                            ChangeSetOrigin::panel, QString()));
    EXPECT_EQ(kindsOf(panel), QList<ErrorKind>{ErrorKind::busy});
    QStringList failures;
    QObject::connect(&site.changeSets, &WorkspaceChangeSets::changeSetFailed, [&](const QString &m) { failures << m; });
    // Undo reports its refusal through the signal, not through a returned error, so the connection
    // has to be in place before the call.
    awaitTask(site.changeSets.undo());
    EXPECT_EQ(failures.size(), 1);
    ASSERT_TRUE(site.workspace.selectedFileReadOnlyReason());
    EXPECT_TRUE(site.workspace.selectedFileReadOnlyReason()->startsWith(QStringLiteral("Tamvel is writing a reply's files")));
    const QString typedBefore = site.workspace.editorText();
    site.workspace.setEditorText(QStringLiteral("typed meanwhile"));
    EXPECT_EQ(site.workspace.editorText(), typedBefore);

    // Waiting this way keeps the event loop turning, which the coroutine needs in order to resume
    // and fill in write. The set is finished only after that, and then the read-only reason must
    // be gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return write.has_value(); }, kLastResortWaitMs));
    site.changeSets.finishFileChangeSet(set, std::nullopt);
    EXPECT_TRUE(write->notes.isEmpty()) << describe(write->notes);
    EXPECT_FALSE(site.changeSets.isWritingReply());
    EXPECT_FALSE(site.workspace.selectedFileReadOnlyReason());
    EXPECT_EQ(site.folder.read(QStringLiteral("p1.html")), "<p>new 1</p>");
}

namespace {

// Stops the set it stands in the disk for when it reaches a step, and
// counts the files begun (opened to be staged) or put in place after that.
class StopAt : public ProjectPathSafety::WriteFaults
{
public:
    // The token is taken by value, yet cancelling this copy has to reach the one passed to the
    // write: copies share one cancelled state.
    StopAt(ProjectPathSafety::WriteStep step, CancelToken stop)
        : m_step(step)
        , m_stop(std::move(stop))
    {
    }
    int faultAt(ProjectPathSafety::WriteStep step, const QString &) const override
    {
        using ProjectPathSafety::WriteStep;
        // The token is asked first, so the step that triggers the stop is not counted itself. If
        // the stop falls on a write, that file's sync and any clean-up don't count, but opening
        // another file or renaming one does. Returning 0 reports no failure, so the set ends
        // because of the token and not because of a disk error.
        if (m_stop.isCancelled())
            afterStop += step == WriteStep::open || step == WriteStep::rename;
        else if (step == m_step)
            m_stop.cancel();
        return 0;
    }

    // Mutable because faultAt is const, and atomic because the steps may run on another thread
    // than the test that reads it.
    mutable std::atomic<int> afterStop = 0;

private:
    ProjectPathSafety::WriteStep m_step;
    CancelToken m_stop;
};

} // namespace

TEST(ReplyWrites, StopEndsAReplysWriteWithNothingWrittenAtEachStepBeforeTheFirstReplacement)
{
    using ProjectPathSafety::WriteStep;
    // These are the steps that come before any rename, so at each of them the old files are still
    // in place and the whole set can be given up.
    for (const WriteStep step : {WriteStep::createFolder, WriteStep::open, WriteStep::write, WriteStep::sync}) {
        SCOPED_TRACE(int(step));
        const CancelToken stop;
        const StopAt faults(step, stop);
        ProjectFolder folder;
        folder.write(QStringLiteral("index.html"), "<p>home</p>");
        ProjectWorkspace workspace(nullptr, nullptr, &faults);
        WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
        workspace.applyLoadedProject(openProjectDirectory(folder.root()));
        const QMap<QString, QByteArray> before = siteTree(folder.root());
        // One existing page and 8000 new files in 40 new folders, so the set has folders to create
        // and a replacement to make. The page comes first, where a write that began replacing too
        // early would show.
        AIFileOperations operations{{QStringLiteral("index.html"), QStringLiteral("<p>changed</p>"), std::nullopt}};
        for (int i = 0; i < 8000; ++i)
            operations.append({QStringLiteral("tiny/%1/f%2.html").arg(i % 40).arg(i), QStringLiteral("<p>%1</p>").arg(i), std::nullopt});

        const QUuid set = changeSets.beginFileChangeSet();
        const ChangeSetWrite write = awaitTask(
            changeSets.writeReplyToChangeSet(set, operations, ChangeSetOrigin::chatReply, QString(), stop));
        changeSets.finishFileChangeSet(set, std::nullopt);
        EXPECT_TRUE(write.stopped);
        EXPECT_TRUE(write.written.isEmpty());
        EXPECT_EQ(folder.read(QStringLiteral("index.html")), "<p>home</p>");
        EXPECT_FALSE(folder.exists(QStringLiteral("tiny/0/f0.html")));
        EXPECT_EQ(siteTree(folder.root()), before) << "no staged file, backup or folder is left";
        // A folder that doesn't exist also gives an empty list, so this holds whether the records'
        // folder was never made or was emptied again.
        EXPECT_TRUE(QDir(folder.path(QStringLiteral(".tamvel/commits"))).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "nor a record of the set";
        EXPECT_FALSE(changeSets.changeHistory()->canUndo()) << "a set that wrote nothing is no undo step";
        EXPECT_EQ(faults.afterStop.load(), 0) << "a file was begun or put in place after Stop";
        // The project's list must not have taken in the 8000 files either; index.html is still its
        // only entry.
        EXPECT_EQ(workspace.projectFiles().size(), 1);
    }
}
