/*
 * Puts the welcome overlay up or takes it down as ProjectLeaving says, and answers the overlay's
 * questions as its host. update() is the one place that creates and removes it, run at
 * construction and at changes of the overlay state or the project root. The overlay's choices are
 * connected straight to ProjectLeaving, whose next change comes back through update(). The two
 * questions are coroutines, so the window keeps running while they are up.
 */
#include "app/ui/WelcomeBinder.h"

#include "app/ProjectLeaving.h"
#include "platform/ui/QuestionBox.h"
#include "workspace/ProjectWorkspace.h"

#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

WelcomeBinder::WelcomeBinder(ProjectLeaving &leaving, ProjectWorkspace &workspace, TamvelAccountStore &account,
                             QWidget *screen, QWidget *toolbar, QObject *parent)
    : QObject(parent)
    , m_leaving(leaving)
    , m_workspace(workspace)
    , m_account(account)
    , m_screen(screen)
    , m_toolbar(toolbar)
{
    connect(&leaving, &ProjectLeaving::welcomeOverlayChanged, this, &WelcomeBinder::update);
    connect(&workspace, &ProjectWorkspace::projectRootURLChanged, this, &WelcomeBinder::update);
    screen->installEventFilter(this);
    update();
}

void WelcomeBinder::update()
{
    if (m_leaving.showWelcomeOverlay()) {
        if (!m_overlay) {
            // A fresh overlay at every showing: the recent list is read again.
            m_overlay = new WelcomeOverlayView(*this, m_account, m_screen);
            // Its choices go the ways the menu's go, asking what those ask.
            ProjectLeaving *l = &m_leaving;
            connect(m_overlay, &WelcomeOverlayView::onOpenProject, l, &ProjectLeaving::openProjectFromWelcome);
            connect(m_overlay, &WelcomeOverlayView::onOpenOtherProject, l,
                    &ProjectLeaving::chooseProjectFolderFromWelcome);
            connect(m_overlay, &WelcomeOverlayView::onNewProject, l, &ProjectLeaving::startNewProject);
            connect(m_overlay, &WelcomeOverlayView::onDismiss, l, &ProjectLeaving::dismissWelcomeOverlay);
            connect(m_overlay, &WelcomeOverlayView::windowRequested, this, &WelcomeBinder::windowRequested);
            m_overlay->setGeometry(area());
            m_overlay->show();
            m_overlay->raise();
            m_overlay->setFocus();
        } else {
            // Reached, for one, when the root changes while the overlay is up: an open project is
            // what makes it dismissable.
            m_overlay->updateDismissability();
        }
    } else if (m_overlay) {
        // Hidden at once but deleted later, since the change may come from a click in the overlay
        // whose signal is still being delivered.
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    emit changed();
}

QRect WelcomeBinder::area() const
{
    QRect area = m_screen->rect();
    // An 800 pixel high screen with a 44 pixel toolbar gives 756; a toolbar taller than the screen
    // gives 0, not a negative height.
    area.setHeight(qMax(0, area.height() - m_toolbar->height()));
    return area;
}

bool WelcomeBinder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen && event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(area());
    return QObject::eventFilter(watched, event);
}

bool WelcomeBinder::canDismissWelcome() const
{
    return !m_workspace.projectRootPath().isEmpty();
}

// Locate… stands first among the buttons, and answer 0 counts as yes. The strings come by value so
// that the coroutine keeps its own copies while it waits.
QCoro::Task<bool> WelcomeBinder::askToLocateProject(QString title, QString message)
{
    const Question question{QMessageBox::Warning,
                            title,
                            message,
                            {},
                            QStringLiteral("locateProjectQuestion"),
                            {{QStringLiteral("Locate…"), QMessageBox::AcceptRole},
                             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                            0};
    QCoro::Task<int> answering = QuestionBox::answerLater(question, m_screen->window());
    co_return co_await std::move(answering) == 0;
}

QCoro::Task<std::optional<QString>> WelcomeBinder::chooseProjectFolder(QString title, QString)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_screen->window(), title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QCoro::Task<std::optional<QString>> choosing = QuestionBox::firstChosenLater(dialog);
    co_return co_await std::move(choosing);
}
