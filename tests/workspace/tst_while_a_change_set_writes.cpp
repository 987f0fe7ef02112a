// What the window does while a change set writes on its own thread or an
// undo waits for an answer: its events go on (a reply landing), and none
// of them may lose, misplace or write over what the other writes.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

using ProjectPathSafety::WriteStep;

namespace {

// On the writing thread: waits (at most ten seconds) until done.
bool waitOnWorker(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

std::optional<QString> textOf(const ProjectWorkspace &workspace, const QString &path)
{
    const std::optional<TarnProjectFile> file = findProjectFile(path, workspace.projectFiles());
    return file ? std::optional(workspace.textForFile(*file)) : std::nullopt;
}

} // namespace

// A reply whose change set lands while an undo or a redo writes is a step of
// its own after it: undoing goes back through both, the newest first.
TEST(WhileAChangeSetWrites, AReplyLandingDuringAnUndoOrARedoIsTheNewerStep)
{
    for (const HistoryStep step : {HistoryStep::undo, HistoryStep::redo}) {
        SCOPED_TRACE(step == HistoryStep::undo ? "undo" : "redo");
        QTemporaryDir dir;
        const QString root = QDir::cleanPath(dir.path());
        writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
        writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
        DiskStandIn disk;
        ProjectWorkspace workspace(nullptr, nullptr, &disk);
        WorkspaceChangeSets changeSets(&workspace);
        awaitTask(workspace.loadProjectDirectoryAsync(root));
        ASSERT_TRUE(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home, greeted</h1>"), std::nullopt}},
                                         ChangeSetOrigin::chatReply, QString())
                        .isEmpty());
        if (step == HistoryStep::redo)
            changeSets.undo();

        // The step's rename goes on once the reply has begun to write (it waits for the step on the disk).
        std::atomic<bool> replying{false};
        bool replied = false;
        std::atomic<bool> armed{true};
        disk.fault = [&](WriteStep step, const QString &target) {
            if (step == WriteStep::rename && target.endsWith(QLatin1String("/index.html")) && armed.exchange(false)) {
                QMetaObject::invokeMethod(&workspace, [&] {
                    replying = true;
                    EXPECT_TRUE(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, greeted</h1>"),
                                                       QStringLiteral("<h1>About</h1>")}},
                                                     ChangeSetOrigin::chatReply, QString())
                                    .isEmpty());
                    replied = true;
                }, Qt::QueuedConnection);
                EXPECT_TRUE(waitOnWorker([&] { return replying.load(); }));
            }
            return 0;
        };
        step == HistoryStep::undo ? changeSets.undo() : changeSets.redo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }));
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), step == HistoryStep::undo ? "<h1>Home</h1>" : "<h1>Home, greeted</h1>");
        EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About, greeted</h1>");

        changeSets.undo();
        EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About</h1>") << "the reply is undone first";
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), step == HistoryStep::undo ? "<h1>Home</h1>" : "<h1>Home, greeted</h1>");
        changeSets.undo();
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>");
        EXPECT_FALSE(changeSets.changeHistory()->canUndo());
    }
}

namespace {

// Answers the undo's questions: yes to the first, no to any after it.
struct FirstAnswerYes : ChangeSetOverwriteQuestion
{
    std::function<void()> whileAsked;
    QList<QStringList> asked;
    bool confirmOverwrite(const QStringList &typed, const QStringList &) override
    {
        asked << typed;
        if (whileAsked)
            std::exchange(whileAsked, {})();
        return asked.size() == 1;
    }
    bool confirmOverwriteChangedOnDisk(const QStringList &) override { return true; }
    bool confirmReplaceProtected(const QList<ProtectedFile> &) override { return true; }
};

} // namespace

// A reply that lands while an undo asks about typed text (the question waits
// in an event loop) writes a file the undo would write too: the undo asks
// about it before writing over it, and a no leaves every file as it is.
TEST(WhileAChangeSetWrites, AReplyLandingWhileAnUndoAsksIsAskedAbout)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace);
    FirstAnswerYes question;
    changeSets.setOverwriteQuestion(&question);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    ASSERT_TRUE(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt},
                                      {QStringLiteral("about.html"), QStringLiteral("<h1>About 1</h1>"), std::nullopt}},
                                     ChangeSetOrigin::chatReply, QString())
                    .isEmpty());
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("about.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>About, typed</h1>"));

    question.whileAsked = [&] {
        EXPECT_TRUE(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 2</h1>"), QStringLiteral("<h1>Home 1</h1>")}},
                                         ChangeSetOrigin::chatReply, QString())
                        .isEmpty());
    };
    changeSets.undo();
    EXPECT_EQ(question.asked, (QList<QStringList>{{QStringLiteral("about.html")}, {QStringLiteral("index.html")}}));
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home 2</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About 1</h1>");
    EXPECT_EQ(textOf(workspace, QStringLiteral("about.html")), QStringLiteral("<h1>About, typed</h1>"));
}
