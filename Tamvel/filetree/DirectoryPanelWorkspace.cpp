#include "filetree/DirectoryPanelWorkspace.h"

#include "filetree/DirectoryPanel.h"
#include "workspace/ProjectWorkspace.h"

void connectDirectoryPanel(DirectoryPanel &panel, ProjectWorkspace &workspace)
{
    ProjectWorkspace *w = &workspace;
    panel.onRename = [w](const TarnProjectFile &before, const TarnProjectFile &after) {
        w->handleFileRenamed(before, after);
    };
    panel.onDelete = [w](const TarnProjectFile &file) { w->handleFileDeleted(file); };
    panel.onSelect = [w](const TarnProjectFile &file) { w->handleFileSelected(file); };
}
