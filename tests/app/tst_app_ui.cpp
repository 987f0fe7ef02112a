#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/MainWindow.h"
#include "app/WindowConfigurator.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QList<QAction *> allActions(QMenuBar *bar)
{
    QList<QAction *> actions;
    for (QAction *menu : bar->actions())
        for (QAction *action : menu->menu()->actions())
            if (!action->isSeparator())
                actions << action;
    return actions;
}
} // namespace

TEST(AppMenus, EveryItemPostsOrActs)
{
    QStringList opened, pages, posts;
    int feedback = 0, updates = 0;
    AppMenuHandlers handlers;
    handlers.openWindow = [&](const QString &id) { opened << id; };
    handlers.openHelpPage = [&](const QString &path) { pages << path; };
    handlers.openSupportPage = [&](const QString &path) { pages << u"maker:"_qs + path; };
    handlers.composeFeedback = [&] { ++feedback; };
    handlers.checkForUpdates = [&] { ++updates; };
    QMenuBar bar;
    QAction *check = buildAppMenus(&bar, handlers);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled()) << "disabled until the checker says a check can run";

    QObject context;
    QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context,
                     [&](const QString &name, const QVariant &object) {
                         EXPECT_FALSE(object.isValid());
                         posts << name;
                     });
    check->setEnabled(true);
    Settings::remove(AutosaveSetting::key);
    for (QAction *action : allActions(&bar))
        action->trigger();

    using namespace AppNotifications;
    EXPECT_EQ(posts, (QStringList{tamvelRequestClose, tamvelNewProject, tamvelOpenProject, tamvelTriggerNewFile,
                                  tamvelSaveProject, tamvelSaveProjectAs, tamvelToggleInspect,
                                  tamvelToggleVisualEdit, tamvelToggleProperties, tamvelTriggerCleanup}));
    EXPECT_EQ(opened, (QStringList{WindowIds::account, WindowIds::exportPublish, WindowIds::modelManagement,
                                   WindowIds::guide}));
    EXPECT_EQ(pages, (QStringList{u"account/"_qs, u"privacy/"_qs, u"terms/"_qs, u"eula/"_qs,
                                  u"maker:Support.html"_qs}));
    EXPECT_EQ(feedback, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(AutosaveSetting::isEnabled()) << "the Autosave toggle started on and was turned off";
    Settings::remove(AutosaveSetting::key);
}

TEST(AppMenus, TextsShowTheirTitlesCharacterForCharacter)
{
    QMenuBar bar;
    buildAppMenus(&bar, AppMenuHandlers{});
    QStringList shown, titles;
    for (QAction *menu : bar.actions()) {
        shown << menu->iconText();
        for (QAction *action : menu->menu()->actions())
            if (!action->isSeparator())
                shown << action->iconText();
    }
    for (const AppCommands::Menu &menu : AppCommands::menuBar()) {
        titles << menu.title;
        for (const AppCommands::Item &item : menu.items)
            if (item.action != AppCommands::Action::separator)
                titles << item.title;
    }
    EXPECT_EQ(shown, titles);
    EXPECT_TRUE(shown.contains(u"Terms & Conditions"_qs));
}

TEST(MainWindow, CloseButtonRequestsCloseAndSavesTheFrame)
{
    // The offscreen screen is 800 × 600.
    MainWindow window(AppMenuHandlers{}, new QWidget);
    window.setMinimumSize(320, 240);
    window.configurator()->configureWindow();
    window.show();
    window.setGeometry(40, 50, 700, 500);
    QApplication::processEvents();

    int requests = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelRequestClose, &context,
                                                [&](const QVariant &) { ++requests; });
    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.isVisible()) << "the window does not close by itself";
    EXPECT_TRUE(Settings::value(u"TamvelWindowFrame.main"_qs).toString().endsWith(u"{700, 500}}"_qs));

    // The next window comes back at the saved size.
    MainWindow next(AppMenuHandlers{}, new QWidget);
    next.setMinimumSize(320, 240);
    next.configurator()->configureWindow();
    EXPECT_EQ(next.size(), QSize(700, 500));
}
