/*
 * Joins panel and workspace by signal connections, which end by themselves when either object is
 * destroyed; a second call for the same pair would run each handler twice.
 */
#include "filetree/DirectoryPanelWorkspace.h"

#include "filetree/DirectoryPanel.h"
#include "workspace/ProjectWorkspace.h"

void connectDirectoryPanel(DirectoryPanel &panel, ProjectWorkspace &workspace)
{
    QObject::connect(&panel, &DirectoryPanel::fileRenamed, &workspace, &ProjectWorkspace::handleFileRenamed);
    QObject::connect(&panel, &DirectoryPanel::fileDeleted, &workspace, &ProjectWorkspace::handleFileDeleted);
    QObject::connect(&panel, &DirectoryPanel::fileSelected, &workspace, &ProjectWorkspace::handleFileSelected);
}
