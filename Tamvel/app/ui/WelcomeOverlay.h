#pragma once

#include "app/RecentProjects.h"
#include "publish/ExportDestination.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class TamvelAccountStore;

// The start screen over the main window: recent projects on the left, the
// welcome column with the account section and New Project on the right.
// It only reports choices; the main window opens, creates or closes projects.
class WelcomeOverlay : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(const QString &folderPath)> onOpenProject;
        std::function<void()> onOpenOtherProject;
        std::function<void()> onNewProject;
        // Present only while a project folder is open.
        std::function<bool()> canDismiss;
        std::function<void()> onDismiss;
        std::function<void(const QString &identifier)> openWindow;
        // The folder chooser of the missing-folder alert; tests answer it.
        std::function<std::optional<QString>(const QString &title, const QString &message)> chooseFolder;
        // The "Project folder not found" alert: true for Locate…, false for Cancel.
        std::function<bool(const QString &title, const QString &message)> askToLocate;
    };

    WelcomeOverlay(Callbacks callbacks, TamvelAccountStore &store, QWidget *parent = nullptr);

    const QList<RecentProject> &recentProjects() const { return m_recentProjects; }
    // Refreshes the close button as a project folder opens behind the overlay.
    void updateDismissability();

    void openRecentProject(const RecentProject &project);
    void removeProject(const RecentProject &project);
    void clearRecentProjects();
    void openExportDestination(const ExportDestination &destination);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void reloadRecentProjects();
    void rebuildRecentColumn();
    void rebuildAccountSection();
    void locateMissingProject(const RecentProject &project);

    Callbacks m_callbacks;
    TamvelAccountStore &m_store;
    QList<RecentProject> m_recentProjects;
    QWidget *m_card = nullptr;
    QWidget *m_closeButton = nullptr;
    QVBoxLayout *m_recentColumn = nullptr;
    QVBoxLayout *m_accountSection = nullptr;
};
