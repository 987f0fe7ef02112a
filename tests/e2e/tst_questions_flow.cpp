// Every question the window asks, from the keyboard: the first start's
// "Look for local AI models?" takes Return on its focused Allow; each
// question after it has a default button with the first focus, neither
// losing work, and Escape as its cancel; and with unsaved typing Ctrl+Q then
// Return, or Space on the first focus, saves before the application ends.
#include "AppDriver.h"

#include "app/ui/MainscreenSheets.h"
#include "chat/ui/ChatBubble.h"

#include <QProcess>

using namespace e2e;

namespace {

class Questions : public AppFixture
{
protected:
    // The first start's question comes up inside the start: what it offers
    // is read, and Return pressed on its first focus, from there.
    void SetUp() override
    {
        modelDiscoveryAnswer.clear();
        whenShown([] { return static_cast<QWidget *>(visibleTopLevel<ModelDiscoveryPermissionSheet>()); },
                  [this](QWidget *sheet) {
                      QTimer::singleShot(100, sheet, [this, sheet] {
                          firstStart.shown = true;
                          if (auto *focused = qobject_cast<QPushButton *>(sheet->focusWidget())) {
                              firstStart.firstFocus = focused->text();
                              firstStart.defaultButton = focused->isDefault() ? focused->text() : QString();
                          }
                          QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
                      });
                  });
        AppFixture::SetUp();
    }

    QWidget *editorInput() const { return editor()->webView()->focusProxy(); }

    // Types at the end of the page shown in the editor.
    void typeInEditor(const QString &text)
    {
        click(editorInput());
        ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        QTest::keyClick(editorInput(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editorInput(), text);
    }

    // Ctrl+Q with the question answered by key on its first focus: the application ends.
    void quitAnsweringWith(Qt::Key key)
    {
        whenShown([] { return static_cast<QWidget *>(visibleTopLevel<UnsavedChangesWarningSheet>()); },
                  [key](QWidget *sheet) {
                      QTimer::singleShot(100, sheet, [sheet, key] { QTest::keyClick(sheet->focusWidget(), key); });
                  });
        QTimer::singleShot(0, window(), [this] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)); });
        QTimer giveUp; // this run's only: the next one has its own
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        giveUp.start(30000);
        EXPECT_EQ(QApplication::exec(), 0) << "the application did not end";
    }

    OfferedKeys firstStart;
};

QWidget *questionNamed(const QString &name)
{
    return visibleTopLevel<QWidget>([&](QWidget *w) {
        return (qobject_cast<QDialog *>(w) || qobject_cast<QMessageBox *>(w)) && (w->objectName() == name || w->windowTitle() == name);
    });
}

} // namespace

TEST_F(Questions, EachQuestionDefaultsToWhatKeepsTheWorkAndEscapeCancels)
{
    window()->resize(1280, 800);
    // The first start: Return on the focused Allow allows.
    ASSERT_TRUE(waitFor([&] { return firstStart.shown; }));
    EXPECT_EQ(firstStart.defaultButton, QStringLiteral("Allow"));
    EXPECT_EQ(firstStart.firstFocus, QStringLiteral("Allow"));
    ASSERT_TRUE(waitFor([] { return Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false); }, 5000))
        << "Return on Allow did not allow";

    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>");
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>")));
    QTemporaryDir other;
    QProcess otherWindow;
    otherWindow.start(QStringLiteral(FOLDER_LOCK_CHILD), {other.path()});
    ASSERT_TRUE(otherWindow.waitForReadyRead(10000));
    ASSERT_EQ(otherWindow.readLine().trimmed(), "locked");
    chooseModel(kModel);
    replies << QStringLiteral("Done.\n```file:index.html\n<h1>Fresh</h1>\n```\n");
    sendPrompt(QStringLiteral("The heading should read Fresh"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Fresh</h1>")));

    struct Row
    {
        QString question; // object name or title
        std::function<void()> ask;
        QString expected; // the default button, which has the first focus
        std::function<bool()> nothingHappened;
    };
    const QString root = QDir(project.path()).canonicalPath();
    const auto stillHere = [&] { return QDir(workspace().projectRootPath()).canonicalPath() == root && !welcome(); };
    const QList<Row> rows{
        {QStringLiteral("projectInUseQuestion"),
         [&] {
             chooseFolderWhenAsked(other.path());
             pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
         },
         QStringLiteral("Switch to Other Window"), stillHere},
        {QStringLiteral("deleteQuestion"),
         [&] { treeContextMenu(treeRow(QStringLiteral("about.html")), QStringLiteral("Delete")); },
         QStringLiteral("Cancel"), [&] { return QFile::exists(projectPath(QStringLiteral("about.html"))); }},
        {QStringLiteral("discardTypedEditsQuestion"),
         [&] {
             typeInEditor(QStringLiteral("<p>typed</p>"));
             ASSERT_TRUE(waitFor([&] { return workspace().hasUnsavedChanges(); }));
             ChatBubble *reply = chatPanel()->bubbles().value(1);
             ASSERT_TRUE(reply && waitFor([&] { return reply->revertButton() && reply->revertButton()->isVisible(); }));
             click(reply->revertButton());
         },
         QStringLiteral("Cancel"),
         [&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Fresh</h1>"); }},
        {ProjectWorkspace::closeWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)); },
         QStringLiteral("Save"), [&] { return window()->isVisible() && workspace().hasUnsavedChanges(); }},
        {ProjectWorkspace::newProjectWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_N)); },
         QStringLiteral("Save"), [&] { return stillHere() && workspace().hasUnsavedChanges(); }},
        {ProjectWorkspace::openProjectWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O)); },
         QStringLiteral("Save"), [&] { return stillHere() && workspace().hasUnsavedChanges(); }},
    };
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const Row &row = rows.at(index);
        SCOPED_TRACE(row.question.toStdString());
        OfferedKeys offered;
        escapeWhenShown([name = row.question] { return questionNamed(name); }, &offered,
                        QStringLiteral("question-%1").arg(index));
        row.ask();
        ASSERT_TRUE(waitFor([&] { return offered.shown && !questionNamed(row.question); }, 20000)) << "shown: " << offered.shown;
        EXPECT_EQ(offered.defaultButton, row.expected);
        EXPECT_EQ(offered.firstFocus, row.expected);
        QTest::qWait(300);
        EXPECT_TRUE(row.nothingHappened()) << "Escape did more than cancel";
    }
    otherWindow.kill();
    otherWindow.waitForFinished();

    // Typing, and Ctrl+Q at once: Return saves every key, and the application ends.
    typeInEditor(QStringLiteral("<p>more</p>"));
    quitAnsweringWith(Qt::Key_Return);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Fresh</h1><p>typed</p><p>more</p>"));

    // Again, with Space on the first focus.
    typeInEditor(QStringLiteral("<p>last</p>"));
    quitAnsweringWith(Qt::Key_Space);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Fresh</h1><p>typed</p><p>more</p><p>last</p>"));
}
