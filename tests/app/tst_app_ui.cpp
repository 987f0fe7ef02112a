/*
 * Drives the menu bar, the main window, the folder chooser and the new-file sheet as real widgets
 * and compares what they show and do with fixed expectations. The menu tests build a bar with
 * buildAppMenus and read or trigger its actions; effects come back by two routes, names posted on
 * the shared NotificationCenter and calls counted by a RecordingMenuHost. The Edit items follow
 * the keyboard focus, so their test walks a table of steps in which each step starts from the
 * text, clipboard and counters the one before it left. Settings, the clipboard and the
 * notification center outlive a single test, so the autosave key is removed before and after use
 * and observers hang on a local context object.
 */
#include "app/AppCommands.h"
#include "app/ui/AppMenus.h"
#include "app/ui/DesktopProjectPanels.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProjectSheets.h"
#include "app/ui/WindowConfigurator.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/LastResort.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QTextDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Walks the bar from left to right and each menu from top to bottom, so callers can compare order
// as well as content. Each entry of the bar must own a menu, because menu->menu() is dereferenced
// unchecked. The walk goes one level deep: for a nested submenu only the action that opens it
// would be listed.
QList<QAction *> allActions(QMenuBar *bar)
{
    QList<QAction *> actions;
    for (QAction *menu : bar->actions())
        for (QAction *action : menu->menu()->actions())
            if (!action->isSeparator())
                actions << action;
    return actions;
}

// Records what the menus ask of the application.
struct RecordingMenuHost : AppMenuHost
{
    void openWindow(const QString &identifier) override { opened << identifier; }
    void openHelpPage(const QString &path) override { pages << path; }
    // Shares the list with openHelpPage; the prefix keeps the two routes apart, so Support.html is
    // recorded as maker:Support.html.
    void openSupportPage(const QString &path) override { pages << u"maker:"_qs + path; }
    void composeFeedback() override { ++feedback; }
    void checkForUpdates() override { ++updates; }
    void setAutosaveEnabled(bool on) override { autosave << on; }
    // The conditional yields the counter itself, not a copy, so the increment lands on redos for
    // true and on undos for false.
    void stepChangeSet(bool forward) override { ++(forward ? redos : undos); }
    // A step forward is reported as impossible whatever canUndo says, which lets the Edit test
    // tell Redo's state from Undo's.
    bool canStepChangeSet(bool forward) const override { return !forward && canUndo; }
    void showAbout() override { ++abouts; }

    QStringList opened, pages;
    QList<bool> autosave;
    int feedback = 0, updates = 0, abouts = 0, undos = 0, redos = 0;
    bool canUndo = false;
};
} // namespace

// Triggers each item once in bar order, so the expected lists check both the route and the
// position. A new item that posts or opens something needs its entry at the matching place below.
TEST(AppMenus, EveryItemPostsOrActs)
{
    QStringList posts;
    RecordingMenuHost host;
    QMenuBar bar;
    QAction *check = buildAppMenus(&bar, &host);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isEnabled()) << "disabled until the checker says a check can run";

    // Ends the connection when the test ends. It is declared after posts and so destroyed before
    // it, which keeps the lambda from appending to a list that is gone.
    QObject context;
    QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context,
                     [&](const QString &name, const QVariant &object) {
                         EXPECT_FALSE(object.isValid());
                         posts << name;
                     });
    // A disabled QAction ignores trigger(), so without this the update count would stay at 0.
    check->setEnabled(true);
    // The expected autosave list holds for an unset key; a value left by an earlier run could turn
    // the toggle the other way.
    Settings::remove(AutosaveSetting::key);
    for (QAction *action : allActions(&bar))
        action->trigger();

    using namespace AppNotifications;
    EXPECT_EQ(posts, (QStringList{tamvelRequestClose, tamvelNewProject, tamvelOpenProject, tamvelTriggerNewFile,
                                  tamvelSaveProject, tamvelSaveProjectAs, tamvelToggleInspect,
                                  tamvelToggleVisualEdit, tamvelToggleProperties, tamvelTriggerCleanup}));
    EXPECT_EQ(host.opened, (QStringList{WindowIds::account, WindowIds::exportPublish, WindowIds::modelManagement,
                                   WindowIds::guide}));
    EXPECT_EQ(host.pages, (QStringList{u"account/"_qs, u"privacy/"_qs, u"terms/"_qs, u"eula/"_qs,
                                  u"maker:Support.html"_qs}));
    EXPECT_EQ(host.feedback, 1);
    EXPECT_EQ(host.updates, 1);
    EXPECT_EQ(host.abouts, 1);
    // The bar is never shown and no field exists, so Undo and Redo fall through to stepChangeSet,
    // once each.
    EXPECT_EQ(host.undos, 1) << "with no field focused Undo steps back a change set";
    EXPECT_EQ(host.redos, 1);
    EXPECT_EQ(host.autosave, QList<bool>{false}) << "the Autosave toggle started on and was turned off";
    Settings::remove(AutosaveSetting::key);
}

TEST(AppMenus, TextsShowTheirTitlesCharacterForCharacter)
{
    QMenuBar bar;
    // A null host is enough here because the test only reads texts and triggers nothing.
    buildAppMenus(&bar, nullptr);
    QStringList shown, titles;
    for (QAction *menu : bar.actions()) {
        // iconText() is derived from the action's text with the mnemonic marks taken out: a
        // doubled ampersand comes back as one, while an unescaped single one would vanish.
        // Comparing it with the plain title therefore shows whether the title was escaped on its
        // way into the menu.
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
    MainWindow window(nullptr, new QWidget);
    // A widget cannot be resized below its minimum, so the minimum is set well under the 700 × 500
    // used below, a size that also fits the screen.
    window.setMinimumSize(320, 240);
    // Has to come before setGeometry: the same call also restores a saved frame, as the second
    // window shows, and could otherwise replace the geometry set here.
    window.configurator()->configureWindow();
    window.show();
    window.setGeometry(40, 50, 700, 500);
    QApplication::processEvents();

    int requests = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelRequestClose, &context,
                                                [&](const QVariant &) { ++requests; });
    // sendEvent delivers the event before it returns, so the handler has run by the time requests
    // is read.
    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.isVisible()) << "the window does not close by itself";
    // Only the end of the stored text is compared, which pins the size and leaves the position
    // open.
    EXPECT_TRUE(Settings::value(u"TamvelWindowFrame.main"_qs).toString().endsWith(u"{700, 500}}"_qs));

    // The next window comes back at the saved size.
    MainWindow next(nullptr, new QWidget);
    next.setMinimumSize(320, 240);
    // The first window still exists at this point, so its frame must already be in the settings
    // and not wait for its destruction.
    next.configurator()->configureWindow();
    EXPECT_EQ(next.size(), QSize(700, 500));
}

// The content asks for 1100 × 700 and the window is then resized to 900 × 560; the content has to
// win. The menu bar takes its height from the same window, so with a bar 24 pixels high the least
// height is 724.
TEST(MainWindow, IsNeverNarrowerOrShorterThanItsContent)
{
    auto *content = new QWidget;
    content->setMinimumSize(1100, 700);
    MainWindow window(nullptr, content);
    window.show();
    window.resize(900, 560);
    QApplication::processEvents();
    EXPECT_GE(window.minimumWidth(), 1100);
    EXPECT_GE(window.minimumHeight(), 700 + window.menuBar()->sizeHint().height());
    EXPECT_GE(content->width(), 1100) << "the content's right edge would be cut off";
    EXPECT_GE(content->height(), 700);
}

// Open and a chat about to build a site ask in the same words; only the button differs.
TEST(ProjectFolderChooser, ShowsItsTitleAndMessageAndReturnsTheFolder)
{
    struct Case
    {
        ProjectFolderPurpose purpose;
        QString title, message, accept;
    };
    const Case cases[] = {
        {ProjectFolderPurpose::openProject, QStringLiteral("Choose Project Folder"),
         QStringLiteral("Choose the folder Tamvel should build this website in."), QStringLiteral("Open")},
        {ProjectFolderPurpose::buildSite, QStringLiteral("Choose Project Folder"),
         QStringLiteral("Choose the folder Tamvel should build this website in."), QStringLiteral("Choose")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::unique_ptr<QDialog> chooser = DesktopProjectPanels::makeProjectFolderChooser(nullptr, c.purpose);
        chooser->show();
        EXPECT_EQ(chooser->windowTitle(), c.title);
        const QList<QLabel *> labels = chooser->findChildren<QLabel *>();
        // Looks the message up by its exact wording, so a changed text fails at the assertion
        // below, before the iterator is dereferenced.
        const auto message = std::find_if(labels.begin(), labels.end(),
                                          [&](const QLabel *label) { return label->text() == c.message; });
        ASSERT_NE(message, labels.end());
        EXPECT_TRUE((*message)->isVisible());

        QFileDialog *files = chooser->findChild<QFileDialog *>();
        ASSERT_TRUE(files);
        EXPECT_TRUE(files->isVisible());
        // The file dialog has to be embedded as a child widget; as a window of its own it would
        // open apart from the message.
        EXPECT_FALSE(files->isWindow());
        // geometry() is relative to the parent widget, so the comparison has meaning only while
        // both share one parent.
        EXPECT_GT(files->geometry().top(), (*message)->geometry().top()) << "the message sits above the folders";
        EXPECT_EQ(files->fileMode(), QFileDialog::Directory);
        QTemporaryDir folder;
        // The dialog is put inside a fresh, empty folder and that folder itself is selected, so
        // accepting has to return the folder and not an entry in it.
        files->setDirectory(folder.path());
        files->selectFile(folder.path());
        QDialogButtonBox *buttons = files->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        // The button is found by its standard role, which stays Open even when the label reads
        // Choose.
        EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), c.accept);
        buttons->button(QDialogButtonBox::Open)->click();
        // The click lands in the embedded dialog; the outer one has to take over its result and
        // close with it.
        EXPECT_EQ(chooser->result(), QDialog::Accepted);
        EXPECT_FALSE(chooser->isVisible());
        EXPECT_EQ(files->selectedFiles(), QStringList{folder.path()});
    }
}

TEST(AppMenus, StandardMenusAroundTheCommandGroups)
{
    QMenuBar bar;
    buildAppMenus(&bar, nullptr);
    QStringList titles;
    for (QAction *menu : bar.actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"Tamvel", "File", "Edit", "View", "Help"}));
    QStringList appItems, editItems;
    // Menus are picked by index here and below, which relies on the title order checked just
    // above: 0 is the application menu and 2 is Edit.
    for (QAction *action : bar.actions()[0]->menu()->actions())
        appItems << (action->isSeparator() ? QStringLiteral("-") : action->text());
    for (QAction *action : bar.actions()[2]->menu()->actions())
        editItems << (action->isSeparator() ? QStringLiteral("-")
                                            : action->text() + u' ' + action->shortcut().toString());
    EXPECT_EQ(appItems, (QStringList{"About Tamvel", "Check for Updates…", "-", "Close Tamvel"}));
    EXPECT_EQ(editItems, (QStringList{"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "-", "Cut Ctrl+X", "Copy Ctrl+C",
                                      "Paste Ctrl+V", "Select All Ctrl+A", "-", "Find… Ctrl+F"}));
}

TEST(AppMenus, EditItemsActOnTheFocusedFieldElseOnChangeSets)
{
    QMainWindow window;
    RecordingMenuHost host;
    // References into the host, so the step lambdas read the live counters and can set canUndo
    // between two looks at the menu.
    int &undos = host.undos, &redos = host.redos;
    bool &canUndo = host.canUndo;
    buildAppMenus(window.menuBar(), &host);
    auto *central = new QWidget;
    auto *field = new QLineEdit(central);
    auto *password = new QLineEdit(central);
    password->setEchoMode(QLineEdit::Password);
    auto *button = new QPushButton(QStringLiteral("Elsewhere"), central);
    button->move(0, 60);
    password->move(0, 30);
    window.setCentralWidget(central);
    window.show();
    // Keyboard focus goes only to widgets of the active window, so the steps cannot start before
    // activation has been confirmed.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kLastResortWaitMs));

    QMenu *edit = window.menuBar()->actions()[2]->menu();
    // Keyed by the visible text. Separators have none and share one empty key, which is never
    // looked up.
    QHash<QString, QAction *> item;
    for (QAction *action : edit->actions())
        item.insert(action->text(), action);
    // The enabled state as the open menu shows it.
    const auto shownEnabled = [&](const QString &title) {
        // The enabled states are worked out when the menu opens and lifted when it closes, so the
        // two signals must stay paired. Without aboutToHide an item could stay disabled, and later
        // trigger() calls on it would do nothing.
        emit edit->aboutToShow();
        const bool enabled = item[title]->isEnabled();
        emit edit->aboutToHide();
        return enabled;
    };
    const auto focus = [&](QWidget *widget) {
        widget->setFocus();
        QApplication::processEvents();
        // A failed ASSERT leaves only this lambda: the failure is recorded, but the step that
        // called it goes on.
        ASSERT_EQ(QApplication::focusWidget(), widget);
    };

    struct Step
    {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The steps depend on their order. The text hello typed in the first is cut in the third and
    // pasted twice, and the last step still expects hellohello.
    const Step steps[] = {
        {"Undo in a field undoes the typing, not a change set",
         [&] {
             focus(field);
             QTest::keyClicks(field, QStringLiteral("hello"));
             item[QStringLiteral("Undo")]->trigger();
         },
         [&] {
             EXPECT_EQ(field->text(), QString());
             EXPECT_EQ(undos, 0);
         }},
        {"Redo in a field brings it back",
         [&] { item[QStringLiteral("Redo")]->trigger(); },
         [&] {
             EXPECT_EQ(field->text(), QStringLiteral("hello"));
             EXPECT_EQ(redos, 0);
         }},
        {"Select All, Cut and Paste move the field's text",
         [&] {
             item[QStringLiteral("Select All")]->trigger();
             item[QStringLiteral("Cut")]->trigger();
         },
         [&] {
             EXPECT_EQ(field->text(), QString());
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
             // Pasting waits until the emptied field and the clipboard have been checked. Each
             // paste leaves the cursor behind the new text, so two of them append to hellohello.
             item[QStringLiteral("Paste")]->trigger();
             item[QStringLiteral("Paste")]->trigger();
             EXPECT_EQ(field->text(), QStringLiteral("hellohello"));
         }},
        {"a field offers what it can take",
         [&] { field->deselect(); },
         [&] {
             // With nothing selected there is nothing to copy, while the clipboard still holds
             // hello and the pastes can be undone.
             EXPECT_FALSE(shownEnabled(QStringLiteral("Copy")));
             EXPECT_TRUE(shownEnabled(QStringLiteral("Paste")));
             EXPECT_TRUE(shownEnabled(QStringLiteral("Undo")));
             EXPECT_TRUE(item[QStringLiteral("Copy")]->isEnabled()) << "closed, every shortcut reaches the focus";
         }},
        {"a password field never gives its text away",
         [&] {
             focus(password);
             QTest::keyClicks(password, QStringLiteral("secret"));
             item[QStringLiteral("Select All")]->trigger();
             // A known marker is put on the clipboard just before Copy, so any text taken from the
             // field would replace it.
             QGuiApplication::clipboard()->setText(QStringLiteral("before"));
             item[QStringLiteral("Copy")]->trigger();
         },
         [&] {
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
             EXPECT_FALSE(shownEnabled(QStringLiteral("Copy")));
             EXPECT_FALSE(shownEnabled(QStringLiteral("Cut")));
         }},
        {"without a field Undo and Redo step through the change sets",
         [&] {
             focus(button);
             item[QStringLiteral("Undo")]->trigger();
             item[QStringLiteral("Redo")]->trigger();
             item[QStringLiteral("Paste")]->trigger();
         },
         [&] {
             // canUndo is still false here, yet the trigger reached the host: the host's answer
             // governs how the open menu looks, not whether the command is passed on.
             EXPECT_EQ(undos, 1);
             EXPECT_EQ(redos, 1);
             EXPECT_FALSE(shownEnabled(QStringLiteral("Undo")));
             canUndo = true;
             EXPECT_TRUE(shownEnabled(QStringLiteral("Undo")));
             EXPECT_FALSE(shownEnabled(QStringLiteral("Redo")));
             EXPECT_FALSE(shownEnabled(QStringLiteral("Paste")));
         }},
        {"Ctrl+Z outside a field reaches the change sets",
         [&] { QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier); },
         [&] { EXPECT_EQ(undos, 2); }},
        {"Ctrl+Z in a field stays the field's",
         [&] {
             focus(field);
             QTest::keyClicks(field, QStringLiteral("!"));
             QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
         },
         [&] {
             // The counter stays at 2 and only the exclamation mark is taken back, so the key
             // press was used up by the field.
             EXPECT_EQ(undos, 2);
             EXPECT_EQ(field->text(), QStringLiteral("hellohello"));
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        step.check();
    }
}

TEST(NewFileSheet, HintSetsThePathInCodeTypeWithoutBackticks)
{
    NewFileSheet sheet(nullptr);
    sheet.show();
    QApplication::processEvents();
    auto *hint = sheet.findChild<QLabel *>(QStringLiteral("hint"));
    ASSERT_TRUE(hint);
    // Renders the label's markup to plain text: tags disappear, while a leftover backtick would
    // remain and break the comparison.
    QTextDocument shown;
    shown.setHtml(hint->text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Add a new file to the current project tree. Use folders in the name to "
                                                  "create a path, like src/components/Hero.tsx."));
    EXPECT_EQ(hint->textFormat(), Qt::RichText);
    // Saves a picture only when the variable names a folder; the result of save() is not checked,
    // so a failed write does not fail the test.
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        sheet.grab().save(folder + QStringLiteral("/new-file-sheet.png"));
}
