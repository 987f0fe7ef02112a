#pragma once

#include "app/ui/WelcomeOverlayView.h"

#include <QObject>
#include <QPointer>

class ProjectLeaving;
class ProjectWorkspace;
class TamvelAccountStore;

// The welcome card's wiring: shown over screen (all but the toolbar, whose
// always-enabled controls stay in reach) while ProjectLeaving has it up, a
// fresh card at every showing, its choices the roads ProjectLeaving takes.
class WelcomeBinder : public QObject, private WelcomeOverlayHost
{
    Q_OBJECT
public:
    WelcomeBinder(ProjectLeaving &leaving, ProjectWorkspace &workspace, TamvelAccountStore &account, QWidget *screen,
                  QWidget *toolbar, QObject *parent = nullptr);

    WelcomeOverlayView *overlay() const { return m_overlay; }

signals:
    // The card came or went, or what it allows changed.
    void changed();
    void windowRequested(const QString &identifier);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    QRect area() const;
    bool canDismissWelcome() const override;
    QCoro::Task<bool> askToLocateProject(QString title, QString message) override;
    QCoro::Task<std::optional<QString>> chooseProjectFolder(QString title, QString message) override;

    ProjectLeaving &m_leaving;
    ProjectWorkspace &m_workspace;
    TamvelAccountStore &m_account;
    QWidget *m_screen;
    QWidget *m_toolbar;
    QPointer<WelcomeOverlayView> m_overlay;
};
