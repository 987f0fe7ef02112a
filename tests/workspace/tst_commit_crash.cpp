// Kills a process in the middle of committing a large change set and checks
// that every file is wholly old or wholly new, and that the next open puts
// the whole set back.
#include "CommitCrashRuns.h"
#include "SmallDisk.h"
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/FolderTree.h"
#include "support/QStringPrinting.h"

#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace CommitCrashFixture;
using namespace CommitCrashRuns;

namespace {

// Kills the commit at the point and checks the folder: whole files, as many
// new as were swapped in, and the whole set old again after the recovery,
// with nothing of the commit left behind.
void killAndRecover(const QString &root, const KillPoint &point)
{
    const std::string name = QStringLiteral("%1 %2").arg(point.step).arg(point.index).toStdString();
    makeProject(root);
    runAndKill(root, point);

    const auto before = census(root);
    EXPECT_EQ(count(before, FileState::mixed), 0) << name;
    EXPECT_EQ(count(before, FileState::missing), 0) << name;
    const int replaced = point.step == QLatin1String("replace") ? point.index + 1
        : point.step == QLatin1String("replaced")              ? total
                                                                : 0;
    EXPECT_EQ(count(before, FileState::fresh), replaced) << name;

    // The next open rolls the interrupted set back as a whole, and says so.
    const ChangeSetRecovery recovery = recoverInterruptedFileChangeSets(root);
    EXPECT_EQ(recovery.sets, 1) << name;
    EXPECT_EQ(recovery.putBack.size(), std::min(replaced, existingFiles)) << name;
    EXPECT_EQ(recovery.removed.size(), std::max(0, replaced - existingFiles)) << name;
    EXPECT_TRUE(recovery.left.isEmpty() && recovery.notPutBack.isEmpty()) << name;
    EXPECT_EQ(describeRecovery(recovery).isEmpty(), replaced == 0) << name;
    const auto after = census(root);
    EXPECT_EQ(count(after, FileState::old), total) << name;
    const QDir commits(root + QStringLiteral("/.tamvel/commits"));
    EXPECT_FALSE(commits.exists() && !commits.isEmpty()) << name;
    for (int i = existingFiles; i < total; ++i)
        EXPECT_FALSE(QFile::exists(root + u'/' + pathOf(i))) << name << " created file " << i;
    // What waited beside its target on another file system went back or away.
    removeLeftoverTemporaries(root, temporaryFiles(root));
    EXPECT_EQ(temporaryFiles(root), QStringList()) << name;
}

} // namespace

TEST(CommitCrash, KilledAtEveryStageLeavesWholeFilesAndRecoversTheWholeSet)
{
    const QList<KillPoint> points = {
        {QStringLiteral("backup"), 0},         {QStringLiteral("backup"), 120},  {QStringLiteral("stage"), 0},
        {QStringLiteral("stage"), 199},        {QStringLiteral("journal"), -1},  {QStringLiteral("replace"), 0},
        {QStringLiteral("replace"), 77},       {QStringLiteral("replace"), 170}, {QStringLiteral("replace"), total - 1},
        {QStringLiteral("replaced"), -1},
    };
    for (const KillPoint &point : points) {
        QTemporaryDir dir;
        killAndRecover(dir.path(), point);
    }
}

// A folder of the project under another mount (a USB stick, a tmpfs, a bind
// mount of a folder elsewhere on the same file system): a rename can't cross
// to it, so its files wait beside their targets, and the set is still
// written, or rolled back, as a whole.
TEST(CommitCrash, AFolderUnderAnotherMountIsWrittenAndRolledBackWithTheRest)
{
    // The section's mount, for as long as it lives; the folder a bind mount shows lies beside the project.
    struct MountedSection
    {
        MountedSection(bool bind, const QString &root)
        {
            const QString at = root + QStringLiteral("/section3");
            if (bind)
                bound.emplace(shown.path(), at);
            else
                disk.emplace(at, 32 * 1024);
        }
        bool isMounted() const { return bound ? bound->isMounted() : disk->isMounted(); }
        QString whyNot() const { return bound ? bound->whyNotMounted() : disk->whyNotMounted(); }
        QTemporaryDir shown;
        std::optional<BindMount> bound;
        std::optional<SmallDisk> disk;
    };
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "a bind mount of the same file system" : "another file system");
        {
            QTemporaryDir dir;
            const MountedSection section(bind, dir.path());
            if (!section.isMounted())
                GTEST_SKIP() << section.whyNot().toStdString();
            makeProject(dir.path());
            Child child({dir.path()});
            EXPECT_TRUE(child.waitFor("DONE")) << child.output().toStdString();
            EXPECT_EQ(count(census(dir.path()), FileState::fresh), total);
            EXPECT_EQ(temporaryFiles(dir.path()), QStringList());
            EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/.tamvel/commits")).isEmpty());
        }
        for (const KillPoint &point : QList<KillPoint>{{QStringLiteral("stage"), 199},
                                                       {QStringLiteral("journal"), -1},
                                                       {QStringLiteral("replace"), 80},
                                                       {QStringLiteral("replaced"), -1}}) {
            QTemporaryDir dir;
            const MountedSection section(bind, dir.path());
            killAndRecover(dir.path(), point);
        }
    }
}

namespace {

// Another program after the crash: an editor that replaces the file, one that
// writes into it, and the person filling in a file the set was making.
void changeElsewhere(const QString &root)
{
    const QString replaced = root + u'/' + pathOf(0);
    QFile copy(replaced + QStringLiteral(".edit"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("PERSON-0");
    copy.close();
    ASSERT_TRUE(QFile::remove(replaced));
    ASSERT_TRUE(QFile::rename(copy.fileName(), replaced));
    for (const int i : {1, existingFiles}) {
        QFile inPlace(root + u'/' + pathOf(i));
        ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
        inPlace.write("PERSON-" + QByteArray::number(i));
    }
}

} // namespace

// What another program wrote after the crash is the person's: recovery puts
// back only the files that still hold exactly what the set wrote, leaves the
// others, keeps the old text of a replaced file the person went on editing,
// and says what it did.
TEST(CommitCrash, FilesChangedAfterTheCrashAreLeftAsTheyAreAndSaidSo)
{
    for (const KillPoint &point : QList<KillPoint>{{QStringLiteral("journal"), -1},
                                                   {QStringLiteral("replace"), 10},
                                                   {QStringLiteral("replaced"), -1}}) {
        const std::string name = QStringLiteral("%1 %2").arg(point.step).arg(point.index).toStdString();
        QTemporaryDir dir;
        const QString root = dir.path();
        makeProject(root);
        runAndKill(root, point);
        changeElsewhere(root);

        const ChangeSetRecovery recovery = recoverInterruptedFileChangeSets(root);
        EXPECT_EQ(recovery.left, (QStringList{pathOf(0), pathOf(1), pathOf(existingFiles)})) << name;
        EXPECT_TRUE(recovery.notPutBack.isEmpty()) << name;
        EXPECT_EQ(readFile(root + u'/' + pathOf(0)), "PERSON-0") << name;
        EXPECT_EQ(readFile(root + u'/' + pathOf(1)), "PERSON-1") << name;
        EXPECT_EQ(readFile(root + u'/' + pathOf(existingFiles)), "PERSON-" + QByteArray::number(existingFiles)) << name;
        for (int i = 2; i < total; ++i) {
            if (i != existingFiles) {
                ASSERT_NE(stateOf(root, i), FileState::fresh) << name << " file " << i;
            }
        }
        const QString told = describeRecovery(recovery);
        EXPECT_TRUE(told.contains(QStringLiteral("It left %1, %2 and %3 as they are").arg(pathOf(0), pathOf(1), pathOf(existingFiles))))
            << told.toStdString();
        // The replaced file's text from before the set waits for the person.
        ASSERT_EQ(recovery.keptFolders.size(), 1) << name;
        EXPECT_EQ(readFile(recovery.keptFolders.front() + u'/' + pathOf(0)), oldText(0)) << name;
        EXPECT_TRUE(told.contains(recovery.keptFolders.front())) << told.toStdString();
        EXPECT_EQ(recoverInterruptedFileChangeSets(root), ChangeSetRecovery{}) << "put right once";
    }
}

// A folder copied while a set was being written into it carries the set's
// record with its files, so the copy is put right on its own, whole, and so
// is the original; a journal of the old format inside a folder is never read.
TEST(CommitCrash, ACopyMadeMidSetIsPutRightOnItsOwnAndAnOldJournalIsNeverRead)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original"));
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QDir().mkpath(original);
    makeProject(original);
    // A journal and backups in the project's own folder, as an earlier version kept them.
    const QString planted = original + QStringLiteral("/.tamvel/commits/planted");
    QDir().mkpath(planted);
    for (const auto &[name, bytes] : {std::pair{"journal.json", QByteArray(R"({"entries":[{"path":"section0/page0.html","existed":true},{"path":"section1/page1.html","existed":false}]})")},
                                      std::pair{"old-0", QByteArray("PLANTED")}}) {
        QFile file(planted + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    runAndKill(original, KillPoint{QStringLiteral("replace"), 77});
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy});
    ASSERT_TRUE(cp.waitForFinished(kLastResortWaitMs) && cp.exitCode() == 0);
    ASSERT_EQ(count(census(copy), FileState::fresh), 78);

    ProjectWorkspace workspace(nullptr);
    QString told;
    QObject::connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight, [&](const QString &message) { told = message; });
    awaitTask(workspace.loadProjectDirectoryAsync(copy));
    ASSERT_FALSE(workspace.isReadOnly());
    EXPECT_EQ(count(census(copy), FileState::old), total);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It put back ")))
        << told.toStdString();
    EXPECT_EQ(temporaryFiles(copy), QStringList());

    EXPECT_EQ(count(census(original), FileState::fresh), 78) << "the copy's recovery is the copy's";
    const ChangeSetRecovery recovery = recoverInterruptedFileChangeSets(original);
    EXPECT_EQ(recovery.putBack.size(), 78);
    EXPECT_EQ(count(census(original), FileState::old), total);
    EXPECT_EQ(readFile(planted + QStringLiteral("/old-0")), "PLANTED") << "never read, never removed";
}

TEST(CommitCrash, KilledAtRandomMomentsEndsAllOldOrAllNew)
{
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir dir;
        makeProject(dir.path());
        runAndKill(dir.path(), std::nullopt);
        const auto before = census(dir.path());
        EXPECT_EQ(count(before, FileState::mixed), 0) << round;
        EXPECT_EQ(count(before, FileState::missing), 0) << round;
        recoverInterruptedFileChangeSets(dir.path());
        const auto after = census(dir.path());
        ASSERT_EQ(after.size(), 1u) << "round " << round << ": every file old, or every file new";
        EXPECT_NE(after.begin()->first, FileState::mixed);
    }
}

TEST(CommitCrash, OpeningTheFolderAfterACrashShowsTheOldFiles)
{
    QTemporaryDir dir;
    makeProject(dir.path());
    runAndKill(dir.path(), KillPoint{QStringLiteral("replace"), 90});
    ProjectWorkspace workspace(nullptr);
    QCoro::waitFor(workspace.loadProjectDirectoryAsync(dir.path()));
    ASSERT_EQ(workspace.projectFiles().size(), existingFiles);
    for (const TarnProjectFile &file : workspace.projectFiles()) {
        const int i = file.name.mid(4, file.name.size() - 9).toInt();
        EXPECT_EQ(workspace.textForFile(file).toLatin1(), oldText(i)) << file.path.toStdString();
    }
}

// A second window that opens the folder read-only while the window that
// edits it is committing reads what is there and leaves the commit alone:
// rolling it back would undo a change the first window reports as applied.
TEST(CommitCrash, AWindowOpeningTheFolderReadOnlyMidCommitLeavesTheCommitToItsEditor)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    makeProject(root);
    // A save killed midway has left its temporary file there, too.
    {
        Child killedSave({QStringLiteral("--write"), root, QStringLiteral("section0/left.html")});
        ASSERT_TRUE(killedSave.waitFor("PAUSED")) << killedSave.output().toStdString();
    }
    const QStringList leftOver = temporaryFiles(root);
    ASSERT_EQ(leftOver.size(), 1);

    Child editor({root, QStringLiteral("replace"), QStringLiteral("77"), QStringLiteral("--lock")});
    ASSERT_TRUE(editor.waitFor("PAUSED")) << editor.output().toStdString();
    ScriptedPanels panels;
    panels.inUseAnswers = {ProjectInUseAnswer::openReadOnly};
    ProjectWorkspace reader(&panels);
    awaitTask(reader.loadProjectDirectoryAsync(root));
    ASSERT_EQ(reader.projectRootPath(), root);
    EXPECT_EQ(panels.inUseQuestions, QStringList{root});
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(count(census(root), FileState::fresh), 78) << "nothing put back under the committing window";
    EXPECT_TRUE(temporaryFiles(root).contains(leftOver.front())) << "a save's file, which may still be written";

    EXPECT_TRUE(editor.resume()) << editor.output().toStdString();
    EXPECT_EQ(count(census(root), FileState::fresh), total);
}

// The window that edits the folder removes the temporary files that killed
// saves left, in the project and in .tamvel, but not one a save still writes.
TEST(CommitCrash, TheEditorRemovesWhatKilledSavesLeftButNotAWriteStillGoingOn)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    makeProject(root);
    for (const QString &path : {QStringLiteral("section1/b.html"), QStringLiteral(".tamvel/chats/chat.json")}) {
        Child killed({QStringLiteral("--write"), root, path});
        ASSERT_TRUE(killed.waitFor("PAUSED")) << killed.output().toStdString();
    }
    Child live({QStringLiteral("--write"), root, QStringLiteral("section2/a.html")});
    ASSERT_TRUE(live.waitFor("PAUSED")) << live.output().toStdString();
    ASSERT_EQ(temporaryFiles(root).size(), 3);

    ProjectWorkspace editor(nullptr);
    awaitTask(editor.loadProjectDirectoryAsync(root));
    ASSERT_FALSE(editor.isReadOnly());
    const QStringList left = temporaryFiles(root);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front().startsWith(QStringLiteral("section2/"))) << left.front().toStdString();

    EXPECT_TRUE(live.resume()) << live.output().toStdString();
    QFile written(root + QStringLiteral("/section2/a.html"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "<h1>Written</h1>");
    EXPECT_EQ(temporaryFiles(root), QStringList());
}
