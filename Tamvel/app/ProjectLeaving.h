#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

class ProjectPanels;
class ProjectWorkspace;

// The questions asked before the open project is left (closing Tamvel, a new
// project, opening another folder) and what their answers do. The workspace
// keeps the document; this keeps which question is up, and the welcome card
// that a new project starts from: its choices take the same roads as the
// menu's, so they ask what the menu asks.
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
    // The welcome card: up at start and for a new project (New Project's
    // question, when there was one, came before it).
    bool showWelcomeOverlay() const { return m_showWelcomeOverlay; }
    void dismissWelcomeOverlay();
    // A recent project on the card.
    void openProjectFromWelcome(const QString &folder);
    // The card's Open Other Project…: Open's road.
    void chooseProjectFolderFromWelcome() { requestOpenProject(); }
    // The card's New Project: the end of New Project's road.
    void startNewProject();
    // A folder handed over by another window (a pull, a clone); with unsaved
    // changes the Open question comes first and its answer opens the folder.
    void openProjectAtURL(const QVariant &object);
    // The folders chosen in the directory pane's folder importer: the first
    // is opened, after the Open question when there is unsaved text.
    void handleFolderImport(const QStringList &folderPaths);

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
    void welcomeOverlayChanged();

private:
    void setPrompt(bool *flag, bool value);
    void terminate();
    void quitOnceSavingStopped();
    QCoro::Task<> openAfterOpenProjectWarning();
    void setShowWelcomeOverlay(bool shown, bool afterQuestion = false);
    // Unsaved text that no answer given since the card came up lets go.
    bool needsQuestion() const;
    // A folder to open once the Open question is answered: handed over by
    // another window (recorded as recent at once) or a recent project.
    struct PendingFolder
    {
        QString folder;
        bool handedOver = false;
    };
    void openFolder(const PendingFolder &pending);
    void openAfterQuestion(const PendingFolder &pending);

    ProjectWorkspace &m_workspace;
    ProjectPanels *m_panels;
    bool m_showCloseWarning = false;
    bool m_closeWarningOffersSaveAs = false;
    bool m_showNewProjectWarning = false;
    bool m_showOpenProjectWarning = false;
    std::optional<PendingFolder> m_pendingFolder; // answered by the Open question
    bool m_showWelcomeOverlay = true;
    bool m_welcomeAfterQuestion = false; // the card came up once leaving was answered
};
