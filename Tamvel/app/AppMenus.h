#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenuBar;

// What the menu items that act by themselves do; project commands only post.
struct AppMenuHandlers
{
    std::function<void(const QString &identifier)> openWindow;
    std::function<void(const QString &path)> openHelpPage;
    std::function<void(const QString &path)> openSupportPage;
    std::function<void()> composeFeedback;
    std::function<void()> checkForUpdates;
    // The Autosave toggle; unset, it only writes the setting.
    std::function<void(bool)> setAutosaveEnabled;
};

// Fills the menu bar from AppCommands::menuBar(). Returns the "Check for
// Updates…" action so its enabled state can follow the update checker.
QAction *buildAppMenus(QMenuBar *bar, const AppMenuHandlers &handlers);
