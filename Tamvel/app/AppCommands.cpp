/*
 * Builds the application's menus as plain data, without creating a widget or running a command.
 * Small helpers fill in an Item for each common kind of entry, and menuBar puts them together in
 * the order they are shown. What an entry does is told by its action and target alone, so the code
 * that builds the real menus has to read the target according to the action.
 */
#include "app/AppCommands.h"

#include "platform/AppNotifications.h"
#include "platform/Settings.h"

namespace AppCommands {

namespace {
// The values follow the order of Item's fields: title, shortcut, action, target. A change to that
// order has to be made in these helpers and in the entries written out in menuBar.
Item post(const QString &title, const QKeySequence &shortcut, const QString &name)
{
    return {title, shortcut, Action::postNotification, name};
}
// The id is one of the WindowIds names, which whoever opens the window must recognise.
Item window(const QString &title, const QKeySequence &shortcut, const QString &id)
{
    return {title, shortcut, Action::openWindow, id};
}
// The path is relative and has no leading slash, as in "privacy/". Help pages get no shortcut.
Item help(const QString &title, const QString &path)
{
    return {title, {}, Action::openHelpPage, path};
}
// An Item made from nothing is a separator, because that is the default of its action field. An
// entry that leaves its action out would therefore turn into a line in the menu.
Item separator()
{
    return {};
}
// The command is an EditCommand name and not a notification: what it acts on depends on where the
// focus is.
Item edit(const QString &title, const QKeySequence &shortcut, const QString &command)
{
    return {title, shortcut, Action::editCommand, command};
}
} // namespace

// Makes a new list on each call, so a caller may keep or change its copy without touching
// another's.
QList<Menu> menuBar()
{
    using namespace AppNotifications;
    // Turns a combination such as Ctrl+Shift+N into the key sequence an Item holds. Entries
    // without a shortcut pass {} instead, which is an empty sequence.
    const auto key = [](QKeyCombination combination) { return QKeySequence(combination); };
    // Each shortcut is used once in the whole table. Keep it so when adding entries: Qt treats a
    // key shared by two active actions as ambiguous and triggers neither.
    return {
        {QStringLiteral("Tamvel"),
         {
             {QStringLiteral("About Tamvel"), {}, Action::showAbout, {}},
             {QStringLiteral("Check for Updates…"), {}, Action::checkForUpdates, {}},
             separator(),
             post(QStringLiteral("Close Tamvel"), key(Qt::CTRL | Qt::Key_Q), tamvelRequestClose),
         }},
        {QStringLiteral("File"),
         {
             post(QStringLiteral("New Project"), key(Qt::CTRL | Qt::Key_N), tamvelNewProject),
             post(QStringLiteral("Open…"), key(Qt::CTRL | Qt::Key_O), tamvelOpenProject),
             post(QStringLiteral("New File/Folder…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_N), tamvelTriggerNewFile),
             separator(),
             post(QStringLiteral("Save"), key(Qt::CTRL | Qt::Key_S), tamvelSaveProject),
             post(QStringLiteral("Save Project As…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_S), tamvelSaveProjectAs),
             {QStringLiteral("Autosave"), {}, Action::toggleAutosave, AutosaveSetting::key},
             separator(),
             window(QStringLiteral("Account…"), {}, WindowIds::account),
             separator(),
             window(QStringLiteral("Export…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_E), WindowIds::exportPublish),
         }},
        {QStringLiteral("Edit"),
         {
             edit(QStringLiteral("Undo"), key(Qt::CTRL | Qt::Key_Z), EditCommand::undo),
             edit(QStringLiteral("Redo"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), EditCommand::redo),
             separator(),
             edit(QStringLiteral("Cut"), key(Qt::CTRL | Qt::Key_X), EditCommand::cut),
             edit(QStringLiteral("Copy"), key(Qt::CTRL | Qt::Key_C), EditCommand::copy),
             edit(QStringLiteral("Paste"), key(Qt::CTRL | Qt::Key_V), EditCommand::paste),
             edit(QStringLiteral("Select All"), key(Qt::CTRL | Qt::Key_A), EditCommand::selectAll),
             separator(),
             edit(QStringLiteral("Find…"), key(Qt::CTRL | Qt::Key_F), EditCommand::find),
         }},
        {QStringLiteral("View"),
         {
             window(QStringLiteral("Model Management…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                    WindowIds::modelManagement),
             post(QStringLiteral("Toggle Inspect"), key(Qt::CTRL | Qt::Key_I), tamvelToggleInspect),
             post(QStringLiteral("Toggle Visual Edit"), key(Qt::CTRL | Qt::Key_E), tamvelToggleVisualEdit),
             post(QStringLiteral("Toggle Properties"), key(Qt::CTRL | Qt::ALT | Qt::Key_P), tamvelToggleProperties),
             post(QStringLiteral("Clean Up Code"), key(Qt::CTRL | Qt::Key_K), tamvelTriggerCleanup),
         }},
        {QStringLiteral("Help"),
         {
             window(QStringLiteral("How to Use Tamvel…"), key(Qt::CTRL | Qt::Key_Question), WindowIds::guide),
             separator(),
             help(QStringLiteral("Tamvel Account"), QStringLiteral("account/")),
             help(QStringLiteral("Privacy Policy"), QStringLiteral("privacy/")),
             help(QStringLiteral("Terms & Conditions"), QStringLiteral("terms/")),
             help(QStringLiteral("EULA"), QStringLiteral("eula/")),
             {QStringLiteral("Support"), {}, Action::openSupportPage, QStringLiteral("Support.html")},
             separator(),
             {QStringLiteral("Send Feedback…"), {}, Action::composeFeedback, {}},
         }},
    };
}

} // namespace AppCommands

