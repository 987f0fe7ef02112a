// The tree bound to the open project: renames and deletions carry the
// project's texts, dirty marks, selection and change history along.
#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryPanelWorkspace.h"
#include "filetree/TreeFixtures.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/WaitUntil.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"
#include "support/LastResort.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <functional>

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

std::optional<TarnProjectFile> fileAt(const ProjectWorkspace &workspace, const QString &path)
{
    for (const TarnProjectFile &file : workspace.projectFiles())
        if (file.path == path)
            return file;
    return std::nullopt;
}

TEST(DirectoryPanelWorkspace, RenameAndDeleteKeepTheProjectInStep)
{
    QTemporaryDir dir;
    writeFiles(dir.path(), {QStringLiteral("index.html"), QStringLiteral("css/site.css"), QStringLiteral("js/app.js")});
    ProjectWorkspace workspace(nullptr);
    workspace.applyLoadedProject(openProjectDirectory(dir.path()));
    DirectoryPanel panel(&workspace);
    connectDirectoryPanel(panel, workspace);
    ASSERT_EQ(panel.projectFiles().size(), 3);

    // An unsaved edit of the stylesheet follows it through a rename.
    const TarnProjectFile css = *fileAt(workspace, QStringLiteral("css/site.css"));
    workspace.handleFileSelected(css);
    workspace.setEditorText(QStringLiteral("body { color: red; }"));
    QSignalSpy reread(&workspace, &ProjectWorkspace::projectReread);
    panel.startRenamingFile(css);
    panel.setRenameDraft(QStringLiteral("main.css"));
    panel.commitFileRename(css);

    const std::optional<TarnProjectFile> renamed = fileAt(workspace, QStringLiteral("css/main.css"));
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("css/main.css"))));
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("css/main.css"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("body { color: red; }"));
    EXPECT_TRUE(workspace.hasUnsavedChanges());

    // The reload the rename asked for settles on the same files.
    ASSERT_TRUE(waitUntil([&] { return !reread.isEmpty(); })) << "the folder was never read again";
    ASSERT_TRUE(fileAt(workspace, QStringLiteral("css/main.css")));
    EXPECT_EQ(workspace.selectedFile()->path, QStringLiteral("css/main.css"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("body { color: red; }"));

    // Deleting the selected file drops its text and the selection.
    const TarnProjectFile current = *workspace.selectedFile();
    panel.requestDeleteFile(current);
    panel.confirmDelete();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("css/main.css"))));
    EXPECT_FALSE(workspace.selectedFile());
    EXPECT_FALSE(workspace.fileContents().contains(current.id));
    EXPECT_FALSE(workspace.dirtyFileIDs().contains(current.id));
    EXPECT_EQ(pathsOf(workspace.projectFiles()), (QStringList{QStringLiteral("index.html"), QStringLiteral("js/app.js")}));

    // Hiding goes to the workspace's set.
    panel.hideFolder(QStringLiteral("js"));
    EXPECT_EQ(workspace.hiddenFolders(), QSet<QString>{QStringLiteral("js")});
}

TEST(DirectoryPanelWorkspace, EachProjectKeepsItsOrderAcrossOpens)
{
    QTemporaryDir first, second;
    writeFiles(first.path(), {QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("c.html")});
    writeFiles(second.path(), {QStringLiteral("x.html"), QStringLiteral("y.html")});
    ProjectWorkspace workspace(nullptr);
    workspace.applyLoadedProject(openProjectDirectory(first.path()));
    DirectoryPanel panel(&workspace);
    connectDirectoryPanel(panel, workspace);
    panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("c.html")));
    ASSERT_TRUE(panel.performFileDrop(*fileAt(workspace, QStringLiteral("a.html"))));
    const QStringList reordered{QStringLiteral("c.html"), QStringLiteral("a.html"), QStringLiteral("b.html")};
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QString()), reordered);

    workspace.applyLoadedProject(openProjectDirectory(second.path()));
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QString()), (QStringList{QStringLiteral("x.html"), QStringLiteral("y.html")}));
    workspace.applyLoadedProject(openProjectDirectory(first.path()));
    EXPECT_EQ(panel.savedOrder().filePathsByFolder.value(QString()), reordered);
}

// What a reply changed stays undoable through the tree's renames, moves and
// new files: each says which path became which, and the history follows.
TEST(DirectoryPanelWorkspace, TheTreesOwnChangesKeepTheUndoOfReplies)
{
    QTemporaryDir dir;
    writeFiles(dir.path(), {QStringLiteral("index.html"), QStringLiteral("css/site.css"), QStringLiteral("about.html")});
    ProjectWorkspace workspace(nullptr);
    workspace.applyLoadedProject(openProjectDirectory(dir.path()));
    DirectoryPanel panel(&workspace);
    connectDirectoryPanel(panel, workspace);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    const ProjectChangeHistory &history = *changeSets.changeHistory();
    QSignalSpy reread(&workspace, &ProjectWorkspace::projectReread);
    QSignalSpy replaced(&workspace, &ProjectWorkspace::projectReplaced);
    const auto disk = [&](const QString &path) {
        QFile file(dir.filePath(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    };
    // A step of the tree's, then the folder read again after it (which, its
    // scan quick enough, may land before the step returns).
    const auto treeStep = [&](const std::function<void()> &step) {
        const qsizetype seen = reread.count();
        step();
        return waitUntil([&] { return reread.count() > seen; });
    };
    const auto rename = [&](const QString &path, const QString &name) {
        return treeStep([&] {
            const TarnProjectFile file = *fileAt(workspace, path);
            panel.startRenamingFile(file);
            panel.setRenameDraft(name);
            panel.commitFileRename(file);
        });
    };

    const QUuid reply = QUuid::createUuid();
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("home 2"), std::nullopt},
                                      {QStringLiteral("css/site.css"), QStringLiteral("css 2"), std::nullopt}},
                                     ChangeSetOrigin::chatReply, QStringLiteral("reply"), reply))
                    .isEmpty());
    // A reply still streaming writes the page before and after its rename: one undo step.
    const QUuid streaming = changeSets.beginFileChangeSet();
    ASSERT_TRUE(awaitTask(changeSets.applyToChangeSet(streaming, {{QStringLiteral("about.html"), QStringLiteral("about 2"), std::nullopt}},
                                            ChangeSetOrigin::chatReply, QStringLiteral("second")))
                    .isEmpty());

    ASSERT_TRUE(rename(QStringLiteral("about.html"), QStringLiteral("team.html")));
    ASSERT_TRUE(awaitTask(changeSets.applyToChangeSet(streaming, {{QStringLiteral("team.html"), QStringLiteral("team 3"), std::nullopt}},
                                            ChangeSetOrigin::chatReply, QStringLiteral("second")))
                    .isEmpty());
    changeSets.finishFileChangeSet(streaming, QUuid::createUuid());

    // An edit written while the folder is being read again stays what the project knows of it.
    ASSERT_TRUE(treeStep([&] {
        const TarnProjectFile index = *fileAt(workspace, QStringLiteral("index.html"));
        panel.startRenamingFile(index);
        panel.setRenameDraft(QStringLiteral("home.html"));
        panel.commitFileRename(index);
        ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("home.html"), QStringLiteral("home 3"), std::nullopt}},
                                         ChangeSetOrigin::panel, QStringLiteral("edit")))
                        .isEmpty());
    }));
    EXPECT_EQ(workspace.textForFile(*fileAt(workspace, QStringLiteral("home.html"))), QStringLiteral("home 3"));
    awaitTask(changeSets.undo());
    ASSERT_TRUE(rename(QStringLiteral("home.html"), QStringLiteral("index.html")));

    ASSERT_TRUE(treeStep([&] {
        panel.requestMoveFile(*fileAt(workspace, QStringLiteral("index.html")));
        panel.setMoveDestinationDraft(QStringLiteral("pages"));
        panel.confirmMove();
    }));
    ASSERT_TRUE(treeStep([&] {
        panel.startRenamingFolder(QStringLiteral("css"));
        panel.setRenameDraft(QStringLiteral("styles"));
        panel.renameFolder(QStringLiteral("css"));
    }));
    ASSERT_TRUE(treeStep([&] {
        EXPECT_TRUE(workspace.createNewFile(QStringLiteral("contact.html")));
    }));
    EXPECT_EQ(replaced.count(), 0);
    ASSERT_EQ(pathsOf(workspace.projectFiles()),
              (QStringList{QStringLiteral("contact.html"), QStringLiteral("pages/index.html"), QStringLiteral("styles/site.css"),
                           QStringLiteral("team.html")}));

    // Each step undoes and redoes where its files now are, and nothing comes back at an old path.
    EXPECT_TRUE(history.canUndo());
    awaitTask(changeSets.undo());
    EXPECT_EQ(disk(QStringLiteral("team.html")), QStringLiteral("about.html"));
    awaitTask(changeSets.undo());
    EXPECT_EQ(disk(QStringLiteral("pages/index.html")), QStringLiteral("index.html"));
    EXPECT_EQ(disk(QStringLiteral("styles/site.css")), QStringLiteral("css/site.css"));
    for (const QString &old : {QStringLiteral("index.html"), QStringLiteral("css/site.css"), QStringLiteral("about.html")})
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(old))) << old.toStdString();
    EXPECT_FALSE(changeSets.canRevertChatMessage(reply)) << "its change is undone";
    awaitTask(changeSets.redo());
    EXPECT_EQ(disk(QStringLiteral("pages/index.html")), QStringLiteral("home 2"));
    EXPECT_TRUE(changeSets.canRevertChatMessage(reply));
    awaitTask(changeSets.revertChatMessageChanges(reply));
    EXPECT_EQ(disk(QStringLiteral("styles/site.css")), QStringLiteral("css/site.css"));
    EXPECT_EQ(pathsOf(workspace.projectFiles()).size(), 4);

    // A reload from disk for any other reason starts the history again, and
    // the replies' reverts say so by going.
    QSignalSpy reverts(&history, &ProjectChangeHistory::revertedMessagesChanged);
    workspace.reloadProjectFromDisk();
    ASSERT_TRUE(waitUntil([&] { return replaced.count() == 1; }));
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(reverts.count(), 1);
}

} // namespace

// The tree renames and deletes files while a save writes them: the save
// leaves both names alone and asks nothing about them as another program's
// changes, no deleted file comes back, and the renamed file's typed text is
// still unsaved (and said so), for the next save to write under its new name.
// The tree waits for the file the save has in hand, not for the whole save.
TEST(DirectoryPanelWorkspace, ASaveRunningWhileTheTreeRenamesAndDeletesLeavesThem)
{
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 0; i < 40; ++i)
        pages << QStringLiteral("p%1.html").arg(i, 2, 10, QLatin1Char('0'));
    writeFiles(dir.path(), pages);
    ScriptedPanels panels;
    // Were anything asked, keeping the typed text would write the files back.
    panels.conflictAnswers = {DiskConflictAnswer::keepProjectText, DiskConflictAnswer::keepProjectText};
    DiskStandIn disk;
    // A slow disk, on which the save is held at p05's rename until let go.
    QSemaphore atP05, letGo;
    std::atomic<int> renames = 0;
    disk.fault = [&](ProjectPathSafety::WriteStep step, const QString &target) {
        if (step != ProjectPathSafety::WriteStep::rename)
            return 0;
        ++renames;
        if (target.endsWith(QLatin1String("/p05.html"))) {
            atP05.release();
            letGo.acquire();
        } else {
            QThread::msleep(50);
        }
        return 0;
    };
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    workspace.applyLoadedProject(openProjectDirectory(dir.path()));
    DirectoryPanel panel(&workspace);
    connectDirectoryPanel(panel, workspace);
    for (const QString &page : std::as_const(pages)) {
        workspace.handleFileSelected(*fileAt(workspace, page));
        workspace.setEditorText(QStringLiteral("typed ") + page);
    }
    // Early in the save, held at p05, the tree renames its last file and
    // deletes the one before: it waits for p05, then the save lets it in.
    auto saving = workspace.saveProject();
    ASSERT_TRUE(atP05.tryAcquire(1, kLastResortWaitMs));
    letGo.release();
    const TarnProjectFile last = *fileAt(workspace, pages.last());
    panel.startRenamingFile(last);
    panel.setRenameDraft(QStringLiteral("renamed.html"));
    panel.commitFileRename(last);
    panel.requestDeleteFile(*fileAt(workspace, pages.at(38)));
    panel.confirmDelete();
    EXPECT_LT(renames.load(), 38) << "the tree waited for the whole save";
    EXPECT_EQ(awaitTask(std::move(saving)), ProjectWorkspace::SaveOutcome::saved);
    disk.fault = {};

    EXPECT_TRUE(panels.conflictQuestions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(pages.at(38)))) << "a file deleted in the tree came back";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(pages.last())));
    const std::optional<TarnProjectFile> renamed = fileAt(workspace, QStringLiteral("renamed.html"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{renamed->id});
    EXPECT_TRUE(workspace.isShowingUnsavedEditsFlash());
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    QFile written(dir.filePath(QStringLiteral("renamed.html")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), (QStringLiteral("typed ") + pages.last()).toUtf8());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(pages.at(38))));
}
