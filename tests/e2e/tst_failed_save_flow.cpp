// Saving, as the person sees it. A save of hundreds of pages goes on while
// the window paints how far it is, and Stop leaves the rest unsaved and says
// how many were saved and which weren't. A save
// that fails is seen: another program put a folder where a page was, Ctrl+S
// says which file and why; a chat that can't be saved is said so, written on
// its own once it can be, written by Ctrl+Q before it asks anything once it
// can be, and asked about by Ctrl+Q while it can't, Save Chat As… keeping it
// in a file; the close question then offers Save Project As…,
// which puts the typed text in a new folder and ends the application.
#include "AppDriver.h"

#include "app/ui/BottomToolbar.h"
#include "app/ui/ProjectSheets.h"
#include "chat/ChatSession.h"
#include "platform/ProjectPathSafety.h"
#include "support/Screenshots.h"

#include <QLabel>
#include <QMessageBox>
#include <QThread>

using namespace e2e;

namespace {

class FailedSave : public AppFixture
{
protected:
    // A picture of a dialog, when TAMVEL_SCREENSHOT_DIR is set.
    static void picture(QWidget *dialog, const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        dialog->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    static QString labelTexts(QWidget *dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(u'\n');
    }
};

} // namespace

TEST_F(FailedSave, ALongSaveShowsHowFarItIsAndAFailureIsToldAndSaveAsIsTheWayOut)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Page</h1>");
    writeProjectBytes(QStringLiteral("about.html"), "<h1>Page</h1>");
    constexpr int pageCount = 400;
    const auto pagePath = [](int i) { return QStringLiteral("pages/p%1.html").arg(i); };
    for (int i = 0; i < pageCount; ++i)
        writeProjectBytes(pagePath(i), "<h1>Page</h1>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("about.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("about.html"));
    ASSERT_TRUE(waitFor([&] { return workspace().selectedFile()->path == QStringLiteral("about.html"); }));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Page</h1>")));
    QWidget *input = editor()->webView()->focusProxy();

    // Hundreds of pages hold unsaved text (as a change across the site
    // leaves them), on a disk that takes a moment for each file.
    for (const TarnProjectFile &file : workspace().projectFiles()) {
        if (!file.path.startsWith(QStringLiteral("pages/")))
            continue;
        workspace().handleFileSelected(file);
        workspace().setEditorText(QStringLiteral("<h1>Page, edited</h1>"));
    }
    clickTreeRow(QStringLiteral("about.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Page</h1>")));
    disk.fault = [](ProjectPathSafety::WriteStep step, const QString &) {
        if (step == ProjectPathSafety::WriteStep::rename)
            QThread::msleep(5);
        return 0;
    };
    auto *status = window()->findChild<QLabel *>(QStringLiteral("autosaveStatus"));
    auto *stop = window()->findChild<QAbstractButton *>(QStringLiteral("stopSavingButton"));
    ASSERT_TRUE(status && stop);
    EXPECT_FALSE(stop->isVisible());
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *count;
        explicit PaintCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            *count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(&paints);
    status->installEventFilter(&counter);
    click(input);
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QStringLiteral("Saving ")) && stop->isVisible(); }))
        << status->text().toStdString();
    const QString firstShown = status->text();
    const int paintsSoFar = paints;
    ASSERT_TRUE(waitFor([&] { return status->text() != firstShown && paints > paintsSoFar; }))
        << "the window paints the save going on";
    saveScreenshot(window()->findChild<BottomToolbar *>(), QStringLiteral("saving-progress-toolbar"));
    QString stoppedSaid;
    whenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("saveStoppedAlert"))); },
              [&stoppedSaid](QWidget *box) {
                  QTimer::singleShot(50, box, [box, &stoppedSaid] {
                      stoppedSaid = static_cast<QMessageBox *>(box)->text();
                      picture(box, QStringLiteral("save-stopped-alert"));
                      static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
                  });
              });
    click(stop);
    ASSERT_TRUE(waitFor([&] { return !workspace().isSaving(); }));
    int written = 0;
    for (int i = 0; i < pageCount; ++i)
        written += projectBytes(pagePath(i)) == "<h1>Page, edited</h1>" ? 1 : 0;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, pageCount) << "Stop left the rest unsaved";
    ASSERT_TRUE(waitFor([&] { return !stoppedSaid.isEmpty(); })) << "Stop said nothing of what was written";
    EXPECT_TRUE(stoppedSaid.startsWith(QStringLiteral("Tamvel saved %1 files before it stopped. These %2 files keep "
                                                      "their unsaved text here")
                                           .arg(written)
                                           .arg(pageCount - written)))
        << stoppedSaid.toStdString();
    EXPECT_TRUE(stoppedSaid.contains(pagePath(pageCount - 1)) || stoppedSaid.contains(QStringLiteral(" more")));
    EXPECT_TRUE(workspace().hasUnsavedChanges());
    EXPECT_FALSE(status->text().startsWith(QStringLiteral("Saving")));
    EXPECT_FALSE(stop->isVisible());
    disk.fault = {};
    status->removeEventFilter(&counter);
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !workspace().hasUnsavedChanges(); }));
    EXPECT_EQ(projectBytes(pagePath(pageCount - 1)), "<h1>Page, edited</h1>");

    click(input);
    ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral(" typed"));
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == QStringLiteral("<h1>Page</h1> typed"); }))
        << workspace().editorText().toStdString();

    // Another program puts a folder where the page was.
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral("about.html"))));
    ASSERT_TRUE(QDir(project.path()).mkdir(QStringLiteral("about.html")));

    QString told;
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<QMessageBox>([](QMessageBox *box) {
                  return box->objectName() == u"saveFailedAlert";
              })); },
              [&told](QWidget *box) {
                  QTimer::singleShot(50, box, [box, &told] {
                      told = static_cast<QMessageBox *>(box)->text();
                      picture(box, QStringLiteral("save-failed-alert"));
                      static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
                  });
              });
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); })) << "no word of the failed save";
    EXPECT_TRUE(told.contains(QStringLiteral("about.html: a folder stands in its place")))
        << told.toStdString();
    EXPECT_TRUE(workspace().hasUnsavedChanges());

    // A file where the .tamvel folder belongs: the chat can't be saved, and the panel says so.
    ASSERT_TRUE(QDir(projectPath(QStringLiteral(".tamvel"))).removeRecursively());
    writeProjectBytes(QStringLiteral(".tamvel"), "in the way");
    chooseModel(kModel);
    replies << QStringLiteral("Noted.");
    sendPrompt(QStringLiteral("We open at eight"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return chatPanel()->shownNotice().startsWith(QStringLiteral("Tamvel couldn't save the chat history: ")); }))
        << chatPanel()->shownNotice().toStdString();
    const QUuid chatID = screen()->chat().sessions()->currentChatID();

    // Ctrl+Q asks about the chat first: Save Chat As… is the default with the first focus, Escape keeps working.
    const QString chatQuestion = QStringLiteral("unsavedChatQuestion");
    OfferedKeys asked;
    escapeWhenShown([&] { return static_cast<QWidget *>(messageBoxNamed(chatQuestion)); }, &asked,
                    QStringLiteral("unsaved-chat-question"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(waitFor([&] { return asked.shown && !messageBoxNamed(chatQuestion); })) << "no question about the chat";
    EXPECT_EQ(asked.defaultButton, QStringLiteral("Save Chat As…"));
    EXPECT_EQ(asked.firstFocus, QStringLiteral("Save Chat As…"));
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("Tamvel couldn't save the chat history: "))) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QStringLiteral("Quitting now loses the chat “We open at eight”."))) << asked.text.toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(visibleTopLevel<CloseProjectWarningSheet>()) << "Escape went on quitting";

    // The folder can be written again: the chat is, with nothing more sent.
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral(".tamvel"))));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(ChatSessionFiles::chatFilePath(project.path(), chatID)); }));
    EXPECT_TRUE(waitFor([&] { return chatPanel()->shownNotice().isEmpty(); }));

    const auto blockChats = [&] {
        ASSERT_TRUE(QDir(projectPath(QStringLiteral(".tamvel"))).removeRecursively());
        writeProjectBytes(QStringLiteral(".tamvel"), "in the way");
    };
    const auto savedMessages = [&] {
        QFile file(ChatSessionFiles::chatFilePath(project.path(), chatID));
        const std::optional<ChatSession> chat =
            file.open(QIODevice::ReadOnly) ? ChatSessionFiles::decodeChatSessionFile(file.readAll()) : std::nullopt;
        return chat ? chat->messages.size() : 0;
    };

    // It can't be again; the folder is freed and Ctrl+Q pressed at once: the
    // chat is written before anything is asked, and only the project's question comes.
    blockChats();
    sendPrompt(QStringLiteral("And on Saturdays?"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->shownNotice().isEmpty(); }));
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral(".tamvel"))));
    // Only this quit's question about the chat, were it asked, is answered here.
    const auto watchingChat = std::make_shared<bool>(true);
    const auto chatAsked = std::make_shared<bool>(false);
    whenShown([watchingChat, chatQuestion] {
                  return *watchingChat ? static_cast<QWidget *>(messageBoxNamed(chatQuestion)) : nullptr;
              },
              [chatAsked](QWidget *box) {
                  *chatAsked = true;
                  QTimer::singleShot(50, box, [box] { QTest::keyClick(box->focusWidget(), Qt::Key_Escape); });
              },
              30000);
    qsizetype chatOnDiskWhenAsked = -1;
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<CloseProjectWarningSheet>()); },
              [&](QWidget *sheet) {
                  chatOnDiskWhenAsked = savedMessages();
                  QTimer::singleShot(50, sheet, [sheet] { QTest::keyClick(sheet->focusWidget(), Qt::Key_Escape); });
              });
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q));
    const bool projectAsked = waitFor([&] { return chatOnDiskWhenAsked >= 0 && !visibleTopLevel<CloseProjectWarningSheet>(); });
    *watchingChat = false;
    EXPECT_FALSE(*chatAsked) << "a chat that could be written was asked about";
    ASSERT_TRUE(projectAsked) << "no question about the project";
    EXPECT_EQ(chatOnDiskWhenAsked, 4) << "the chat was not on disk when the project's question came";

    // And when it can't be again, Save Chat As… keeps it in a file, and quitting goes on to the project.
    blockChats();
    sendPrompt(QStringLiteral("And on Sundays?"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->shownNotice().isEmpty(); }));
    QTemporaryDir kept;
    const QString chatCopy = QDir(kept.path()).filePath(QStringLiteral("opening hours.json"));
    answerMessageBoxWhenShown(chatQuestion, QStringLiteral("Save Chat As…"));
    chooseFolderWhenAsked(chatCopy);
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(chatCopy); })) << "the chat was not saved where asked";
    {
        QFile copy(chatCopy);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const std::optional<ChatSession> chat = ChatSessionFiles::decodeChatSessionFile(copy.readAll());
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->id, chatID);
        EXPECT_EQ(chat->messages.size(), 6);
    }
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<CloseProjectWarningSheet>() != nullptr; }));

    // Closing: Save fails again, and the question stays with what still works.
    answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Save"));
    QString offered;
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<CloseProjectWarningSheet>([](CloseProjectWarningSheet *sheet) {
                  return visibleButton(sheet, QStringLiteral("Save Project As…")) != nullptr;
              })); },
              [&offered](QWidget *sheet) {
                  QTimer::singleShot(100, sheet, [sheet, &offered] {
                      offered = labelTexts(sheet);
                      picture(sheet, QStringLiteral("close-after-failed-save"));
                      QTest::mouseClick(visibleButton(sheet, QStringLiteral("Save Project As…")), Qt::LeftButton);
                  });
              });
    const QString copy = QDir::cleanPath(project.path()) + QStringLiteral(" Saved");
    chooseFolderWhenAsked(copy);
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0) << "the application did not end after Save Project As…";
    EXPECT_TRUE(offered.contains(QStringLiteral("about.html: a folder"))) << offered.toStdString();

    QFile saved(copy + QStringLiteral("/about.html"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<h1>Page</h1> typed");
    EXPECT_TRUE(QFileInfo(projectPath(QStringLiteral("about.html"))).isDir()) << "the open folder is left as it is";
    QDir(copy).removeRecursively();
}
