#pragma once

#include <QObject>
#include <QString>

class ProjectWorkspace;

// The New File sheet's state: whether it is up, the name typed, and why the
// last name could not be made. The file itself is the workspace's.
class NewFilePanel : public QObject
{
    Q_OBJECT

public:
    explicit NewFilePanel(ProjectWorkspace &workspace, QObject *parent = nullptr);

    bool showNewFilePanel() const { return m_showNewFilePanel; }
    QString newFileName() const { return m_newFileName; }
    QString newFileCollisionMessage() const { return m_newFileCollisionMessage; } // "" when none

    // Shown (or hidden) with the name and the message emptied: true for New
    // File, false for the sheet's Cancel.
    void setNewFilePanelShown(bool shown);
    void presentNewFileSheet() { setNewFilePanelShown(true); }
    void setNewFileName(const QString &name);
    // Makes the file named: the sheet closes, or stays up saying why not. A
    // name of blanks alone does nothing.
    void createNewFile();

signals:
    void changed();

private:
    ProjectWorkspace &m_workspace;
    bool m_showNewFilePanel = false;
    QString m_newFileName;
    QString m_newFileCollisionMessage;
};
