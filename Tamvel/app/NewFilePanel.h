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

    bool isShown() const { return m_shown; }
    QString fileName() const { return m_fileName; }
    QString collisionMessage() const { return m_collisionMessage; } // "" when none

    // Shown empty, or hidden and emptied.
    void present();
    void cancel();
    void setFileName(const QString &name);
    // Makes the file named: the sheet closes, or stays up saying why not. A
    // name of blanks alone does nothing.
    void create();

signals:
    void changed();

private:
    void close();

    ProjectWorkspace &m_workspace;
    bool m_shown = false;
    QString m_fileName;
    QString m_collisionMessage;
};
