#pragma once

class DirectoryPanel;
class ProjectWorkspace;

// Binds the file tree to the open project: the workspace's files, selection
// and hidden marks flow into the panel, the panel's changes flow back, and
// renames, deletions and selections reach the workspace's handlers.
void connectDirectoryPanel(DirectoryPanel &panel, ProjectWorkspace &workspace);
