// Every question the window asks, from the keyboard: the first start's
// "Look for local AI models?" takes Return on its focused Allow; each
// question after it (where to build, another window's folder, delete,
// replace an item Save As didn't name, a change on disk that an undo would
// replace, typed edits that one would, the three unsaved-changes questions,
// files changed on disk under unsaved text) has a default button with the
// first focus, neither losing work, and Escape as its cancel; and with
// unsaved typing Ctrl+Q then Return, or Space on the first focus, saves
// before the application ends.
#include "AppDriver.h"

#include "app/ProjectLeaving.h"
#include "app/ui/ProjectSheets.h"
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
        whenShown([] { return static_cast<QWidget *>(visibleTopLevel<CloseProjectWarningSheet>()); },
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
    ASSERT_TRUE(waitFor([] { return Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false); }))
        << "Return on Allow did not allow";

    struct Row
    {
        QString question; // object name or title
        std::function<void()> ask;
        QString expected; // the default button, which has the first focus
        std::function<bool()> nothingHappened;
    };
    qsizetype walked = 0;
    const auto walk = [&](const Row &row) {
        SCOPED_TRACE(row.question.toStdString());
        OfferedKeys offered;
        escapeWhenShown([name = row.question] { return questionNamed(name); }, &offered,
                        QStringLiteral("question-%1").arg(walked++));
        row.ask();
        ASSERT_TRUE(waitFor([&] { return offered.shown && !questionNamed(row.question); })) << "shown: " << offered.shown;
        EXPECT_EQ(offered.defaultButton, row.expected);
        EXPECT_EQ(offered.firstFocus, row.expected);
        QTest::qWait(300);
        EXPECT_TRUE(row.nothingHappened()) << "Escape did more than cancel";
    };

    // A new project has no folder yet: the prompt waits for one, and stays typed.
    const QString typedPrompt = QStringLiteral("A page for a bakery");
    click(visibleButton(welcome(), QStringLiteral("newProjectButton")));
    ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    chooseModel(kModel);
    walk({QStringLiteral("projectFolderQuestion"),
          [&] {
              click(chatPanel()->promptField());
              QTest::keyClicks(chatPanel()->promptField(), typedPrompt);
              QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
          },
          QStringLiteral("Create New Project Folder…"),
          [&] {
              return workspace().projectRootPath().isEmpty() && chatRequests == 0
                  && chatPanel()->controller().promptText() == typedPrompt;
          }});
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Backspace);

    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>");
    chooseFolderWhenAsked(project.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(project.path()); }));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>")));
    QTemporaryDir other;
    QProcess otherWindow;
    otherWindow.start(QStringLiteral(FOLDER_LOCK_CHILD), {other.path()});
    ASSERT_TRUE(otherWindow.waitForReadyRead(kLastResortWaitMs));
    ASSERT_EQ(otherWindow.readLine().trimmed(), "locked");
    replies << QStringLiteral("Done.\n```file:index.html\n<h1>Fresh</h1>\n```\n```file:contact.html\n<h1>Contact</h1>\n```\n");
    sendPrompt(QStringLiteral("The heading should read Fresh, and a contact page"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Fresh</h1>")));
    ASSERT_EQ(fileOnDisk(QStringLiteral("contact.html")), QStringLiteral("<h1>Contact</h1>"));
    ChatBubble *reply = chatPanel()->bubbles().value(1);
    ASSERT_TRUE(reply);
    const auto revertReply = [&] {
        ASSERT_TRUE(waitFor([&] { return reply->revertButton() && reply->revertButton()->isVisible(); }));
        click(reply->revertButton());
    };
    // Save As is pointed at a name it cleans into one that exists.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkdir(QStringLiteral("a-b")));
    QFile kept(QDir(elsewhere.path()).filePath(QStringLiteral("a-b/keep.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly) && kept.write("precious") == 8);
    kept.close();
    const QString contactPage = QStringLiteral("contact.html");
    const auto projectText = [&](const QString &path) {
        for (const TarnProjectFile &file : workspace().projectFiles())
            if (file.path == path)
                return workspace().textForFile(file);
        return QString();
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
        {QStringLiteral("replaceQuestion"),
         [&] {
             chooseFolderWhenAsked(QDir(elsewhere.path()).filePath(QStringLiteral("a:b")));
             pressKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
         },
         QStringLiteral("Cancel"),
         [&] {
             return stillHere() && QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                                       == QStringList{QStringLiteral("a-b")}
                 && QDir(elsewhere.path() + QStringLiteral("/a-b")).entryList(QDir::Files) == QStringList{QStringLiteral("keep.txt")};
         }},
        {QStringLiteral("replaceDiskChangesQuestion"),
         [&] {
             // Another program rewrites a page the reply made; the window takes it in.
             writeProjectBytes(contactPage, "<h1>Theirs</h1>");
             ASSERT_TRUE(waitFor([&] { return projectText(contactPage) == QStringLiteral("<h1>Theirs</h1>"); }));
             revertReply();
         },
         QStringLiteral("Cancel"),
         [&] {
             return fileOnDisk(contactPage) == QStringLiteral("<h1>Theirs</h1>")
                 && fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Fresh</h1>");
         }},
        {QStringLiteral("discardTypedEditsQuestion"),
         [&] {
             typeInEditor(QStringLiteral("<p>typed</p>"));
             ASSERT_TRUE(waitFor([&] { return workspace().hasUnsavedChanges(); }));
             revertReply();
         },
         QStringLiteral("Cancel"),
         [&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Fresh</h1>"); }},
        {ProjectLeaving::closeWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)); },
         QStringLiteral("Save"), [&] { return window()->isVisible() && workspace().hasUnsavedChanges(); }},
        {ProjectLeaving::newProjectWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_N)); },
         QStringLiteral("Save"), [&] { return stillHere() && workspace().hasUnsavedChanges(); }},
        {ProjectLeaving::openProjectWarningTitle(), [&] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O)); },
         QStringLiteral("Save"), [&] { return stillHere() && workspace().hasUnsavedChanges(); }},
        {QStringLiteral("diskConflictQuestion"),
         [&] {
             // Typing in that page, which its other program then writes again.
             clickTreeRow(contactPage);
             ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Theirs</h1>")));
             typeInEditor(QStringLiteral("<p>mine</p>"));
             ASSERT_TRUE(waitFor([&] { return projectText(contactPage) == QStringLiteral("<h1>Theirs</h1><p>mine</p>"); }));
             writeProjectBytes(contactPage, "<h1>Theirs again</h1>");
             pressKeys(QKeySequence(Qt::CTRL | Qt::Key_S));
         },
         QStringLiteral("Cancel"),
         [&] {
             return fileOnDisk(contactPage) == QStringLiteral("<h1>Theirs again</h1>")
                 && projectText(contactPage) == QStringLiteral("<h1>Theirs</h1><p>mine</p>");
         }},
    };
    for (const Row &row : rows)
        walk(row);
    otherWindow.kill();
    otherWindow.waitForFinished();
    // The page takes its other program's text after all, and the editor goes back to the home page.
    answerMessageBoxWhenShown(QStringLiteral("diskConflictQuestion"), QStringLiteral("Use the Disk's Version"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_TRUE(waitFor([&] { return projectText(contactPage) == QStringLiteral("<h1>Theirs again</h1>"); }));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Fresh</h1><p>typed</p>")));

    // Typing, and Ctrl+Q at once: Return saves every key, and the application ends.
    typeInEditor(QStringLiteral("<p>more</p>"));
    quitAnsweringWith(Qt::Key_Return);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Fresh</h1><p>typed</p><p>more</p>"));

    // Again, with Space on the first focus.
    typeInEditor(QStringLiteral("<p>last</p>"));
    quitAnsweringWith(Qt::Key_Space);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Fresh</h1><p>typed</p><p>more</p><p>last</p>"));
}
