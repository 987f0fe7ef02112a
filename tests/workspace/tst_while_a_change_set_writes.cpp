// What the window does while a change set writes on its own thread: its
// events go on (a reply landing, a project loaded, the autosave countdown, a
// Save As copy ending), and none of them may lose, misplace or write over
// what the set writes. A disk stand-in holds the set at its renames until
// the window has done what the test set going.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"
#include "support/LastResort.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <atomic>

#include <gtest/gtest.h>

using ProjectPathSafety::WriteStep;

namespace {

// On the writing thread: waits until done (or the last resort runs out).
bool waitOnWorker(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(kLastResortWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// On the writing thread: the window's thread has taken in what the pool's
// work (a load's scan, a copy) gave it, and ran what that went on to do.
bool untilTheWindowCaughtUp(QObject *window)
{
    if (!waitOnWorker([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
        return false;
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(window, [reached] { *reached = true; }, Qt::QueuedConnection);
    return waitOnWorker([reached] { return reached->load(); });
}

std::optional<QString> textOf(const ProjectWorkspace &workspace, const QString &path)
{
    const std::optional<TarnProjectFile> file = findProjectFile(path, workspace.projectFiles());
    return file ? std::optional(workspace.textForFile(*file)) : std::nullopt;
}

// Earlier tests' work on the pool is done: some of it might wait for a set held here.
void settled()
{
    QThreadPool::globalInstance()->waitForDone();
}

// Stops the first change set at its rename of the file, once, until the
// window has run `meanwhile` and caught up with what that started.
void holdAtRename(DiskStandIn &disk, QObject *window, const QString &suffix, std::function<void()> meanwhile)
{
    auto armed = std::make_shared<std::atomic<bool>>(true);
    disk.fault = [=](WriteStep step, const QString &target) {
        if (step == WriteStep::rename && target.endsWith(suffix) && armed->exchange(false)) {
            auto ran = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(window, [=] {
                meanwhile();
                *ran = true;
            }, Qt::QueuedConnection);
            EXPECT_TRUE(waitOnWorker([ran] { return ran->load(); }));
            EXPECT_TRUE(untilTheWindowCaughtUp(window));
        }
        return 0;
    };
}

} // namespace

// Another folder opened, from the welcome's list or chosen with Open, whose
// load ends while a change set writes into the open project: the project
// opened shows its own files, not the set's.
TEST(WhileAChangeSetWrites, AnotherProjectOpenedMeanwhileShowsItsOwnFiles)
{
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "chosen" : "loaded");
        QTemporaryDir dir;
        const QString site = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
        const QString shop = QDir::cleanPath(dir.path()) + QStringLiteral("/shop");
        writeBytes(site, QStringLiteral("index.html"), "<h1>Site</h1>");
        writeBytes(shop, QStringLiteral("index.html"), "<h1>Shop</h1>");
        settled();
        // Another window edits the shop, so this one opens it read-only and at once.
        ProjectWorkspace otherWindow(nullptr);
        awaitTask(otherWindow.loadProjectDirectoryAsync(shop));
        ScriptedPanels panels;
        panels.inUseAnswers = {ProjectInUseAnswer::openReadOnly, ProjectInUseAnswer::openReadOnly};
        panels.folderAnswers = {shop};
        DiskStandIn disk;
        ProjectWorkspace workspace(&panels, nullptr, &disk);
        WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
        awaitTask(workspace.loadProjectDirectoryAsync(site));

        holdAtRename(disk, &workspace, QStringLiteral("/index.html"), [&] {
            if (chosen)
                workspace.chooseProjectFolder(ProjectFolderPurpose::openProject);
            else
                workspace.loadProjectDirectoryAsync(shop);
        });
        EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Site, edited</h1>"), std::nullopt}},
                                         ChangeSetOrigin::panel, QString()))
                        .isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == shop && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
        EXPECT_TRUE(workspace.isReadOnly());
        EXPECT_EQ(readBytes(site, QStringLiteral("index.html")), "<h1>Site, edited</h1>");
        EXPECT_EQ(textOf(workspace, QStringLiteral("index.html")), QStringLiteral("<h1>Shop</h1>"));
        EXPECT_EQ(workspace.projectFiles().size(), 1);
        EXPECT_FALSE(workspace.hasUnsavedChanges());
        EXPECT_FALSE(changeSets.changeHistory()->canUndo());
    }
}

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
        WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
        awaitTask(workspace.loadProjectDirectoryAsync(root));
        ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home, greeted</h1>"), std::nullopt}},
                                         ChangeSetOrigin::chatReply, QString()))
                        .isEmpty());
        if (step == HistoryStep::redo)
            awaitTask(changeSets.undo());

        // The step's rename goes on once the reply has begun to write (it waits for the step on the disk).
        std::atomic<bool> replying{false};
        bool replied = false;
        std::atomic<bool> armed{true};
        disk.fault = [&](WriteStep step, const QString &target) {
            if (step == WriteStep::rename && target.endsWith(QLatin1String("/index.html")) && armed.exchange(false)) {
                QMetaObject::invokeMethod(&workspace, [&] {
                    replying = true;
                    EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, greeted</h1>"),
                                                       QStringLiteral("<h1>About</h1>")}},
                                                     ChangeSetOrigin::chatReply, QString()))
                                    .isEmpty());
                    replied = true;
                }, Qt::QueuedConnection);
                EXPECT_TRUE(waitOnWorker([&] { return replying.load(); }));
            }
            return 0;
        };
        step == HistoryStep::undo ? awaitTask(changeSets.undo()) : awaitTask(changeSets.redo());
        ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, kLastResortWaitMs));
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), step == HistoryStep::undo ? "<h1>Home</h1>" : "<h1>Home, greeted</h1>");
        EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About, greeted</h1>");

        awaitTask(changeSets.undo());
        EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About</h1>") << "the reply is undone first";
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), step == HistoryStep::undo ? "<h1>Home</h1>" : "<h1>Home, greeted</h1>");
        awaitTask(changeSets.undo());
        EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>");
        EXPECT_FALSE(changeSets.changeHistory()->canUndo());
    }
}

// The autosave countdown that runs out while a Properties edit writes the
// page the person typed in waits for the edit: the edit is written, not
// refused as changed by another program.
TEST(WhileAChangeSetWrites, AutosaveWaitsForIt)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    DiskStandIn disk;
    ProjectWorkspace workspace(nullptr, nullptr, &disk);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    workspace.setAutosaveEnabled(true);
    workspace.handleFileSelected(workspace.projectFiles().front());
    workspace.setEditorText(QStringLiteral("<h1>Typed</h1>"));

    settled();
    std::atomic<bool> savedMeanwhile = false;
    holdAtRename(disk, &workspace, QStringLiteral("/index.html"), [&] {
        for (int second = 0; second <= ProjectWorkspace::autosaveIntervalSeconds; ++second)
            workspace.autosaveTick();
        savedMeanwhile = workspace.isSaving();
    });
    const ChangeSetErrors errors = awaitTask(changeSets.applyEdit(
        {{QStringLiteral("index.html"), QStringLiteral("<h1 class=\"big\">Typed</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    EXPECT_TRUE(errors.isEmpty()) << messagesOf(errors).join(u'\n').toStdString();
    EXPECT_FALSE(savedMeanwhile);
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1 class=\"big\">Typed</h1>");
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

// Save As whose copy ends while a reply's change set is still writing in
// the open folder: the copy takes the change once it is written.
TEST(WhileAChangeSetWrites, ASaveAsCopyEndingMeanwhileTakesTheChange)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString copy = QDir::cleanPath(dir.path()) + QStringLiteral("/site copy");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    settled();
    ScriptedPanels panels;
    DiskStandIn disk;
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));

    // The copy has about.html already when the reply lands; it goes on once
    // the reply's set has begun, which renames about.html into place only
    // once the copy has ended.
    std::atomic<bool> replied{false};
    std::atomic<bool> writing{false};
    std::atomic<bool> held{false};
    disk.fault = [&](WriteStep step, const QString &target) {
        if (step == WriteStep::write && target == copy + QStringLiteral("/index.html") && !replied.exchange(true)) {
            QMetaObject::invokeMethod(&workspace, [&] {
                writing = true;
                EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About, from the reply</h1>"), std::nullopt}},
                                                 ChangeSetOrigin::chatReply, QString()))
                                .isEmpty());
            }, Qt::QueuedConnection);
            EXPECT_TRUE(waitOnWorker([&] { return writing.load(); }));
        }
        if (step == WriteStep::rename && target == root + QStringLiteral("/about.html") && !held.exchange(true)) {
            EXPECT_TRUE(untilTheWindowCaughtUp(&workspace));
        }
        return 0;
    };
    panels.saveAnswers = {copy};
    awaitTask(workspace.saveProjectAs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.projectRootPath() == copy && !workspace.projectFiles().isEmpty(); }, kLastResortWaitMs));
    ASSERT_TRUE(held);
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About, from the reply</h1>");
    EXPECT_EQ(readBytes(copy, QStringLiteral("about.html")), "<h1>About, from the reply</h1>");
    EXPECT_EQ(textOf(workspace, QStringLiteral("about.html")), QStringLiteral("<h1>About, from the reply</h1>"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

namespace {

// Answers the undo's questions: yes to the first, no to any after it.
struct FirstAnswerYes : ChangeSetOverwriteQuestion
{
    std::function<void()> whileAsked;
    QList<QStringList> asked;
    QCoro::Task<bool> confirmOverwrite(QStringList typed, QStringList) override
    {
        asked << typed;
        if (whileAsked)
            std::exchange(whileAsked, {})();
        co_return asked.size() == 1;
    }
    QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList) override { co_return true; }
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile>) override { co_return true; }
};

// A loaded site of two pages whose undo and revert questions FirstAnswerYes answers.
struct AskingSite
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    DiskStandIn disk;
    ProjectWorkspace workspace{nullptr, nullptr, &disk};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    FirstAnswerYes question;

    AskingSite()
    {
        writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
        writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
        changeSets.setOverwriteQuestion(&question);
        awaitTask(workspace.loadProjectDirectoryAsync(root));
    }
    ChangeSetErrors reply(const AIFileOperations &edits, const std::optional<QUuid> &messageID = std::nullopt)
    {
        return awaitTask(changeSets.applyEdit(edits, ChangeSetOrigin::chatReply, QString(), messageID));
    }
};

} // namespace

// A reply that lands while an undo asks about typed text (the window goes on
// while the person answers) writes a file the undo would write too: the undo asks
// about it before writing over it, and a no leaves every file as it is.
TEST(WhileAChangeSetWrites, AReplyLandingWhileAnUndoAsksIsAskedAbout)
{
    AskingSite site;
    ASSERT_TRUE(site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt},
                            {QStringLiteral("about.html"), QStringLiteral("<h1>About 1</h1>"), std::nullopt}})
                    .isEmpty());
    site.workspace.handleFileSelected(*findProjectFile(QStringLiteral("about.html"), site.workspace.projectFiles()));
    site.workspace.setEditorText(QStringLiteral("<h1>About, typed</h1>"));

    site.question.whileAsked = [&] {
        EXPECT_TRUE(site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 2</h1>"),
                                 QStringLiteral("<h1>Home 1</h1>")}})
                        .isEmpty());
    };
    awaitTask(site.changeSets.undo());
    EXPECT_EQ(site.question.asked,
              (QList<QStringList>{{QStringLiteral("about.html")}, {QStringLiteral("index.html")}}));
    EXPECT_EQ(readBytes(site.root, QStringLiteral("index.html")), "<h1>Home 2</h1>");
    EXPECT_EQ(readBytes(site.root, QStringLiteral("about.html")), "<h1>About 1</h1>");
    EXPECT_EQ(textOf(site.workspace, QStringLiteral("about.html")), QStringLiteral("<h1>About, typed</h1>"));
}

// Another folder's load ending while an undo asks about typed text: the
// undo, of the project that was open, writes into neither folder.
TEST(WhileAChangeSetWrites, AnUndoAskingWhenAnotherProjectOpensWritesNothing)
{
    QTemporaryDir dir;
    const QString site = QDir::cleanPath(dir.path()) + QStringLiteral("/site");
    const QString shop = QDir::cleanPath(dir.path()) + QStringLiteral("/shop");
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(shop, QStringLiteral("index.html"), "<h1>Shop</h1>");
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    FirstAnswerYes question;
    changeSets.setOverwriteQuestion(&question);
    awaitTask(workspace.loadProjectDirectoryAsync(site));
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt}},
                                     ChangeSetOrigin::chatReply, QString()))
                    .isEmpty());
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("index.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>Home, typed</h1>"));

    question.whileAsked = [&] { awaitTask(workspace.loadProjectDirectoryAsync(shop)); };
    awaitTask(changeSets.undo());
    ASSERT_EQ(workspace.projectRootPath(), shop);
    EXPECT_EQ(readBytes(site, QStringLiteral("index.html")), "<h1>Home 1</h1>");
    EXPECT_EQ(readBytes(shop, QStringLiteral("index.html")), "<h1>Shop</h1>");
    EXPECT_EQ(textOf(workspace, QStringLiteral("index.html")), QStringLiteral("<h1>Shop</h1>"));
    EXPECT_FALSE(workspace.hasUnsavedChanges());
}

// A revert asks about a page a later reply changed; while it asks, another
// reply changes that page again: the revert asks about it again, and a no
// leaves the newest reply's text.
TEST(WhileAChangeSetWrites, APageChangedAgainWhileARevertAsksIsAskedAboutAgain)
{
    AskingSite site;
    const QUuid first = QUuid::createUuid();
    ASSERT_TRUE(site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt},
                            {QStringLiteral("about.html"), QStringLiteral("<h1>About 1</h1>"), std::nullopt}},
                           first)
                    .isEmpty());
    ASSERT_TRUE(site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 2</h1>"),
                             QStringLiteral("<h1>Home 1</h1>")}})
                    .isEmpty());

    site.question.whileAsked = [&] {
        EXPECT_TRUE(site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 3</h1>"),
                                 QStringLiteral("<h1>Home 2</h1>")}})
                        .isEmpty());
    };
    awaitTask(site.changeSets.revertChatMessageChanges(first));
    EXPECT_EQ(site.question.asked,
              (QList<QStringList>{{QStringLiteral("index.html")}, {QStringLiteral("index.html")}}));
    EXPECT_EQ(readBytes(site.root, QStringLiteral("index.html")), "<h1>Home 3</h1>");
    EXPECT_EQ(readBytes(site.root, QStringLiteral("about.html")), "<h1>About 1</h1>");
}

// The person agreed to write over a page another program changed; the other
// program changes it again while the undo writes: the undo stops rather than
// write over what nobody agreed to lose.
TEST(WhileAChangeSetWrites, APageChangedAgainAfterTheAnswerIsNotWrittenOver)
{
    AskingSite site;
    ASSERT_TRUE(
        site.reply({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt}}).isEmpty());
    writeBytes(site.root, QStringLiteral("index.html"), "<h1>Home, elsewhere</h1>");

    std::atomic<bool> armed{true};
    site.disk.fault = [&](WriteStep step, const QString &target) {
        if (step == WriteStep::write && target.endsWith(QLatin1String("/index.html")) && armed.exchange(false))
            writeBytes(site.root, QStringLiteral("index.html"), "<h1>Home, elsewhere again</h1>");
        return 0;
    };
    awaitTask(site.changeSets.undo());
    EXPECT_FALSE(armed.load()) << "the undo wrote";
    EXPECT_EQ(readBytes(site.root, QStringLiteral("index.html")), "<h1>Home, elsewhere again</h1>");
    EXPECT_TRUE(site.changeSets.changeHistory()->canUndo()) << "the undo that didn't write stays to do";
}

namespace {

// Answers each typed-text question only once the test gives the answer, as a
// box the person reads does; the undo waits for it without a loop of its own.
struct AnsweredLater : ChangeSetOverwriteQuestion
{
    QTimer given;
    bool answer = false;
    int asked = 0;
    AnsweredLater() { given.setSingleShot(true); }
    QCoro::Task<bool> confirmOverwrite(QStringList, QStringList) override
    {
        ++asked;
        co_await qCoro(&given, &QTimer::timeout);
        co_return answer;
    }
    QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList) override { co_return true; }
    void give(bool yes)
    {
        answer = yes;
        given.start(0);
    }
};

} // namespace

// While an undo waits for the person's answer the window goes on: its timers
// fire and a reply lands and is finished. Once answered the undo writes, and
// the reply is the newer step after it.
TEST(WhileAChangeSetWrites, AnUndoWaitingForItsAnswerLetsTheWindowGoOn)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
    writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    AnsweredLater question;
    changeSets.setOverwriteQuestion(&question);
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<h1>Home 1</h1>"), std::nullopt}},
                                               ChangeSetOrigin::chatReply, QString()))
                    .isEmpty());
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("index.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>Home, typed</h1>"));

    QCoro::Task<void> undoing = changeSets.undo();
    ASSERT_EQ(question.asked, 1);
    bool ticked = false;
    QTimer::singleShot(0, &workspace, [&] { ticked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, kLastResortWaitMs));
    EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("about.html"), QStringLiteral("<h1>About 1</h1>"),
                                                 QStringLiteral("<h1>About</h1>")}},
                                               ChangeSetOrigin::chatReply, QString()))
                    .isEmpty());
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About 1</h1>");
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home 1</h1>") << "nothing undone before the answer";

    question.give(true);
    awaitTask(std::move(undoing));
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>");
    EXPECT_EQ(textOf(workspace, QStringLiteral("index.html")), QStringLiteral("<h1>Home</h1>"));
    awaitTask(changeSets.undo());
    EXPECT_EQ(readBytes(root, QStringLiteral("about.html")), "<h1>About</h1>") << "the reply is the newer step";
    EXPECT_FALSE(changeSets.changeHistory()->canUndo());
    EXPECT_EQ(question.asked, 1);
}

// A panel's edit of a page the person made read-only asks first; while the
// question is open another program writes the page: the yes was about the
// page as it was, so the edit stops and the other program's text stays.
TEST(WhileAChangeSetWrites, AYesToReplaceAProtectedPageHoldsOnlyForThePageItWasAbout)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeBytes(root, QStringLiteral("page.html"), "<h1>Before</h1>");
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/page.html")).constData(), 0444), 0);
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    struct WritesMeanwhile : ChangeSetOverwriteQuestion
    {
        QString root;
        int asked = 0;
        QCoro::Task<bool> confirmOverwrite(QStringList, QStringList) override { co_return true; }
        QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList) override { co_return true; }
        QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile>) override
        {
            ++asked;
            writeBytes(root, QStringLiteral("page.html"), "<h1>Elsewhere</h1>");
            co_return true;
        }
    } question;
    question.root = root;
    changeSets.setOverwriteQuestion(&question);
    awaitTask(workspace.loadProjectDirectoryAsync(root));

    const ChangeSetErrors errors = awaitTask(changeSets.applyEdit(
        {{QStringLiteral("page.html"), QStringLiteral("<h1>From the panel</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    EXPECT_EQ(question.asked, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].kind, ChangeSetError::Kind::staleFile) << errors[0].message.toStdString();
    EXPECT_EQ(readBytes(root, QStringLiteral("page.html")), "<h1>Elsewhere</h1>");
    EXPECT_FALSE(changeSets.changeHistory()->canUndo());
}
