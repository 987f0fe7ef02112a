// What the person is told around a save that takes a while: typing during it
// stays unsaved and the flash says so instead of "Saved"; Stop says what was
// and wasn't written; Close Without Saving stops the save after its file and
// ends the application once it has, asking and writing nothing more.
#include "WorkspaceFixture.h"
#include "app/ProjectLeaving.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using ProjectPathSafety::WriteStep;

namespace {

constexpr int pageCount = 5;

QString pagePath(int i)
{
    return QStringLiteral("pages/p%1.html").arg(i);
}

class SaveFlows : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ScriptedPanels panels;
    // The disk and the semaphores are declared before the workspace, so they outlive it: its
    // writes call into the first and wait on the second.
    DiskStandIn disk;
    // Each write waits at its rename until the test lets it go.
    QSemaphore atRename, goOn;
    ProjectWorkspace workspace{&panels, nullptr, &disk};
    ProjectLeaving leaving{workspace, &panels};
    QList<QList<SaveFailure>> failures;

    void SetUp() override
    {
        for (int i = 0; i < pageCount; ++i)
            writeBytes(dir.path(), pagePath(i), "old");
        // Two semaphores make a gate. The first tells the test that a rename has been reached, the
        // second holds the writing thread until the test adds permits. This works only because the
        // save writes on another thread; on the test's own it would wait for itself.
        disk.fault = [this](WriteStep step, const QString &) {
            if (step == WriteStep::rename) {
                atRename.release();
                goOn.acquire();
            }
            return 0;
        };
        QObject::connect(&workspace, &ProjectWorkspace::saveFailed,
                         [this](const QList<SaveFailure> &reported) { failures.append(reported); });
        awaitTask(workspace.loadProjectDirectoryAsync(dir.path()));
    }
    void TearDown() override
    {
        // A test that ends early at an assertion can leave a write waiting at the gate. The
        // permits free it before the members are destroyed, and far more are given than there are
        // renames.
        goOn.release(1000);
        disk.fault = {};
    }

    void type(const QString &path, const QString &text)
    {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                workspace.handleFileSelected(file);
        // The editor's text belongs to the selected file, so the selection has to come first.
        workspace.setEditorText(text);
    }
    void typeAll(const QString &text)
    {
        for (int i = 0; i < pageCount; ++i)
            type(pagePath(i), text);
    }
    QUuid idOf(const QString &path) const
    {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                return file.id;
        return {};
    }
    // The save has reached the rename of its first file, and waits there.
    bool saveIsWriting() { return atRename.tryAcquire(1, kLastResortWaitMs); }
    QStringList temporaries() const
    {
        QStringList found;
        QDirIterator it(dir.path(), {QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
};

} // namespace

TEST_F(SaveFlows, TypingDuringASaveStaysUnsavedAndTheFlashSaysSo)
{
    typeAll(QStringLiteral("new"));
    // The task is kept and not awaited, because it cannot finish until the gate opens. The test
    // goes on while the first file waits at its rename.
    auto saving = workspace.saveProject();
    ASSERT_TRUE(saveIsWriting());
    type(pagePath(3), QStringLiteral("typed while saving"));
    goOn.release(1000);
    EXPECT_EQ(awaitTask(std::move(saving)), ProjectWorkspace::SaveOutcome::saved);
    // The save writes the text it had when it began, although p3.html was typed into before its
    // turn came. The file therefore stays dirty, and the next save writes the newer text.
    EXPECT_EQ(readBytes(dir.path(), pagePath(3)), "new");
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{idOf(pagePath(3))});
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_FALSE(workspace.isShowingSavedFlash()) << "\"Saved\" while typed text is not on disk";
    EXPECT_TRUE(workspace.isShowingUnsavedEditsFlash());

    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(dir.path(), pagePath(3)), "typed while saving");
    EXPECT_TRUE(workspace.isShowingSavedFlash());
    EXPECT_FALSE(workspace.isShowingUnsavedEditsFlash());
    EXPECT_FALSE(workspace.hasUnsavedChanges());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(SaveFlows, StopSaysWhatWasAndWasNotWritten)
{
    QSignalSpy stopped(&workspace, &ProjectWorkspace::saveStopped);
    typeAll(QStringLiteral("new"));
    auto saving = workspace.saveProject();
    ASSERT_TRUE(saveIsWriting());
    // The stop comes while p0.html waits at its rename. That file is still completed, which gives
    // the count of 1, and the four after it are not written.
    workspace.cancelSave();
    goOn.release(1000);
    EXPECT_EQ(awaitTask(std::move(saving)), ProjectWorkspace::SaveOutcome::cancelled);
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first().at(0).toInt(), 1);
    const QStringList unsaved{pagePath(1), pagePath(2), pagePath(3), pagePath(4)};
    EXPECT_EQ(stopped.first().at(1).toStringList(), unsaved);
    EXPECT_EQ(readBytes(dir.path(), pagePath(0)), "new");
    EXPECT_EQ(readBytes(dir.path(), pagePath(1)), "old");
    EXPECT_FALSE(workspace.isShowingSavedFlash());
    EXPECT_EQ(saveStoppedMessage(1, unsaved),
              QStringLiteral("Tamvel saved 1 file before it stopped. These 4 files keep their unsaved text here; on disk "
                             "they are as they were:\n\npages/p1.html\npages/p2.html\npages/p3.html\npages/p4.html\n\n"
                             "The next save writes them."));
    // Twelve paths, p0 to p11, are more than the message lists: it names ten, up to p9, and sums
    // up the rest as 2 more.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << pagePath(i);
    EXPECT_TRUE(saveStoppedMessage(0, many).startsWith(QStringLiteral("Tamvel stopped before it saved any file.")));
    EXPECT_TRUE(saveStoppedMessage(0, many).contains(QStringLiteral("pages/p9.html\nand 2 more\n")));

    // A save that ends on its own says nothing of a stop.
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(stopped.size(), 1);
}

TEST_F(SaveFlows, CloseWithoutSavingDuringASaveStopsItAndEndsOnceItHas)
{
    typeAll(QStringLiteral("new"));
    auto saving = workspace.saveProject();
    ASSERT_TRUE(saveIsWriting());
    auto waiting = workspace.saveProject(); // a second Ctrl+S, waiting for the first
    leaving.handleCloseRequest();
    ASSERT_TRUE(leaving.showCloseWarning());
    leaving.quitWithoutSaving();
    EXPECT_FALSE(leaving.showCloseWarning());
    EXPECT_EQ(panels.terminations, 0) << "ended while a file was being written";
    goOn.release(1000);
    // Both tasks end as cancelled, so the second save does not start writing once the first has
    // stopped.
    EXPECT_EQ(awaitTask(std::move(saving)), ProjectWorkspace::SaveOutcome::cancelled);
    EXPECT_EQ(awaitTask(std::move(waiting)), ProjectWorkspace::SaveOutcome::cancelled);
    // The application's end may follow the save's by a few turns of the event loop, so it is
    // waited for. Further down, with no save running, the count must already be 2 when the call
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panels.terminations == 1; }, kLastResortWaitMs));
    EXPECT_EQ(readBytes(dir.path(), pagePath(0)), "new") << "the file being written is whole";
    for (int i = 1; i < pageCount; ++i)
        EXPECT_EQ(readBytes(dir.path(), pagePath(i)), "old") << i;
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
    EXPECT_TRUE(panels.conflictQuestions.isEmpty());
    EXPECT_TRUE(failures.isEmpty());

    // With no save running, it ends at once.
    leaving.quitWithoutSaving();
    EXPECT_EQ(panels.terminations, 2);
}
