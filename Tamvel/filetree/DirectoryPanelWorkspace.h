#pragma once

class DirectoryPanel;
class ProjectWorkspace;

// Sends the file tree's renames, deletions and selections to the workspace's
// handlers, which carry the project's texts, dirty marks and selection along.
void connectDirectoryPanel(DirectoryPanel &panel, ProjectWorkspace &workspace);
