/*
 * Keeps two tables by identifier: what can be opened and what is open now. registerWindow() stores
 * a description with a content factory; open() builds the window through make(), places it and
 * tracks it until its destroyed signal takes it out of the second table and emits windowClosed.
 * closeAll() cuts that link first, so it destroys the windows without the signal.
 */
#include "platform/ui/WindowRegistry.h"

#include "platform/AppLog.h"

#include <QApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    closeAll();
}

void WindowRegistry::closeAll()
{
    // Each window's end edits m_open, so the list is taken out first.
    const QHash<QString, QPointer<QWidget>> open = std::exchange(m_open, {});
    for (const QPointer<QWidget> &window : open) {
        // The pointer is null if the window went away while an earlier one was being deleted.
        if (!window)
            continue;
        // Otherwise the destroyed handler would run inside the delete and emit windowClosed, even
        // from the destructor.
        disconnect(window, nullptr, this, nullptr);
        delete window.data();
    }
}

WindowRegistry &WindowRegistry::shared()
{
    // The first call must come after the QApplication is made, which becomes the parent.
    static WindowRegistry *registry = new WindowRegistry(qApp);
    return *registry;
}

void WindowRegistry::registerWindow(Window window, std::function<QWidget *()> makeContent)
{
    // Copied first, because the call below moves window away while it also needs the key.
    const QString identifier = window.identifier;
    m_windows.insert(identifier, Entry{std::move(window), std::move(makeContent)});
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
        // Asked before the new window is shown, which may become the active one itself.
        QWidget *over = QApplication::activeWindow();
        window = make(*found);
        placeOver(window, over);
        m_open.insert(identifier, window);
        connect(window, &QObject::destroyed, this, [this, identifier] {
            m_open.remove(identifier);
            emit windowClosed(identifier);
        });
        window->show();
        emit windowOpened(identifier, window);
    } else {
        // show() alone would leave a minimised window minimised.
        if (window->isMinimized())
            window->showNormal();
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

void WindowRegistry::placeOver(QWidget *window, const QWidget *over)
{
    // Centred over the window it was opened from, kept on that screen.
    QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Also keeps the lower bound of each clamp below from passing its upper one.
    const QSize size = window->size().boundedTo(available.size());
    window->resize(size);
    const QPoint centre = over ? over->frameGeometry().center() : available.center();
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(centre);
    // QRect::right() is left + width - 1, hence the + 1: for an area from 0 to 1919 and a window
    // 800 wide, left may lie between 0 and 1120.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - size.width() + 1));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - size.height() + 1));
    window->move(frame.topLeft());
}

QWidget *WindowRegistry::make(const Entry &entry)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(entry.window.identifier);
    window->setWindowTitle(entry.window.title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (entry.window.sizedToContent)
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    if (entry.makeContent) {
        if (QWidget *content = entry.makeContent())
            layout->addWidget(content);
    }
    if (entry.window.defaultSize.isValid())
        window->resize(entry.window.defaultSize);
    // The keys close the window as its close button does.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    // Added only when the platform's list lacks it, since two shortcuts with the same keys are
    // ambiguous and neither would activate.
    if (!closeKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
        closeKeys.append(QKeySequence(Qt::CTRL | Qt::Key_W));
    if (entry.window.closesOnEscape)
        closeKeys.append(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence &keys : closeKeys)
        connect(new QShortcut(keys, window), &QShortcut::activated, window, &QWidget::close);
    return window;
}
