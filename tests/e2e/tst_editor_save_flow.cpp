// Keys typed into the editor and what a save makes of them, as the person
// meets it: the person's own F13 to F24 are keys like any other, and a save
// right after them writes every letter typed before it; typing during a save
// on a slow disk stays unsaved and is said so, and quitting then, with a page
// slow to take its keys, saves every letter.
#include "AppDriver.h"

#include "app/ui/ProjectSheets.h"
#include "support/Screenshots.h"

#include <QLabel>
#include <QThread>

using namespace e2e;

namespace {

class EditorSave : public AppFixture
{
protected:
    // Opens a small site with index.html in the editor and the keys in its page.
    QWidget *openSiteInEditor(const QByteArray &page)
    {
        writeProjectBytes(QStringLiteral("index.html"), page);
        writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>\n");
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());
        if (!waitFor([&] { return workspace().selectedFile() && workspace().selectedFile()->path == u"index.html"; }))
            clickTreeRow(QStringLiteral("index.html"));
        EXPECT_TRUE(waitForEditorPageText(QString::fromUtf8(page)));
        QWidget *input = editor()->webView()->focusProxy();
        click(input);
        EXPECT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
        return input;
    }
};

} // namespace

TEST_F(EditorSave, ThePersonsFunctionKeysAreKeysAndCtrlSWritesEveryLetterTypedBeforeIt)
{
    window()->resize(1280, 800);
    QWidget *input = openSiteInEditor("<h1>Home</h1>\n");
    QString expected = QStringLiteral("<h1>Home</h1>\n");
    // Every function key past F12, then letters, then Ctrl+S at once: the
    // window's Ctrl+S starts the save while those keys are still on their way
    // to the page, and the save waits for all of them.
    for (int round = 0; round < 3; ++round) {
        for (int key = Qt::Key_F13; key <= Qt::Key_F24; ++key)
            QTest::keyClick(input, Qt::Key(key));
        const QString letters = QStringLiteral("round%1").arg(round);
        QTest::keyClicks(input, letters);
        QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
        expected += letters;
        ASSERT_TRUE(waitFor([&] { return !workspace().isSaving() && fileOnDisk(QStringLiteral("index.html")) == expected; }))
            << "round " << round << ": " << fileOnDisk(QStringLiteral("index.html")).toStdString();
        EXPECT_FALSE(workspace().hasUnsavedChanges()) << round;
    }
    EXPECT_EQ(editorPageText(), expected) << "the function keys left nothing in the text";
}

TEST_F(EditorSave, TypingDuringASlowSaveThenQuittingLosesNoKey)
{
    window()->resize(1280, 800);
    for (int i = 0; i < 6; ++i)
        writeProjectBytes(QStringLiteral("pages/p%1.html").arg(i), "<h1>Page</h1>\n");
    QWidget *input = openSiteInEditor("<h1>Home</h1>\n");
    // The pages hold unsaved text too, on a disk that takes a quarter of a second a file.
    for (const TarnProjectFile &file : workspace().projectFiles()) {
        if (!file.path.startsWith(QStringLiteral("pages/")))
            continue;
        workspace().handleFileSelected(file);
        workspace().setEditorText(QStringLiteral("<h1>Page, edited</h1>\n"));
    }
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>\n")));
    click(input);
    ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    disk.fault = [](ProjectPathSafety::WriteStep step, const QString &) {
        if (step == ProjectPathSafety::WriteStep::rename)
            QThread::msleep(250);
        return 0;
    };
    auto *status = window()->findChild<QLabel *>(QStringLiteral("autosaveStatus"));
    ASSERT_TRUE(status);

    QTest::keyClicks(input, QStringLiteral("1"));
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return workspace().isSaving(); }));
    QTest::keyClicks(input, QStringLiteral("abc"));
    ASSERT_TRUE(waitFor([&] { return !workspace().isSaving(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Unsaved Edits")) << "the toolbar says it saved what it didn't";
    saveScreenshot(window()->findChild<BottomToolbar *>(), QStringLiteral("typed-during-save-toolbar"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Home</h1>\n1"));
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == QStringLiteral("<h1>Home</h1>\n1abc"); }))
        << workspace().editorText().toStdString();
    EXPECT_TRUE(workspace().hasUnsavedChanges());

    // A page that takes 300 ms for each key: Ctrl+Q right after typing waits
    // for them (and says so), and the close question's Save has them all.
    evaluate(editor()->webView()->page(), QStringLiteral("window.addEventListener('keydown', function () {"
                                                         " const end = Date.now() + 300; while (Date.now() < end) {} }, true)"));
    QTest::keyClicks(input, QStringLiteral("defghij"));
    bool waitingSaid = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!waitingSaid && editor()->note() == QStringLiteral("Waiting for the editor's last keys…")) {
            waitingSaid = true;
            saveScreenshot(editor(), QStringLiteral("waiting-for-the-editor"));
        }
    });
    watch.start(50);
    answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Save"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0) << "the application did not end after Save";
    disk.fault = {};
    EXPECT_TRUE(waitingSaid) << "the window waited for the editor without a word";
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Home</h1>\n1abcdefghij"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("pages/p5.html")), QStringLiteral("<h1>Page, edited</h1>\n"));
}
