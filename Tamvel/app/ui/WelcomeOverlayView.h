#pragma once

#include "app/RecentProjects.h"
#include "publish/ExportDestination.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;
class TamvelAccountStore;

// What the welcome overlay asks of the main window: whether it may close,
// and the questions of a recent project whose folder is gone (tests answer
// them), each awaited. The main screen implements it.
class WelcomeOverlayHost
{
public:
    virtual ~WelcomeOverlayHost() = default;
    // True only while a project folder is open.
    virtual bool canDismissWelcome() const = 0;
    // The "Project folder not found" alert: true for Locate…, false for Cancel.
    virtual QCoro::Task<bool> askToLocateProject(QString title, QString message) = 0;
    // The folder chooser that follows Locate…; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseProjectFolder(QString title, QString message) = 0;
};

// The start screen over the main window: recent projects on the left, the
// welcome column with the account section and New Project on the right.
// It only reports choices; the main window opens, creates or closes projects.
class WelcomeOverlayView : public QWidget
{
    Q_OBJECT
public:
    // host outlives the overlay.
    WelcomeOverlayView(WelcomeOverlayHost &host, TamvelAccountStore &store, QWidget *parent = nullptr);

    const QList<RecentProject> &recentProjects() const { return m_recentProjects; }
    // Refreshes the close button as a project folder opens behind the overlay.
    void updateDismissability();

    void openRecentProject(const RecentProject &project);
    void removeProject(const RecentProject &project);
    void clearRecentProjects();
    void openExportDestination(const ExportDestination &destination);

    // The card's controls in reading order (the recent projects' column,
    // then the welcome column, then the close button), followed by the
    // controls of the window that the overlay leaves uncovered (the bottom
    // toolbar). Tab and Shift+Tab go round them while the overlay shows.
    QList<QWidget *> readingOrder() const;

signals:
    // A recent project (or the folder located for a missing one).
    void onOpenProject(const QString &folderPath);
    void onOpenOtherProject();
    void onNewProject();
    // Sent only while the host allows it.
    void onDismiss();
    // An auxiliary window to open, by identifier.
    void windowRequested(const QString &identifier);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void reloadRecentProjects();
    void rebuildRecentColumn();
    void rebuildAccountSection();
    QCoro::Task<> locateMissingProject(RecentProject project);
    void dismissIfAllowed();
    // Runs a rebuild of part of the card; a control of it that had the focus
    // hands it to the control now at its place in the reading order.
    void keepingFocus(const std::function<void()> &rebuild);
    void moveFocus(bool forward);
    void focusFirst(Qt::FocusReason reason);
    // True for a widget of the window under the overlay's backdrop.
    bool covers(const QWidget *widget) const;

    WelcomeOverlayHost &m_host;
    TamvelAccountStore &m_store;
    QList<RecentProject> m_recentProjects;
    QWidget *m_card = nullptr;
    QWidget *m_recentPart = nullptr;
    QWidget *m_welcomePart = nullptr;
    QWidget *m_closeButton = nullptr;
    QVBoxLayout *m_recentColumn = nullptr;
    QPointer<QScrollArea> m_recentScroll; // the recent projects' list, while there are some
    QVBoxLayout *m_accountSection = nullptr;
};
