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
    // Undo and Redo of the project's change sets, taken when no text field or
    // editor has the focus; unset, the main screen of the menu bar's window.
    std::function<void()> undoChangeSet;
    std::function<void()> redoChangeSet;
    std::function<bool()> canUndoChangeSet;
    std::function<bool()> canRedoChangeSet;
    // "About Tamvel"; unset, a message box over the menu bar's window.
    std::function<void()> showAbout;
};

// Runs an Edit command on the focused text field or editor. False when the
// focus holds neither, so the caller decides (Undo and Redo: the change sets).
bool runEditCommandOnFocus(const QString &command);

// Fills the menu bar from AppCommands::menuBar(). Returns the "Check for
// Updates…" action so its enabled state can follow the update checker.
QAction *buildAppMenus(QMenuBar *bar, const AppMenuHandlers &handlers);
