#include "app/ui/WindowConfigurator.h"

#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
quint32 screenNumber(const QScreen *screen)
{
    if (!screen)
        return 0;
    // A stable number per display: the same monitor gets the same number at every start.
    const QString identity = screen->name() + u'|' + screen->manufacturer() + u'|' + screen->model() + u'|'
        + screen->serialNumber();
    const quint32 number = quint32(qHash(identity, 0x7a31u));
    return number == 0 ? 1 : number;
}

bool placementAllowed()
{
    // Wayland lets no client place its windows: keep only the size there.
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}
} // namespace

WindowConfigurator::WindowConfigurator(QWidget *window, QString identifier)
    : QObject(window)
    , m_window(window)
    , m_identifier(std::move(identifier))
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(400);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowConfigurator::saveFrameNow);
    window->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowConfigurator::saveFrameNow);
}

QList<WindowFrame::Screen> WindowConfigurator::currentScreens()
{
    QList<WindowFrame::Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({screenNumber(screen), screen->availableGeometry()});
    return screens;
}

void WindowConfigurator::configureWindow()
{
    if (!m_window)
        return;
    const auto screens = currentScreens();
    if (const auto frame = WindowFrame::restoredFrame(m_identifier, screens, m_window->minimumSize())) {
        if (placementAllowed())
            m_window->setGeometry(*frame);
        else
            m_window->resize(frame->size());
        return;
    }
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen || screen->availableGeometry().isEmpty())
        return;
    // First launch: the main window fills the screen.
    m_window->setGeometry(screen->availableGeometry());
}

void WindowConfigurator::saveFrameNow()
{
    m_saveTimer.stop();
    if (!m_window || m_window->isMinimized() || m_window->isFullScreen())
        return;
    QWindow *handle = m_window->windowHandle();
    WindowFrame::saveFrame(m_identifier, m_window->geometry(), screenNumber(handle ? handle->screen() : nullptr),
                           currentScreens());
}

void WindowConfigurator::scheduleFrameSave()
{
    m_saveTimer.start();
}

bool WindowConfigurator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                scheduleFrameSave();
            break;
        case QEvent::ScreenChangeInternal:
            saveFrameNow();
            break;
        case QEvent::Close:
            // Termination quits the event loop; it never closes the window.
            saveFrameNow();
            event->ignore();
            postAppNotification(AppNotifications::tamvelRequestClose);
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
