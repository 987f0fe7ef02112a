// The tree's item model over a real panel: after every kind of change its
// rows are the panel's sections and files, the model checker finds nothing
// wrong, no change resets the model, and rows nobody touched keep their
// persistent indexes.
#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryTreeModel.h"
#include "filetree/TreeFixtures.h"
#include "support/AwaitTask.h"
#include "support/LastResort.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using RowKind = DirectoryTreeModel::RowKind;

// "folder/" for a section, "  path" for each of its files, "hidden/" and its files.
QStringList rowsOf(const DirectoryTreeModel &model)
{
    // Reads the tree only through the calls a view would use, so the result shows what is on
    // screen rather than what the model stores.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex section = model.index(row, 0);
        rows.append(model.kind(section) == RowKind::hiddenSection ? QStringLiteral("hidden/")
                                                                  : model.folderPath(section) + u'/');
        // Full paths are written, not bare names, so a file listed under the wrong section changes
        // the text. The pointer from file() is dereferenced unchecked: every child row must have a
        // file behind it.
        for (int child = 0; child < model.rowCount(section); ++child)
            rows.append(QStringLiteral("  ") + model.file(model.index(child, 0, section))->path);
    }
    return rows;
}

// The expected side, taken from the panel without touching the model. It must spell rows exactly
// as the overload above does, so a change of format belongs in both.
QStringList rowsOf(const DirectoryPanel &panel)
{
    QStringList rows;
    for (const DirectoryGroup &group : panel.buildDirectoryGroups()) {
        rows.append(group.directoryPath + u'/');
        for (const TarnProjectFile &file : group.files)
            rows.append(QStringLiteral("  ") + file.path);
    }
    const QList<TarnProjectFile> hidden = panel.hiddenProjectFiles();
    // With no hidden files there is no heading either, so the model has to drop its hidden section
    // along with the last file in it. Whether the section is expanded plays no part in the text.
    if (!hidden.isEmpty()) {
        rows.append(QStringLiteral("hidden/"));
        for (const TarnProjectFile &file : hidden)
            rows.append(QStringLiteral("  ") + file.path);
    }
    return rows;
}

// Google Test builds a new fixture for each test, so the hiding, moving and selecting done in one
// never reaches another.
class TreeModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel already exists when this runs, so the files reach it as a change in the
        // workspace. The set gives two files at the top, two in js, and one each in css and
        // assets.
        workspace.setProjectFiles(projectFiles({QStringLiteral("index.html"), QStringLiteral("about.html"),
                                                QStringLiteral("css/site.css"), QStringLiteral("js/app.js"),
                                                QStringLiteral("js/util.js"), QStringLiteral("assets/logo.png")}));
    }

    // Looks the file up at the moment of the call, so a step gets the file as earlier steps left
    // it. ADD_FAILURE is used because the fatal assertions of Google Test need a function
    // returning void; after a miss the caller goes on with an empty file.
    TarnProjectFile file(const QString &path) const
    {
        for (const TarnProjectFile &f : panel.projectFiles())
            if (f.path == path)
                return f;
        ADD_FAILURE() << path.toStdString();
        return {};
    }

    // Declared before the panel, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the workspace outlives the panel.
    ProjectWorkspace workspace{nullptr};
    DirectoryPanel panel{&workspace};
};

TEST_F(TreeModel, EveryChangeArrivesAsRowChangesNeverAsReset)
{
    DirectoryTreeModel model(&panel);
    // In Fatal mode the first inconsistency ends the whole run. The tester checks as the model
    // signals its changes, so a wrong row range is caught during the step that announced it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A layout change would also let the model reorder everything at once, so it is counted beside
    // resets; reordering has to arrive as row moves.
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    ASSERT_EQ(rowsOf(model), rowsOf(panel));

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on each other and cannot be shuffled: contact.html and blog, moved later,
    // come from "files arrive", and so does css/print.css, the drop target. The lambdas capture by
    // reference and run only in the loop below.
    const std::vector<Step> steps{
        {"hide a file", [&] { panel.hideFile(file(QStringLiteral("js/util.js"))); }},
        {"hide a folder", [&] { panel.hideFolder(QStringLiteral("css")); }},
        {"open the hidden section", [&] { panel.setHiddenSectionExpanded(true); }},
        {"restore a file of a hidden folder", [&] { panel.restoreHiddenFile(file(QStringLiteral("css/site.css"))); }},
        {"select a file", [&] { workspace.setSelectedFile(file(QStringLiteral("about.html"))); }},
        {"files arrive", [&] {
             // One update mixes three cases: a file in a folder not seen before, one put into the
             // middle of the list, and one for css, which an earlier step hid.
             QList<TarnProjectFile> files = panel.projectFiles();
             files.append(projectFile(QStringLiteral("blog/post.html")));
             files.insert(1, projectFile(QStringLiteral("contact.html")));
             files.append(projectFile(QStringLiteral("css/print.css")));
             workspace.setProjectFiles(files);
         }},
        {"a file goes", [&] {
             QList<TarnProjectFile> files = panel.projectFiles();
             // about.html was selected two steps earlier, so this also takes away the file
             // carrying the selection.
             files.removeIf([](const TarnProjectFile &f) { return f.path == QStringLiteral("about.html"); });
             workspace.setProjectFiles(files);
         }},
        {"rename a file", [&] { panel.renameFile(file(QStringLiteral("js/app.js")), QStringLiteral("main.js")); }},
        {"move a file to a new folder", [&] { panel.moveFile(file(QStringLiteral("contact.html")), QStringLiteral("pages")); }},
        {"move a folder", [&] { panel.moveFolder(QStringLiteral("blog"), QStringLiteral("pages")); }},
        {"drag a file before another", [&] {
             panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("css/site.css")));
             panel.fileDropEntered(file(QStringLiteral("css/print.css")));
             panel.performFileDrop(file(QStringLiteral("css/print.css")));
         }},
        {"drag a folder before another", [&] {
             panel.beginDrag(DirectoryPanelActiveDrag::folder(QStringLiteral("js")));
             // The empty path stands for the top folder, so js is dropped ahead of the files that
             // lie in no folder.
             panel.folderDropEntered(QString());
             panel.performFolderDrop(QString());
         }},
        {"start and end a rename", [&] {
             // renameFolder is given only the old path; the new name "scripts" has to come from
             // the draft, which is why it is set first.
             panel.startRenamingFolder(QStringLiteral("js"));
             panel.setRenameDraft(QStringLiteral("scripts"));
             panel.renameFolder(QStringLiteral("js"));
         }},
        {"close the project", [&] { workspace.setProjectFiles({}); }},
        {"open another",
         [&] { workspace.setProjectFiles(projectFiles({QStringLiteral("a/x.html"), QStringLiteral("b.css")})); }},
    };
    for (const Step &step : steps) {
        step.change();
        // Compared after each step, not just at the end, so that a failure names the change that
        // caused it.
        EXPECT_EQ(rowsOf(model), rowsOf(panel)) << step.name;
    }
    // Counted over the whole run, closing and reopening included: even emptying the tree must be
    // told as removed rows.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
}

TEST_F(TreeModel, MarksRepaintOnlyTheirRowsAndDragsMoveRows)
{
    DirectoryTreeModel model(&panel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QPersistentModelIndex index = model.fileIndex(file(QStringLiteral("index.html")).id);
    const QPersistentModelIndex app = model.fileIndex(file(QStringLiteral("js/app.js")).id);
    // Stops here if either lookup failed, since the later checks on these two indexes would say
    // nothing about the moves.
    ASSERT_TRUE(index.isValid() && app.isValid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    workspace.setSelectedFile(file(QStringLiteral("index.html")));
    workspace.setSelectedFile(file(QStringLiteral("js/app.js")));
    ASSERT_EQ(changed.count(), 3); // index selected; index cleared and app selected
    // The old mark is cleared before the new one is announced, so the third signal is the one for
    // js/app.js.
    EXPECT_EQ(changed.at(2).at(0).value<QModelIndex>(), QModelIndex(app));
    EXPECT_TRUE(app.data(DirectoryTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(index.data(DirectoryTreeModel::SelectedRole).toBool());

    // A file's text changing is not something a row shows.
    changed.clear();
    QList<TarnProjectFile> files = panel.projectFiles();
    // Only the text of a copy is altered; id and path stay the same, so every row still matches
    // its file.
    files[0].sampleCode = QStringLiteral("<p>edited</p>");
    workspace.setProjectFiles(files);
    EXPECT_EQ(changed.count(), 0);

    // Reordering by drag moves rows; the untouched rows keep their indexes.
    panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("js/util.js")));
    panel.performFileDrop(file(QStringLiteral("js/app.js")));
    panel.beginDrag(DirectoryPanelActiveDrag::folder(QStringLiteral("js")));
    panel.performFolderDrop(QString());
    // One move for the file and one for the folder. The section travels as a single row with its
    // children beneath it, so they need no signals of their own.
    EXPECT_EQ(moved.count(), 2);
    // A drag told as a removal and an insertion would give the same final rows but lose the
    // persistent indexes. These counts must be read before the hide below, which does take a row
    // away.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model.folderPath(model.index(0, 0)), QStringLiteral("js"));
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(model.file(index)->path, QStringLiteral("index.html"));
    EXPECT_EQ(model.file(app)->path, QStringLiteral("js/app.js"));
    // util.js was dropped before it, pushing it from row 0 to 1; moving the whole section does not
    // alter a row's number inside it.
    EXPECT_EQ(app.row(), 1);

    // Hiding a file takes its row away and fills the hidden section.
    panel.hideFile(file(QStringLiteral("about.html")));
    EXPECT_TRUE(model.hiddenSectionIndex().isValid());
    EXPECT_EQ(model.rowCount(model.hiddenSectionIndex()), 1);
    EXPECT_EQ(model.kind(model.index(0, 0, model.hiddenSectionIndex())), RowKind::hiddenFile);
    EXPECT_TRUE(index.isValid());
}

} // namespace

// Files another program adds or removes in the open folder arrive as their
// own rows, inserted and removed where a rebuild would put them, the rows of
// every other file left as they were; the order they are filed in is the one
// the next open of the folder gives, and a file in a hidden folder still
// lands where it belongs.
TEST(TreeModelOnDisk, FilesAnotherProgramAddsOrRemovesArriveAsTheirOwnRows)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeFiles(root, {QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("css/site.css"),
                      QStringLiteral("js/app.js"), QStringLiteral("assets/logo.png")});
    // Made before loading, so the later step that writes blog/post.html adds a file to a folder
    // already present but empty.
    QDir(root).mkdir(QStringLiteral("blog"));
    ProjectWorkspace workspace(nullptr);
    // The panel and model are built only after loading has finished, so the spies below see none
    // of the first fill.
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    DirectoryPanel panel(&workspace);
    DirectoryTreeModel model(&panel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy passes(&workspace, &ProjectWorkspace::diskSyncFinished);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // js/app.js is left alone until the last step, so this index staying valid shows that the
    // other steps did not rebuild its row.
    const QPersistentModelIndex script = model.fileIndex(std::find_if(panel.projectFiles().cbegin(), panel.projectFiles().cend(), [](const TarnProjectFile &f) {
        return f.path == QStringLiteral("js/app.js");
    })->id);
    ASSERT_TRUE(script.isValid());

    struct Step
    {
        const char *name;
        std::function<void()> act;
        // Numbers of signals expected, not of rows: one signal may cover a range, or a section
        // along with its files.
        int insertions, removals;
    };
    const auto remove = [&](const QString &path) { QFile::remove(root + u'/' + path); };
    const std::vector<Step> steps{
        {"a file beside others", [&] { writeFiles(root, {QStringLiteral("css/print.css")}); }, 1, 0},
        {"a file in a folder that had none", [&] { writeFiles(root, {QStringLiteral("blog/post.html")}); }, 1, 0},
        {"an entry page among others", [&] { writeFiles(root, {QStringLiteral("blog/index.html")}); }, 1, 0},
        {"a file goes", [&] { remove(QStringLiteral("about.html")); }, 0, 1},
        {"a folder's last files go", [&] {
             remove(QStringLiteral("css/print.css"));
             remove(QStringLiteral("css/site.css"));
         }, 0, 2},
        {"a file renamed", [&] { QFile::rename(root + QStringLiteral("/js/app.js"), root + QStringLiteral("/js/main.js")); }, 1, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before acting, so the counts belong to this step alone.
        passes.clear();
        inserted.clear();
        removed.clear();
        step.act();
        // wait() returns at the next finished pass, or false on timeout. It is an ASSERT because
        // later steps rely on this one having been taken in.
        ASSERT_TRUE(passes.wait(kLastResortWaitMs));
        EXPECT_EQ(rowsOf(model), rowsOf(panel));
        EXPECT_EQ(inserted.count(), step.insertions);
        EXPECT_EQ(removed.count(), step.removals);
        DirectoryPanelSavedOrder synchronized = panel.savedOrder();
        // Synchronizing a copy must change nothing: for example, a new file missing from the saved
        // order would be added here and make the two differ.
        DirectoryOrder::synchronize(synchronized, panel.projectFiles());
        EXPECT_EQ(synchronized, panel.savedOrder()) << "the order is in step with the files";
        // The rename is left out because it replaces the watched row itself. The name is wrapped
        // in std::string so that text is compared, not pointers.
        if (step.insertions + step.removals > 0 && std::string(step.name) != "a file renamed") {
            EXPECT_TRUE(script.isValid()) << "the other rows stay";
        }
    }
    EXPECT_EQ(resets.count(), 0);

    // The next open of the folder files them the same way.
    {
        // A separate workspace and panel, sharing only the folder on disk with the first; the
        // block ends their life before the next file is written.
        ProjectWorkspace reopened(nullptr);
        reopened.applyLoadedProject(openProjectDirectory(root));
        DirectoryPanel again(&reopened);
        EXPECT_EQ(rowsOf(again), rowsOf(panel));
    }

    // A file added to a hidden folder goes with it.
    panel.hideFolder(QStringLiteral("blog"));
    passes.clear();
    writeFiles(root, {QStringLiteral("blog/more.html")});
    ASSERT_TRUE(passes.wait(kLastResortWaitMs));
    EXPECT_EQ(rowsOf(model), rowsOf(panel));
    // The comparison above would also pass if model and panel both missed the file, so its row is
    // looked for by its exact text, indent included.
    EXPECT_TRUE(rowsOf(model).contains(QStringLiteral("  blog/more.html")));
}
