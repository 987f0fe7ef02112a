// Renaming, moving, deleting, hiding and restoring act on disk and in the
// tree's state, and report to the main window's handlers.
#include "filetree/DirectoryGrouping.h"
#include "filetree/DirectoryPanel.h"
#include "filetree/TreeFixtures.h"
#include "platform/AppLog.h"
#include "filetree/ProjectDisk.h"
#include "support/FatDisk.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A project folder on disk in a workspace, with the panel over it.
class TreeOperations : public ::testing::Test
{
protected:
    // The three signals go into one list of strings, so a test can check the order between
    // different kinds of report and not just their number.
    void SetUp() override
    {
        // A renamed or moved file is reported with a new id. Whatever is keyed by id, such as a
        // file's own hidden mark, therefore does not carry over by itself.
        QObject::connect(&panel, &DirectoryPanel::fileRenamed, [this](const TarnProjectFile &a, const TarnProjectFile &b) {
            events.append(QStringLiteral("rename %1 -> %2").arg(a.path, b.path));
            EXPECT_NE(a.id, b.id);
        });
        QObject::connect(&panel, &DirectoryPanel::fileDeleted,
                         [this](const TarnProjectFile &f) { events.append(QStringLiteral("delete ") + f.path); });
        QObject::connect(&panel, &DirectoryPanel::fileSelected,
                         [this](const TarnProjectFile &f) { events.append(QStringLiteral("select ") + f.path); });
    }
    // With onDisk false nothing is written and the workspace gets no root, while dir stays empty,
    // so a test can check that no file turned up there.
    void open(const QStringList &paths, bool onDisk = true)
    {
        // Files go to disk before the project is shown, so the panel never looks at a folder that
        // lacks the listed files. The log is cleared last, so failures() counts only what the test
        // itself does.
        if (onDisk)
            writeFiles(dir.path(), paths);
        showProject(workspace, onDisk ? std::optional(dir.path()) : std::nullopt, projectFiles(paths));
        projectLog.clear();
    }
    // The failures the tree logged since the project opened.
    QStringList failures() const { return projectLog.messages(QtWarningMsg); }

    // Looks a file up by its current path and returns a copy, which stays usable after the
    // workspace's list changes. After a rename the old path is no longer found: that marks the
    // test as failed, but the test goes on with a default file.
    TarnProjectFile file(const QString &path) const
    {
        for (const TarnProjectFile &f : files)
            if (f.path == path)
                return f;
        ADD_FAILURE() << "no file " << path.toStdString();
        return {};
    }
    bool exists(const QString &path) const { return QFileInfo::exists(dir.filePath(path)); }
    // Takes the same three steps as the edit field: start, type, submit. The file is looked up
    // again for the commit, so its path must still be listed once the edit has begun.
    void rename(const QString &path, const QString &draft)
    {
        panel.startRenamingFile(file(path));
        panel.setRenameDraft(draft);
        panel.commitFileRename(file(path));
    }

    QTemporaryDir dir;
    // The panel holds a pointer to the workspace, so the workspace has to be declared first.
    // Members are destroyed in reverse order, which ends the panel before the workspace and
    // removes the folder after both.
    ProjectWorkspace workspace{nullptr};
    DirectoryPanel panel{&workspace};
    // The workspace's state, which the panel reads and writes.
    const QList<TarnProjectFile> &files = workspace.projectFiles();
    // These references follow the workspace as it changes. A test that compares with an earlier
    // state has to copy it first, as the ones with a local named before do.
    const std::optional<TarnProjectFile> &selected = workspace.selectedFile();
    const QSet<QUuid> &hiddenFiles = workspace.hiddenFiles();
    const QSet<QString> &hiddenFolders = workspace.hiddenFolders();
    QStringList events;
    ChannelLog projectLog{logProjectIO()};
};

TEST_F(TreeOperations, RenameFileOnDiskKeepsItsSavedPlace)
{
    open({QStringLiteral("docs/a.html"), QStringLiteral("docs/c.html"), QStringLiteral("index.html")});
    // Fixes the starting order, since the later check rests on it: b.HTML must take the first slot
    // in docs, the one a.html held.
    ASSERT_EQ(panel.savedOrder().filePathsByFolder.value(QStringLiteral("docs")),
              (QStringList{QStringLiteral("docs/a.html"), QStringLiteral("docs/c.html")}));
    const TarnProjectFile before = file(QStringLiteral("docs/a.html"));
    // The draft is trimmed at both ends, so the new name is "b.HTML". Going from .html to .HTML
    // does not count as an extension change, so the rename runs without a question.
    rename(QStringLiteral("docs/a.html"), QStringLiteral("  b.HTML \n"));

    EXPECT_TRUE(exists(QStringLiteral("docs/b.HTML")));
    EXPECT_FALSE(exists(QStringLiteral("docs/a.html")));
    EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("docs/b.HTML"), QStringLiteral("docs/c.html"), QStringLiteral("index.html")}));
    EXPECT_EQ(files.first().sampleCode, before.sampleCode);
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QStringLiteral("docs")),
              (QStringList{QStringLiteral("docs/b.HTML"), QStringLiteral("docs/c.html")}));
    // For a single file the rename is reported first and the selection after it, even though
    // nothing was selected before.
    EXPECT_EQ(events, (QStringList{QStringLiteral("rename docs/a.html -> docs/b.HTML"), QStringLiteral("select docs/b.HTML")}));
    EXPECT_FALSE(panel.editingFileID());
    EXPECT_TRUE(failures().isEmpty());
}

TEST_F(TreeOperations, ExtensionChangeAsksFirst)
{
    open({QStringLiteral("a.html"), QStringLiteral("README")});
    // From .html to .txt the commit stops before the disk is touched and only records the pending
    // change, which is why a.html must still exist below.
    rename(QStringLiteral("a.html"), QStringLiteral("a.txt"));
    ASSERT_TRUE(panel.pendingExtensionChange());
    EXPECT_EQ(panel.pendingExtensionChange()->newName, QStringLiteral("a.txt"));
    EXPECT_TRUE(exists(QStringLiteral("a.html")));
    panel.cancelExtensionChange();
    EXPECT_FALSE(panel.pendingExtensionChange());
    EXPECT_TRUE(panel.editingFileID()); // the field stays open with the typed name
    EXPECT_EQ(panel.renameDraft(), QStringLiteral("a.txt"));

    // Gaining an extension where there was none counts as a change too, so README to README.md
    // also waits for the confirmation.
    rename(QStringLiteral("README"), QStringLiteral("README.md"));
    ASSERT_TRUE(panel.pendingExtensionChange());
    panel.confirmExtensionChange();
    EXPECT_TRUE(exists(QStringLiteral("README.md")));
    // The language is worked out again from the new extension, not carried over from the old
    // entry.
    EXPECT_EQ(file(QStringLiteral("README.md")).language, TarnProjectLanguage::markdown);
}

TEST_F(TreeOperations, RenameRefusalsChangeNothing)
{
    open({QStringLiteral("docs/a.html"), QStringLiteral("docs/b.html"), QStringLiteral("index.html")});
    exists(QStringLiteral("docs/a.html"));
    // A copy, because files is a live reference and would otherwise be compared with itself.
    const QList<TarnProjectFile> before = files;
    rename(QStringLiteral("docs/a.html"), QStringLiteral("b.html"));         // another file's path
    rename(QStringLiteral("index.html"), QStringLiteral(" index.html "));     // unchanged
    rename(QStringLiteral("index.html"), QStringLiteral("../outside.html")); // leaves its folder
    rename(QStringLiteral("index.html"), QStringLiteral(".."));
    EXPECT_EQ(files, before);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("../outside.html")));
    // Four attempts leave two lines in the log, so a refusal is not always logged. The rename onto
    // taken.html below, refused by the disk, adds the third.
    EXPECT_EQ(failures().size(), 2);
    EXPECT_TRUE(failures().first().startsWith(QStringLiteral("Tamvel rename failed: ")));

    // A name taken on disk by a file the project does not list: never replaced.
    writeFiles(dir.path(), {QStringLiteral("taken.html")});
    rename(QStringLiteral("index.html"), QStringLiteral("taken.html"));
    EXPECT_EQ(files, before);
    ASSERT_EQ(failures().size(), 3);
    EXPECT_TRUE(failures().last().startsWith(QStringLiteral("Tamvel rename failed: ")));
    // The whole message has to fit on one log line, whatever text the disk's error brings along.
    EXPECT_EQ(failures().last().count(u'\n'), 0);
    QFile taken(dir.filePath(QStringLiteral("taken.html")));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // writeFiles puts each file's own path in it as content. Had index.html replaced this file,
    // the content would read "index.html".
    EXPECT_EQ(taken.readAll(), QByteArray("taken.html"));
}

TEST_F(TreeOperations, RenameRefusalsSayWhyAtTheField)
{
    // docs/stray.html is written after the project is shown, so the project's list does not know
    // it and only the disk can refuse that name.
    open({QStringLiteral("css/site.css"), QStringLiteral("docs/a.html"), QStringLiteral("docs/b.html"), QStringLiteral("index.html")});
    writeFiles(dir.path(), {QStringLiteral("docs/stray.html")});
    struct Case
    {
        const char *name;
        QString path, draft;
        QString reason; // empty: the disk's own sentence
    };
    // The first three reasons are the panel's own sentences and are compared word for word. The
    // last comes from the system, so the test only asks that it is not empty.
    const Case cases[] = {
        {"another file's name", QStringLiteral("docs/a.html"), QStringLiteral("b.html"),
         QStringLiteral("A file already exists at \"docs/b.html\". Choose a different name.")},
        {"a slash", QStringLiteral("index.html"), QStringLiteral("pages/index.html"),
         QStringLiteral("A name cannot contain \"/\" or be \".\" or \"..\".")},
        {"dot dot", QStringLiteral("index.html"), QStringLiteral(".."), QStringLiteral("A name cannot contain \"/\" or be \".\" or \"..\".")},
        {"a file only on disk", QStringLiteral("docs/a.html"), QStringLiteral("stray.html"), QString()},
    };
    const QList<TarnProjectFile> before = files;
    // Each pass submits the same draft twice: the first time is refused with the field left open,
    // the second ends the edit. The next case therefore starts with no open edit and no old
    // refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rename(c.path, c.draft);
        ASSERT_TRUE(panel.renameRefusal());
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(*panel.renameRefusal(), c.reason);
        }
        EXPECT_FALSE(panel.renameRefusal()->isEmpty());
        // The lookup by the old path still works here because a refused rename leaves the
        // project's list alone.
        EXPECT_EQ(panel.editingFileID(), file(c.path).id) << "the field stays open";
        EXPECT_EQ(panel.renameDraft(), c.draft);
        // Submitted again unchanged, the edit ends; nothing was renamed.
        panel.commitFileRename(file(c.path));
        EXPECT_FALSE(panel.editingFileID());
        EXPECT_FALSE(panel.renameRefusal());
    }
    EXPECT_EQ(files, before);

    // Typing after a refusal takes the sentence away, and a free name renames.
    rename(QStringLiteral("docs/a.html"), QStringLiteral("b.html"));
    ASSERT_TRUE(panel.renameRefusal());
    // The new draft clears the refusal, so the next commit counts as a fresh attempt and not as
    // the repeated one that merely closes the field.
    panel.setRenameDraft(QStringLiteral("c.html"));
    EXPECT_FALSE(panel.renameRefusal());
    panel.commitFileRename(file(QStringLiteral("docs/a.html")));
    EXPECT_TRUE(exists(QStringLiteral("docs/c.html")));

    // A folder to another folder's name.
    panel.startRenamingFolder(QStringLiteral("docs"));
    panel.setRenameDraft(QStringLiteral("css"));
    panel.renameFolder(QStringLiteral("docs"));
    // The sentence names the full path the folder would get. For a top-level folder that is just
    // "css"; for a nested one, as in the next test, it is "site/imgs".
    EXPECT_EQ(panel.renameRefusal(), QStringLiteral("A folder already exists at \"css\". Choose a different name."));
    EXPECT_EQ(panel.editingFolderPath(), QStringLiteral("docs"));
    EXPECT_TRUE(exists(QStringLiteral("docs/c.html")));
}

TEST_F(TreeOperations, RenameFolderRebasesFilesAndHiddenMark)
{
    // "site/imgs" begins with the same letters as "site/img" but is its neighbour, not its child.
    // Matching paths by bare prefix would wrongly turn it into "site/picss".
    open({QStringLiteral("site/img/logo.png"), QStringLiteral("site/img/icons/x.svg"), QStringLiteral("site/imgs/x.png")});
    workspace.setSelectedFile(file(QStringLiteral("site/img/logo.png")));
    panel.hideFolder(QStringLiteral("site/img"));
    // icons/x.svg gets a mark of its own besides the one on site/img, to show that the two kinds
    // of mark fare differently when the folder is renamed.
    panel.hideFile(file(QStringLiteral("site/img/icons/x.svg")));
    panel.startRenamingFolder(QStringLiteral("site/img"));
    EXPECT_EQ(panel.renameDraft(), QStringLiteral("img"));
    panel.setRenameDraft(QStringLiteral("pics"));
    panel.renameFolder(QStringLiteral("site/img"));

    EXPECT_TRUE(exists(QStringLiteral("site/pics/icons/x.svg")));
    EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("site/pics/logo.png"), QStringLiteral("site/pics/icons/x.svg"), QStringLiteral("site/imgs/x.png")}));
    EXPECT_EQ(selected->path, QStringLiteral("site/pics/logo.png"));
    // Folder marks are kept by path and are rewritten with the rename. A mark covers the files
    // directly in its folder, so site/pics does not hide icons/x.svg one level down.
    EXPECT_EQ(hiddenFolders, QSet<QString>{QStringLiteral("site/pics")});
    // Hidden by its own id before: shown again with its new id.
    EXPECT_FALSE(DirectoryTree::isHidden(file(QStringLiteral("site/pics/icons/x.svg")), hiddenFiles, hiddenFolders));
    // For a folder the new selection is reported first, then one rename for each file inside, in
    // list order. site/imgs/x.png gets no report.
    EXPECT_EQ(events, (QStringList{QStringLiteral("select site/pics/logo.png"), QStringLiteral("rename site/img/logo.png -> site/pics/logo.png"),
                                   QStringLiteral("rename site/img/icons/x.svg -> site/pics/icons/x.svg")}));

    // The top level ends the edit with no change; a folder name that holds
    // files is refused at the field, and ends the edit once submitted again.
    events.clear();
    // The empty path stands for the top level. It can be opened for editing and shows "Root", but
    // submitting a name leaves everything in place.
    panel.startRenamingFolder(QString());
    EXPECT_EQ(panel.renameDraft(), QStringLiteral("Root"));
    panel.setRenameDraft(QStringLiteral("x"));
    panel.renameFolder(QString());
    EXPECT_FALSE(panel.editingFolderPath());
    panel.startRenamingFolder(QStringLiteral("site/pics"));
    panel.setRenameDraft(QStringLiteral("imgs"));
    panel.renameFolder(QStringLiteral("site/pics"));
    EXPECT_EQ(panel.renameRefusal(), QStringLiteral("A folder already exists at \"site/imgs\". Choose a different name."));
    panel.renameFolder(QStringLiteral("site/pics"));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(panel.editingFolderPath());
}

// On disks that ignore letter case (FAT and exFAT, mounted for real), a
// rename that changes only the case goes through: the contents stay, under
// the new spelling, and nothing else is left beside them. The FAT driver here
// loses a folder's contents on any folder rename, so folders go on exFAT.
TEST_F(TreeOperations, ACaseOnlyRenameGoesThroughOnADiskThatIgnoresCase)
{
    // Both kinds are checked before either is mounted, so the test runs in full or is skipped,
    // never half done.
    for (const FatDisk::Kind kind : {FatDisk::Kind::fat, FatDisk::Kind::exfat})
        if (const std::optional<QString> reason = FatDisk::unavailableReason(kind))
            GTEST_SKIP() << reason->toStdString();
    // Reads the names from the folder listing, which gives the spelling stored on disk. Asking
    // whether a path exists would not do: on these disks "about.html" and "About.html" both answer
    // yes.
    const auto listed = [](const QString &folder) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral(".tamvel")); // the tree's saved order
        return names;
    };
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const FatDisk::Kind kind : {FatDisk::Kind::fat, FatDisk::Kind::exfat}) {
        SCOPED_TRACE(kind == FatDisk::Kind::fat ? "FAT" : "exFAT");
        // Declared before disk, so it is destroyed after it: the mount point's folder is still
        // there while the disk object goes away.
        QTemporaryDir mountPoint;
        FatDisk disk(kind);
        ASSERT_TRUE(disk.mount(mountPoint.path())) << disk.failure().toStdString();
        writeFiles(mountPoint.path(), {QStringLiteral("about.html"), QStringLiteral("docs/a.html")});
        // The project's root is the mounted disk and not dir, so open() cannot be used and the log
        // is cleared by hand.
        showProject(workspace, mountPoint.path(), projectFiles({QStringLiteral("about.html"), QStringLiteral("docs/a.html")}));
        projectLog.clear();

        rename(QStringLiteral("about.html"), QStringLiteral("About.html"));
        // On this disk the target name already exists, as the very file being renamed. That must
        // not be taken for another file in the way.
        EXPECT_EQ(panel.renameRefusal(), std::nullopt);
        EXPECT_EQ(listed(mountPoint.path()), (QStringList{QStringLiteral("About.html"), QStringLiteral("docs")}));
        // The content is still the path the file was first written under, which shows that the
        // same file lives on under the new spelling.
        EXPECT_EQ(contents(mountPoint.filePath(QStringLiteral("About.html"))), "about.html");
        EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("About.html"), QStringLiteral("docs/a.html")}));
        if (kind == FatDisk::Kind::exfat) {
            panel.startRenamingFolder(QStringLiteral("docs"));
            panel.setRenameDraft(QStringLiteral("Docs"));
            panel.renameFolder(QStringLiteral("docs"));
            EXPECT_EQ(panel.renameRefusal(), std::nullopt);
            EXPECT_EQ(listed(mountPoint.path()), (QStringList{QStringLiteral("About.html"), QStringLiteral("Docs")}));
            EXPECT_EQ(listed(mountPoint.filePath(QStringLiteral("Docs"))), QStringList{QStringLiteral("a.html")});
            EXPECT_EQ(contents(mountPoint.filePath(QStringLiteral("Docs/a.html"))), "docs/a.html");
            EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("About.html"), QStringLiteral("Docs/a.html")}));
        }
        EXPECT_EQ(failures(), QStringList());
        // Lets go of the mounted folder before disk and mountPoint are destroyed at the end of the
        // pass, so the workspace has no root on a disk that is gone.
        showProject(workspace, std::nullopt, {});
    }
}

// Where case counts, two names that differ only in case are two files: a
// move onto the other is refused and both stay as they were.
TEST(ProjectDisk, AnotherFileSpelledInOtherCaseIsNeverReplaced)
{
    // Calls the disk layer directly, with no panel or workspace. The temporary folder has to be on
    // a file system where case counts, or the two names would be one file.
    QTemporaryDir root;
    writeFiles(root.path(), {QStringLiteral("a.html"), QStringLiteral("A.html")});
    const auto moved = ProjectDisk::moveItem(root.path(), QStringLiteral("a.html"), QStringLiteral("A.html"));
    ASSERT_FALSE(moved);
    // The message is the system's own text for EEXIST, so the refusal is an "already exists" and
    // not some other failure.
    EXPECT_EQ(moved.error().message, QString::fromLocal8Bit(std::strerror(EEXIST)));
    for (const QString &name : {QStringLiteral("a.html"), QStringLiteral("A.html")}) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    // Hidden entries are counted as well, so a helper file left over from the attempt would show
    // up as a third.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(TreeOperations, MoveFileCreatesTheFolderAndSelectsTheFile)
{
    open({QStringLiteral("about.html"), QStringLiteral("pages/b.html"), QStringLiteral("blog/a.html"), QStringLiteral("pages/a.html")});
    // The mark is set by id, and the moved file gets a new one. That is why hiddenFiles must be
    // empty after the move: the old mark is dropped, not left behind.
    panel.hideFile(file(QStringLiteral("about.html")));
    panel.requestMoveFile(file(QStringLiteral("about.html")));
    EXPECT_EQ(panel.pendingMoveTarget()->id(), QStringLiteral("file:about.html"));
    // Outer spaces and slashes are stripped, so this means "new/deep". Neither folder exists yet,
    // and the move has to create both.
    panel.setMoveDestinationDraft(QStringLiteral(" /new/deep/ "));
    panel.confirmMove();

    EXPECT_FALSE(panel.pendingMoveTarget());
    EXPECT_TRUE(exists(QStringLiteral("new/deep/about.html")));
    EXPECT_EQ(file(QStringLiteral("new/deep/about.html")).name, QStringLiteral("about.html"));
    EXPECT_TRUE(hiddenFiles.isEmpty());
    EXPECT_EQ(events.last(), QStringLiteral("select new/deep/about.html"));
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QStringLiteral("new/deep")), QStringList{QStringLiteral("new/deep/about.html")});

    // Refused silently: its own place, an existing path. A request always starts empty.
    events.clear();
    // "pages/" comes down to "pages", where the file already is. The next line aims at
    // blog/a.html, which is taken.
    panel.moveFile(file(QStringLiteral("pages/a.html")), QStringLiteral("pages/"));
    panel.moveFile(file(QStringLiteral("pages/a.html")), QStringLiteral("blog"));
    panel.requestMoveFile(file(QStringLiteral("pages/a.html")));
    EXPECT_EQ(panel.moveDestinationDraft(), QString());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(failures().isEmpty());

    // "/" and "." mean the top level.
    panel.moveFile(file(QStringLiteral("pages/b.html")), QStringLiteral("/"));
    EXPECT_TRUE(exists(QStringLiteral("b.html")));
}

TEST_F(TreeOperations, MoveDestinationStaysInsideTheProject)
{
    open({QStringLiteral("a.html"), QStringLiteral("site/x.css")});
    // A destination is refused for its form, not only for where it ends: "a/./b" and "ok//double"
    // would stay inside the project but have a "." or an empty part.
    for (const char *destination : {"../elsewhere", "a/../../x", "ok//double", "a/./b"}) {
        panel.moveFile(file(QStringLiteral("a.html")), QString::fromLatin1(destination));
        panel.moveFolder(QStringLiteral("site"), QString::fromLatin1(destination));
    }
    EXPECT_TRUE(exists(QStringLiteral("a.html")));
    EXPECT_TRUE(exists(QStringLiteral("site/x.css")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/../elsewhere")));
    EXPECT_TRUE(events.isEmpty());
    // Four destinations, each tried with a file and with a folder, give eight logged refusals.
    EXPECT_EQ(failures().size(), 8);
}

TEST_F(TreeOperations, MoveFolderRefusalsAndDiskFailure)
{
    open({QStringLiteral("site/img/logo.png"), QStringLiteral("site/img/icons/x.svg"), QStringLiteral("assets/img/y.png"),
          QStringLiteral("a/b/c.html")});
    panel.moveFolder(QStringLiteral("a"), QStringLiteral("a/b"));    // into itself
    panel.moveFolder(QStringLiteral("a/b"), QStringLiteral("a"));    // its own place
    // The target would be assets/img, which holds y.png in the project's list. This is settled
    // without the disk, so nothing is logged.
    panel.moveFolder(QStringLiteral("site/img"), QStringLiteral("assets")); // assets/img holds files
    panel.moveFolder(QString(), QStringLiteral("x"));               // the top level
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(failures().isEmpty());

    // A folder that exists on disk with only a subfolder: the disk refuses, one line.
    QDir().mkpath(dir.filePath(QStringLiteral("media/img/sub")));
    // The project lists no file under media/img, so its own check finds nothing in the way and the
    // move gets as far as the disk.
    panel.moveFolder(QStringLiteral("site/img"), QStringLiteral("media"));
    ASSERT_EQ(failures().size(), 1);
    EXPECT_TRUE(failures().first().startsWith(QStringLiteral("Tamvel folder move failed: ")));
    EXPECT_TRUE(exists(QStringLiteral("site/img/logo.png")));

    panel.moveFolder(QStringLiteral("site/img"), QStringLiteral("pics"));
    EXPECT_TRUE(exists(QStringLiteral("pics/img/icons/x.svg")));
    // One rename for each of the two files in the folder. Nothing was selected, so no selection is
    // reported.
    EXPECT_EQ(events.size(), 2);
}

TEST_F(TreeOperations, DeleteFileAndFolder)
{
    // "ab" only shares its first letter with "a", so ab/z.html has to survive when folder "a" is
    // deleted.
    open({QStringLiteral("index.html"), QStringLiteral("a/x.html"), QStringLiteral("a/b/y.css"), QStringLiteral("ab/z.html")});
    workspace.setSelectedFile(file(QStringLiteral("a/b/y.css")));
    panel.hideFile(file(QStringLiteral("a/x.html")));
    panel.hideFolder(QStringLiteral("a"));
    panel.hideFolder(QStringLiteral("a/b"));
    // The request only notes the target; the disk and the list change at confirmDelete().
    // Cancelling, as further down, drops the request and keeps the file.
    panel.requestDeleteFolder(QStringLiteral("a"));
    EXPECT_EQ(panel.pendingDeleteTarget()->targetDisplayName(), QStringLiteral("a"));
    panel.confirmDelete();

    EXPECT_FALSE(panel.pendingDeleteTarget());
    EXPECT_FALSE(exists(QStringLiteral("a")));
    EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("index.html"), QStringLiteral("ab/z.html")}));
    EXPECT_FALSE(selected);
    EXPECT_TRUE(hiddenFiles.isEmpty());
    EXPECT_EQ(hiddenFolders, QSet<QString>{QStringLiteral("a/b")});
    // One report for each file, in list order and at all depths. The selected file was among them,
    // and clearing the selection sends no report of its own.
    EXPECT_EQ(events, (QStringList{QStringLiteral("delete a/x.html"), QStringLiteral("delete a/b/y.css")}));
    EXPECT_FALSE(panel.savedOrder().folderPaths.contains(QStringLiteral("a")));

    events.clear();
    panel.requestDeleteFile(file(QStringLiteral("index.html")));
    panel.cancelDelete();
    EXPECT_TRUE(exists(QStringLiteral("index.html")));
    panel.requestDeleteFile(file(QStringLiteral("index.html")));
    panel.confirmDelete();
    EXPECT_FALSE(exists(QStringLiteral("index.html")));
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QString()), QStringList());
    EXPECT_EQ(events, QStringList{QStringLiteral("delete index.html")});

    // The top level is never deleted.
    panel.requestDeleteFolder(QString());
    panel.confirmDelete();
    EXPECT_TRUE(exists(QStringLiteral("ab/z.html")));
}

TEST_F(TreeOperations, AFolderLeftEmptyByAMoveOrDeleteGoesWithIt)
{
    // Each folder plays one part: pages, site, old and drop lose their last content, at one or two
    // levels, while keep still holds something.
    open({QStringLiteral("index.html"), QStringLiteral("pages/deep/a.html"), QStringLiteral("site/img/logo.png"),
          QStringLiteral("old/b/y.css"), QStringLiteral("keep/x.html"), QStringLiteral("keep/sub/z.html"),
          QStringLiteral("drop/sub/w.html")});
    // What the project does not list still counts: a folder holding it stays.
    writeFiles(dir.path(), {QStringLiteral("keep/sub/.note")});
    // Empty before any operation starts. The clean-up covers only folders that a move or delete
    // has just emptied, so this one stays.
    QDir().mkpath(dir.filePath(QStringLiteral("empty-before")));

    // Empties pages/deep and with it pages, so the removal has to climb upwards until it meets a
    // folder that still holds something.
    panel.moveFile(file(QStringLiteral("pages/deep/a.html")), QStringLiteral("/"));
    panel.moveFolder(QStringLiteral("site/img"), QStringLiteral("media"));
    panel.deleteFile(file(QStringLiteral("old/b/y.css")));
    panel.deleteFile(file(QStringLiteral("keep/sub/z.html")));
    panel.deleteFolder(QStringLiteral("drop/sub"));

    EXPECT_TRUE(exists(QStringLiteral("a.html")));
    EXPECT_TRUE(exists(QStringLiteral("media/img/logo.png")));
    for (const char *gone : {"pages", "site", "old", "drop"})
        EXPECT_FALSE(exists(QString::fromLatin1(gone))) << gone;
    for (const char *kept : {"keep/x.html", "keep/sub/.note", "empty-before"})
        EXPECT_TRUE(exists(QString::fromLatin1(kept))) << kept;
    EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
}

TEST_F(TreeOperations, FailedDeleteLeavesEverythingAsItWas)
{
    open({QStringLiteral("locked/a.html"), QStringLiteral("b.html")});
    // Root may write whatever the permission bits say, so the delete would succeed and the test
    // would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // Removing a file needs write permission on its folder, not on the file. Reading and entering
    // stay allowed, so the file can still be found.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QList<TarnProjectFile> before = files;
    const DirectoryPanelSavedOrder order = panel.savedOrder();
    panel.deleteFile(file(QStringLiteral("locked/a.html")));
    // Write permission comes back before the first check, so a failing check cannot leave behind a
    // folder that QTemporaryDir is unable to remove.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(files, before);
    EXPECT_EQ(panel.savedOrder(), order);
    EXPECT_TRUE(events.isEmpty());
    ASSERT_EQ(failures().size(), 1);
    EXPECT_TRUE(failures().first().startsWith(QStringLiteral("Tamvel delete failed: ")));
}

TEST_F(TreeOperations, MissingItemDeletesCleanly)
{
    open({QStringLiteral("gone.html")});
    // Removed behind the panel's back. A file that is already gone counts as deleted: the entry
    // leaves the list and no failure is logged.
    QFile::remove(dir.filePath(QStringLiteral("gone.html")));
    panel.deleteFile(file(QStringLiteral("gone.html")));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(failures().isEmpty());
}

TEST_F(TreeOperations, HideAndRestore)
{
    open({QStringLiteral("a/x.html"), QStringLiteral("a/y.html"), QStringLiteral("a/b/z.html")});
    panel.hideFile(file(QStringLiteral("a/x.html")));
    panel.hideFolder(QStringLiteral("a"));
    // a/b/z.html is not in the list, since hiding a folder covers the files directly in it and not
    // those in its subfolders.
    EXPECT_EQ(pathsOf(panel.hiddenProjectFiles()), (QStringList{QStringLiteral("a/x.html"), QStringLiteral("a/y.html")}));
    // Restoring y restores the folder; x stays hidden by its own mark.
    panel.restoreHiddenFile(file(QStringLiteral("a/y.html")));
    EXPECT_EQ(pathsOf(panel.hiddenProjectFiles()), QStringList{QStringLiteral("a/x.html")});
    panel.restoreHiddenFile(file(QStringLiteral("a/x.html")));
    EXPECT_TRUE(panel.hiddenProjectFiles().isEmpty());
    EXPECT_TRUE(exists(QStringLiteral("a/x.html"))); // nothing on disk changes
}

TEST_F(TreeOperations, UnsavedProjectChangesStateOnly)
{
    open({QStringLiteral("a.html"), QStringLiteral("docs/b.html")}, false);
    rename(QStringLiteral("a.html"), QStringLiteral("c.html"));
    panel.moveFolder(QStringLiteral("docs"), QStringLiteral("site"));
    EXPECT_EQ(pathsOf(files), (QStringList{QStringLiteral("c.html"), QStringLiteral("site/docs/b.html")}));
    // Filtering leaves out selection reports. The two that remain are the renamed file and the one
    // file in the moved folder, so handlers hear of changes without a disk too.
    EXPECT_EQ(events.filter(QStringLiteral("rename")).size(), 2);
    EXPECT_FALSE(exists(QStringLiteral("c.html")));
}

TEST_F(TreeOperations, SelectingAnotherFileCommitsTheOpenRename)
{
    open({QStringLiteral("a.html"), QStringLiteral("b.html")});
    panel.startRenamingFile(file(QStringLiteral("a.html")));
    panel.setRenameDraft(QStringLiteral("a2.html"));
    // Choosing b.html while a.html is still being edited submits the draft first. The rename must
    // therefore be the first report and the selection of b.html the last.
    panel.selectFile(file(QStringLiteral("b.html")));
    EXPECT_TRUE(exists(QStringLiteral("a2.html")));
    EXPECT_EQ(events.last(), QStringLiteral("select b.html"));
    EXPECT_EQ(events.first(), QStringLiteral("rename a.html -> a2.html"));
}

} // namespace
