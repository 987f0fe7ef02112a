// Keys typed into the editor and what a save makes of them, as the person
// meets it: the person's own F13 to F24 are keys like any other, and a save
// right after them writes every letter typed before it.
#include "AppDriver.h"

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
        ASSERT_TRUE(waitFor([&] { return !workspace().isSaving() && fileOnDisk(QStringLiteral("index.html")) == expected; }, 20000))
            << "round " << round << ": " << fileOnDisk(QStringLiteral("index.html")).toStdString();
        EXPECT_FALSE(workspace().hasUnsavedChanges()) << round;
    }
    EXPECT_EQ(editorPageText(), expected) << "the function keys left nothing in the text";
}
