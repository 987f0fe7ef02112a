#include "editor/DirectoryPanelWorkspace.h"

#include "editor/DirectoryPanel.h"
#include "workspace/ProjectWorkspace.h"

void connectDirectoryPanel(DirectoryPanel &panel, ProjectWorkspace &workspace)
{
    ProjectWorkspace *w = &workspace;
    DirectoryPanel *p = &panel;
    panel.onProjectFilesChange = [w](const QList<TarnProjectFile> &files) { w->setProjectFiles(files); };
    panel.onSelectedFileChange = [w](const std::optional<TarnProjectFile> &file) { w->setSelectedFile(file); };
    panel.onHiddenFilesChange = [w](const QSet<QUuid> &ids) { w->setHiddenFiles(ids); };
    panel.onHiddenFoldersChange = [w](const QSet<QString> &paths) { w->setHiddenFolders(paths); };
    panel.onRename = [w](const TarnProjectFile &before, const TarnProjectFile &after) {
        w->handleFileRenamed(before, after);
    };
    panel.onDelete = [w](const TarnProjectFile &file) { w->handleFileDeleted(file); };
    panel.onSelect = [w](const TarnProjectFile &file) { w->handleFileSelected(file); };

    const auto rootURL = [w]() -> std::optional<QUrl> {
        const QUrl url = w->projectRootURL();
        return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    };
    panel.setProjectRootURL(rootURL());
    panel.setProjectFiles(workspace.projectFiles());
    panel.setSelectedFile(workspace.selectedFile());
    panel.setHiddenFiles(workspace.hiddenFiles());
    panel.setHiddenFolders(workspace.hiddenFolders());
    // The folder changes before its files arrive: the old project's files
    // must not be filed into the new folder's saved order.
    QObject::connect(w, &ProjectWorkspace::projectRootURLChanged, p, [p, rootURL] {
        p->setProjectFiles({});
        p->setProjectRootURL(rootURL());
    });
    QObject::connect(w, &ProjectWorkspace::projectFilesChanged, p, [p, w] { p->setProjectFiles(w->projectFiles()); });
    QObject::connect(w, &ProjectWorkspace::selectedFileChanged, p, [p, w] { p->setSelectedFile(w->selectedFile()); });
    QObject::connect(w, &ProjectWorkspace::hiddenFilesChanged, p, [p, w] { p->setHiddenFiles(w->hiddenFiles()); });
    QObject::connect(w, &ProjectWorkspace::hiddenFoldersChanged, p, [p, w] { p->setHiddenFolders(w->hiddenFolders()); });
}
