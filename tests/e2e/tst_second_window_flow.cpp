// Another Tamvel edits the folder being opened: the window says so, opens it
// read-only on request, and writes nothing there — not a save, not a typed
// key, not a chat, its files, attachments or model lock — while telling why,
// and quitting asks about the chat it kept in memory.
#include "AppDriver.h"

#include "chat/ChatSession.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace e2e;

namespace {

class SecondWindow : public AppFixture
{
protected:
    // A picture of a question, when TAMVEL_SCREENSHOT_DIR is set.
    static void picture(QWidget *question, const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        question->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // "Open Read-Only" chosen when the folder turns out to be in use: its
    // page opens, read-only, with the editor's notice shown.
    void openReadOnly()
    {
        answerMessageBoxWhenShown(QStringLiteral("projectInUseQuestion"), QStringLiteral("Open Read-Only"));
        openFolderFromWelcome(project.path());
        ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>A1</h1>")));
        ASSERT_TRUE(workspace().isReadOnly());
        ASSERT_TRUE(waitFor([&] { return editor()->readOnlyNotice()->isVisible(); }));
    }
};

// Every file and folder under the folder, hidden ones included, each with a digest of its bytes.
QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        found << QDir(folder).relativeFilePath(path) + u' '
                + (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())
                                                  : QStringLiteral("folder"));
    }
    found.sort();
    return found;
}

} // namespace

TEST_F(SecondWindow, AFolderAnotherTamvelEditsOpensReadOnlyAndIsNeverWritten)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>A1</h1>");
    // The other window's chat, which this one shows as the newest.
    ChatSession theirs;
    theirs.id = QUuid::createUuid();
    theirs.createdAt = theirs.updatedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
    theirs.messages = {TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Their question")),
                       TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Their answer"))};
    for (TarnChatMessage &message : theirs.messages)
        message.date = theirs.createdAt;
    theirs.title = ChatSessionFiles::chatSessionTitle(theirs.messages);
    ASSERT_TRUE(ChatSessionFiles::saveChatSession(theirs, QUrl::fromLocalFile(project.path())));
    QTemporaryDir outside;
    const QString picture = QDir(outside.path()).filePath(QStringLiteral("logo.svg"));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    }
    // The other window, as far as the folder can tell: a live process holding its editing lock.
    QProcess other;
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {project.path()});
    ASSERT_TRUE(other.waitForReadyRead(kLastResortWaitMs));
    ASSERT_EQ(other.readLine().trimmed(), "locked");
    const QStringList before = everything(project.path());

    expectModelDiscoveryAnswered();
    // Escape, and the window's close button, are Cancel: nothing opens.
    for (const bool escape : {true, false}) {
        bool asked = false;
        whenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("projectInUseQuestion"))); },
                  [escape, &asked](QWidget *box) {
                      asked = true;
                      QTimer::singleShot(50, box, [box, escape] {
                          if (escape)
                              QTest::keyClick(box, Qt::Key_Escape);
                          else
                              box->close();
                      });
                  });
        chooseFolderWhenAsked(project.path());
        click(visibleButton(welcome(), QStringLiteral("openOtherProjectButton")));
        ASSERT_TRUE(waitFor([&] { return asked && !messageBoxNamed(QStringLiteral("projectInUseQuestion")); }));
        QTest::qWait(300);
        EXPECT_TRUE(welcome()) << (escape ? "Escape" : "close");
        EXPECT_NE(QDir(workspace().projectRootPath()), QDir(project.path()));
    }
    ASSERT_NO_FATAL_FAILURE(openReadOnly());
    QLabel *notice = editor()->readOnlyNotice();
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Another Tamvel window is editing this project folder")));

    // The toolbar counts down to no autosave: it says none happens here, and
    // its switch, which can't be turned, says why when pointed at.
    auto *status = screen()->toolbar()->findChild<QLabel *>(QStringLiteral("autosaveStatus"));
    auto *autosave = screen()->toolbar()->findChild<QToolButton *>(QStringLiteral("autosaveSwitch"));
    ASSERT_TRUE(status && autosave);
    ASSERT_TRUE(workspace().autosaveEnabled()) << "the setting stays as it was";
    EXPECT_EQ(status->text(), QStringLiteral("Autosave Off"));
    EXPECT_FALSE(autosave->isEnabled());
    EXPECT_FALSE(autosave->isChecked());
    const QString why = QStringLiteral("Autosave Off — ") + workspace().readOnlyProjectReason();
    // What the pointer resting on it asks for: offscreen, no hover timer sends it.
    QHelpEvent hover(QEvent::ToolTip, autosave->rect().center(), autosave->mapToGlobal(autosave->rect().center()));
    QApplication::sendEvent(autosave, &hover);
    EXPECT_TRUE(waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == why; })) << QToolTip::text().toStdString();
    click(autosave);
    QTest::qWait(1200);
    EXPECT_EQ(status->text(), QStringLiteral("Autosave Off"));
    EXPECT_TRUE(workspace().autosaveEnabled());
    screenshots(QStringLiteral("second-window-read-only"));

    QWidget *input = editor()->webView()->focusProxy();
    click(input);
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("B2"));
    QTest::qWait(300);
    EXPECT_EQ(editorPageText(), QStringLiteral("<h1>A1</h1>"));

    // Ctrl+S says why nothing was saved.
    answerMessageBoxWhenShown(QStringLiteral("saveFailedAlert"), QStringLiteral("OK"));
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return messageBoxNamed(QStringLiteral("saveFailedAlert")) != nullptr; }));
    EXPECT_TRUE(messageBoxNamed(QStringLiteral("saveFailedAlert"))->text().contains(QStringLiteral("read-only")));
    ASSERT_TRUE(waitFor([] { return messageBoxNamed(QStringLiteral("saveFailedAlert")) == nullptr; }));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>A1</h1>"));

    // The chat panel says the chat stays in memory, and why.
    ASSERT_TRUE(waitFor([&] { return chatTexts().value(0) == QStringLiteral("Their question"); }));
    EXPECT_EQ(chatPanel()->shownNotice(),
              workspace().readOnlyProjectReason()
                  + QStringLiteral(" Nothing is written into it from here, chats included: this chat is kept only "
                                   "while Tamvel is open, and quitting asks about it first."));
    screenshots(QStringLiteral("second-window-read-only-chat"));

    // A file to add to the project, a reply that writes a page, one that only answers and a design
    // reference, which would pin the project to a model: nothing reaches the folder.
    QAbstractButton *plus = nullptr;
    for (QAbstractButton *button : chatPanel()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->toolTip().startsWith(u"Attach or Add Files"))
            plus = button;
    ASSERT_TRUE(plus);
    // Before the model picker's own menu: a menu opened right after it closes at once offscreen.
    const auto addFiles = [](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            if (action->text().startsWith(u"Add Files"))
                return action;
        return nullptr;
    };
    whenShown([addFiles] { return static_cast<QWidget *>(visibleTopLevel<QMenu>([&](QMenu *m) { return addFiles(m) != nullptr; })); },
              [addFiles](QWidget *widget) {
                  auto *menu = static_cast<QMenu *>(widget);
                  QTimer::singleShot(50, menu, [menu, addFiles] {
                      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(addFiles(menu)).center());
                  });
              });
    chooseFolderWhenAsked(picture);
    click(plus);
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->controller().pendingAttachments().isEmpty(); }));
    chooseModel(kModel);
    sendPrompt(QStringLiteral("Keep this logo with the site"));
    ASSERT_TRUE(waitForReplyToEnd());
    replies << QStringLiteral("Done.\n```file:index.html\n<h1>Rewritten</h1>\n```\n");
    sendPrompt(QStringLiteral("The heading should read Rewritten"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_TRUE(chatTexts().last().startsWith(QStringLiteral("Tamvel couldn't write these changes")))
        << chatTexts().join(u'|').toStdString();
    EXPECT_TRUE(chatTexts().last().contains(workspace().readOnlyProjectReason())) << chatTexts().last().toStdString();
    // A reply with no files is only an answer.
    replies << QStringLiteral("The page has one heading.");
    sendPrompt(QStringLiteral("What is on the page?"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(chatTexts().last(), QStringLiteral("The page has one heading."));
    // Not signed in, its answer can come before the send is seen running.
    const qsizetype said = chatTexts().size();
    click(chatPanel()->promptField());
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("Use Dovovi Zevovido to match the look of the draft"));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatTexts().size() == said + 2 && !chatPanel()->controller().isSending(); }));
    QTest::qWait(500);
    EXPECT_EQ(everything(project.path()), before) << "the folder changed";

    // Ctrl+Q asks about the chat kept in memory, and why it isn't in the folder; Escape keeps working.
    OfferedKeys asked;
    escapeWhenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("unsavedChatQuestion"))); }, &asked,
                    QStringLiteral("second-window-quit-question"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(waitFor([&] { return asked.shown && !messageBoxNamed(QStringLiteral("unsavedChatQuestion")); }))
        << "quitting did not ask about the chat";
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("The project is open read-only here, so Tamvel didn't save the chat in its folder.")))
        << asked.text.toStdString();
    EXPECT_EQ(asked.firstFocus, QStringLiteral("Save Chat As…"));
    QTest::qWait(300);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(everything(project.path()), before) << "the folder changed";

    other.kill();
    other.waitForFinished();
}

// The other window quits: the window that had the project read-only asks
// whether to edit it now, and Return says yes. From then on it edits the
// project: the notice goes, a typed key is saved, and the chat it kept in
// memory is written into the folder.
TEST_F(SecondWindow, OnceTheOtherWindowQuitsTheProjectIsOfferedForEditing)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>A1</h1>");
    QProcess other;
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {project.path()});
    ASSERT_TRUE(other.waitForReadyRead(kLastResortWaitMs));
    ASSERT_EQ(other.readLine().trimmed(), "locked");

    expectModelDiscoveryAnswered();
    ASSERT_NO_FATAL_FAILURE(openReadOnly());
    QLabel *notice = editor()->readOnlyNotice();
    chooseModel(kModel);
    replies << QStringLiteral("Noted.");
    sendPrompt(QStringLiteral("Kept while the other window edits"));
    ASSERT_TRUE(waitForReplyToEnd());
    QTest::qWait(300);
    EXPECT_FALSE(messageBoxNamed(QStringLiteral("editingOfferQuestion"))) << "offered while the other window edits";

    // Return, as the person would, on what the question offers first.
    OfferedKeys offered;
    whenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("editingOfferQuestion"))); },
              [&offered](QWidget *question) {
                  QTimer::singleShot(100, question, [question, &offered] {
                      offered.shown = true;
                      offered.text = static_cast<QMessageBox *>(question)->text();
                      offered.firstFocus = question->focusWidget() ? static_cast<QAbstractButton *>(question->focusWidget())->text() : QString();
                      picture(question, QStringLiteral("second-window-editing-offer"));
                      QTest::keyClick(question->focusWidget() ? question->focusWidget() : question, Qt::Key_Return);
                  });
              });
    other.kill();
    other.waitForFinished();
    ASSERT_TRUE(waitFor([&] { return offered.shown && !workspace().isReadOnly(); })) << "the offer never came";
    EXPECT_EQ(offered.firstFocus, QStringLiteral("Open for Editing"));
    EXPECT_TRUE(offered.text.startsWith(QStringLiteral("The Tamvel window that was editing “%1” has closed it")
                                            .arg(QFileInfo(project.path()).fileName())))
        << offered.text.toStdString();
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }));
    screenshots(QStringLiteral("second-window-editing-after-offer"));

    // The chat kept in memory is in the folder now.
    ASSERT_TRUE(waitFor([&] {
        const QList<ChatSession> saved = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
        return saved.size() == 1 && saved.constFirst().messages.size() == 2;
    }));
    QWidget *input = editor()->webView()->focusProxy();
    click(input);
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("B2"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>A1</h1>B2")));
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>A1</h1>B2"); }));
}
