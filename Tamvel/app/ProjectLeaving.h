#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

class ProjectPanels;
class ProjectWorkspace;

// The questions asked before the open project is left (closing Tamvel, a new
// project, opening another folder) and what their answers do. The workspace
// keeps the document; this keeps which question is up.
class ProjectLeaving : public QObject
{
    Q_OBJECT

public:
    // panels may be null only where no question is ever answered (benchmarks).
    ProjectLeaving(ProjectWorkspace &workspace, ProjectPanels *panels, QObject *parent = nullptr);

    bool showCloseWarning() const { return m_showCloseWarning; }
    bool showNewProjectWarning() const { return m_showNewProjectWarning; }
    bool showOpenProjectWarning() const { return m_showOpenProjectWarning; }

    void handleCloseRequest();
    QCoro::Task<> saveAndQuit();
    // After a failed save the close question offers Save As instead of Save.
    bool closeWarningOffersSaveAs() const { return m_closeWarningOffersSaveAs; }
    QCoro::Task<> saveAsAndQuit();
    void cancelCloseWarning();
    void quitWithoutSaving();
    void requestNewProject();
    QCoro::Task<> saveThenShowWelcome();
    void cancelNewProjectWarning();
    void discardThenShowWelcome();
    void requestOpenProject();
    QCoro::Task<> saveThenChooseFolder();
    void cancelOpenProjectWarning();
    void discardThenChooseFolder();
    // A folder handed over by another window (a pull, a clone); with unsaved
    // changes the Open question comes first and its answer opens the folder.
    void openProjectAtURL(const QVariant &object);

    // Texts of the questions.
    static QString closeWarningTitle();
    static QString closeWarningMessage();
    // The close question after Save failed: what failed and what still works.
    QString closeWarningFailureMessage() const;
    static QString newProjectWarningTitle();
    static QString newProjectWarningMessage();
    static QString openProjectWarningTitle();
    static QString openProjectWarningMessage();

signals:
    void promptsChanged();

private:
    void setPrompt(bool *flag, bool value);
    void terminate();
    void quitOnceSavingStopped();
    void openAfterOpenProjectWarning();

    ProjectWorkspace &m_workspace;
    ProjectPanels *m_panels;
    bool m_showCloseWarning = false;
    bool m_closeWarningOffersSaveAs = false;
    bool m_showNewProjectWarning = false;
    bool m_showOpenProjectWarning = false;
    std::optional<QString> m_pendingHandedOverFolder; // answered by the Open question
};
