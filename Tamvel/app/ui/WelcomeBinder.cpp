#include "app/ui/WelcomeBinder.h"

#include "app/ProjectLeaving.h"
#include "platform/ui/QuestionBox.h"
#include "workspace/ProjectWorkspace.h"

#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>

WelcomeBinder::WelcomeBinder(ProjectLeaving &leaving, ProjectWorkspace &workspace, TamvelAccountStore &account,
                             QWidget *screen, QWidget *toolbar, QObject *parent)
    : QObject(parent)
    , m_leaving(leaving)
    , m_workspace(workspace)
    , m_account(account)
    , m_screen(screen)
    , m_toolbar(toolbar)
{
    connect(&leaving, &ProjectLeaving::welcomeChanged, this, &WelcomeBinder::update);
    connect(&workspace, &ProjectWorkspace::projectRootURLChanged, this, &WelcomeBinder::update);
    screen->installEventFilter(this);
    update();
}

void WelcomeBinder::update()
{
    if (m_leaving.showWelcome()) {
        if (!m_overlay) {
            // A fresh overlay at every showing: the recent list is read again.
            m_overlay = new WelcomeOverlay(*this, m_account, m_screen);
            // Its choices go the ways the menu's go, asking what those ask.
            ProjectLeaving *l = &m_leaving;
            connect(m_overlay, &WelcomeOverlay::openProjectRequested, l, &ProjectLeaving::openRecentProject);
            connect(m_overlay, &WelcomeOverlay::openOtherProjectRequested, l, &ProjectLeaving::requestOpenProject);
            connect(m_overlay, &WelcomeOverlay::newProjectRequested, l, &ProjectLeaving::startNewProject);
            connect(m_overlay, &WelcomeOverlay::dismissRequested, l, &ProjectLeaving::dismissWelcome);
            connect(m_overlay, &WelcomeOverlay::windowRequested, this, &WelcomeBinder::windowRequested);
            m_overlay->setGeometry(area());
            m_overlay->show();
            m_overlay->raise();
            m_overlay->setFocus();
        } else {
            m_overlay->updateDismissability();
        }
    } else if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    emit changed();
}

QRect WelcomeBinder::area() const
{
    QRect area = m_screen->rect();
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

bool WelcomeBinder::askToLocateProject(const QString &title, const QString &message)
{
    const Question question{QMessageBox::Warning,
                            title,
                            message,
                            {},
                            QStringLiteral("locateProjectQuestion"),
                            {{QStringLiteral("Locate…"), QMessageBox::AcceptRole},
                             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                            0};
    return QuestionBox::ask(question, m_screen->window()) == 0;
}

std::optional<QString> WelcomeBinder::chooseProjectFolder(const QString &title, const QString &)
{
    const QString folder = QFileDialog::getExistingDirectory(m_screen->window(), title);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}
