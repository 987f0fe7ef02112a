// The tree bound to the open project: renames and deletions carry the
// project's texts, dirty marks and selection along.
#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryPanelWorkspace.h"
#include "filetree/TreeFixtures.h"
#include "support/WaitUntil.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"

#include <QTemporaryDir>
#include <QTest>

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
    ASSERT_TRUE(waitUntil([&] {
        return fileAt(workspace, QStringLiteral("css/main.css")).has_value();
    }));
    QTest::qWait(200);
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

} // namespace
