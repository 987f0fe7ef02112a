#include "platform/WindowRegistry.h"

#include "platform/AppLog.h"

#include <QVBoxLayout>

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    for (const QPointer<QWidget> &window : std::as_const(m_open))
        delete window.data();
}

WindowRegistry &WindowRegistry::shared()
{
    static WindowRegistry *registry = new WindowRegistry(qApp);
    return *registry;
}

void WindowRegistry::registerWindow(Window window)
{
    const QString identifier = window.identifier;
    m_windows.insert(identifier, std::move(window));
}

bool WindowRegistry::isRegistered(const QString &identifier) const
{
    return m_windows.contains(identifier);
}

QWidget *WindowRegistry::openWindow(const QString &identifier) const
{
    return m_open.value(identifier).data();
}

QWidget *WindowRegistry::open(const QString &identifier)
{
    QWidget *window = openWindow(identifier);
    if (!window) {
        const auto found = m_windows.constFind(identifier);
        if (found == m_windows.constEnd()) {
            qCWarning(logPreview) << "No window is registered as" << identifier;
            return nullptr;
        }
        window = make(*found);
        m_open.insert(identifier, window);
        connect(window, &QObject::destroyed, this, [this, identifier] {
            m_open.remove(identifier);
            emit windowClosed(identifier);
        });
        window->show();
        emit windowOpened(identifier, window);
    } else {
        if (window->isMinimized())
            window->showNormal();
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

QWidget *WindowRegistry::make(const Window &entry)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(entry.identifier);
    window->setWindowTitle(entry.title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (entry.sizedToContent)
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    if (entry.makeContent) {
        if (QWidget *content = entry.makeContent())
            layout->addWidget(content);
    }
    if (entry.defaultSize.isValid())
        window->resize(entry.defaultSize);
    return window;
}
