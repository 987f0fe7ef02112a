// A user's third hour in the code editor: typing survives an AI change being
// taken back, the Edit menu edits the editor's text, Ctrl+I reaches Inspect
// from the editor, and the file tree leaves no emptied folders behind.
#include "SecondHourFixture.h"

#include "chat/ui/ChatBubble.h"
#include "filetree/ui/DirectoryMoveSheet.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

using namespace e2e;

namespace {

const QString kOriginal = QStringLiteral("Welcome\n<h1>Old heading</h1>");
const QString kChanged = QStringLiteral("Welcome\n<h1>Fresh bread</h1>");
const QString kTyped = kChanged + QStringLiteral("<p>Open_daily</p>");

class ThirdHour : public SecondHour
{
protected:
    QMenu *editMenu() const
    {
        for (QAction *menu : window()->menuBar()->actions())
            if (menu->text() == u"Edit")
                return menu->menu();
        return nullptr;
    }

    // Opens Edit with a click on the menu bar, as the pointer would.
    void openEditMenu()
    {
        QMenuBar *bar = window()->menuBar();
        QMenu *menu = editMenu();
        ASSERT_TRUE(menu);
        returnFromMenu();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    }

    // Whether the item shows enabled in the open menu; the menu closes again.
    bool shownEnabled(const QString &title)
    {
        openEditMenu();
        const bool enabled = editItem(title) && editItem(title)->isEnabled();
        // A second click on the title puts the menu away (Escape would leave the bar in keyboard mode).
        QMenuBar *bar = window()->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(editMenu()->menuAction()).center());
        waitFor([&] { return !editMenu()->isVisible(); });
        returnFromMenu();
        return enabled;
    }

    // Edit ▸ title, clicked in the open menu.
    void chooseEditItem(const QString &title)
    {
        openEditMenu();
        QAction *item = editItem(title);
        ASSERT_TRUE(item) << title.toStdString();
        ASSERT_TRUE(item->isEnabled()) << title.toStdString() << " is disabled";
        QTest::mouseClick(editMenu(), Qt::LeftButton, {}, editMenu()->actionGeometry(item).center());
        ASSERT_TRUE(waitFor([&] { return !editMenu()->isVisible(); }));
        returnFromMenu();
    }

    QWidget *editorInput() const { return editor()->webView()->focusProxy(); }

    // Clicks into the editor once its text is the host's, so keys land on it.
    void focusEditor()
    {
        ASSERT_TRUE(editorInput());
        returnFromMenu();
        click(editorInput());
        ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == editorInput(); }));
    }

    QByteArray bytesOnDisk(const QString &relative) const
    {
        QFile file(projectPath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void writeProjectFile(const QString &relative, const QString &text)
    {
        QDir().mkpath(QFileInfo(projectPath(relative)).path());
        QFile file(projectPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
};

QMessageBox *discardQuestion()
{
    return visibleTopLevel<QMessageBox>(
        [](QMessageBox *box) { return box->objectName() == u"discardTypedEditsQuestion"; });
}

// Answers the discard question with the button once it shows, keeping what it said.
void answerDiscardQuestion(const QString &button, QString *said)
{
    whenShown([] { return static_cast<QWidget *>(discardQuestion()); },
              [button, said](QWidget *widget) {
                  auto *box = static_cast<QMessageBox *>(widget);
                  *said = box->text();
                  QTimer::singleShot(50, box, [box, button] {
                      if (QAbstractButton *target = visibleButton(box, button))
                          clickLaidOut(target);
                  });
              },
              20000);
}

} // namespace

TEST_F(ThirdHour, TypingOutlivesARevertAndTheEditMenuEditsTheEditor)
{
    window()->resize(1280, 800);
    writeProjectFile(QStringLiteral("index.html"), kOriginal);
    writeProjectFile(QStringLiteral("pages/deep/about.html"), QStringLiteral("<h1>About</h1>\n"));
    writeProjectFile(QStringLiteral("old/notes.css"), QStringLiteral("p { color: red; }\n"));
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    replies << QStringLiteral("Done.\n```file:index.html\n%1\n```\n").arg(kChanged);
    sendPrompt(QStringLiteral("The heading should read Fresh bread"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_EQ(bytesOnDisk(QStringLiteral("index.html")), kChanged.toUtf8()) << bubbleTexts().join(u" | ").toStdString();
    ASSERT_TRUE(waitForEditorPageText(kChanged)) << editorPageText().toStdString();

    // Typing after the change, not saved.
    focusEditor();
    QTest::keyClick(editorInput(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editorInput(), QStringLiteral("<p>Open_daily</p>"));
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == kTyped; })) << workspace().editorText().toStdString();

    // "Revert this change" asks before it writes over the typing; Cancel keeps both.
    ChatBubble *reply = chatPanel()->bubbles().value(1);
    ASSERT_TRUE(reply && reply->revertButton());
    ASSERT_TRUE(waitFor([&] { return reply->revertButton()->isVisible(); }));
    QString said;
    answerDiscardQuestion(QStringLiteral("Cancel"), &said);
    click(reply->revertButton());
    EXPECT_TRUE(waitFor([] { return !discardQuestion(); })) << "the question stayed";
    EXPECT_EQ(said, QStringLiteral("You edited “index.html” after this change was made and haven't saved. Going on puts "
                                   "the change's text in place and your edits there are lost."));
    EXPECT_EQ(bytesOnDisk(QStringLiteral("index.html")), kChanged.toUtf8());
    EXPECT_EQ(workspace().editorText(), kTyped);
    EXPECT_TRUE(waitForEditorPageText(kTyped)) << editorPageText().toStdString();

    // Edit ▸ Undo and Redo with the editor focused step its typing, not the project.
    focusEditor();
    chooseEditItem(QStringLiteral("Undo"));
    EXPECT_TRUE(waitForEditorPageText(kChanged)) << editorPageText().toStdString();
    EXPECT_TRUE(waitFor([&] { return workspace().editorText() == kChanged; }));
    chooseEditItem(QStringLiteral("Redo"));
    EXPECT_TRUE(waitForEditorPageText(kTyped)) << editorPageText().toStdString();
    EXPECT_TRUE(waitFor([&] { return workspace().editorText() == kTyped; }));
    EXPECT_EQ(bytesOnDisk(QStringLiteral("index.html")), kChanged.toUtf8()) << "the menu stepped the project";

    // A selected word: Copy and Cut take just it, Paste puts it back.
    // On a busy computer the page may still be placing the cursor from the
    // redo when the keys arrive; a person would select the word again.
    bool copied = false;
    for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
        focusEditor();
        QTest::keyClick(editorInput(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editorInput(), Qt::Key_End, Qt::ShiftModifier);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_TRUE(shownEnabled(QStringLiteral("Paste")));
        EXPECT_TRUE(shownEnabled(QStringLiteral("Cut")));
        chooseEditItem(QStringLiteral("Copy"));
        copied = waitFor([] { return QGuiApplication::clipboard()->text() == u"Welcome"; }, 10000);
    }
    EXPECT_TRUE(copied) << QGuiApplication::clipboard()->text().toStdString();
    chooseEditItem(QStringLiteral("Cut"));
    EXPECT_TRUE(waitForEditorPageText(kTyped.mid(7))) << editorPageText().toStdString();
    chooseEditItem(QStringLiteral("Paste"));
    EXPECT_TRUE(waitForEditorPageText(kTyped)) << editorPageText().toStdString();

    // Select All takes the whole file, wherever the caret is.
    chooseEditItem(QStringLiteral("Select All"));
    chooseEditItem(QStringLiteral("Copy"));
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == kTyped; }))
        << QGuiApplication::clipboard()->text().toStdString();

    // Edit ▸ Find… opens the editor's find bar.
    chooseEditItem(QStringLiteral("Find…"));
    EXPECT_TRUE(waitFor([&] {
        return evaluate(editor()->webView()->page(), QStringLiteral("!!document.querySelector('.find-widget.visible')"))
            .toBool();
    })) << "no find bar";
    screenshots(QStringLiteral("third-hour-editor-find"));

    // Ctrl+I from the editor turns Inspect on and off, as from anywhere else.
    focusEditor();
    ASSERT_FALSE(screen()->isInspecting());
    QTest::keyClick(editorInput(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return screen()->isInspecting(); })) << "Ctrl+I stayed in the editor";
    QTest::keyClick(editorInput(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !screen()->isInspecting(); }));
    EXPECT_EQ(workspace().editorText(), kTyped);

    // Reverting once more, and discarding the typing this time: the page's old bytes are back.
    reply = chatPanel()->bubbles().value(1);
    ASSERT_TRUE(reply && reply->revertButton());
    ASSERT_TRUE(waitFor([&] { return reply->revertButton()->isVisible(); }))
        << "hidden: " << reply->isVisible() << " " << chatPanel()->isVisible() << " " << bubbleTexts().join(u" | ").toStdString();
    // The typing is saved first: the question says so instead of "haven't saved".
    QAction *save = menuItem(QStringLiteral("File"), QStringLiteral("Save"));
    ASSERT_TRUE(save);
    save->trigger();
    // The save writes on a worker: it is done once the window counts the typing saved, a moment after the bytes land.
    ASSERT_TRUE(waitFor([&] { return bytesOnDisk(QStringLiteral("index.html")) == kTyped.toUtf8() && !workspace().hasUnsavedChanges(); }))
        << bytesOnDisk(QStringLiteral("index.html")).toStdString();
    answerDiscardQuestion(QStringLiteral("Discard Edits"), &said);
    click(reply->revertButton());
    EXPECT_TRUE(waitFor([&] { return bytesOnDisk(QStringLiteral("index.html")) == kOriginal.toUtf8(); }))
        << bytesOnDisk(QStringLiteral("index.html")).toStdString();
    EXPECT_TRUE(waitForEditorPageText(kOriginal)) << editorPageText().toStdString();
    EXPECT_EQ(said, QStringLiteral("You edited and saved “index.html” after this change was made. Going on puts the "
                                   "change's text in place and your edits there are lost."));

    // Moving the only file out of pages/deep and deleting the only file of old leave no folders behind.
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("pages/deep/about.html")).isEmpty(); }));
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<DirectoryMoveSheet>()); },
              [](QWidget *widget) {
                  auto *sheet = static_cast<DirectoryMoveSheet *>(widget);
                  QTimer::singleShot(50, sheet, [sheet] {
                      QTest::keyClicks(sheet->destinationField(), QStringLiteral("/"));
                      QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
                  });
              },
              10000);
    treeContextMenu(treeRow(QStringLiteral("pages/deep/about.html")), QStringLiteral("Move to…"));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("about.html"))); }));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("pages")))) << "the emptied folders stayed";

    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("old/notes.css")).isEmpty(); }));
    answerWhenShown<QMessageBox>(QStringLiteral("Delete"));
    treeContextMenu(treeRow(QStringLiteral("old/notes.css")), QStringLiteral("Delete"));
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(projectPath(QStringLiteral("old/notes.css"))); }));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("old")))) << "the emptied folder stayed";
    EXPECT_EQ(bytesOnDisk(QStringLiteral("about.html")), QByteArray("<h1>About</h1>\n"));
}
