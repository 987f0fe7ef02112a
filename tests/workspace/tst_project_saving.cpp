// Saving against what the disk holds: only texts that differ are written,
// other programs' changes are taken or asked about, a write that fails at
// any step leaves every file's bytes and says which and why, and Save As
// stays the way out.
#include "SmallDisk.h"
#include "WorkspaceFixture.h"
#include "app/ProjectLeaving.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"
#include "support/LastResort.h"

#include <QDirIterator>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using ProjectPathSafety::WriteStep;

namespace {

// Saves a small site through ProjectWorkspace into real temporary folders and checks bytes,
// inodes, whole folder trees, outcomes and reported failures. A SavingTest opens the site, types
// texts through its helpers, then makes a write step fail through DiskStandIn or changes the
// folder as another program would, and saves. ScriptedPanels records each question and answers
// from lists that have to be filled before the save that asks. Tests with rows move root to a new
// folder for each row, so one row's files don't reach the next. The last test runs
// saveProjectFiles on a thread of its own, without a workspace.
struct Stamp
{
    // Changes when a file is replaced through a rename, which a comparison of bytes alone would
    // miss.
    quint64 inode = 0;
    // Changes when a file is rewritten in place, where the inode stays the same.
    qint64 modifiedNs = 0;
    bool operator==(const Stamp &) const = default;
};

// A path that can't be read gives a Stamp of zeros, so two missing files compare equal.
Stamp stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // The cast comes before the multiplication so that it is done in 64 bits: 2 seconds and 5
    // nanoseconds become 2000000005.
    return {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Keeps order and repeats, so comparing with a list also checks how many files failed.
QList<SaveFailure::Kind> kindsOf(const QList<SaveFailure> &failures)
{
    QList<SaveFailure::Kind> kinds;
    for (const SaveFailure &failure : failures)
        kinds << failure.kind;
    return kinds;
}

// A fault of the test's disk while it lives, undone however the test ends.
struct WriteFault
{
    WriteFault(DiskStandIn &standIn, std::function<int(WriteStep, const QString &)> fault)
        : disk(standIn)
    {
        disk.fault = std::move(fault);
    }
    // Clears the fault rather than putting an earlier one back, so two of these on one disk must
    // not overlap.
    ~WriteFault() { disk.fault = {}; }
    DiskStandIn &disk;
};

// The order of the members matters: root is built from dir, workspace takes the addresses of
// panels and disk, and leaving refers to workspace. Each has to exist before the one that uses it,
// and is destroyed after it.
class SavingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Only a path at first; writeSite makes the folder. Being below dir, it leaves room for copies
    // and links beside the project.
    QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    ScriptedPanels panels;
    DiskStandIn disk;
    ProjectWorkspace workspace{&panels, nullptr, &disk};
    ProjectLeaving leaving{workspace, &panels};
    // One entry for each saveFailed signal, each holding the files that failed in that save. Its
    // size therefore counts reports, not files.
    QList<QList<SaveFailure>> failures;

    void SetUp() override
    {
        QObject::connect(&workspace, &ProjectWorkspace::saveFailed,
                         [this](const QList<SaveFailure> &reported) { failures.append(reported); });
    }

    // about.html ends in a line break, which lets a later test append a whole line to it. The
    // picture stands for a file that is not text.
    void writeSite(const QString &folder)
    {
        writeBytes(folder, QStringLiteral("index.html"), "<h1>Home</h1>");
        writeBytes(folder, QStringLiteral("about.html"), "<h1>About</h1>\n");
        writeBytes(folder, QStringLiteral("css/site.css"), "body { color: red; }");
        writeBytes(folder, QStringLiteral("js/app.js"), "run();");
        writeBytes(folder, QStringLiteral("img/logo.png"), "\x89PNG\r\n\x1a\n");
    }

    // A failed ASSERT_EQ ends this helper but not the test that called it. The path is compared as
    // given, so callers pass a cleaned one.
    void open(const QString &folder)
    {
        awaitTask(workspace.loadProjectDirectoryAsync(folder));
        ASSERT_EQ(workspace.projectRootPath(), folder);
    }

    void openSite()
    {
        writeSite(root);
        open(root);
    }

    // Returns a copy, so its id can still be used after a save or a sync has changed the list.
    std::optional<TarnProjectFile> file(const QString &path) const
    {
        for (const auto &f : workspace.projectFiles()) {
            if (f.path == path)
                return f;
        }
        return std::nullopt;
    }

    // setEditorText acts on the selected file, so the file is selected first. Afterwards it stays
    // selected.
    void type(const QString &path, const QString &text)
    {
        ASSERT_TRUE(file(path)) << path.toStdString();
        workspace.handleFileSelected(*file(path));
        workspace.setEditorText(text);
    }

    // The fallback can't be confused with an empty text and shows in the test's output that the
    // file was gone from the list.
    QString text(const QString &path) const
    {
        const auto f = file(path);
        return f ? workspace.textForFile(*f) : QStringLiteral("<not listed>");
    }

    QStringList paths() const
    {
        QStringList list;
        for (const auto &f : workspace.projectFiles())
            list.append(f.path);
        return list;
    }

    // Runs the pass over the folder directly, so a test need not wait for the watcher to hear a
    // change.
    void sync() { awaitTask(workspace.syncWithDisk()); }
};

} // namespace

// Proves that nothing was written by comparing stamps and not bytes: a rewrite with the same
// content would leave the bytes alike but change the inode or the time.
TEST_F(SavingTest, OnlyTextsThatDifferAreWrittenAndUntouchedFilesKeepTheirBytesTimesAndLinks)
{
    openSite();
    // A second name for about.html, outside the project: an untouched file stays one file with it.
    const QString link = dir.path() + QStringLiteral("/about-link");
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/about.html")).constData(), QFile::encodeName(link).constData()), 0);
    const Stamp about = stampOf(root + QStringLiteral("/about.html"));
    const Stamp style = stampOf(root + QStringLiteral("/css/site.css"));
    QTest::qWait(20); // a rewrite would show in the times

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Saved</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Saved</h1>");
    EXPECT_EQ(stampOf(root + QStringLiteral("/about.html")), about);
    EXPECT_EQ(stampOf(root + QStringLiteral("/css/site.css")), style);
    // Together with the unchanged stamp of about.html this shows that both names still lead to one
    // file. A replacement through a rename would have left the link on the old inode.
    EXPECT_EQ(stampOf(link).inode, about.inode);
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(workspace.isShowingSavedFlash());

    // Typing the text back to what the disk holds leaves nothing to write.
    const Stamp index = stampOf(root + QStringLiteral("/index.html"));
    // Typing marks the file unsaved even though its text equals the disk's. The save finds the two
    // equal, leaves the file alone and still clears the mark.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Saved</h1>"));
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(stampOf(root + QStringLiteral("/index.html")), index);
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(failures.isEmpty());
}

// Typed files are tracked across changes of the list. A save that remembered positions would write
// the wrong file once others come or go before them.
TEST_F(SavingTest, ASaveFindsTheTypedFilesWhereverTheListMovedThemAndLeavesTheListShared)
{
    openSite();
    type(QStringLiteral("about.html"), QStringLiteral("<h1>One</h1>"));
    type(QStringLiteral("js/app.js"), QStringLiteral("one();"));
    // What the preview holds of the list: a save copies none of it away.
    const QList<TarnProjectFile> held = workspace.projectFiles();
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    // QList copies share their data until one of them is changed, so this fails if the save
    // altered the list, even if it put back equal content.
    EXPECT_TRUE(held.isSharedWith(workspace.projectFiles()));
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>One</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("js/app.js")), "one();");

    // Files come before, between and after the typed ones, and one goes:
    // each save writes the typed files, where they now stand, and no other.
    struct Step
    {
        QStringList added, removed;
    };
    // With the list in path order, about.html and js/app.js stand at 0 and 4 at first, at 1 and 6
    // after the first step, at 0 and 4 after the second, and at 2 and 7 after the third.
    const QList<Step> steps{
        {{QStringLiteral("a0.html"), QStringLiteral("css/a.css"), QStringLiteral("zz.html")}, {}},
        {{}, {QStringLiteral("a0.html"), QStringLiteral("css/site.css")}},
        {{QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("js/0.js")}, {QStringLiteral("zz.html")}},
    };
    int round = 0;
    for (const Step &step : steps) {
        ++round;
        // Typed before the disk changes, so both files are already unsaved when the sync moves
        // them in the list.
        type(QStringLiteral("about.html"), QStringLiteral("<h1>Round %1</h1>").arg(round));
        type(QStringLiteral("js/app.js"), QStringLiteral("round(%1);").arg(round));
        for (const QString &path : step.added)
            writeBytes(root, path, "added");
        for (const QString &path : step.removed)
            ASSERT_TRUE(QFile::remove(root + u'/' + path));
        sync();
        // Taken after the sync and before the save, so it holds the step's own additions and
        // removals. The expected tree differs from it in two entries, and any other write shows
        // up.
        const auto before = folderTree(root);
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved) << round;
        auto expected = before;
        expected[QStringLiteral("about.html")] = QStringLiteral("<h1>Round %1</h1>").arg(round).toUtf8();
        expected[QStringLiteral("js/app.js")] = QStringLiteral("round(%1);").arg(round).toUtf8();
        EXPECT_EQ(folderTree(root), expected) << round;
        EXPECT_FALSE(workspace.hasUnsavedChanges()) << round;
    }
    EXPECT_TRUE(failures.isEmpty());
}

// Each row makes one step of the write fail with one errno value and expects the matching kind of
// failure. ENOSPC and EDQUOT both count as a full disk, EIO falls under other.
TEST_F(SavingTest, AFailureAtAnyStepOfTheWriteLeavesEveryFileAsItWasAndSaysWhy)
{
    struct Row
    {
        const char *name;
        WriteStep step;
        int error;
        SaveFailure::Kind kind;
    };
    const QList<Row> rows{
        {"full disk at the open", WriteStep::open, ENOSPC, SaveFailure::Kind::diskFull},
        {"full disk in the middle of the bytes", WriteStep::write, ENOSPC, SaveFailure::Kind::diskFull},
        {"quota at the write", WriteStep::write, EDQUOT, SaveFailure::Kind::diskFull},
        {"full disk at the sync", WriteStep::sync, ENOSPC, SaveFailure::Kind::diskFull},
        {"input/output error at the sync", WriteStep::sync, EIO, SaveFailure::Kind::other},
        {"full disk at the close", WriteStep::close, ENOSPC, SaveFailure::Kind::diskFull},
        {"read-only disk at the rename", WriteStep::rename, EROFS, SaveFailure::Kind::readOnly},
        {"no permission at the open", WriteStep::open, EACCES, SaveFailure::Kind::permissionDenied},
    };
    // root is reassigned in the loop, so the original path is kept to build each row's folder
    // from.
    const QString base = root;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        root = base + QStringLiteral(" ") + QString::fromUtf8(row.name);
        failures.clear();
        // Every row ends with a save that goes through and shows the flash. Without this the check
        // that a failed save shows none would see the previous row's.
        workspace.hideSavedFlash();
        openSite();
        type(QStringLiteral("index.html"), QStringLiteral("<h1>New home</h1>"));
        type(QStringLiteral("css/site.css"), QStringLiteral("body { color: blue; }"));
        // Typing doesn't reach the disk, so this tree still holds the texts from before the edits.
        const auto before = folderTree(root);
        {
            LogCapture log;
            // Looks at the step and not at the target, so both typed files fail. That is why two
            // failures of the same kind are expected below.
            WriteFault fault(disk, [&row](WriteStep step, const QString &) { return step == row.step ? row.error : 0; });
            EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
            EXPECT_EQ(log.linesContaining(QStringLiteral("Tamvel save failed for index.html: ")).size(), 1);
        }
        // Not a byte changed, and no temporary file is left behind.
        EXPECT_EQ(folderTree(root), before);
        // One save gives one report, however many files it names.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(kindsOf(failures.front()), (QList<SaveFailure::Kind>{row.kind, row.kind}));
        // css/site.css is reported before index.html although it was typed second.
        EXPECT_EQ(failures.front().front().path, QStringLiteral("css/site.css"));
        EXPECT_TRUE(workspace.hasUnsavedChanges());
        // A failed save keeps both files marked as unsaved, which lets the save after the fault
        // find them again.
        EXPECT_EQ(workspace.dirtyFileIDs().size(), 2);
        EXPECT_FALSE(workspace.isShowingSavedFlash());
        EXPECT_EQ(text(QStringLiteral("index.html")), QStringLiteral("<h1>New home</h1>"));

        // With the fault gone the same save goes through.
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>New home</h1>");
        EXPECT_EQ(readBytes(root, QStringLiteral("css/site.css")), "body { color: blue; }");
    }
}

// Autosave runs again and again, so a lasting failure would otherwise be reported at each attempt.
// Both attempts return false, yet one report is made, and the text is written as soon as the fault
// is gone.
TEST_F(SavingTest, AutosaveTellsOfAFailureOnceAndSavesOnceTheDiskTakesIt)
{
    openSite();
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Autosaved</h1>"));
    {
        WriteFault fault(disk, [](WriteStep step, const QString &) { return step == WriteStep::write ? ENOSPC : 0; });
        EXPECT_FALSE(awaitTask(workspace.autosaveProject()));
        EXPECT_FALSE(awaitTask(workspace.autosaveProject()));
    }
    EXPECT_EQ(failures.size(), 1) << "the same failure is not told at every attempt";
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>");
    EXPECT_TRUE(awaitTask(workspace.autosaveProject()));
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Autosaved</h1>");
}

// The outcome is failed as soon as one file can't be written, but the files that can be are
// written all the same and no longer count as unsaved.
TEST_F(SavingTest, OneFileThatCanNotBeWrittenDoesNotFailTheOthers)
{
    writeSite(root);
    // Written before the project is opened, so the file with the odd name is listed from the
    // start.
    writeBytes(root, QStringLiteral("odd\nname.html"), "<p>odd</p>");
    open(root);

    // Untouched, the file whose name holds a line break is no reason for any save to fail.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>One</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_TRUE(failures.isEmpty());

    type(QStringLiteral("odd\nname.html"), QStringLiteral("<p>typed</p>"));
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Two</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Two</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("odd\nname.html")), "<p>odd</p>");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(kindsOf(failures.front()), QList{SaveFailure::Kind::unwritableName});
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{file(QStringLiteral("odd\nname.html"))->id});
    // The message shows the line break as a backslash and an n, so the name stays on one line.
    EXPECT_TRUE(saveFailureMessage(failures.front()).contains(QStringLiteral("odd\\nname.html: ")));

    // A file replaced by a folder, and the whole project folder gone.
    failures.clear();
    // No sync follows, so the project still lists about.html as a file while a folder stands at
    // its path.
    QFile::remove(root + QStringLiteral("/about.html"));
    QDir(root).mkdir(QStringLiteral("about.html"));
    type(QStringLiteral("about.html"), QStringLiteral("<h1>About us</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/about.html")).isDir());
    // The texts typed earlier are still unsaved, so the next save has something to write and meets
    // the missing folder.
    QDir(root).removeRecursively();
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    ASSERT_EQ(failures.size(), 2);
    // The file with the line break is still unsaved and fails in these saves too, hence contains
    // and not a comparison with a single kind.
    EXPECT_TRUE(kindsOf(failures[0]).contains(SaveFailure::Kind::notAFile));
    EXPECT_TRUE(kindsOf(failures[1]).contains(SaveFailure::Kind::projectFolderMissing));
    // A save must not make the project folder anew.
    EXPECT_FALSE(QFileInfo::exists(root));
}

// The path is sound when the write begins and changes under it. If the last step followed the path
// again, it would go through the link and replace the file of the same name outside.
TEST_F(SavingTest, AFolderSwappedForALinkWhileTheFileIsWrittenIsNotWrittenThrough)
{
    openSite();
    QTemporaryDir outside;
    writeBytes(outside.path(), QStringLiteral("site.css"), "outside");
    type(QStringLiteral("css/site.css"), QStringLiteral("body { color: blue; }"));
    bool swapped = false;
    {
        // Once the bytes are synced, the folder goes and a link to a folder outside takes its name.
        WriteFault fault(disk, [&](WriteStep step, const QString &) {
            // The fault serves as a hook here: it returns 0, so no step fails because of it, and
            // swapped keeps the exchange from being made twice.
            if (step == WriteStep::sync && !swapped) {
                swapped = QDir(root).rename(QStringLiteral("css"), QStringLiteral("css-moved"))
                    && QFile::link(outside.path(), root + QStringLiteral("/css"));
            }
            return 0;
        });
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    }
    // Without this the test could pass for another reason, with the folder never exchanged.
    ASSERT_TRUE(swapped);
    // The listing includes hidden files, so a temporary file left in the outside folder would be
    // found as well.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"site.css"_qs});
    EXPECT_EQ(readBytes(outside.path(), QStringLiteral("site.css")), "outside");
    // The folder that was moved away still has the old bytes, so the new text reached neither
    // place.
    EXPECT_EQ(readBytes(root, QStringLiteral("css-moved/site.css")), "body { color: red; }");
    EXPECT_TRUE(workspace.hasUnsavedChanges());
}

TEST_F(SavingTest, ARealFullDiskAReadOnlyDiskAndAFolderInTheWayLeaveEveryFileAsItWas)
{
    const QString disk = QDir::cleanPath(dir.path()) + QStringLiteral("/disk");
    const SmallDisk small(disk, 512);
    if (!small.isMounted())
        GTEST_SKIP() << "a file system of the test's own needs root; the injected failures cover each step";
    root = disk + QStringLiteral("/site");
    openSite();
    // 96 * 1024 gives 98304 characters of one byte each, more than a disk that has been filled can
    // take.
    const QString large(96 * 1024, u'x');

    // Filled after the site is written and opened, so the opening has room and the save has none.
    small.fill();
    type(QStringLiteral("index.html"), large);
    type(QStringLiteral("about.html"), QStringLiteral("<h1>About us</h1>") + large);
    auto before = folderTree(root);
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_EQ(folderTree(root), before);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(kindsOf(failures.last()).contains(SaveFailure::Kind::diskFull));
    // Frees the room again, so the next failure comes from the disk being read-only and not from
    // it being full.
    small.empty();

    ASSERT_TRUE(SmallDisk::setReadOnly(root, true));
    // The same two texts are still unsaved after the first failure, so two files fail again, now
    // as readOnly.
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_EQ(folderTree(root), before);
    ASSERT_TRUE(SmallDisk::setReadOnly(root, false));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(kindsOf(failures.last()), (QList{SaveFailure::Kind::readOnly, SaveFailure::Kind::readOnly}));

    // css/ replaced by a file while the stylesheet had unsaved text: asked, then refused by the disk.
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    type(QStringLiteral("css/site.css"), QStringLiteral("body { color: blue; }"));
    QDir(root + QStringLiteral("/css")).removeRecursively();
    writeBytes(root, QStringLiteral("css"), "in the way");
    before = folderTree(root);
    // The answer permits writing over the disk's state, but the file needs a folder named css and
    // a plain file has that name. The save fails, and the file in the way keeps its bytes.
    panels.conflictAnswers = {DiskConflictAnswer::keepProjectText};
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    EXPECT_EQ(folderTree(root), before);
    EXPECT_EQ(kindsOf(failures.last()), QList{SaveFailure::Kind::notAFile});
    EXPECT_TRUE(workspace.hasUnsavedChanges());
}

// Each change is made to a file without unsaved text, and no sync comes between the changes and
// the save. Writing the whole project from memory would undo all of them.
TEST_F(SavingTest, SaveAndAutosaveLeaveWhatOtherProgramsChanged)
{
    openSite();
    writeBytes(root, QStringLiteral("contact.html"), "<h1>Contact</h1>");
    // Puts contact.html into the list, so that its deletion below is the removal of a file the
    // project knows.
    sync();
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));

    // Another program, before the folder watcher has been heard: a line
    // appended, a file rewritten through a rename (sed -i, git checkout), a
    // rename and a deletion.
    {
        QFile about(root + QStringLiteral("/about.html"));
        ASSERT_TRUE(about.open(QIODevice::Append));
        about.write("<p>appended</p>\n");
    }
    writeBytes(root, QStringLiteral("css/.site.css.new"), "body { color: green; }");
    // The rename gives css/site.css a new inode, so the file is replaced and not written in place.
    ASSERT_EQ(::rename(QFile::encodeName(root + QStringLiteral("/css/.site.css.new")).constData(),
                       QFile::encodeName(root + QStringLiteral("/css/site.css")).constData()),
              0);
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/js/app.js"), root + QStringLiteral("/js/app2.js")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/contact.html")));
    // The state as the other program left it. After the save one entry of it may differ,
    // index.html.
    const auto outside = folderTree(root);

    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    auto expected = outside;
    expected[QStringLiteral("index.html")] = "<h1>Typed</h1>";
    EXPECT_EQ(folderTree(root), expected);
    // A question needs unsaved text and a change on disk in the same file, and here no file has
    // both.
    EXPECT_TRUE(panels.conflictQuestions.isEmpty());

    // The project then follows the disk, ids kept for what did not move.
    const QUuid indexID = file(QStringLiteral("index.html"))->id;
    sync();
    // js/app2.js takes the place of js/app.js, and contact.html is gone.
    EXPECT_EQ(paths(), (QStringList{"about.html", "css/site.css", "img/logo.png", "index.html", "js/app2.js"}));
    EXPECT_EQ(file(QStringLiteral("index.html"))->id, indexID);
    EXPECT_EQ(text(QStringLiteral("about.html")), QStringLiteral("<h1>About</h1>\n<p>appended</p>\n"));
    EXPECT_EQ(text(QStringLiteral("css/site.css")), QStringLiteral("body { color: green; }"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Autosaved</h1>"));
    EXPECT_TRUE(awaitTask(workspace.autosaveProject()));
    expected[QStringLiteral("index.html")] = "<h1>Autosaved</h1>";
    EXPECT_EQ(folderTree(root), expected) << "nothing renamed or deleted comes back";

    // Every file removed (git rm, a clean-up): the tree empties with the disk.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Folders appear in the tree map with the value "dir" and are skipped, so they stay
        // behind, empty.
        if (it.value() != "dir") {
            ASSERT_TRUE(QFile::remove(root + u'/' + it.key()));
        }
    }
    sync();
    EXPECT_TRUE(paths().isEmpty());
    EXPECT_EQ(workspace.projectRootPath(), root);
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

// Each row gives one of the three answers to the same conflict. Both ways of settling it count as
// saved, since afterwards project and disk agree; cancel leaves them apart.
TEST_F(SavingTest, AFileChangedHereAndOnDiskIsNeverOverwrittenWithoutAnAnswer)
{
    struct Row
    {
        const char *name;
        DiskConflictAnswer answer;
        ProjectWorkspace::SaveOutcome outcome;
        QByteArray disk;    // index.html afterwards
        QString text;       // its text here afterwards
        bool stillUnsaved;
    };
    const QList<Row> rows{
        {"cancel", DiskConflictAnswer::cancel, ProjectWorkspace::SaveOutcome::cancelled, "<h1>From git</h1>",
         QStringLiteral("<h1>Typed</h1>"), true},
        {"the disk's version", DiskConflictAnswer::keepDiskText, ProjectWorkspace::SaveOutcome::saved,
         "<h1>From git</h1>", QStringLiteral("<h1>From git</h1>"), false},
        {"my changes", DiskConflictAnswer::keepProjectText, ProjectWorkspace::SaveOutcome::saved, "<h1>Typed</h1>",
         QStringLiteral("<h1>Typed</h1>"), false},
    };
    const QString base = root;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        root = base + QStringLiteral(" ") + QString::fromUtf8(row.name);
        panels.conflictQuestions.clear();
        openSite();
        type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));
        // Has no conflict and must reach the disk with every answer, cancel included.
        type(QStringLiteral("about.html"), QStringLiteral("<h1>About us</h1>"));
        writeBytes(root, QStringLiteral("index.html"), "<h1>From git</h1>");
        sync(); // the watcher's pass leaves a file with unsaved text alone
        EXPECT_EQ(text(QStringLiteral("index.html")), QStringLiteral("<h1>Typed</h1>"));

        panels.conflictAnswers = {row.answer};
        EXPECT_EQ(awaitTask(workspace.saveProject()), row.outcome);
        // One question is asked for the save, and it names index.html alone, as about.html was not
        // changed on disk.
        ASSERT_EQ(panels.conflictQuestions.size(), 1);
        ASSERT_EQ(panels.conflictQuestions[0].size(), 1);
        EXPECT_EQ(panels.conflictQuestions[0][0].kind, DiskConflict::Kind::changed);
        EXPECT_EQ(panels.conflictQuestions[0][0].path, QStringLiteral("index.html"));
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), row.disk);
        EXPECT_EQ(text(QStringLiteral("index.html")), row.text);
        EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About us</h1>") << "the rest is saved";
        EXPECT_EQ(workspace.hasUnsavedChanges(), row.stillUnsaved);
    }

    // Autosave asks nothing and writes nothing over the disk's change.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed again</h1>"));
    writeBytes(root, QStringLiteral("index.html"), "<h1>From an editor</h1>");
    panels.conflictQuestions.clear();
    // Nobody may be there to answer, so autosave returns false and the text stays unsaved for a
    // later save to ask about.
    EXPECT_FALSE(awaitTask(workspace.autosaveProject()));
    EXPECT_TRUE(panels.conflictQuestions.isEmpty());
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>From an editor</h1>");
    EXPECT_TRUE(workspace.hasUnsavedChanges());
}

TEST_F(SavingTest, AnAnswerHoldsForTheBytesItsQuestionShowed)
{
    // Another program writes the file before the question and again while it
    // is open: "Keep My Changes" was said about the first version only.
    struct Row
    {
        const char *name;
        // Doubles as the bytes the second question must show, where no value means that there is
        // no file.
        std::optional<QByteArray> meanwhile; // none: deleted while asked
        DiskConflict::Kind askedAgainAs;
    };
    const QList<Row> rows{
        {"written again", QByteArray("<h1>From git, twice</h1>"), DiskConflict::Kind::changed},
        {"deleted", std::nullopt, DiskConflict::Kind::removed},
    };
    const QString base = root;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        root = base + QStringLiteral(" ") + QString::fromUtf8(row.name);
        panels.conflictQuestions.clear();
        openSite();
        type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));
        writeBytes(root, QStringLiteral("index.html"), "<h1>From git</h1>");
        // Counts the questions of this row. The callback below holds it by reference.
        int asked = 0;
        panels.whileAskingConflicts = [&](const QList<DiskConflict> &) {
            // Changes the file during the first question only, so from the second one on the disk
            // stands still.
            if (++asked > 1)
                return;
            if (row.meanwhile)
                writeBytes(root, QStringLiteral("index.html"), *row.meanwhile);
            else
                QFile::remove(root + QStringLiteral("/index.html"));
        };
        // The first answer keeps the typing; the second question goes unanswered.
        panels.conflictAnswers = {DiskConflictAnswer::keepProjectText};
        // One answer was scripted and two questions are asked. The second gets none and counts as
        // a cancel.
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::cancelled);
        ASSERT_EQ(panels.conflictQuestions.size(), 2);
        // The first question showed the earlier bytes, so its answer can't cover those that came
        // after.
        EXPECT_EQ(panels.conflictQuestions[0][0].diskText, QStringLiteral("<h1>From git</h1>"));
        ASSERT_EQ(panels.conflictQuestions[1].size(), 1);
        EXPECT_EQ(panels.conflictQuestions[1][0].kind, row.askedAgainAs);
        EXPECT_EQ(panels.conflictQuestions[1][0].diskBytes, row.meanwhile) << "the question shows what is there now";
        // readBytes gives <missing> for a file that isn't there, so the row with the deletion also
        // checks that the file was not written back.
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), row.meanwhile.value_or("<missing>"))
            << "never written over unseen";
        EXPECT_TRUE(workspace.hasUnsavedChanges());

        // Asked again and answered about what is there now, it is written.
        panels.conflictQuestions.clear();
        panels.conflictAnswers = {DiskConflictAnswer::keepProjectText};
        // In the row with the deletion this save makes the file again; in the other it replaces
        // the second version.
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
        EXPECT_EQ(panels.conflictQuestions.size(), 1);
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Typed</h1>");
        EXPECT_FALSE(workspace.hasUnsavedChanges());
        // The callback refers to asked and row, which end with this round of the loop, so it is
        // taken away before they do.
        panels.whileAskingConflicts = {};
    }
}

// Two files are deleted, one with unsaved text and one without. The sync drops the second from the
// list at once and leaves the first for the save to ask about.
TEST_F(SavingTest, UnsavedTextOfAFileDeletedOnDiskStaysUntilTheSaveAsks)
{
    openSite();
    type(QStringLiteral("about.html"), QStringLiteral("<h1>Typed</h1>"));
    QFile::remove(root + QStringLiteral("/about.html"));
    QFile::remove(root + QStringLiteral("/css/site.css"));
    sync();
    EXPECT_TRUE(file(QStringLiteral("about.html"))) << "its text lives nowhere else";
    EXPECT_FALSE(file(QStringLiteral("css/site.css")));

    // For a file that is gone, keeping the disk's version means leaving it deleted: its text is
    // dropped and its entry leaves the list, and the save counts as done.
    panels.conflictAnswers = {DiskConflictAnswer::keepDiskText};
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    ASSERT_EQ(panels.conflictQuestions.size(), 1);
    EXPECT_EQ(panels.conflictQuestions[0][0].kind, DiskConflict::Kind::removed);
    EXPECT_FALSE(file(QStringLiteral("about.html")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/about.html")));

    // Written again only when the person says so.
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    // The file left the list with the answer above, so it has to be taken up again before it can
    // be typed into.
    sync();
    type(QStringLiteral("about.html"), QStringLiteral("<h1>Kept</h1>"));
    QFile::remove(root + QStringLiteral("/about.html"));
    panels.conflictAnswers = {DiskConflictAnswer::keepProjectText};
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>Kept</h1>");
}

TEST_F(SavingTest, QuestionsBeforeLeavingAskOnlyAboutTextThatIsNotOnDisk)
{
    openSite();
    // Applies edits through the workspace and writes them to disk itself, without a save. An empty
    // list of errors means that the edit went through.
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    // A panel edit is written at once: nothing is left to save.
    ASSERT_TRUE(awaitTask(changeSets.applyEdit(
                              {{QStringLiteral("css/site.css"), QStringLiteral("body { color: teal; }"), std::nullopt}},
                              ChangeSetOrigin::panel, QStringLiteral("colour")))
                    .isEmpty());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    // With nothing unsaved the request goes straight to the folder panel and shows no warning.
    leaving.requestOpenProject();
    EXPECT_FALSE(leaving.showOpenProjectWarning());
    EXPECT_EQ(panels.folderPanelsShown, 1);
    // Undo writes the old text to disk as well, so it leaves nothing unsaved either.
    awaitTask(changeSets.undo());
    EXPECT_FALSE(workspace.hasUnsavedChanges());

    type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));
    leaving.requestOpenProject();
    EXPECT_TRUE(leaving.showOpenProjectWarning());
    leaving.cancelOpenProjectWarning();

    // The countdown starts over in the next project.
    for (int i = 0; i < 120; ++i)
        workspace.autosaveTick();
    // Each tick takes off one second: 300 less 120 leaves 180. Checked first, so the 300 below is
    // known to come from a restart.
    ASSERT_EQ(workspace.secondsUntilNextAutosave(), 180);
    const QString other = QDir::cleanPath(dir.path()) + QStringLiteral("/other");
    writeBytes(other, QStringLiteral("index.html"), "<h1>Other</h1>");
    open(other);
    EXPECT_EQ(workspace.secondsUntilNextAutosave(), 300);
}

// The original folder refuses writes for the whole test, yet its text gets out twice, through the
// question on closing and through the menu.
TEST_F(SavingTest, SaveAsIsTheWayOutOfAFolderThatCanNotBeWritten)
{
    openSite();
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));
    const QString original = root;
    // The slash after the original path is needed: the copy's folder is called "site Copy" and
    // also begins with the path of "site", so without it the copy would be refused too.
    WriteFault fault(disk, [original](WriteStep step, const QString &target) {
        return step == WriteStep::rename && target.startsWith(original + u'/') ? EROFS : 0;
    });

    // Save & Quit fails: the question stays, says why, and offers Save As.
    leaving.handleCloseRequest();
    // The fault makes this save fail, so the program is not ended and the warning changes from a
    // question to an explanation with another way out.
    awaitTask(leaving.saveAndQuit());
    EXPECT_TRUE(leaving.showCloseWarning());
    EXPECT_TRUE(leaving.closeWarningOffersSaveAs());
    EXPECT_TRUE(leaving.closeWarningFailureMessage().contains(QStringLiteral("index.html: the disk or folder is read-only")));
    EXPECT_EQ(panels.terminations, 0);
    EXPECT_TRUE(failures.isEmpty()) << "the question itself says it";

    const QString copy = QDir::cleanPath(dir.path()) + QStringLiteral("/site Copy");
    // The panel's answer has to be in place before saveAsAndQuit, which asks for the folder.
    panels.saveAnswers = {copy};
    awaitTask(leaving.saveAsAndQuit());
    EXPECT_EQ(panels.terminations, 1);
    EXPECT_EQ(readBytes(copy, QStringLiteral("index.html")), "<h1>Typed</h1>");
    EXPECT_EQ(readBytes(copy, QStringLiteral("img/logo.png")), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(readBytes(original, QStringLiteral("index.html")), "<h1>Home</h1>");

    // Save Project As… from the menu opens the copy with the text saved there.
    const QString second = QDir::cleanPath(dir.path()) + QStringLiteral("/second");
    panels.saveAnswers = {second};
    awaitTask(workspace.saveProjectAs());
    // The copy may still be opening when the task ends. The path alone could change before the
    // files are listed, so both are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == second && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(readBytes(second, QStringLiteral("index.html")), "<h1>Typed</h1>");
    EXPECT_EQ(text(QStringLiteral("index.html")), QStringLiteral("<h1>Typed</h1>"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_EQ(readBytes(original, QStringLiteral("index.html")), "<h1>Home</h1>");
}

// Two workspaces in one process stand for two running programs. The second is tried with both
// answers and then with every way of changing something.
TEST_F(SavingTest, AFolderAnotherTamvelEditsOpensOnlyReadOnlyAndWritesNothing)
{
    openSite();
    ScriptedPanels secondPanels;
    ProjectWorkspace second(&secondPanels);
    WorkspaceChangeSets secondSets(&second, unansweredReferenceDate());

    secondPanels.inUseAnswers = {ProjectInUseAnswer::cancel};
    // Cancel leaves the second workspace with no project at all.
    awaitTask(second.loadProjectDirectoryAsync(root));
    EXPECT_EQ(secondPanels.inUseQuestions, QStringList{root});
    EXPECT_TRUE(second.projectRootPath().isEmpty());

    secondPanels.inUseAnswers = {ProjectInUseAnswer::openReadOnly};
    awaitTask(second.loadProjectDirectoryAsync(root));
    ASSERT_EQ(second.projectRootPath(), root);
    EXPECT_TRUE(second.isReadOnly());
    EXPECT_FALSE(workspace.isReadOnly());
    // No autosave to count down to.
    second.setAutosaveEnabled(true);
    second.startAutosaveTicker();
    EXPECT_FALSE(second.isAutosaveTickerRunning());
    // The tick is called by hand because the ticker doesn't run. The countdown must not move even
    // then.
    const int countdown = second.secondsUntilNextAutosave();
    second.autosaveTick();
    EXPECT_EQ(second.secondsUntilNextAutosave(), countdown);

    const auto before = folderTree(root);
    for (const TarnProjectFile &f : second.projectFiles()) {
        if (f.path == QStringLiteral("index.html"))
            second.handleFileSelected(f);
    }
    EXPECT_TRUE(second.selectedFileReadOnlyReason());
    second.setEditorText(QStringLiteral("<h1>B2</h1>"));
    // The editor's text is not taken over, so a read-only project doesn't come to have unsaved
    // changes that it couldn't save.
    EXPECT_FALSE(second.hasUnsavedChanges());
    EXPECT_EQ(awaitTask(second.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    const ChangeSetErrors refused = awaitTask(secondSets.applyEdit(
        {{QStringLiteral("index.html"), QStringLiteral("<h1>B2</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    ASSERT_EQ(refused.size(), 1);
    // The change set writes by a path of its own, so it has to refuse for itself and not rely on
    // the save to do so.
    EXPECT_EQ(refused[0].kind, ChangeSetError::Kind::readOnlyProject);
    EXPECT_FALSE(second.createNewFile(QStringLiteral("new.html")));
    // Compared once after the typing, the save, the change set and the new file, so it covers all
    // four attempts.
    EXPECT_EQ(folderTree(root), before);

    // The first saves as before; once it leaves, the folder is free.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>A1</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>A1</h1>");
    // Leaving the project gives up its lock on the folder.
    workspace.startNewProject();
    ProjectWorkspace third(&secondPanels);
    awaitTask(third.loadProjectDirectoryAsync(root));
    // Still the two questions from before, so the third window was not asked. The second still has
    // the folder open, which shows that a read-only window holds no lock.
    EXPECT_EQ(secondPanels.inUseQuestions.size(), 2);
    EXPECT_FALSE(third.isReadOnly());
}

// The child prints "locked" once it has the lock. Waiting for that line makes sure the lock is
// held before the workspace tries to open the folder.
TEST_F(SavingTest, ALockLeftByAKilledTamvelIsNoLock)
{
    writeSite(root);
    QProcess other;
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {root});
    ASSERT_TRUE(other.waitForReadyRead(kLastResortWaitMs));
    ASSERT_EQ(other.readLine().trimmed(), "locked");

    awaitTask(workspace.loadProjectDirectoryAsync(root));
    EXPECT_EQ(panels.inUseQuestions, QStringList{root});
    // No answer was scripted, and a question left without one opens nothing.
    EXPECT_TRUE(workspace.projectRootPath().isEmpty());

    // A killed process has no chance to clean up after itself. Waiting for its end makes sure it
    // is gone before the folder is opened again.
    other.kill();
    other.waitForFinished();
    open(root);
    // The count is still that of the first attempt, so the second opened without a question.
    EXPECT_EQ(panels.inUseQuestions.size(), 1);
    EXPECT_FALSE(workspace.isReadOnly());
}

// The lock covers the folders around the one edited: a folder inside or
// around a folder another Tamvel edits is asked about as that folder itself
// would be, one beside it is not. The window's own folder never stands in
// its own way.
TEST_F(SavingTest, AFolderInsideOrAroundOneAnotherTamvelEditsIsInUseToo)
{
    for (const char *folder : {"css", "js", "css/print"})
        writeBytes(root, QString::fromLatin1(folder) + QStringLiteral("/a.txt"), "a");
    // held is the folder the other process locks, opened the one this window asks for, and asked
    // whether the two are in each other's way.
    struct Row
    {
        const char *name;
        QString held;
        QString opened;
        bool asked;
    };
    const QList<Row> rows{
        {"inside", root, root + QStringLiteral("/css"), true},
        {"deep inside", root, root + QStringLiteral("/css/print"), true},
        {"around", root + QStringLiteral("/css"), root, true},
        {"beside", root + QStringLiteral("/css"), root + QStringLiteral("/js"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QProcess other;
        other.start(QStringLiteral(FOLDER_LOCK_CHILD), {row.held});
        ASSERT_TRUE(other.waitForReadyRead(kLastResortWaitMs));
        ASSERT_EQ(other.readLine().trimmed(), "locked");
        // New panels and a new workspace for each row, so neither questions nor a lock carry over.
        ScriptedPanels asking;
        ProjectWorkspace opening(&asking);
        awaitTask(opening.loadProjectDirectoryAsync(row.opened));
        EXPECT_EQ(asking.inUseQuestions, row.asked ? QStringList{row.opened} : QStringList());
        // The question stays unanswered in the rows that ask, so no project is opened there.
        EXPECT_EQ(opening.projectRootPath(), row.asked ? QString() : row.opened);
        // Ended before the next row, whose folder may lie inside or around this one.
        other.kill();
        other.waitForFinished();
    }

    // Two windows of one process meet the same way; one window goes in and
    // out of its own folder without a question.
    open(root);
    ScriptedPanels secondPanels;
    ProjectWorkspace second(&secondPanels);
    awaitTask(second.loadProjectDirectoryAsync(root + QStringLiteral("/css")));
    EXPECT_EQ(secondPanels.inUseQuestions, QStringList{root + QStringLiteral("/css")});
    // The window goes from the folder into one inside it, and back out below. Its own lock
    // overlaps with both and must not count as another's.
    open(root + QStringLiteral("/css"));
    EXPECT_FALSE(workspace.isReadOnly());
    open(root);
    EXPECT_FALSE(workspace.isReadOnly());
    EXPECT_TRUE(panels.inUseQuestions.isEmpty());
    // Asked from outside any window, so the lock on the project folder counts as another's, and it
    // covers js, which lies inside.
    EXPECT_TRUE(ProjectFolderLock::isHeldByOther(root + QStringLiteral("/js")));
}

// What stands in a file's way, and why a folder can't be written, are said as
// they were seen: a link out of the project is no folder in the way, and a
// folder the system won't let Tamvel write is no trouble with .tamvel.
TEST_F(SavingTest, MessagesSayWhatWasSeenOnDisk)
{
    openSite();
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    QTemporaryDir outside;
    writeBytes(outside.path(), QStringLiteral("secret.html"), "<h1>Outside</h1>");
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Typed</h1>"));
    QFile::remove(root + QStringLiteral("/index.html"));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/secret.html"), root + QStringLiteral("/index.html")));
    // The link is in place of the file while the typed text waits, so writing through it would
    // change the file outside the project.
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::failed);
    ASSERT_EQ(failures.size(), 1);
    ASSERT_EQ(failures.last().size(), 1);
    EXPECT_EQ(failures.last()[0].kind, SaveFailure::Kind::notAFile);
    EXPECT_EQ(failures.last()[0].reason,
              QStringLiteral("a link that leads out of the project folder stands in its place, and Tamvel doesn't write through links"));
    const ChangeSetErrors refused = awaitTask(changeSets.applyEdit(
        {{QStringLiteral("index.html"), QStringLiteral("<h1>AI</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    ASSERT_EQ(refused.size(), 1);
    // The change set checks the path on its own and has to give the same reason as the save.
    EXPECT_TRUE(refused[0].message.contains(QStringLiteral("a link that leads out of the project folder")))
        << refused[0].message.toStdString();
    EXPECT_EQ(readBytes(outside.path(), QStringLiteral("secret.html")), "<h1>Outside</h1>");

    // A folder that can't be written: read-only for root, whom permissions don't stop.
    const QString disk = QDir::cleanPath(dir.path()) + QStringLiteral("/disk");
    // Filled in only when the test runs as root, so its presence tells the two cases apart below.
    std::optional<SmallDisk> small;
    QString expected = QStringLiteral("Tamvel isn't allowed to write in the project folder");
    const QString readOnly = (::geteuid() == 0 ? disk : root) + QStringLiteral("/site");
    if (::geteuid() == 0) {
        // Mounted before the site is written, so that the files land on the small disk and the
        // whole of it can be made read-only.
        small.emplace(disk, 512);
        if (!small->isMounted())
            GTEST_SKIP() << small->whyNotMounted().toStdString();
        expected = QStringLiteral("the disk or folder is read-only");
    }
    writeSite(readOnly);
    // Opened while the folder can still be written, so the project itself is not read-only and the
    // edit gets as far as the disk.
    open(readOnly);
    if (small)
        ASSERT_TRUE(SmallDisk::setReadOnly(readOnly, true));
    else
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const ChangeSetErrors unwritable = awaitTask(changeSets.applyEdit(
        {{QStringLiteral("about.html"), QStringLiteral("<h1>AI</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    // Undone before the checks, because an ASSERT that fails would return at once and leave the
    // temporary folder hard to remove.
    if (small)
        SmallDisk::setReadOnly(readOnly, false);
    else
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(unwritable.size(), 1);
    // The edit fails at the backup, which comes before any change to about.html, and the message
    // still has to name the folder as the cause.
    EXPECT_EQ(unwritable[0].kind, ChangeSetError::Kind::backupFailed);
    EXPECT_TRUE(unwritable[0].message.endsWith(expected)) << unwritable[0].message.toStdString();
}

// Saving many files: they are written on a worker while the window goes on.
// It shows how far it is, typing meanwhile stays unsaved, a change set of the
// project's own meanwhile is neither refused nor asked about, and a stop
// leaves every file wholly old or wholly new, the rest unsaved.
TEST_F(SavingTest, ManyFilesAreWrittenOnAWorkerThatShowsProgressAndCanBeStopped)
{
    constexpr int count = 300;
    const auto pathOf = [](int i) { return QStringLiteral("pages/p%1.html").arg(i); };
    // The text carries a version and a number, so the disk shows for each file which save wrote it
    // last.
    const auto textOf = [](const char *version, int i) { return QStringLiteral("<h1>%1 %2</h1>").arg(QLatin1String(version)).arg(i); };
    for (int i = 0; i < count; ++i)
        writeBytes(root, pathOf(i), textOf("old", i).toUtf8());
    open(root);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    // Each file takes a moment, as on a slow disk.
    const WriteFault slow(disk, [](WriteStep step, const QString &) {
        // Sleeping once for each file makes a save of 300 files last at least 0.9 seconds, long
        // enough to type, to apply a change set and to stop it midway.
        if (step == WriteStep::rename)
            QThread::msleep(3);
        return 0;
    });
    const auto typeAll = [&](const char *version) {
        for (int i = 0; i < count; ++i)
            type(pathOf(i), textOf(version, i));
    };
    // Raised by a timer on this thread. If the save blocked the event loop, the count would stand
    // still.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QList<double> progress;
    QObject::connect(&workspace, &ProjectWorkspace::saveProgressChanged, [&] {
        // Progress has a value while a save runs and none before or after, so the signal that
        // clears it is left out.
        if (workspace.saveProgress())
            progress << *workspace.saveProgress();
    });

    typeAll("new");
    // The task is kept and not awaited yet, so the steps below happen while the worker writes.
    auto saving = workspace.saveProject();
    EXPECT_TRUE(workspace.isSaving());
    // An empty progress compares as less than 0.3, so this also waits for the save to get going.
    // 0.3 of 300 files is 90.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.saveProgress() >= 0.3; }, kLastResortWaitMs));
    // The save took its texts when it began, so the disk gets "new 0" and this later text stays
    // unsaved.
    type(pathOf(0), QStringLiteral("<h1>typed while saving</h1>"));
    // Both files belong to the running save. The change set's text has to be what remains on disk,
    // whether the save reached the file before or after it.
    const ChangeSetErrors errors = awaitTask(changeSets.applyEdit(
        {{pathOf(1), QStringLiteral("<h1>AI 1</h1>"), std::nullopt}, {pathOf(count - 1), QStringLiteral("<h1>AI last</h1>"), std::nullopt}},
        ChangeSetOrigin::panel, QString()));
    EXPECT_TRUE(errors.isEmpty()) << messagesOf(errors).join(u'\n').toStdString();
    EXPECT_EQ(awaitTask(std::move(saving)), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_GT(ticks, 10) << "the window's loop ran while the files were written";
    // Progress may repeat a value but not go back, and it must not pass 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) && !progress.isEmpty() && progress.last() <= 1.0);
    EXPECT_FALSE(workspace.saveProgress());
    EXPECT_TRUE(panels.conflictQuestions.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(readBytes(root, pathOf(0)), textOf("new", 0).toUtf8());
    EXPECT_EQ(readBytes(root, pathOf(1)), "<h1>AI 1</h1>");
    EXPECT_EQ(readBytes(root, pathOf(count - 1)), "<h1>AI last</h1>");
    EXPECT_EQ(readBytes(root, pathOf(150)), textOf("new", 150).toUtf8());
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{file(pathOf(0))->id}) << "only what was typed meanwhile";

    // Stopped midway: what was written is saved, the rest stays unsaved.
    typeAll("newer");
    auto stopped = workspace.saveProject();
    // 0.1 of 300 files is 30, so some files are written and most are still to come when the stop
    // is asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.saveProgress() >= 0.1; }, kLastResortWaitMs));
    workspace.cancelSave();
    EXPECT_EQ(awaitTask(std::move(stopped)), ProjectWorkspace::SaveOutcome::cancelled);
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray disk = readBytes(root, pathOf(i));
        const bool newer = disk == textOf("newer", i).toUtf8();
        written += newer ? 1 : 0;
        // A file is unsaved exactly when its newer text is not on disk, so the stop loses track of
        // none.
        EXPECT_EQ(workspace.dirtyFileIDs().contains(file(pathOf(i))->id), !newer) << i;
        // A file that was not reached must hold the whole text of the save before. The first two
        // and the last are left out of this check, since p1 and p299 may still hold the change
        // set's text.
        EXPECT_TRUE(newer || i < 2 || i == count - 1 || disk == textOf("new", i).toUtf8()) << i << disk.constData();
    }
    EXPECT_GT(written, 0);
    // Together with the check above this makes sure the save was stopped midway, neither before
    // its first file nor after its last.
    EXPECT_LT(written, count);
    EXPECT_TRUE(failures.isEmpty());
    // The names begin with a dot, so the search needs the Hidden filter to see them.
    QDirIterator temporaries(root, {QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(temporaries.hasNext());
}

// The window asks for the gate while the save writes a file (on a slow
// disk): it waits for that file only, and the save lets it in before the
// next one rather than taking the gate again itself.
TEST(SaveGate, TheWindowWaitsForTheFileInHandOnly)
{
    QTemporaryDir dir;
    ProjectSaveRequest request;
    request.rootPath = QDir::cleanPath(dir.path());
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("page%1.html").arg(i);
        // The entry's own text is empty; what gets written comes from request.texts under the
        // file's id.
        const TarnProjectFile file{QUuid::createUuid(), name, name, TarnProjectLanguage::html, QString()};
        request.files << file;
        request.texts.insert(file.id, QStringLiteral("<h1>%1</h1>").arg(i));
    }
    SaveRun run(request.rootPath);
    // page2 is held until the window waits for the gate; every other file takes a while.
    QSemaphore atPage2, letGo;
    // Raised on the saving thread and read on this one, hence atomic. It counts files that have
    // come to their rename step.
    std::atomic<int> renamed = 0;
    DiskStandIn disk;
    disk.fault = [&](WriteStep step, const QString &target) {
        if (step == WriteStep::rename) {
            if (target.endsWith(QLatin1String("/page2.html"))) {
                // Tells the test that page2 is in hand, then holds the saving thread until letGo
                // is released.
                atPage2.release();
                letGo.acquire();
            } else {
                QThread::msleep(20);
            }
            ++renamed;
        }
        return 0;
    };
    request.faults = &disk;
    std::thread saving([&] { saveProjectFiles(request, &run); });
    ASSERT_TRUE(atPage2.tryAcquire(1, kLastResortWaitMs));
    // Needs a thread of its own: the test's thread is about to block on the gate and couldn't
    // release page2 itself. The release comes once windowWaiting shows that somebody is waiting.
    std::thread goOn([&] {
        while (run.windowWaiting.load() == 0)
            QThread::yieldCurrentThread();
        letGo.release();
    });
    {
        // Blocks until the save gives up the gate after page2, and keeps the gate until the end of
        // this block.
        const SaveRun::WindowTurn turn(run);
        // page0, page1 and page2 make three. A save that took the gate again first would have gone
        // on to page3.
        EXPECT_EQ(renamed.load(), 3) << "the save went on past the file it had in hand";
    }
    // The threads are joined after the turn has ended, because the save needs the gate for the
    // remaining files. Joining inside the block would wait forever.
    goOn.join();
    saving.join();
    // Letting the window in delays the save but drops nothing, and all six files are done.
    EXPECT_EQ(run.done.load(), 6);
}
