// A new user's first hour, through the real window: the first-start
// question, a folder opened through the dialog, a reply streamed from a local
// model, then editing, saving, undo, redo, revert and closing with unsaved
// changes. At each step the files on disk, the tree, the editor page and the
// preview page must tell the same story.
#include "AppDriver.h"

#include "app/ui/ProjectSheets.h"

using namespace e2e;

namespace {

const QString kFirstPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Hazel's Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
    "<p>Sourdough, rye and buns from the corner oven.</p>\n</body>\n</html>");
const QString kStyles = QStringLiteral("body {\n  font-family: Georgia, serif;\n  color: #3b2a1a;\n}");
const QString kSecondPage = QString(kFirstPage).replace(QStringLiteral("Fresh bread daily"),
                                                        QStringLiteral("Warm bread at dawn"));

QString fileBlock(const QString &path, const QString &text)
{
    return QStringLiteral("```file:") + path + u'\n' + text + QStringLiteral("\n```\n");
}

class FirstHour : public AppFixture
{
};

} // namespace

TEST_F(FirstHour, BuildEditUndoRevertAndCloseAgreeEverywhere)
{
    window()->resize(1280, 800);

    // First start: the question was answered by a click and is remembered.
    expectModelDiscoveryAnswered();
    EXPECT_TRUE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false));
    ASSERT_TRUE(welcome());
    EXPECT_FALSE(editor()->isVisible()) << "the editor's web view would paint over the welcome card";
    screenshots(QStringLiteral("first-start"));

    openFolderFromWelcome(project.path());
    EXPECT_TRUE(editor()->isVisible());
    chooseModel(kModel);
    screenshots(QStringLiteral("project-open"));

    // A reply from the local model streams in and lands two files.
    replyDelayMs = 40;
    replyPieceSize = 12;
    replies << QStringLiteral("Here is a home page for the bakery.\n") + fileBlock(QStringLiteral("index.html"), kFirstPage)
                   + fileBlock(QStringLiteral("styles.css"), kStyles) + QStringLiteral("It has a heading and a short intro.\n");
    sendPrompt(QStringLiteral("A home page for Hazel's bakery, please"));
    EXPECT_TRUE(waitFor([&] {
        return chatPanel()->typingIndicator()->isVisible()
               && chatPanel()->typingIndicator()->streamedText().contains(QStringLiteral("Here is a home page"));
    })) << "the reply did not stream into the typing indicator";
    ASSERT_TRUE(waitForReplyToEnd());
    replyDelayMs = 5;
    replyPieceSize = 64;

    ASSERT_EQ(fileOnDisk(QStringLiteral("index.html")), kFirstPage);
    ASSERT_EQ(fileOnDisk(QStringLiteral("styles.css")), kStyles);
    EXPECT_TRUE(waitFor([&] { return treeFileNames() == QStringList{u"index.html"_qs, u"styles.css"_qs}; }))
        << treeFileNames().join(u", ").toStdString();
    ASSERT_TRUE(workspace().selectedFile());
    EXPECT_EQ(workspace().selectedFile()->path, QStringLiteral("index.html"));
    EXPECT_TRUE(waitForEditorPageText(kFirstPage)) << editorPageText().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    screenshots(QStringLiteral("reply-applied"));

    // A second reply changes the open file: the editor follows it.
    replies << QStringLiteral("The heading now greets early risers.\n") + fileBlock(QStringLiteral("index.html"), kSecondPage);
    sendPrompt(QStringLiteral("The heading should read Warm bread at dawn"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_EQ(fileOnDisk(QStringLiteral("index.html")), kSecondPage);
    EXPECT_TRUE(waitForEditorPageText(kSecondPage)) << editorPageText().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Warm bread at dawn")));

    // Undo and redo from the keyboard, with the tree focused.
    clickTreeRow(QStringLiteral("index.html"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == kFirstPage; })) << "undo";
    EXPECT_TRUE(waitForEditorPageText(kFirstPage)) << editorPageText().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    pressKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == kSecondPage; })) << "redo";
    EXPECT_TRUE(waitForEditorPageText(kSecondPage)) << editorPageText().toStdString();

    // Revert from the second reply's bubble.
    ChatBubble *second = chatPanel()->bubbles().value(3);
    ASSERT_TRUE(second && second->revertButton());
    click(second->revertButton());
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == kFirstPage; })) << "revert";
    EXPECT_TRUE(waitForEditorPageText(kFirstPage)) << editorPageText().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));

    // Typing in the editor and Ctrl+S writes what the editor shows.
    QWidget *editorInput = editor()->webView()->focusProxy();
    ASSERT_TRUE(editorInput);
    click(editorInput);
    // Keys typed while the host's own text is still going into the page are
    // edits of the old text, which the editor drops; a person's next key
    // would carry them. Type once the page has the text.
    ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
    // Ctrl+Home travels the same input channel as the click, so it lands after
    // it, as a person's key would; a script moving the caret could race the click.
    QTest::keyClick(editorInput, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editorInput, QStringLiteral("Open daily"));
    const QString typed = QStringLiteral("Open daily") + kFirstPage;
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == typed; })) << workspace().editorText().toStdString();
    QTest::keyClick(editorInput, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == typed; }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString();

    // Closing with unsaved changes asks; Save writes them and the application ends.
    QTest::keyClicks(editorInput, QStringLiteral("!"));
    const QString unsaved = QStringLiteral("Open daily!") + kFirstPage;
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == unsaved; })) << workspace().editorText().toStdString();
    answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Save"));
    QTimer::singleShot(0, window(), [this] { window()->close(); });
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0) << "the application did not end after Save";
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), unsaved);

    app.reset();
    QTest::qWait(200);
    EXPECT_TRUE(appLog.linesContaining(QStringLiteral("Release of profile requested")).isEmpty())
        << appLog.linesContaining(QStringLiteral("Release of profile")).join(u'\n').toStdString();
    EXPECT_TRUE(appLog.linesContaining(QStringLiteral("WKWebView")).isEmpty()) << "a log line names another platform's web view";
}
