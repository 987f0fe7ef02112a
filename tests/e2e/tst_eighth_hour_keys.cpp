// A web developer's eighth hour at the keyboard, from the welcome screen:
// - in an empty project Tab goes on from the code editor's hint text;
// - right after a reply, with the focus in the emptied prompt, Ctrl+Z and
//   Edit › Undo undo the reply's change set and Ctrl+Shift+Z redoes it,
//   while text typed in the prompt is the prompt's own to undo;
// - the chat's notice is closed from the keyboard by a button that says so;
// - the offline banner leaves the page's focused link in sight;
// - a zip export says nothing about the preview pausing.
#include "AccessibleNames.h"
#include "AppDriver.h"

#include "platform/ui/FocusRing.h"
#include "support/DesktopStandIn.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral("<!doctype html>\n<html>\n<head>\n<title>Hazel's</title>\n</head>\n<body>\n"
                                     "<h1>Fresh bread daily</h1>\n</body>\n</html>");
const QString kEdited = QString(kPage).replace(QStringLiteral("Fresh bread daily"), QStringLiteral("Warm bread at dawn"));

class EighthHourKeys : public AppFixture
{
protected:
    QWidget *focused() const { return QApplication::focusWidget(); }

    // Tab until the condition holds of the focused widget; false after a bound.
    bool tabTo(const std::function<bool(QWidget *)> &reached, Qt::Key key = Qt::Key_Tab)
    {
        for (int press = 0; press < 80; ++press) {
            if (focused() && reached(focused()))
                return true;
            QTest::keyClick(focused() ? focused() : window(), key);
        }
        return focused() && reached(focused());
    }

    QTemporaryDir empty;
};

} // namespace

TEST_F(EighthHourKeys, UndoAfterAReplyTabInAnEmptyProjectAndTheNotesKeys)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();

    // An empty project, where something of another program's stands in the
    // way of the chats' folder. Tab leaves the editor's hint text, which
    // takes no key.
    QDir(empty.path()).mkpath(QStringLiteral(".tamvel"));
    QFile inTheWay(QDir(empty.path()).filePath(QStringLiteral(".tamvel/chats")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.write("in the way");
    inTheWay.close();
    openFolderFromWelcome(empty.path());
    ASSERT_TRUE(waitFor([&] { return editor()->isVisible() && editor()->coordinator()->isReady(); }));
    QWidget *editorInput = editor()->webView()->focusProxy();
    ASSERT_TRUE(editorInput);
    click(editorInput);
    ASSERT_TRUE(waitFor([&] { return editorInput->hasFocus(); }));
    const QString hint = editorPageText();
    EXPECT_EQ(hint, ProjectWorkspace::noSelectionEditorText());
    QTest::keyClick(editorInput, Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return focused() && !editor()->isAncestorOf(focused()); }))
        << "Tab stayed in the empty project's editor";
    EXPECT_EQ(editorPageText(), hint) << "Tab went into the hint";
    screenshots(QStringLiteral("eighth-hour-empty-project-tab"));

    // A reply writes the page; the focus stays in the emptied prompt, and
    // Ctrl+Z undoes the reply there, Ctrl+Shift+Z redoes it.
    QFile page(QDir(empty.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(kPage.toUtf8());
    page.close();
    const auto onDisk = [&] {
        QFile file(page.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(waitFor([&] { return treeFileNames() == QStringList{QStringLiteral("index.html")}; }))
        << treeFileNames().join(u' ').toStdString() << " / " << workspace().projectFiles().size();
    chooseModel(kModel);
    replies << QStringLiteral("The heading greets early risers now.\n```file:index.html\n") + kEdited + QStringLiteral("\n```\n");
    sendPrompt(QStringLiteral("The heading should read Warm bread at dawn"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return onDisk() == kEdited; })) << onDisk().toStdString();
    ASSERT_EQ(focused(), chatPanel()->promptField());
    ASSERT_TRUE(chatPanel()->promptField()->toPlainText().isEmpty());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk() == kPage; })) << "Ctrl+Z in the empty prompt didn't undo the reply";
    EXPECT_EQ(focused(), chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk() == kEdited; })) << "Ctrl+Shift+Z in the empty prompt didn't redo it";

    // Edit › Undo says the same while the prompt has the focus.
    QAction *undo = menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"));
    ASSERT_TRUE(undo);
    QMenu *edit = undo->associatedObjects().isEmpty() ? nullptr : qobject_cast<QMenu *>(undo->associatedObjects().first());
    ASSERT_TRUE(edit);
    // As the menu opens; the redo's step may still be ending.
    const auto offered = [&] {
        emit edit->aboutToShow();
        const bool on = undo->isEnabled();
        emit edit->aboutToHide();
        return on;
    };
    EXPECT_TRUE(waitFor(offered)) << "Edit › Undo is off with the focus in the empty prompt";
    undo->trigger();
    EXPECT_TRUE(waitFor([&] { return onDisk() == kPage; })) << "Edit › Undo didn't undo the reply";

    // What is typed in the prompt is the prompt's own to undo first.
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("Add a menu"));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return chatPanel()->promptField()->toPlainText().isEmpty(); })) << "the typing wasn't undone";
    EXPECT_EQ(onDisk(), kPage);
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return chatPanel()->promptField()->toPlainText() == QStringLiteral("Add a menu"); }))
        << "the typing wasn't redone";
    EXPECT_EQ(onDisk(), kPage) << "the prompt's redo stepped the project";
    screenshots(QStringLiteral("eighth-hour-undo-in-the-prompt"));

    // The chat couldn't be saved: the notice says so, and its close button,
    // reached with the keyboard, says what it closes and closes it.
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->shownNotice().isEmpty(); })) << "no notice about the unsaved chat";
    ASSERT_TRUE(tabTo([](QWidget *w) { return w->accessibleName() == QStringLiteral("Close the notice"); }, Qt::Key_Backtab))
        << "Shift+Tab never reached the notice's close button";
    screenshots(QStringLiteral("eighth-hour-notice-close-focused"));
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return chatPanel()->shownNotice().isEmpty(); })) << "Space didn't close the notice";
    QFile::remove(inTheWay.fileName());

    // Another project, whose page's script from the web doesn't load: the offline banner.
    TestHttpServer cdn;
    QTemporaryDir offline;
    QFile offlinePage(QDir(offline.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(offlinePage.open(QIODevice::WriteOnly));
    offlinePage.write("<!doctype html>\n<html>\n<head>\n<script src=\"" + cdn.url(QStringLiteral("/fontawesome/all.js")).toEncoded()
                      + "\"></script>\n</head>\n<body>\n<nav><a id=\"home\" href=\"#home\">Home</a> <a href=\"#menu\">Menu</a>"
                        "</nav>\n<h1>Fresh bread daily</h1>\n</body>\n</html>");
    offlinePage.close();
    chooseFolderWhenAsked(offline.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(offline.path()); }));
    ASSERT_TRUE(waitFor([&] { return !preview()->controller().warningText().isEmpty(); }))
        << "the script that didn't load wasn't said";
    ASSERT_TRUE(waitFor([&] {
        return evaluate(preview()->webView().page(), QStringLiteral("document.getElementById('home') !== null")).toBool();
    }));
    const auto inPage = [&](QWidget *w) { return w->parentWidget() == &preview()->webView(); };
    // From the tree, as a person goes on from the file they picked.
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(tabTo(inPage)) << "Tab never reached the preview; the focus is on "
                               << (focused() ? focused()->metaObject()->className() : "nothing");
    // The page may give its first link the keys as it takes them; else the next Tab does.
    const auto onALink = [&] {
        return evaluate(preview()->webView().page(),
                        QStringLiteral("!!document.activeElement && document.activeElement.localName === 'a'"))
            .toBool();
    };
    if (!onALink())
        QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(waitFor(onALink)) << "Tab didn't reach the page's links";
    // The link with the keys, and the ring the page draws round it, are in sight: no banner lies over them.
    const auto linkOnScreen = [&] {
        const QVariantList box = evaluate(preview()->webView().page(),
                                          QStringLiteral("(function(){ const r = document.activeElement.getBoundingClientRect();"
                                                         " return [r.left, r.top, r.width, r.height]; })()"))
                                     .toList();
        if (box.size() != 4)
            return QRect();
        const QPoint origin = preview()->webView().mapTo(window(), QPoint(0, 0));
        return QRect(int(box[0].toDouble()), int(box[1].toDouble()), int(box[2].toDouble()), int(box[3].toDouble()))
            .adjusted(-3, -3, 3, 3)
            .translated(origin);
    };
    const auto bannerOnScreen = [&] {
        for (QLabel *label : preview()->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == preview()->controller().warningText())
                return QRect(label->parentWidget()->mapTo(window(), QPoint(0, 0)), label->parentWidget()->size());
        return QRect();
    };
    ASSERT_FALSE(bannerOnScreen().isEmpty()) << "the banner went";
    EXPECT_TRUE(waitFor([&] { return !linkOnScreen().isEmpty() && !linkOnScreen().intersects(bannerOnScreen()); }))
        << "the banner covers the focused link";
    screenshots(QStringLiteral("eighth-hour-offline-banner-focus"));

    // A zip of the project lands in its folder: the preview takes it in
    // without saying it pauses for edits.
    DesktopStandIn desktop;
    bool paused = false;
    int builds = 0;
    QObject::connect(&preview()->controller(), &LivePreviewController::stateChanged, window(),
                     [&] { paused = paused || preview()->controller().isWaitingForStableCode(); });
    QObject::connect(&preview()->controller(), &LivePreviewController::renderedEntryChanged, window(), [&] { ++builds; });
    ExportWindowView *view = openExportWindow();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::zip()) && view->tile(ExportDestination::zip())->isVisible(); }));
    // Counted from before the click: on a busy machine the preview may have
    // taken the archive in by the time the file list is looked at.
    const int before = builds;
    click(view->tile(ExportDestination::zip()));
    const QString zip = QFileInfo(offline.path()).fileName() + QStringLiteral(".zip");
    ASSERT_TRUE(waitFor([&] { return workspace().projectFiles().size() == 2; })) << "the archive didn't arrive";
    ASSERT_TRUE(waitFor([&] { return builds > before; })) << "the preview didn't take the archive in";
    EXPECT_FALSE(paused) << "\"Preview paused…\" showed after the export";
    EXPECT_TRUE(treeFileNames().contains(zip)) << treeFileNames().join(u' ').toStdString();
}
