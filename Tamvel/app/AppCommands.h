#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include "workspace/AutosaveSetting.h"

// The menu bar as data: each item posts a notification, opens a window or a
// web page, or acts by itself. Views build menus from it; tests read it.
namespace AppCommands {

enum class Action {
    postNotification, // target: notification name
    openWindow,       // target: window identifier
    openHelpPage,     // target: path under the product website's root
    openSupportPage,  // target: path under the maker's website's root
    composeFeedback,
    checkForUpdates,
    toggleAutosave,
    showAbout,
    editCommand, // target: one of the EditCommand names below
    separator,
};

// The standard Edit items: they act on the focused text field or the code
// editor; Undo and Redo fall back to the project's change sets.
namespace EditCommand {
inline const QString undo = QStringLiteral("undo");
inline const QString redo = QStringLiteral("redo");
inline const QString cut = QStringLiteral("cut");
inline const QString copy = QStringLiteral("copy");
inline const QString paste = QStringLiteral("paste");
inline const QString selectAll = QStringLiteral("selectAll");
inline const QString find = QStringLiteral("find"); // the code editor's find bar
} // namespace EditCommand

struct Item
{
    QString title;
    QKeySequence shortcut;
    Action action = Action::separator;
    QString target;

    bool operator==(const Item &) const = default;
};

struct Menu
{
    QString title;
    QList<Item> items;
};

// The application, File, Edit, View and Help menus in order.
QList<Menu> menuBar();

} // namespace AppCommands

// Auxiliary window identifiers and their default sizes.
namespace WindowIds {
inline const QString modelManagement = QStringLiteral("model-management");
inline const QString account = QStringLiteral("account");
inline const QString guide = QStringLiteral("tamvel-guide");
inline const QString exportPublish = QStringLiteral("export");
inline const QString snakeGame = QStringLiteral("snake-game");
} // namespace WindowIds

