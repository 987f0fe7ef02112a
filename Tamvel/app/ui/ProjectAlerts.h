#pragma once

#include <QObject>
#include <QString>

class ProjectWorkspace;
class QMessageBox;
class QWidget;
class ToolbarActions;
class WorkspaceChangeSets;

// A window-modal alert over anchor's window that goes once answered.
QMessageBox *showProjectAlert(QWidget *anchor, const QString &title, const QString &message);

// What the project reports to the person as alerts: a change set that
// failed, one a crash interrupted and that opening put right (with its kept
// files), a save that failed or was stopped, an export that failed or left
// pages out. Each alert is answered where its report came from.
class ProjectAlertsBinder : public QObject
{
    Q_OBJECT
public:
    ProjectAlertsBinder(ProjectWorkspace &workspace, WorkspaceChangeSets &changeSets, ToolbarActions &actions,
                        QWidget *anchor, QObject *parent = nullptr);

private:
    void showExportReports();

    ToolbarActions &m_actions;
    QWidget *m_anchor;
};
