#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

class DirectoryPaneHeader;
class DirectoryPanel;
class ProjectLeaving;
class ProjectNoteView;
class ProjectWorkspace;
class QDialog;
class QWidget;

// The file tree pane's wiring: its header (the project folder shown in the
// file manager, the folder importer), the project's notes under it (where a
// package keeps the pages the tree doesn't list, the pages a rename or move
// left linking the old name), its panel over the workspace's files,
// selection and hidden marks, and the view drawn from it. The notes are the
// project's: another project opened clears them.
class TreePaneBinder : public QObject
{
    Q_OBJECT
public:
    TreePaneBinder(ProjectWorkspace &workspace, ProjectLeaving &leaving, QObject *parent = nullptr);

    DirectoryPanel &panel() const { return *m_panel; }
    QWidget *view() const { return m_view; }
    DirectoryPaneHeader *header() const { return m_header; }
    ProjectNoteView *hiddenPagesNote() const { return m_hiddenPagesNote; }
    ProjectNoteView *linksNote() const { return m_linksNote; }
    // The folder importer while it is up.
    QDialog *folderImporter() const { return m_importer; }

private:
    // The folder chooser over the window; nothing waits for it: the folder
    // chosen goes to ProjectLeaving::handleFolderImport.
    void showProjectFolderImporter();
    void sayHiddenPages();
    // After the tree's rename or move (a folder's moves one by one), once.
    void noteMove(const QString &before, const QString &after);
    void sayLinksLeft();

    ProjectWorkspace &m_workspace;
    ProjectLeaving &m_leaving;
    DirectoryPanel *m_panel = nullptr;
    DirectoryPaneHeader *m_header = nullptr;
    ProjectNoteView *m_hiddenPagesNote = nullptr;
    ProjectNoteView *m_linksNote = nullptr;
    bool m_hiddenPagesClosed = false; // for this project
    QList<std::pair<QString, QString>> m_moves; // of the operation under way
    QWidget *m_view = nullptr;
    QPointer<QDialog> m_importer;
};
