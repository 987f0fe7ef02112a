// Writes that land while Tamvel is writing: another program's, between the
// look at the disk and the rename (a save asks about it as a change on disk,
// a change set is refused as stale, and the other program's bytes stay), and
// a change set's while Save As copies the folder (the copy holds it), and
// the autosave's, which waits for the copy. And the
// window goes on answering while many files are written on a slow disk.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/LoopTurns.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"
#include "support/LastResort.h"

#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ProjectPathSafety::WriteStep;

namespace {

const QByteArray aboutText = "<h1>About</h1>\n";

struct OutsideChange
{
    const char *name;
    QByteArray after; // about.html once the other program is done
    void (*make)(const QString &path);
};

const OutsideChange outsideChanges[] = {
    {"sed -i (a new file renamed over it)", "<h1>Sed</h1>\n",
     [](const QString &path) {
         ASSERT_EQ(QProcess::execute(QStringLiteral("sed"), {QStringLiteral("-i"), QStringLiteral("s/About/Sed/"), path}), 0);
     }},
    {"a write in place, same size", "<h1>Abxut</h1>\n",
     [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.write("<h1>Abxut</h1>\n");
     }},
    {"an editor's replace", "<h1>Replaced</h1>\n",
     [](const QString &path) {
         writeBytes(QFileInfo(path).absolutePath(), QStringLiteral(".about.swp"), "<h1>Replaced</h1>\n");
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QFile::rename(QFileInfo(path).absolutePath() + QStringLiteral("/.about.swp"), path));
     }},
};

enum class Writer { save, changeSet };

} // namespace

TEST(WritesMeanwhile, AnOutsideChangeIsAskedAboutOrRefusedAndNeverWrittenOver)
{
    for (const Writer writer : {Writer::save, Writer::changeSet}) {
        for (const OutsideChange &change : outsideChanges) {
            SCOPED_TRACE(std::string(writer == Writer::save ? "save, " : "change set, ") + change.name);
            QTemporaryDir dir;
            const QString root = QDir::cleanPath(dir.path());
            writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
            writeBytes(root, QStringLiteral("about.html"), aboutText);
            ScriptedPanels panels;
            DiskStandIn disk;
            ProjectWorkspace workspace(&panels, nullptr, &disk);
            WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
            awaitTask(workspace.loadProjectDirectoryAsync(root));
            ASSERT_EQ(workspace.projectFiles().size(), 2);

            // The other program writes while about.html's new bytes are being synced, once.
            bool changed = false;
            disk.fault = [&](WriteStep step, const QString &target) {
                if (step == WriteStep::sync && target.endsWith(QLatin1String("/about.html")) && !std::exchange(changed, true))
                    change.make(target);
                return 0;
            };
            if (writer == Writer::save) {
                for (const TarnProjectFile &file : workspace.projectFiles()) {
                    workspace.handleFileSelected(file);
                    workspace.setEditorText(QStringLiteral("<h1>Typed</h1>"));
                }
                EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::cancelled);
                ASSERT_EQ(panels.conflictQuestions.size(), 1);
                ASSERT_EQ(panels.conflictQuestions[0].size(), 1);
                const DiskConflict &asked = panels.conflictQuestions[0][0];
                EXPECT_EQ(asked.path, QStringLiteral("about.html"));
                EXPECT_EQ(asked.kind, DiskConflict::Kind::changed);
                EXPECT_EQ(asked.diskText, QString::fromUtf8(change.after));
                EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Typed</h1>") << "the other file is saved";
                EXPECT_TRUE(workspace.hasUnsavedChanges()) << "the typing in about.html is kept";
            } else {
                const ChangeSetErrors errors = awaitTask(changeSets.applyEdit(
                    {{QStringLiteral("index.html"), QStringLiteral("<h1>AI</h1>"), std::nullopt},
                     {QStringLiteral("about.html"), QStringLiteral("<h1>AI</h1>"), std::nullopt}},
                    ChangeSetOrigin::panel, QString()));
                ASSERT_EQ(errors.size(), 1) << messagesOf(errors).join(u'\n').toStdString();
                EXPECT_EQ(errors[0].kind, ChangeSetError::Kind::staleFile);
                EXPECT_EQ(errors[0].message,
                          QStringLiteral("about.html was changed on disk by another program, so Tamvel did not apply this change set over it."));
                EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>") << "all or nothing";
                EXPECT_FALSE(changeSets.changeHistory()->canUndo());
            }
            EXPECT_TRUE(changed);
            EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), change.after);
            EXPECT_EQ(QDir(root).entryList({QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden), QStringList());
        }
    }
}

// The project folder moved by another program while a change set swaps its
// files in: the set says it wasn't applied, and the folder, opened again
// where it went, has every file as it was before the set.
TEST(WritesMeanwhile, AFolderMovedWhileAChangeSetSwapsItsFilesIsPutRightWhereItWent)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString moved = QDir::cleanPath(dir.path()) + QStringLiteral("/site, moved");
    writeBytes(root, QStringLiteral("about.html"), aboutText);
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    {
        DiskStandIn disk;
        ProjectWorkspace workspace(nullptr, nullptr, &disk);
        WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
        awaitTask(workspace.loadProjectDirectoryAsync(root));
        // about.html has its new text when the folder goes, right before index.html's turn.
        disk.fault = [&](WriteStep step, const QString &target) {
            if (step == WriteStep::rename && target == root + QStringLiteral("/index.html")) {
                EXPECT_TRUE(QDir().rename(root, moved));
            }
            return 0;
        };
        const ChangeSetErrors errors = awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, new</h1>"), std::nullopt},
                                                            {QStringLiteral("index.html"), QStringLiteral("<h1>Home, new</h1>"), std::nullopt},
                                                            {QStringLiteral("new.html"), QStringLiteral("<h1>New</h1>"), std::nullopt}},
                                                           ChangeSetOrigin::panel, QString()));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].kind, ChangeSetError::Kind::staleFile);
        EXPECT_FALSE(changeSets.changeHistory()->canUndo());
        ASSERT_EQ(readBytes(moved, QStringLiteral("about.html")), "<h1>About, new</h1>") << "written before the folder went";
    }
    // Tamvel again, later, on the folder where it went.
    ProjectWorkspace reopened(nullptr);
    awaitTask(reopened.loadProjectDirectoryAsync(moved));
    EXPECT_EQ(readBytes(moved, QStringLiteral("about.html")), aboutText);
    EXPECT_EQ(readBytes(moved, QStringLiteral("index.html")), "<h1>Home</h1>");
    EXPECT_FALSE(QFileInfo::exists(moved + QStringLiteral("/new.html")));
    EXPECT_EQ(QDir(moved).entryList({QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A reply that lands after the open folder was renamed away is told that the
// folder no longer exists, as a save is, and nothing is written anywhere.
TEST(WritesMeanwhile, AReplyIntoAFolderRenamedAwaySaysTheFolderNoLongerExists)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString renamed = QDir::cleanPath(dir.path()) + QStringLiteral("/site, renamed");
    writeBytes(root, QStringLiteral("about.html"), aboutText);
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    ASSERT_TRUE(QDir().rename(root, renamed));
    const ChangeSetErrors errors = awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, new</h1>"), std::nullopt},
                                                        {QStringLiteral("new.html"), QStringLiteral("<h1>New</h1>"), std::nullopt}},
                                                       ChangeSetOrigin::chatReply, QString()));
    EXPECT_EQ(errors, (ChangeSetErrors{{ChangeSetError::Kind::projectFolderMissing,
                                        QStringLiteral("The project folder no longer exists, so Tamvel did not apply this change set.")}}));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(readBytes(renamed, QStringLiteral("about.html")), aboutText);
    EXPECT_FALSE(QFileInfo::exists(renamed + QStringLiteral("/new.html")));
}

// The copy has taken about.html when a reply's change set writes it in the
// folder being copied; the project that opens is the copy, with the change.
TEST(WritesMeanwhile, AChangeSetWhileSaveAsCopiesEndsUpInTheCopy)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString copy = QDir::cleanPath(dir.path()) + QStringLiteral("/site copy");
    writeBytes(root, QStringLiteral("about.html"), aboutText);
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("old.html"), "<h1>Old</h1>");
    ScriptedPanels panels;
    DiskStandIn disk;
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    // Pages the last undo step made, taken away during the copy: one already copied, one not yet.
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("about-made.html"), QStringLiteral("<h1>Made</h1>"), std::nullopt},
                                      {QStringLiteral("made.html"), QStringLiteral("<h1>Made</h1>"), std::nullopt}},
                                     ChangeSetOrigin::panel, QString()))
                    .isEmpty());

    // While the copy writes index.html (about.html is in it already), the window commits.
    QSemaphore committed;
    disk.fault = [&](WriteStep step, const QString &target) {
        if (step == WriteStep::write && target.startsWith(copy) && target.endsWith(QLatin1String("/index.html"))
            && committed.available() == 0) {
            QMetaObject::invokeMethod(
                &changeSets,
                [&] {
                    awaitTask(changeSets.undo());
                    EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, from the reply</h1>"), std::nullopt}},
                                                     ChangeSetOrigin::chatReply, QString()))
                                    .isEmpty());
                    committed.release(2);
                },
                Qt::QueuedConnection);
            committed.acquire();
        }
        return 0;
    };
    panels.saveAnswers = {copy};
    awaitTask(workspace.saveProjectAs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == copy && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    disk.fault = {};
    ASSERT_EQ(committed.available(), 1) << "the change set landed during the copy";
    EXPECT_EQ(readBytes(copy, QStringLiteral("about.html")), "<h1>About, from the reply</h1>");
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/about-made.html")));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/made.html")));
    QStringList shown;
    for (const TarnProjectFile &file : workspace.projectFiles()) {
        shown << file.path;
        if (file.path == QStringLiteral("about.html")) {
            EXPECT_EQ(workspace.textForFile(file), QStringLiteral("<h1>About, from the reply</h1>"));
        }
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("about.html"), QStringLiteral("index.html"), QStringLiteral("old.html")}));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

// Text the save before Save As couldn't write, and the autosave countdown
// running out while the folder is copied: the text is written into the
// copy, not into the folder being left behind the copy's back.
TEST(WritesMeanwhile, AutosaveWaitsWhileSaveAsCopies)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString copy = QDir::cleanPath(dir.path()) + QStringLiteral("/site copy");
    writeBytes(root, QStringLiteral("about.html"), aboutText);
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    ScriptedPanels panels;
    DiskStandIn disk;
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    workspace.setAutosaveEnabled(true);
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("about.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>About, typed</h1>"));

    bool failed = false;
    bool savingMeanwhile = false;
    QSemaphore ticked;
    QSemaphore saveEnded;
    disk.fault = [&](WriteStep step, const QString &target) {
        if (step == WriteStep::write && target == root + QStringLiteral("/about.html") && !std::exchange(failed, true))
            return EIO;
        if (step == WriteStep::write && target == copy + QStringLiteral("/index.html") && ticked.available() == 0) {
            QMetaObject::invokeMethod(&workspace, [&] {
                QObject::connect(&workspace, &ProjectWorkspace::saveRunFinished, [&] { saveEnded.release(); });
                for (int second = 0; second <= ProjectWorkspace::autosaveIntervalSeconds; ++second)
                    workspace.autosaveTick();
                savingMeanwhile = workspace.isSaving();
                ticked.release(2);
            }, Qt::QueuedConnection);
            ticked.acquire();
            // A save the countdown started writes before the copy goes on.
            if (savingMeanwhile) {
                EXPECT_TRUE(saveEnded.tryAcquire(1, kLastResortWaitMs));
            }
        }
        return 0;
    };
    panels.saveAnswers = {copy};
    awaitTask(workspace.saveProjectAs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == copy && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    ASSERT_TRUE(failed);
    ASSERT_EQ(ticked.available(), 1) << "the countdown ran out during the copy";
    EXPECT_FALSE(savingMeanwhile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.isSaving(); }, kLastResortWaitMs));
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), aboutText);
    EXPECT_EQ(readBytes(copy, QStringLiteral("about.html")), "<h1>About, typed</h1>");
    EXPECT_EQ(workspace.textForFile(*findProjectFile(QStringLiteral("about.html"), workspace.projectFiles())),
              QStringLiteral("<h1>About, typed</h1>"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

// A reply's change of 1,000 files and a save, on a disk that takes a moment
// for each file: the disk is met off the window's thread, and its loop turns
// while the disk works.
TEST(WritesMeanwhile, AThousandFileChangeSetAndSaveLeaveTheWindowAnswering)
{
    constexpr int count = 1000;
    const auto pathOf = [](int i) { return QStringLiteral("pages%1/p%2.html").arg(i % 10).arg(i); };
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    for (int i = 0; i < count; ++i)
        writeBytes(root, pathOf(i), "<h1>Old</h1>");
    ScriptedPanels panels;
    DiskStandIn disk;
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    ASSERT_EQ(workspace.projectFiles().size(), count);
    int wait = 500; // microseconds a file takes the disk
    std::atomic<bool> diskBusy = false;
    disk.fault = [&wait, &diskBusy](WriteStep step, const QString &) {
        if (step == WriteStep::write) {
            diskBusy = true;
            QThread::usleep(wait);
        }
        return 0;
    };
    // The turns of the window's loop while the disk works, over the work given.
    LoopTurns turns([&] { return diskBusy.load(); });
    const auto counted = [&](const std::function<void()> &work) {
        diskBusy = false;
        disk.steps = 0;
        turns.start();
        work();
        turns.stop();
    };

    AIFileOperations operations;
    for (int i = 0; i < count; ++i)
        operations.append({pathOf(i), QStringLiteral("<h1>Changed %1</h1>").arg(i), std::nullopt});
    counted([&] { EXPECT_TRUE(awaitTask(changeSets.applyEdit(operations, ChangeSetOrigin::panel, QString())).isEmpty()); });
    EXPECT_GT(disk.steps.load(), count);
    EXPECT_EQ(disk.stepsOnWindowThread.load(), 0) << "the change set met the disk on the window's thread";
    EXPECT_GT(turns.turnsUnderWay(), 0) << "the loop never turned while the change set wrote";
    EXPECT_EQ(readBytes(root, pathOf(count - 1)), QStringLiteral("<h1>Changed %1</h1>").arg(count - 1).toUtf8());

    // A save writes and syncs each file on its own: a hundred of them, each slower, take as long.
    wait = 5000;
    for (const TarnProjectFile &file : workspace.projectFiles().first(100)) {
        workspace.handleFileSelected(file);
        workspace.setEditorText(QStringLiteral("<h1>Saved</h1>"));
    }
    counted([&] { EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved); });
    EXPECT_GE(disk.steps.load(), 100);
    EXPECT_EQ(disk.stepsOnWindowThread.load(), 0) << "the save met the disk on the window's thread";
    EXPECT_GT(turns.turnsUnderWay(), 0) << "the loop never turned while the save wrote";
    EXPECT_EQ(readBytes(root, workspace.projectFiles().front().path), "<h1>Saved</h1>");
}
