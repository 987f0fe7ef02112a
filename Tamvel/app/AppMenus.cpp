/*
 * Turns the menu data of AppCommands into Qt menus on a menu bar and ties entries to what they do.
 * Notifications are posted directly, while windows, pages, feedback and updates go through the
 * caller's handlers, which are copied into the connections and may be left empty. The update entry
 * is handed back because it starts out disabled and the caller decides when it can be used.
 */
#include "app/AppMenus.h"

#include "app/AppCommands.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
// The handler and target are copied, as the click comes long after the caller's references may be
// gone. Calling an empty std::function throws, hence the check.
void connectCall(QAction *action, const std::function<void(const QString &)> &handler, const QString &target)
{
    QObject::connect(action, &QAction::triggered, [handler, target] {
        if (handler)
            handler(target);
    });
}
} // namespace

QAction *buildAppMenus(QMenuBar *bar, const AppMenuHandlers &handlers)
{
    using AppCommands::Action;
    // Stays null if the menu data has no update entry, so the caller should be ready for that.
    QAction *checkForUpdates = nullptr;
    for (const AppCommands::Menu &menuSpec : AppCommands::menuBar()) {
        // The title is copied first because replace changes the string it is called on, and the
        // menu data is const here.
        QMenu *menu = bar->addMenu(QString(menuSpec.title).replace(u'&', QStringLiteral("&&")));
        for (const AppCommands::Item &item : menuSpec.items) {
            // Handled before an action is made, so a separator never becomes an entry with an
            // empty title.
            if (item.action == Action::separator) {
                menu->addSeparator();
                continue;
            }
            // A single "&" marks a mnemonic in a menu text; the title means the character itself.
            QAction *action = menu->addAction(QString(item.title).replace(u'&', QStringLiteral("&&")));
            action->setShortcut(item.shortcut);
            // The shortcut works whichever of the application's windows is active, not just the
            // one that holds this menu bar.
            action->setShortcutContext(Qt::ApplicationShortcut);
            // A copy for the lambdas below: the item belongs to a list that is gone once the loop
            // ends.
            const QString target = item.target;
            switch (item.action) {
            case Action::postNotification:
                QObject::connect(action, &QAction::triggered, [target] { postAppNotification(target); });
                break;
            case Action::openWindow:
                connectCall(action, handlers.openWindow, target);
                break;
            case Action::openHelpPage:
                connectCall(action, handlers.openHelpPage, target);
                break;
            case Action::openSupportPage:
                connectCall(action, handlers.openSupportPage, target);
                break;
            case Action::composeFeedback:
                QObject::connect(action, &QAction::triggered, [handlers] {
                    if (handlers.composeFeedback)
                        handlers.composeFeedback();
                });
                break;
            case Action::checkForUpdates:
                checkForUpdates = action;
                action->setEnabled(false);
                QObject::connect(action, &QAction::triggered, [handlers] {
                    if (handlers.checkForUpdates)
                        handlers.checkForUpdates();
                });
                break;
            case Action::toggleAutosave:
                action->setCheckable(true);
                // Set before toggled is connected, so that showing the stored state does not count
                // as a change by the person.
                action->setChecked(AutosaveSetting::isEnabled());
                // Toggled also fires when setChecked changes the state from code. A refresh on
                // opening the menu can therefore run this too, with the value just read from the
                // setting.
                QObject::connect(action, &QAction::toggled, [handlers](bool on) {
                    if (handlers.setAutosaveEnabled)
                        handlers.setAutosaveEnabled(on);
                    else
                        AutosaveSetting::setEnabled(on);
                });
                // Re-read when the menu opens, so a change elsewhere shows.
                QObject::connect(menu, &QMenu::aboutToShow, action,
                                 [action] { action->setChecked(AutosaveSetting::isEnabled()); });
                break;
            // Separators have already left the loop body above; the case only names the value for
            // the switch.
            case Action::separator:
                break;
            }
        }
    }
    return checkForUpdates;
}
