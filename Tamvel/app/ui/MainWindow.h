#pragma once

#include <QMainWindow>

class AppMenuHost;
class QAction;
class WindowConfigurator;

// The main window's frame: menus, the remembered frame, and the close
// button turned into the application's close request. Its content is the
// main screen view.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // menuHost (may be null) outlives the window.
    MainWindow(AppMenuHost *menuHost, QWidget *content, QWidget *parent = nullptr);

    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    WindowConfigurator *configurator() const { return m_configurator; }

private:
    QAction *m_checkForUpdates = nullptr;
    WindowConfigurator *m_configurator = nullptr;
};
