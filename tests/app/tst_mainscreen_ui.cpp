/*
 * Drives a real Mainscreen over a ProjectWorkspace, with stubs for dialogs and services, and
 * checks that the window, the project state and the files on disk agree. Input arrives as mouse
 * and key events, posted notifications, calls on the screen's controllers, and preview signals
 * emitted by hand in place of a rendered page. Tests that need a project write a small site to a
 * temporary folder, load it with awaitTask and look at the panes afterwards. The code editor's
 * text lives in a web page and is read by script, so checks on it poll until the text arrives.
 */
#include "app/MainscreenLayout.h"
#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "app/ui/BottomToolbar.h"
#include "app/ui/DirectoryPaneHeader.h"
#include "app/ui/Mainscreen.h"
#include "app/ui/WelcomeOverlayView.h"
#include "app/ui/ProjectSheets.h"
#include "app/ui/TamvelResizeHandle.h"
#include "chat/ChatPanelController.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "preview/ui/CanvasLivePreview.h"
#include "properties/PropertiesController.h"
#include "support/ChatHostStubs.h"
#include "support/TestAppServices.h"
#include "support/WaitUntil.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ToolbarActions.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/LastResort.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// Answers each dialog at once with cancel, no or nothing, so no test waits for a person. A test
// that needs a dialog to succeed can't get that from this stub.
struct NoPanels : ProjectPanels
{
    QCoro::Task<std::optional<QString>> chooseProjectFolder(ProjectFolderPurpose) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(SavePanelRequest) override { co_return std::nullopt; }
    QCoro::Task<bool> confirmReplace(QString) override { co_return false; }
    // Counting instead of quitting keeps the test process alive and lets a test tell one close
    // request that went through from one that was held back.
    void terminateApplication() override { ++terminations; }
    QCoro::Task<DiskConflictAnswer> resolveDiskConflicts(QList<DiskConflict>) override { co_return DiskConflictAnswer::cancel; }
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile>) override { co_return false; }
    QCoro::Task<ProjectInUseAnswer> answerProjectInUse(QString, ProjectFolderLock::Holder) override
    {
        co_return ProjectInUseAnswer::cancel;
    }
    QCoro::Task<bool> offerEditing(QString) override { co_return false; }
    int terminations = 0;
};

// The screen is created in SetUp and not in its member initializer, because the settings have to
// be in place before it is built.
struct MainscreenTest : ::testing::Test
{
    void SetUp() override
    {
        // A width stored by the drag test would otherwise carry over and move the panes in the
        // tests that follow.
        for (const QString &key : {MainscreenLayout::treeWidthKey, MainscreenLayout::chatWidthKey})
            Settings::remove(key);
        // Model discovery was already declined: showing the chat asks nothing and scans nothing.
        Settings::setValue(u"TamvelModelDiscoveryPermissionAsked"_qs, true);
        Settings::setValue(u"TamvelModelDiscoveryPermissionGranted"_qs, false);
        screen = std::make_unique<Mainscreen>(workspace, app.services, chatSend.parts);
        screen->resize(1400, 800);
        screen->show();
        // Lets the first layout run, so that positions and widths read by a test are those of the
        // 1400 by 800 window.
        QApplication::processEvents();
    }

    // Finds a button by its accessible name and returns null when it is hidden within the toolbar,
    // so a null result also serves as the check that a button is gone. Visibility is asked
    // relative to the toolbar, which leaves the state of the window itself out of it.
    QToolButton *toolbarButton(const QString &name)
    {
        for (auto *button : screen->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == name && button->isVisibleTo(screen->toolbar()))
                return button;
        return nullptr;
    }

    QList<TamvelResizeHandle *> handles() { return screen->findChildren<TamvelResizeHandle *>(); }

    // The order of these members matters. The workspace takes pointers to panels and app, and the
    // screen is built on the workspace, app and chatSend. Members are destroyed in reverse, so the
    // screen goes first and what it uses outlives it.
    TestAppServices app;
    ChatSendHostStub chatSend;
    NoPanels panels;
    ProjectWorkspace workspace{&panels, nullptr, nullptr, &app.project};
    std::unique_ptr<Mainscreen> screen;
};

// Presses at the handle's centre, moves and releases, all in the handle's own coordinates.
void drag(QWidget *handle, QPoint by)
{
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Two steps: each report carries only the movement since the previous one.
    QTest::mouseMove(handle, start + by / 2);
    // This position is counted from the start again, not from the halfway point. For a drag of
    // -100 the handle sees -50 and then -100, which is two movements of -50.
    QTest::mouseMove(handle, start + by);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + by);
}
} // namespace

TEST_F(MainscreenTest, SideHandlesClampAndRemember)
{
    TamvelResizeHandle *tree = nullptr, *chat = nullptr;
    for (auto *handle : handles()) {
        // Only the two side handles are 8 wide, so other handles are skipped. In a window 1400
        // wide the tree's handle lies left of 400 and the chat's right of it.
        if (handle->width() != 8)
            continue;
        (handle->x() < 400 ? tree : chat) = handle;
    }
    ASSERT_TRUE(tree && chat);
    // The tree starts at 175, so -100 would leave 75 and the limit of 145 holds. The chat is
    // dragged far to the left and stops at 440; the 40 downwards has no effect on a width.
    drag(tree, QPoint(-100, 0));
    EXPECT_EQ(MainscreenLayout::treeWidth(), 145);
    drag(chat, QPoint(-500, 40));
    EXPECT_EQ(MainscreenLayout::chatWidth(), 440);
}

TEST_F(MainscreenTest, ToolbarTogglesPanesAndDimsByTheRules)
{
    QToolButton *inspect = toolbarButton(u"Inspect"_qs);
    ASSERT_TRUE(inspect);
    EXPECT_FALSE(inspect->isEnabled()) << "no content to inspect";
    EXPECT_FALSE(toolbarButton(u"Visual Edit"_qs)->isEnabled());

    toolbarButton(u"Tamvel AI"_qs)->click();
    EXPECT_FALSE(screen->showAIChat());
    toolbarButton(u"Website Preview"_qs)->click();
    EXPECT_FALSE(screen->showPreviewCanvas());
    EXPECT_FALSE(toolbarButton(u"Tablet"_qs)) << "device buttons hide with the preview";
    EXPECT_FALSE(toolbarButton(u"Home"_qs)->isEnabled());
    // The preview has to come back before the next click, because toolbarButton returns null for a
    // device button while the preview is hidden.
    toolbarButton(u"Website Preview"_qs)->click();
    toolbarButton(u"Mobile"_qs)->click();
    EXPECT_EQ(screen->previewDeviceMode(), PreviewDeviceMode::mobile);

    auto *status = screen->toolbar()->findChild<QLabel *>(u"autosaveStatus"_qs);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), u"No Project"_qs);
}

TEST_F(MainscreenTest, ToolbarControlsKeepTheFocusAcrossStateChanges)
{
    // A person on a toolbar button presses Space: the row changes, and the
    // focus and the accessible object stay on the button.
    screen->activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so without this wait the
    // hasFocus checks below could fail for reasons outside the toolbar.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get(), kLastResortWaitMs));
    struct Case
    {
        const char *button;
        std::function<bool()> changed;
    };
    // The cases share one window and each starts where the one before it ended. Tablet must come
    // before the preview is hidden, since its button hides too, and the two Website Preview
    // entries switch the pane off and on again.
    const Case cases[] = {
        {"Directory", [&] { return !screen->showProjectTree(); }},
        {"Tablet", [&] { return screen->previewDeviceMode() == PreviewDeviceMode::tablet; }},
        {"Website Preview", [&] { return !screen->showPreviewCanvas(); }},
        {"Website Preview", [&] { return screen->showPreviewCanvas(); }},
        {"Code Editor", [&] { return !screen->showCodeEditor(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // A QPointer turns null when its widget is destroyed. This is how the test notices a row
        // that was rebuilt with new buttons, where a plain pointer would dangle.
        const QPointer<QToolButton> button = toolbarButton(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        // The id is kept and not the interface pointer. A replacement button would have its own
        // accessible object with another id, and a screen reader would lose its place.
        const QAccessible::Id id = QAccessible::uniqueId(accessible);
        QTest::keyClick(button, Qt::Key_Space);
        QApplication::processEvents();
        // processEvents doesn't carry out deleteLater for objects released at this level. Sending
        // the deferred deletes by hand makes a discarded button really go, so that the check on
        // the pointer means something.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(c.changed());
        ASSERT_TRUE(button) << "the row threw the control away";
        EXPECT_TRUE(button->hasFocus()) << "the focus went to "
                                        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button)), id);
    }
}

TEST_F(MainscreenTest, CommandsReachTheProjectState)
{
    // The panel's state changes while the notification is being posted, but the sheet is looked
    // for only after events have run.
    postAppNotification(AppNotifications::tamvelTriggerNewFile);
    EXPECT_TRUE(screen->newFilePanel().showNewFilePanel());
    QApplication::processEvents();
    EXPECT_TRUE(screen->window()->findChild<NewFileSheet *>());
    screen->newFilePanel().setNewFilePanelShown(false);

    // Without unsaved changes a close request ends the application at once.
    postAppNotification(AppNotifications::tamvelRequestClose);
    EXPECT_EQ(panels.terminations, 1);
    EXPECT_FALSE(screen->leaving().showCloseWarning());

    // With them the close warning comes up and nothing ends.
    ASSERT_TRUE(workspace.createNewFile(u"draft.html"_qs));
    postAppNotification(AppNotifications::tamvelRequestClose);
    EXPECT_TRUE(screen->leaving().showCloseWarning());
    // Still 1 from the request above: the second request was held back by the warning.
    EXPECT_EQ(panels.terminations, 1);
    QApplication::processEvents();
    const auto tops = QApplication::topLevelWidgets();
    // Counts the sheets that are open windows and visible. Exactly one is expected, so a second
    // warning stacked on the first would fail as well.
    EXPECT_EQ(std::count_if(tops.begin(), tops.end(),
                            [](QWidget *w) { return qobject_cast<CloseProjectWarningSheet *>(w) && w->isVisible(); }),
              1);
    // Cancelling leaves the project as it was. The new project then drops the unsaved draft, so
    // that the inspect command below meets a project without content.
    screen->leaving().cancelCloseWarning();
    workspace.startNewProject();

    postAppNotification(AppNotifications::tamvelToggleInspect);
    EXPECT_FALSE(screen->isInspecting()) << "nothing to inspect yet";
}

#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>

TEST_F(MainscreenTest, OpenedProjectShowsItsPanes)
{
    QTemporaryDir site;
    // Creates the parent folder first, which css/style.css needs. The file is closed when the
    // lambda returns, so its text is on disk before the project is loaded.
    auto write = [&](const QString &path, const QByteArray &text) {
        QDir(site.path()).mkpath(QFileInfo(site.filePath(path)).path());
        QFile file(site.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(u"index.html"_qs, "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/style.css\"></head>"
                            "<body><h1>Hello from Tamvel</h1><p>A small site.</p></body></html>");
    write(u"about.html"_qs, "<html><body><h1>About</h1></body></html>");
    write(u"css/style.css"_qs, "body { background: #f4f1ea; } h1 { color: #5b4bd6; }");

    awaitTask(workspace.loadProjectDirectoryAsync(site.path()));
    screen->leaving().dismissWelcomeOverlay();
    screen->resize(1500, 900);
    QApplication::processEvents();
    // The stylesheet in the subfolder counts too: two pages and one stylesheet make three.
    EXPECT_EQ(workspace.projectFiles().size(), 3);
    // Accepts an overlay that was deleted as well as one that was only hidden.
    EXPECT_TRUE(!screen->welcomeOverlay() || !screen->welcomeOverlay()->isVisible());

    QToolButton *inspect = toolbarButton(u"Inspect"_qs);
    ASSERT_TRUE(inspect);
    EXPECT_TRUE(inspect->isEnabled()) << "the project has code to inspect";
    auto *status = screen->toolbar()->findChild<QLabel *>(u"autosaveStatus"_qs);
    // The label said "No Project" before; with a project open it shows the full interval of 300
    // seconds as 5:00.
    EXPECT_EQ(status->text(), u"Autosave in 5:00"_qs);

    const QByteArray shots = qgetenv("TAMVEL_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QElapsedTimer wait;
        wait.start();
        // Keeps events running for four seconds, so that panes which draw late are in the picture.
        // Nothing is waited for when the variable is unset.
        while (wait.elapsed() < 4000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        screen->grab().save(QString::fromUtf8(shots) + u"/mainscreen.png"_qs);
    }
}

#include "chat/ChatRecords.h"
#include "editor/CodeEditorCoordinator.h"

TEST_F(MainscreenTest, EditorCommandPaletteAddsOnePlaceholderReplyEachTime)
{
    const qsizetype before = screen->chat().chatMessages().size();
    CodeEditorHost &editor = screen->codeEditorHost();
    // The command runs twice on purpose. Each run has to add a reply, so the count grows by two
    // and the second run doesn't take back the first.
    editor.runEditorCommand(CodeEditorCommand::toggleCommandPalette);
    editor.runEditorCommand(CodeEditorCommand::toggleCommandPalette);
    const auto &messages = screen->chat().chatMessages();
    ASSERT_EQ(messages.size(), before + 2);
    EXPECT_EQ(messages.last().role, TarnChatRole::assistant);
    EXPECT_EQ(messages.last().text,
              u"Command Palette support is coming next. For now, use the bottom toolbar or IDE shortcuts."_qs);
    EXPECT_EQ(screen->codeEditorState().language, TarnProjectLanguage::other) << "no file selected";
}

#include "preview/InspectionContext.h"

#include <QTemporaryDir>

namespace {
// Two pages that share their heading, one of them with a broken stylesheet link.
struct TwoPageSite
{
    // Writes both pages, loads the folder and keeps a copy of each file record, so that tests can
    // use the ids without searching. The pages are told apart by path, because the order of the
    // loaded list isn't relied on.
    TwoPageSite(ProjectWorkspace &workspace, Mainscreen &screen)
    {
        for (const auto &[path, text] :
             {std::pair{u"index.html"_qs, QByteArray("<html><body><h1>Welcome</h1><p>Home</p></body></html>")},
              std::pair{u"about.html"_qs, QByteArray("<html><head><link rel=\"stylesheet\" href=\"css/missing.css\"></head>"
                                                     "<body><h1>Welcome</h1><p>About</p></body></html>")}}) {
            QFile file(folder.filePath(path));
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        awaitTask(workspace.loadProjectDirectoryAsync(folder.path()));
        screen.leaving().dismissWelcomeOverlay();
        for (const TarnProjectFile &file : workspace.projectFiles())
            (file.path == u"about.html"_qs ? about : index) = file;
    }
    // The folder is deleted together with this object, so a site has to stay in scope as long as
    // its files are read or written.
    QTemporaryDir folder;
    TarnProjectFile index;
    TarnProjectFile about;
};

// Fits both pages equally well, since each holds the same heading. Only the page shown in the
// preview can decide which file a pick belongs to.
const ReportedElement heading{u"<h1>"_qs, u"h1"_qs, {}, {}, u"Welcome"_qs};
} // namespace

TEST_F(MainscreenTest, TheTreeHeaderOffersTheFileManagerOnlyForAFolder)
{
    auto *header = screen->findChild<DirectoryPaneHeader *>();
    ASSERT_TRUE(header);
    auto *reveal = header->findChild<QToolButton *>(u"openProjectInFinderButton"_qs);
    auto *select = header->findChild<QToolButton *>(u"selectProjectFolderButton"_qs);
    ASSERT_TRUE(reveal && select);
    // No folder is open yet, so there is nothing to reveal, while choosing a folder is already
    // offered.
    EXPECT_FALSE(reveal->isVisibleTo(header));
    EXPECT_TRUE(select->isVisibleTo(header));
    {
        // The site lives only in this block. Its folder is removed at the closing brace, before
        // the project is let go by startNewProject.
        TwoPageSite site(workspace, *screen);
        QApplication::processEvents();
        EXPECT_TRUE(reveal->isVisibleTo(header));
        EXPECT_LT(reveal->x(), select->x());
    }
    workspace.startNewProject();
    EXPECT_FALSE(reveal->isVisibleTo(header));
}

#include "preview/VisualEditMarkers.h"
#include "preview/ui/CanvasPreviewWebView.h"

TEST_F(MainscreenTest, VisualEditNumbersAgreeAndEveryInstructionStaysWithItsElement)
{
    // Each step as a person takes it: "mark X" saves "X red" on element X of
    // the page shown, "x X" is the marker's ✕, "chat x X" the chat row's,
    // "reword X" saves X's marker again as "X blue", "reload" and "page" load
    // the page again or the other page (the page's own keys start again).
    struct Case
    {
        const char *name;
        QStringList steps;
        QString chat; // "number:element instruction", in the chat's order
        QString page; // "element:number" for each marker on the page
    };
    // Numbers run over the whole chat list, not per page. In the first case A is 1, and on the
    // other page B is 2 and C is 3. Removing B makes C 2, so D becomes 3. The page shows only C:2
    // and D:3 because A was placed on the page before.
    const QList<Case> cases = {
        {"an edit waits from another page; one of two new ones goes",
         {"mark A", "page", "mark B", "mark C", "x B", "mark D"},
         "1:A red 2:C red 3:D red", "C:2 D:3"},
        {"an edit waits from before a reload",
         {"mark A", "reload", "mark B", "mark C", "x B", "mark D"},
         "1:A red 2:C red 3:D red", "C:2 D:3"},
        {"the chat drops the other page's edit",
         {"mark A", "page", "mark B", "mark C", "chat x A", "mark D"},
         "1:B red 2:C red 3:D red", "B:1 C:2 D:3"},
        {"the chat drops one on the page; a reworded one keeps its place",
         {"mark B", "mark C", "mark D", "chat x C", "reword B", "mark E"},
         "1:B blue 2:D red 3:E red", "B:1 D:2 E:3"},
        {"the first goes on the page after a reload",
         {"mark A", "mark B", "reload", "mark C", "chat x A", "x C", "mark D"},
         "1:B red 2:D red", "D:2"},
    };

    TwoPageSite site(workspace, *screen);
    CanvasLivePreview *preview = screen->preview();
    ChatPanelController &chat = screen->chat();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts each case on the index page, as the case before may have ended on the other one.
        emit preview->renderedEntryChanged(site.index.id);
        screen->actions().toggleVisualEditMode();
        ASSERT_TRUE(screen->isVisualEditing());
        VisualEditMarkers &markers = preview->webView().visualEditMarkers();
        qint64 lastKey = 0;
        // Clicks are reported by page key and chat removals go by edit id, so the test keeps the
        // keys itself, as the page would.
        QHash<QString, qint64> keys; // element → its key on the page shown
        // Keys start at 1 again on a new page. After "mark A", "reload", "mark B" both A and B
        // have had key 1, so a key left over from the old page could otherwise reach the wrong
        // edit.
        const auto newPage = [&] {
            markers.pageReplaced();
            lastKey = 0;
            keys.clear();
        };
        // Puts the element's name in front of the instruction, which later shows whether a text
        // has ended up with another element.
        const auto save = [&](const QString &element, const QString &instruction) {
            markers.commit(element + u' ' + instruction);
        };
        // Looks up the chat's id by element name, and gives a null id when the chat has no such
        // edit. The names within a case are unique, so the first match is the right one.
        const auto editOf = [&](const QString &element) {
            for (const ChatVisualEdit &edit : chat.visualEdits())
                if (edit.selection.text == element)
                    return edit.id;
            return QUuid();
        };
        for (const QString &step : c.steps) {
            // Takes the last word of the step. For "reload" and "page" that is the step itself,
            // and those branches don't use it.
            const QString element = step.section(u' ', -1);
            if (step.startsWith(u"mark ")) {
                ReportedElement selection;
                selection.tag = u"p"_qs;
                selection.text = element;
                keys.insert(element, ++lastKey);
                // The report opens an editor on the new element and save then commits into it. The
                // order counts, since commit takes only text and is given no element.
                markers.handleReport({VisualEditReport::Kind::picked, lastKey, QRectF(10, 10, 50, 20), selection});
                save(element, u"red"_qs);
            } else if (step.startsWith(u"x ") || step.startsWith(u"reword ")) {
                // Clicking a marker opens it, and the next call acts on the open marker:
                // removeOpen deletes it, while save replaces its instruction and leaves its number
                // alone.
                markers.handleReport({VisualEditReport::Kind::markerClicked, keys.value(element), QRectF(), {}});
                if (step.startsWith(u"x "))
                    markers.removeOpen();
                else
                    save(element, u"blue"_qs);
            } else if (step.startsWith(u"chat x ")) {
                // This removal starts in the chat and has to reach the page. It also works for an
                // edit whose marker is no longer shown, as with A after "page".
                chat.removeVisualEdit(editOf(element));
            } else if (step == u"reload") {
                newPage();
            } else if (step == u"page") {
                // Moving to the other page first announces the new entry and then replaces the
                // page. A reload does only the second part, so the entry stays the same.
                emit preview->renderedEntryChanged(site.about.id);
                newPage();
            }
        }
        QStringList listed;
        for (const ChatVisualEdit &edit : chat.visualEdits()) {
            // The edit's own element name must still open its instruction. Renumbering that moved
            // texts between edits would fail here even if the numbers looked right.
            EXPECT_TRUE(edit.instruction.startsWith(edit.selection.text + u' ')) << edit.instruction.toStdString();
            listed << QString::number(edit.number) + u':' + edit.instruction;
        }
        EXPECT_EQ(listed.join(u' '), c.chat);
        QStringList shown;
        for (const VisualEditMarker &marker : markers.markers()) {
            const auto edit = std::find_if(chat.visualEdits().cbegin(), chat.visualEdits().cend(),
                                           [&](const ChatVisualEdit &e) { return e.id == marker.id; });
            // Marker and chat edit share one id. This has to stop the test on a miss, because the
            // next line reads through the iterator.
            ASSERT_NE(edit, chat.visualEdits().cend()) << "a marker without its edit";
            EXPECT_EQ(edit->instruction, marker.instruction);
            shown << marker.selection.text + u':' + QString::number(marker.number);
        }
        EXPECT_EQ(shown.join(u' '), c.page);
        // Leaving Visual Edit drops the list and the markers alike.
        screen->actions().toggleVisualEditMode();
        // The next case depends on both lists being empty: its numbers start at 1, and its own
        // toggle has to switch the mode on again.
        EXPECT_TRUE(chat.visualEdits().isEmpty());
        EXPECT_TRUE(markers.markers().isEmpty());
    }
}

TEST_F(MainscreenTest, InspectAndVisualEditExcludeEachOtherAndANewProjectDropsThem)
{
    TwoPageSite site(workspace, *screen);
    CanvasLivePreview *preview = screen->preview();
    // The heading is on both pages, so naming about.html as the page shown is what makes the file
    // id below certain.
    emit preview->renderedEntryChanged(site.about.id);
    emit preview->inspectSelected(heading);
    ASSERT_TRUE(screen->activeInspection());
    EXPECT_EQ(screen->activeInspection()->fileID, site.about.id);

    screen->actions().toggleVisualEditMode();
    ASSERT_TRUE(screen->isVisualEditing());
    EXPECT_FALSE(screen->activeInspection()) << "Visual Edit drops the inspected element";
    ASSERT_TRUE(screen->recentInspection());
    // Stands for a marker saved on the page. The chat takes it over as an edit, with the page
    // shown at this moment.
    emit preview->visualEditSaved(QUuid::createUuid(), u"bigger"_qs, heading);
    ASSERT_EQ(screen->chat().visualEdits().size(), 1);
    // The marker's element is looked for on the page it was placed on.
    const auto inspection = screen->chat().host().resolveVisualEdit(
        screen->chat().visualEdits().first(), workspace.projectFiles(), workspace.fileContents());
    // The same heading is in index.html as well, so finding about.html shows that the page was
    // remembered with the edit and not guessed from its text.
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->fileID, site.about.id);

    screen->actions().toggleInspectMode();
    EXPECT_FALSE(screen->isVisualEditing());
    EXPECT_TRUE(screen->chat().visualEdits().isEmpty()) << "Inspect drops the markers";

    // Builds up an edit and a recent pick once more, so that the new project has both of them to
    // drop.
    screen->actions().toggleVisualEditMode();
    emit preview->visualEditSaved(QUuid::createUuid(), u"bigger"_qs, heading);
    emit preview->inspectSelected(heading);
    ASSERT_TRUE(screen->recentInspection());
    workspace.startNewProject();
    QApplication::processEvents();
    EXPECT_FALSE(screen->isVisualEditing());
    EXPECT_TRUE(screen->chat().visualEdits().isEmpty());
    EXPECT_FALSE(screen->recentInspection()) << "the old project's element does not follow into the new one";
}

TEST_F(MainscreenTest, ReferenceBadgeShowsTheEditorAndRevealsWhileAHiddenEditorGetsNoReveal)
{
    TwoPageSite site(workspace, *screen);
    screen->setPaneShown(BottomToolbarModel::Command::toggleEditor);
    ASSERT_FALSE(screen->showCodeEditor());
    emit screen->preview()->renderedEntryChanged(site.index.id);
    emit screen->preview()->inspectSelected(heading);
    ASSERT_TRUE(screen->activeInspection());
    // The pick still selects its file in the workspace; only the scroll request is left out while
    // the editor is hidden.
    EXPECT_EQ(workspace.selectedFile()->id, site.index.id);
    EXPECT_FALSE(screen->codeEditorHost().editorRevealRequest()) << "no reveal for a hidden editor";

    // Only about.html links this stylesheet. The selection therefore has to move away from
    // index.html, which shows that the link was searched for in the project.
    emit screen->preview()->referenceIssueTapped({PreviewReferenceIssueKind::linkMissing, u"css/missing.css"_qs, std::nullopt});
    QApplication::processEvents();
    ASSERT_TRUE(workspace.selectedFile());
    EXPECT_EQ(workspace.selectedFile()->id, site.about.id);
    EXPECT_TRUE(screen->showCodeEditor());
    const auto reveal = screen->codeEditorHost().editorRevealRequest();
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->searchText, u"css/missing.css"_qs);
    // Occurrences count from 0, so this asks for the first place where the link's text stands.
    EXPECT_EQ(reveal->occurrenceIndex, 0);
}

#include "filetree/DirectoryTreeModel.h"
#include "filetree/ui/DirectoryPanelView.h"
#include "filetree/ui/DirectoryTreeRows.h"

#include <QPushButton>

TEST_F(MainscreenTest, LabelsShowTheirWholeTextAt1280By800)
{
    screen->resize(1280, 800);
    QApplication::processEvents();
    const QByteArray shots = qgetenv("TAMVEL_SCREENSHOT_DIR");
    // The welcome card's account button.
    ASSERT_TRUE(screen->welcomeOverlay());
    auto *signIn = screen->welcomeOverlay()->findChild<QPushButton *>(u"signInButton"_qs);
    ASSERT_TRUE(signIn);
    // The size hint is the width the button asks for to show its label and padding, so anything
    // smaller would cut the text.
    EXPECT_GE(signIn->width(), signIn->sizeHint().width());
    if (!shots.isEmpty())
        screen->grab().save(QString::fromUtf8(shots) + u"/welcome-1280.png"_qs);

    TwoPageSite site(workspace, *screen);
    QApplication::processEvents();
    // The autosave countdown in the bottom toolbar.
    auto *status = screen->toolbar()->findChild<QLabel *>(u"autosaveStatus"_qs);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), u"Autosave in 5:00"_qs);
    // Measured with the label's own font, so the check follows the text size in use.
    EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
    // A label can be wide enough and still run out of the window. Its right edge is mapped to the
    // screen's coordinates to rule that out.
    EXPECT_LE(status->mapTo(screen.get(), QPoint(status->width(), 0)).x(), screen->width());
    // File names in the tree, which has room for them.
    auto *tree = screen->findChild<DirectoryPanelView *>();
    ASSERT_TRUE(tree);
    // Names are measured in the application font at 11 points. This has to match the size the rows
    // are drawn in, or the comparison says nothing about the tree.
    QFont nameFont = QApplication::font();
    nameFont.setPointSize(11);
    for (const QString &name : {u"index.html"_qs, u"about.html"_qs}) {
        const QRect row = tree->fileRowRect(name);
        // An empty rectangle means that the file has no row to measure, and the width check below
        // would then be about nothing.
        ASSERT_FALSE(row.isEmpty()) << name.toStdString();
        // Asks the delegate for the part of the row it leaves to the name, since the full row
        // width would also count the other parts.
        const QRect shown = DirectoryTreeDelegate::geometry(DirectoryTreeModel::RowKind::file, row, false).name;
        EXPECT_GE(shown.width(), QFontMetrics(nameFont).horizontalAdvance(name)) << name.toStdString();
    }
    if (!shots.isEmpty())
        screen->grab().save(QString::fromUtf8(shots) + u"/project-1280.png"_qs);
}

#include "editor/ui/CodeEditorView.h"
#include "platform/ui/PageBridge.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/PageScript.h"

#include <QDeadlineTimer>
#include <QWebEngineView>

namespace {
// Reads the text from the editor's web page. Before the page has set up its editor object the
// script yields null, which becomes an empty string, so a caller can simply ask again until the
// expected text appears.
QString editorPageText(CodeEditorView &editor)
{
    return runPageScript(editor.webView()->page(), u"window.TamvelEditor ? window.TamvelEditor.getValue() : null"_qs)
        .toString();
}

// A missing file and an empty one both give an empty string, so a test for deletion has to ask
// whether the file exists.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST_F(MainscreenTest, WelcomeCardHasNoWebViewOverIt)
{
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        screen->resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(screen->welcomeOverlay() && screen->welcomeOverlay()->isVisible());
        // findChildren also returns hidden widgets, so an empty list means that no web view was
        // created at all, not just that none is on show.
        EXPECT_TRUE(screen->findChildren<QWebEngineView *>().isEmpty())
            << "panes nobody has seen start no web engine process";
    }
    QTemporaryDir site;
    QFile page(site.filePath(u"index.html"_qs));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>Hi</h1>");
    // Closed by hand, because the file object lives on to the end of the test and its text has to
    // be on disk before the load.
    page.close();
    awaitTask(workspace.loadProjectDirectoryAsync(site.path()));
    screen->leaving().dismissWelcomeOverlay();
    QApplication::processEvents();
    EXPECT_TRUE(screen->findChild<CodeEditorView *>()->isVisible()) << "the editor comes back with the project";
    EXPECT_TRUE(screen->preview()->isVisible());
}

TEST_F(MainscreenTest, EditorShowsTheOpenFilesTextAfterEveryChange)
{
    QTemporaryDir site;
    const auto write = [&](const QString &path, const QString &text) {
        QFile file(site.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    const QString first = u"<h1>One</h1>\n"_qs, second = u"<h1>Two</h1>\n"_qs, fromDisk = u"<h1>Three</h1>\n"_qs;
    write(u"index.html"_qs, first);
    write(u"about.html"_qs, u"<h1>About</h1>\n"_qs);
    awaitTask(workspace.loadProjectDirectoryAsync(site.path()));
    screen->leaving().dismissWelcomeOverlay();
    auto *editor = screen->findChild<CodeEditorView *>();
    ASSERT_TRUE(editor);
    // The editor's page starts up on its own time. Nothing can be read from it or typed into it
    // before the coordinator reports that it is ready.
    ASSERT_TRUE(waitUntil([&] { return editor->coordinator()->isReady(); }));
    // Selects index.html explicitly, because the project also holds about.html and the test
    // shouldn't depend on which of them opens first.
    workspace.handleFileSelected(*std::find_if(workspace.projectFiles().begin(), workspace.projectFiles().end(),
                                               [](const TarnProjectFile &f) { return f.path == u"index.html"; }));
    WorkspaceChangeSets &sets = screen->changeSets();
    const QUuid replyMessage = QUuid::createUuid();
    // Compares the three places that hold the text: the file, the workspace and the web page. The
    // first two are checked once, since the awaited work is finished by then; only the page is
    // polled. If one of the first two differs, the wait is skipped.
    const auto showsOnDiskAndInEditor = [&](const QString &text) {
        return readFile(site.filePath(u"index.html"_qs)) == text && workspace.editorText() == text
               && waitUntil([&] { return editorPageText(*editor) == text; }, kLastResortWaitMs);
    };

    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString expected;
    };
    // The steps form a chain, each starting from the text the last one left: Two, back to One, Two
    // again, One, and then Three from disk. The revert needs the redo before it, otherwise the
    // reply's change would already be undone. Reordering the steps changes the expected texts.
    const QList<Step> steps{
        {"a reply's change set", [&] {
             awaitTask(sets.applyEdit({AIFileOperation{u"index.html"_qs, second}}, ChangeSetOrigin::model, u"two"_qs, replyMessage));
         }, second},
        {"undo", [&] { awaitTask(sets.undo()); }, first},
        {"redo", [&] { awaitTask(sets.redo()); }, second},
        {"revert from the reply", [&] { awaitTask(sets.revertChatMessageChanges(replyMessage)); }, first},
        {"reload from disk", [&] {
             write(u"index.html"_qs, fromDisk);
             awaitTask(workspace.reloadProjectFromDisk());
         }, fromDisk},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(showsOnDiskAndInEditor(step.expected)) << editorPageText(*editor).toStdString();
    }

    // A keystroke after a change set edits the new text, and saving writes that.
    awaitTask(sets.applyEdit({AIFileOperation{u"index.html"_qs, second}}, ChangeSetOrigin::model, u"two"_qs, QUuid::createUuid()));
    // The new text has to be in the page before the key is typed, or the "!" would go into the old
    // text.
    ASSERT_TRUE(showsOnDiskAndInEditor(second));
    // Types through the editor's own keyboard handling at the very start of the text, so the
    // change takes the path of a real keystroke. The script's result is ignored; the effect is
    // awaited in the workspace.
    PageBridge::runJavaScript(editor->webView()->page(),
                              u"(function(){ const e = monaco.editor.getEditors()[0]; e.setPosition({lineNumber: 1, column: 1});"
                              " e.trigger('keyboard', 'type', {text: '!'}); })()"_qs,
                              [](const QVariant &) {});
    // The typed character travels from the page back to the workspace with a delay. Saving before
    // it arrives would write the text without it.
    ASSERT_TRUE(waitUntil([&] { return workspace.editorText() == u"!"_qs + second; })) << workspace.editorText().toStdString();
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readFile(site.filePath(u"index.html"_qs)), u"!"_qs + second);
}

TEST_F(MainscreenTest, RemovedOpenFileMovesTheSelectionAndTheEditorFollows)
{
    QTemporaryDir site;
    QFile page(site.filePath(u"about.html"_qs));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>About</h1>\n");
    page.close();
    awaitTask(workspace.loadProjectDirectoryAsync(site.path()));
    screen->leaving().dismissWelcomeOverlay();
    auto *editor = screen->findChild<CodeEditorView *>();
    ASSERT_TRUE(waitUntil([&] { return editor->coordinator()->isReady(); }));

    // A reply adds a page and opens it; reverting the reply deletes it.
    WorkspaceChangeSets &sets = screen->changeSets();
    // One id is used for applying and for reverting, since the revert finds the changes by the
    // message they came from.
    const QUuid message = QUuid::createUuid();
    awaitTask(sets.applyEdit({AIFileOperation{u"index.html"_qs, u"<h1>New</h1>\n"_qs}}, ChangeSetOrigin::model, u"new page"_qs, message));
    ASSERT_TRUE(workspace.selectedFile());
    ASSERT_EQ(workspace.selectedFile()->path, u"index.html"_qs);
    // Waits until the new page is really in the editor. Otherwise the later check for the old text
    // could pass on what was shown before the reply.
    ASSERT_TRUE(waitUntil([&] { return editorPageText(*editor) == u"<h1>New</h1>\n"_qs; }));

    awaitTask(sets.revertChatMessageChanges(message));
    // The file didn't exist before the reply, so reverting removes it instead of writing an older
    // text back.
    EXPECT_FALSE(QFileInfo::exists(site.filePath(u"index.html"_qs)));
    ASSERT_TRUE(workspace.selectedFile()) << "the selection moves to the first file";
    EXPECT_EQ(workspace.selectedFile()->path, u"about.html"_qs);
    EXPECT_TRUE(waitUntil([&] { return editorPageText(*editor) == u"<h1>About</h1>\n"_qs; }))
        << editorPageText(*editor).toStdString();

    // With no file left, nothing is selected and the editor says so.
    workspace.replaceProjectFiles({}, {}, {});
    EXPECT_FALSE(workspace.selectedFile());
    // The editor shows a fixed text from the workspace here, not an empty page, so the last file's
    // text can't stay behind.
    EXPECT_TRUE(waitUntil([&] { return editorPageText(*editor) == ProjectWorkspace::noSelectionEditorText(); }));
}

TEST_F(MainscreenTest, PropertiesInspectorIsSwitchedSyncedAndCommitsOneUndoStep)
{
    TwoPageSite site(workspace, *screen);
    PropertiesController &properties = screen->properties();
    CanvasLivePreview *preview = screen->preview();

    // Without a page in the preview the command cannot switch it on.
    postAppNotification(AppNotifications::tamvelToggleProperties);
    // No page has been announced by the preview yet, so the command must leave the inspector off.
    EXPECT_FALSE(properties.isEnabled());

    emit preview->renderedEntryChanged(site.about.id);
    // Inspect is switched on with an element picked, so that the notification below has a mode and
    // an active pick to drop.
    screen->actions().toggleInspectMode();
    emit preview->inspectSelected(heading);
    ASSERT_TRUE(screen->activeInspection());
    postAppNotification(AppNotifications::tamvelToggleProperties);
    EXPECT_TRUE(properties.isEnabled());
    EXPECT_FALSE(screen->isInspecting());
    EXPECT_FALSE(screen->activeInspection());
    EXPECT_TRUE(screen->recentInspection()) << "the last inspected element stays";
    EXPECT_EQ(properties.project().preferredFileID(), std::optional<QUuid>(site.about.id)) << "the page shown wins over the selected file";
    EXPECT_EQ(properties.project().projectFiles().size(), 2);
    ASSERT_TRUE(properties.project().projectRootURL());
    // Compared as QDir values so that a different spelling of the same folder, such as a trailing
    // slash, makes no difference.
    EXPECT_EQ(QDir(properties.project().projectRootURL()->toLocalFile()), QDir(site.folder.path()));

    QToolButton *button = toolbarButton(u"Properties"_qs);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    // The two modes exclude each other in both directions: this switches the inspector off, and
    // the notification after it ends Visual Edit.
    screen->actions().toggleVisualEditMode();
    EXPECT_FALSE(properties.isEnabled()) << "Visual Edit switches the inspector off";
    postAppNotification(AppNotifications::tamvelToggleProperties);
    EXPECT_TRUE(properties.isEnabled());
    EXPECT_FALSE(screen->isVisualEditing());

    // The preview's width is the breakpoint that edits go to.
    emit screen->toolbar()->deviceModeChosen(PreviewDeviceMode::tablet);
    // Tablet width sends edits to the tablet breakpoint, while desktop stands for all widths and
    // not for a breakpoint of its own.
    EXPECT_EQ(properties.styleEdits().breakpointScope(), PropertyBreakpointScope::tablet);
    emit screen->toolbar()->deviceModeChosen(PreviewDeviceMode::desktop);
    EXPECT_EQ(properties.styleEdits().breakpointScope(), PropertyBreakpointScope::all);

    // A panel edit goes through the window's change sets: written to the
    // shown page, one undo step, and undone with the others.
    PropertiesElementSelection title;
    title.handle = u"sp-1-a"_qs;
    title.tag = u"h1"_qs;
    title.text = u"Welcome"_qs;
    title.snippet = u"<h1>"_qs;
    // Stands for a click on the heading in the page. The source context has to be found from tag
    // and text before an edit can be made.
    properties.handlePropertiesSelection(title);
    ASSERT_TRUE(properties.sourceContext());
    EXPECT_EQ(properties.sourceContext()->filePath, u"about.html"_qs);
    // Prefers the live text and falls back to the text stored in the file record, which is what
    // counts while a file has no live entry.
    auto textOf = [&](const TarnProjectFile &file) { return workspace.fileContents().value(file.id, file.sampleCode); };
    const QString about = textOf(site.about);
    awaitTask(properties.contentEdits().setText(u"Our story"_qs));
    // QString::replace changes the string in place, so it works on a copy and leaves about intact
    // for the check after the undo.
    const QString story = QString(about).replace(u"<h1>Welcome</h1>"_qs, u"<h1>Our story</h1>"_qs);
    EXPECT_EQ(textOf(site.about), story);
    EXPECT_EQ(readFile(site.folder.filePath(u"about.html"_qs)), story);
    ASSERT_TRUE(screen->changeSets().changeHistory()->canUndo());
    // One undo has to bring back both the live text and the file. That canUndo is false afterwards
    // shows that the edit was a single step.
    awaitTask(screen->changeSets().undo());
    QApplication::processEvents();
    EXPECT_EQ(textOf(site.about), about);
    EXPECT_EQ(readFile(site.folder.filePath(u"about.html"_qs)), about);
    EXPECT_FALSE(screen->changeSets().changeHistory()->canUndo());

    postAppNotification(AppNotifications::tamvelToggleProperties);
    EXPECT_FALSE(properties.isEnabled());
    // Switching the inspector off ends in the plain view; neither of the two other modes it
    // replaced comes back.
    EXPECT_FALSE(screen->isInspecting());
    EXPECT_FALSE(screen->isVisualEditing());
}

TEST(BottomToolbarAutosave, CountdownTicksLeaveTheRowInPlace)
{
    // A new text every second must not lay the row out again; every text the
    // label shows still fits it.
    BottomToolbar toolbar;
    toolbar.resize(1280, 34);
    // The values in braces are, in order: switch on, seconds left, saved flash, project open. The
    // table below uses the same order.
    toolbar.setState({}, PreviewDeviceMode::desktop, {true, 300, false, true});
    toolbar.show();
    QApplication::processEvents();
    auto *status = toolbar.findChild<QLabel *>(u"autosaveStatus"_qs);
    ASSERT_TRUE(status);
    // Taken after the first layout and used as the reference for each later text.
    const QRect placed = status->geometry();
    struct Case
    {
        const char *name;
        BottomToolbar::AutosaveState state;
        QString text;
    };
    const Case cases[] = {
        {"whole interval", {true, 300, false, true}, u"Autosave in 5:00"_qs},
        {"a tick later", {true, 299, false, true}, u"Autosave in 4:59"_qs},
        {"last second", {true, 1, false, true}, u"Autosave in 0:01"_qs},
        {"saved flash", {true, 300, true, true}, u"Saved"_qs},
        {"a save that left edits typed meanwhile",
         {.isOn = true, .secondsRemaining = 300, .hasProject = true, .isShowingUnsavedEditsFlash = true},
         u"Unsaved Edits"_qs},
        {"off", {false, 300, false, true}, u"Autosave Off"_qs},
        {"no project", {true, 300, false, false}, u"No Project"_qs},
        {"back on", {true, 88, false, true}, u"Autosave in 1:28"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toolbar.setAutosave(c.state);
        QApplication::processEvents();
        EXPECT_EQ(status->text(), c.text);
        // The exact rectangle is compared, so even a shift by one pixel fails. Together with the
        // next check this means that the label keeps room for the longest of these texts from the
        // start, shorter ones included.
        EXPECT_EQ(status->geometry(), placed);
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
    }
    auto *toggle = toolbar.findChild<QToolButton *>(u"autosaveSwitch"_qs);
    ASSERT_TRUE(toggle);
    // The last case switched autosave back on after "off", so the switch has to have followed the
    // state both ways.
    EXPECT_TRUE(toggle->isChecked());
}

#include "account/TamvelAccountStore.h"

namespace {
// The chat's usage banner follows the signed-in account's figures.
TEST_F(MainscreenTest, UsageBannerFollowsTheAccountsCredits)
{
    TamvelAccountStore &store = app.account;
    // Searches the labels again on each call, so it works whether the banner is hidden or taken
    // out of the window. A label that isn't there counts as not shown.
    const auto shown = [this] {
        for (QLabel *label : screen->findChildren<QLabel *>())
            if (label->text().startsWith(u"You've used 90%"))
                return label->isVisible();
        return false;
    };
    TamvelAccount account;
    // 500 used and 500 left is half of the credits, which is too little for the banner.
    account.creditsUsed = 500;
    account.creditsRemaining = 500;
    store.setAccountAndSaveCache(account);
    QApplication::processEvents();
    EXPECT_FALSE(screen->chat().showsUsageBanner());
    EXPECT_FALSE(shown());

    // 950 of 1000 is 95 percent, past the 90 percent that the banner's text names. Both the chat's
    // flag and the visible label have to follow.
    account.creditsUsed = 950;
    account.creditsRemaining = 50;
    store.setAccountAndSaveCache(account);
    QApplication::processEvents();
    EXPECT_TRUE(screen->chat().showsUsageBanner());
    EXPECT_TRUE(shown());

    // No account means no figures, so the banner has to go even though the last ones known were
    // above the mark.
    store.setAccountAndSaveCache(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(shown());
}
} // namespace
