#pragma once

#include <QString>

class QAction;
class QMenuBar;

// What the menu items that act by themselves reach; project commands only
// post. The application implements it.
class AppMenuHost
{
public:
    virtual ~AppMenuHost() = default;
    virtual void openWindow(const QString &identifier) = 0;
    virtual void openHelpPage(const QString &path) = 0;
    virtual void openSupportPage(const QString &path) = 0;
    virtual void composeFeedback() = 0;
    virtual void checkForUpdates() = 0;
    // The Autosave toggle.
    virtual void setAutosaveEnabled(bool on) = 0;
    // Undo (forward false) or Redo of the project's change sets, taken when
    // no text field or editor has the focus.
    virtual void stepChangeSet(bool forward) = 0;
    virtual bool canStepChangeSet(bool forward) const = 0;
    // "About Tamvel".
    virtual void showAbout() = 0;
};

// Runs an Edit command on the focused text field or editor. False when the
// focus holds neither, so the caller decides (Undo and Redo: the change sets).
bool runEditCommandOnFocus(const QString &command);

// Fills the menu bar from AppCommands::menuBar(). Returns the "Check for
// Updates…" action so its enabled state can follow the update checker.
// Without a host (a frame on its own) only the posting items act. host
// outlives the menu bar.
QAction *buildAppMenus(QMenuBar *bar, AppMenuHost *host);
