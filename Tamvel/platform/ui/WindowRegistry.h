#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

// The auxiliary windows, each known by an identifier and open at most once.
// open() makes the window on first use and raises the open one afterwards;
// closing a window destroys it, so the next open() makes it anew.
class WindowRegistry : public QObject
{
    Q_OBJECT
public:
    struct Window
    {
        QString identifier;
        QString title;
        QSize defaultSize;
        // The window's size limits follow its content's minimum and maximum.
        bool sizedToContent = false;
        // Escape closes it too, as Ctrl+W closes every one of them.
        bool closesOnEscape = false;
    };

    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    static WindowRegistry &shared();

    // A later registration under the same identifier replaces the earlier
    // one. makeContent makes the content at each opening; the registry owns
    // what it returns.
    void registerWindow(Window window, std::function<QWidget *()> makeContent);
    bool isRegistered(const QString &identifier) const;

    // The shown window, or nullptr for an identifier never registered.
    QWidget *open(const QString &identifier);
    // The window when it is open, else nullptr.
    QWidget *openWindow(const QString &identifier) const;

    // Destroys every open window; the application does so before it ends,
    // since a widget must not outlive QApplication.
    void closeAll();

    // Centres window over another one (none: the primary screen), on its screen.
    static void placeOver(QWidget *window, const QWidget *over);

signals:
    void windowOpened(const QString &identifier, QWidget *window);
    void windowClosed(const QString &identifier);

private:
    struct Entry
    {
        Window window;
        std::function<QWidget *()> makeContent;
    };
    QWidget *make(const Entry &entry);

    QHash<QString, Entry> m_windows;
    QHash<QString, QPointer<QWidget>> m_open;
};
