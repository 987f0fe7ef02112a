#pragma once

#include <QDialog>

class ProjectWorkspace;
class QProgressBar;

// Shown over the main window while Save Project As copies the folder; the
// window stays responsive because the copy runs off the main thread.
class SaveAsProgressView : public QDialog
{
    Q_OBJECT
public:
    SaveAsProgressView(ProjectWorkspace &workspace, QWidget *parent);

    static QString titleText();

private:
    void update();

    ProjectWorkspace &m_workspace;
    QProgressBar *m_bar;
};
