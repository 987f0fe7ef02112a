/*
 * Drives the chat panel's widgets with keys, clicks and scrolling and checks what they then show.
 * The panel tests send prompts to a local model server or put messages straight into the
 * controller, run the event loop until the reply, layout or save has come through, and read the
 * bubbles, typing indicator and composer. The tests after them build single widgets without a
 * controller. Those that compare pictures take one from the screen and one drawn afresh, so their
 * window must be exposed first. Time comes from a clock the tests can set.
 */
#include "ChatPanelFixture.h"
#include "support/StuckDialogs.h"
#include "support/TestClock.h"
#include "platform/Clock.h"

#include "chat/ui/AttachmentBubbleRow.h"
#include "platform/JsonUtil.h"
#include "chat/ui/ChatBubble.h"
#include "chat/ui/ChatTranscriptView.h"
#include "chat/ui/ChatHistoryListView.h"
#include "chat/ui/MarkdownParagraph.h"
#include "chat/ui/MarkdownText.h"
#include "chat/ui/ProjectFolderPromptSheet.h"
#include "chat/ui/PromptField.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "chat/ui/TypingIndicatorView.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QListView>
#include <QTest>

namespace {

// The system's clock and waits, or a time the test set; work set for later
// is held until the test runs it.
struct SettableClock : HeldWorkClock
{
    // A default QDateTime is invalid, so the time comes from HeldWorkClock until a test sets one;
    // after that it stands still until it is set again.
    QDateTime now() const override { return at.isValid() ? at : HeldWorkClock::now(); }
    QDateTime at;
};

// The panel works with the clock declared before it, so the clock is still there when the panel is
// destroyed. Tests may destroy and remake the panel within a run, while the controller stays the
// fixture's.
class ChatPanelViewTest : public ChatPanelFixture
{
protected:
    void SetUp() override
    {
        ChatPanelFixture::SetUp();
        // A fatal failure in the base SetUp only ends that function, and the panel below can't be
        // built without the controller it makes.
        if (HasFatalFailure())
            return;
        // None of these tests answers a sheet: one that opens fails the test at once.
        failOnStuckDialogs(&dialogWatch, 0, 100);
        panel = std::make_unique<TamvelChatPanel>(*controller, clock);
        panel->resize(380, 720);
        panel->show();
    }

    void TearDown() override
    {
        // The panel goes first because it is built on the controller that the fixture looks after;
        // the base class cleans up once no widget uses it.
        panel.reset();
        ChatPanelFixture::TearDown();
    }

    // Saves a picture of the panel when TAMVEL_SCREENSHOT_DIR is set.
    void screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Lets pending layout and updates run, so the picture shows the state the test has just
        // reached.
        QCoreApplication::processEvents();
        QPixmap picture(panel->size());
        // A new pixmap holds undefined pixels, and render() is asked below for the children
        // without the window's background, so the dark ground has to be painted here.
        picture.fill(QColor(24, 25, 30));
        panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QObject dialogWatch;
    SettableClock clock;
    std::unique_ptr<TamvelChatPanel> panel;
};

} // namespace

// Follows one reply through its stages in order: waiting, streaming, file prepared, ended,
// reverted. Each wait is for something the next stage shows, so the checks can't run ahead of the
// stream.
TEST_F(ChatPanelViewTest, ReplyStreamsIntoTheTranscriptAndRevertsFromItsBubble)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply(), 6, 25));
    QTest::keyClicks(panel->promptField(), QStringLiteral("add an about page"));
    QTest::mouseClick(panel->sendButton(), Qt::LeftButton);

    ASSERT_TRUE(controller->isSending());
    EXPECT_TRUE(panel->typingIndicator()->isVisible());
    EXPECT_TRUE(panel->typingIndicator()->waitingDots()->isVisible()) << "nothing has arrived yet";
    EXPECT_EQ(panel->promptField()->toPlainText(), QString());
    // The rows of the task list come from the running send, so they are waited for; two are
    // expected, with the page's row first.
    ASSERT_TRUE(spinUntil([&] { return panel->taskQueueList()->rowTitles().size() == 2; }));
    EXPECT_EQ(panel->taskQueueList()->rowTitles().first(), QStringLiteral("About page (about.html)"));
    ASSERT_TRUE(spinUntil([&] { return !panel->typingIndicator()->fileRowTexts().isEmpty(); }));
    EXPECT_EQ(panel->typingIndicator()->fileRowTexts().first(), QStringLiteral("Writing about.html…"));
    EXPECT_FALSE(panel->typingIndicator()->waitingDots()->isVisible());
    EXPECT_TRUE(panel->typingIndicator()->statusLine().startsWith(QStringLiteral("Writing about.html…")))
        << panel->typingIndicator()->statusLine().toStdString();
    EXPECT_TRUE(panel->typingIndicator()->streamedText().contains(QStringLiteral("I added an about page.")));
    // While a reply runs, a second prompt can't be sent from the button.
    EXPECT_FALSE(panel->sendButton()->isEnabled());
    screenshot(QStringLiteral("chat-panel-streaming"));
    // A finished file block is prepared, not yet on disk: the files are written when the reply ends.
    ASSERT_TRUE(spinUntil([&] { return panel->typingIndicator()->fileRowTexts().contains(QStringLiteral("Prepared about.html")); }));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));

    ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
    // The send has ended in the controller; the panel still needs a turn of the event loop to hide
    // the indicator and lay out the new bubble.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->typingIndicator()->isVisible());
    ASSERT_EQ(panel->bubbles().size(), 2);
    ChatBubble *reply = panel->bubbles()[1];
    // The person's own bubble has no such button and gives null, so the pointer is checked before
    // it is used.
    ASSERT_NE(reply->revertButton(), nullptr);
    EXPECT_TRUE(reply->revertButton()->isVisible());
    EXPECT_EQ(panel->bubbles()[0]->revertButton(), nullptr);
    ASSERT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    screenshot(QStringLiteral("chat-panel-reply"));

    QTest::mouseClick(reply->revertButton(), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    // The same bubble is read after the revert: it is updated where it stands, and its button
    // stays as a disabled label so the revert can't be asked for twice.
    EXPECT_EQ(reply->revertButton()->text(), QStringLiteral("Reverted"));
    EXPECT_FALSE(reply->revertButton()->isEnabled());
}

TEST_F(ChatPanelViewTest, ReturnSendsAndShiftReturnBreaksTheLine)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Sure.")));
    PromptField *field = panel->promptField();
    QTest::keyClicks(field, QStringLiteral("first line"));
    // Shift+Return goes into the text as a line break, and the controller's prompt follows the
    // field as it is typed in.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("second line"));
    EXPECT_EQ(controller->promptText(), QStringLiteral("first line\nsecond line"));
    EXPECT_FALSE(controller->isSending());

    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(controller->isSending());
    // Both lines travel as one message, and the field is emptied when the send starts, without
    // waiting for the reply.
    EXPECT_EQ(controller->chatMessages().first().text, QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(field->toPlainText(), QString());
    ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
    EXPECT_EQ(controller->chatMessages().size(), 2);
}

TEST_F(ChatPanelViewTest, CancelFromTheTypingIndicator)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply(), 8, 1, true));
    controller->setPromptText(QStringLiteral("add an about page"));
    controller->sendChatPrompt();
    // Some text must have streamed in, so that Cancel stops a reply that is really under way.
    ASSERT_TRUE(spinUntil([&] { return !panel->typingIndicator()->streamedText().isEmpty(); }));
    // Cancel is offered from 5 s on.
    panel->typingIndicator()->start(QDateTime::currentDateTimeUtc().addSecs(-6), controller->engineCaption());
    // The restart above puts the start six seconds back, past the five-second mark, so the button
    // is enabled without a real wait.
    QAbstractButton *cancel = panel->typingIndicator()->cancelButton();
    ASSERT_TRUE(cancel->isEnabled());
    // A person clicks what is drawn: wait for the layout to give the button its size.
    ASSERT_TRUE(spinUntil([&] { return !cancel->size().isEmpty(); }));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(controller->isSending());
    EXPECT_FALSE(panel->typingIndicator()->isVisible());
    // The chat ends with the question and a notice in place of the reply.
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_TRUE(panel->bubbles()[1]->message().text.startsWith(QStringLiteral("Cancelled.")));
    // The stopped request winds down on the model controller before the fixture goes.
    EXPECT_TRUE(ollama.waitForAbandonedReplies(1));
    // A condition that is never true makes this a plain 200 ms run of the event loop; the result
    // is false by design and isn't checked.
    spinUntil([] { return false; }, 200);
}

TEST_F(ChatPanelViewTest, HidingOrClosingThePanelMidSendKeepsTheReply)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Warm browns and cream suit a bakery."), 2, 20));
    controller->setPromptText(QStringLiteral("which colours suit a bakery?"));
    controller->sendChatPrompt();
    // Waits until the server has the chat request, so the panel is taken away during the send and
    // not before it got going.
    ASSERT_TRUE(spinUntil([&] {
        const auto requests = ollama.requests();
        return std::any_of(requests.begin(), requests.end(), [](const TestHttpRequest &r) { return r.path == "/api/chat"; });
    }));
    // Hidden first and then destroyed, so both ways of losing the panel happen in one send. The
    // send belongs to the controller and goes on without a panel.
    panel->hide();
    panel.reset();
    ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
    ASSERT_EQ(controller->chatMessages().size(), 2);
    EXPECT_EQ(controller->chatMessages()[1].text, QStringLiteral("Warm browns and cream suit a bakery."));

    // A panel made again shows the whole chat.
    panel = std::make_unique<TamvelChatPanel>(*controller, clock);
    panel->show();
    // The new panel got no signal for these messages; it builds its bubbles from what the
    // controller already holds.
    EXPECT_EQ(panel->bubbles().size(), 2);
}

TEST_F(ChatPanelViewTest, SavedChatsListOpensAChatAndNewChatStartsEmpty)
{
    // The list's title for a chat is the text of the person's first message, which is what the
    // rows are recognised by below.
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Bakery home page")),
                                 TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Built it."))});
    // Starting a new chat empties the panel, while the chat before it stays among the saved ones.
    controller->startNewChat();
    EXPECT_TRUE(panel->bubbles().isEmpty());
    waitForSaves();
    QTest::qWait(1100); // the second chat must carry a later whole-second date
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Contact form"))});
    waitForSaves();

    controller->showSavedChats();
    // The saved chats are read from disk, so their rows are waited for rather than expected at
    // once.
    ASSERT_TRUE(spinUntil([&] { return panel->historyList()->rowTitles().size() == 2; }));
    EXPECT_TRUE(panel->isHistoryShown());
    // The newest chat comes first, which is why the two needed different dates.
    EXPECT_EQ(panel->historyList()->rowTitles(), (QStringList{QStringLiteral("Contact form"), QStringLiteral("Bakery home page")}));
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        // Same ground and flags as in screenshot(), for the list alone.
        QPixmap picture(panel->historyList()->size());
        picture.fill(QColor(24, 25, 30));
        panel->historyList()->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        picture.save(QDir(folder).filePath(QStringLiteral("chat-saved-chats.png")));
    }

    QListView *rows = panel->historyList()->listView();
    ASSERT_EQ(rows->model()->rowCount(), 2);
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it. Row 1 is the older of the two chats.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
    // Choosing a row does two things: it closes the list and puts that chat's messages back into
    // the panel.
    EXPECT_FALSE(panel->isHistoryShown());
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_EQ(panel->bubbles()[0]->message().text, QStringLiteral("Bakery home page"));
}

TEST_F(ChatPanelViewTest, UnsavedHistoryAndUnreadableChatsAreSaid)
{
    // A plain file stands where the folder of chats belongs, so a chat can't be written there.
    writeFile(QStringLiteral(".tamvel/chats"), QStringLiteral("in the way"));
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Bakery home page"))});
    // The failure may reach the panel a little after the save has ended, so each round waits for
    // the saves and then looks again.
    ASSERT_TRUE(spinUntil([&] {
        waitForSaves();
        return !panel->shownNotice().isEmpty();
    }));
    EXPECT_TRUE(panel->shownNotice().startsWith(QStringLiteral("Tamvel couldn't save the chat history")));
    screenshot(QStringLiteral("chat-notice-unsaved-history"));
    // Its close button is named for a screen reader, and closes it.
    QPushButton *close = nullptr;
    // Found by the name a screen reader would say, since the button has no other handle here.
    // isVisibleTo() leaves out buttons hidden inside the panel.
    for (QPushButton *button : panel->findChildren<QPushButton *>())
        if (button->isVisibleTo(panel.get()) && button->accessibleName() == QStringLiteral("Close the notice"))
            close = button;
    ASSERT_TRUE(close);
    close->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->shownNotice(), QString());

    // Saved chats: a readable one, one partly read and one that can't be read at all.
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral(".tamvel/chats"))));
    // With the obstacle gone, the longer message list sets off a new save, and this chat becomes
    // the readable one.
    controller->setChatMessages(controller->chatMessages()
                                + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Built it."))});
    waitForSaves();
    // The damaged chat is written by hand from a real session, so its file differs from a sound
    // one in a single byte.
    ChatSession damaged;
    damaged.id = QUuid::createUuid();
    damaged.createdAt = damaged.updatedAt = QDateTime::fromString(QStringLiteral("2026-01-05T09:00:00Z"), Qt::ISODate);
    damaged.messages = {TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Opening hours page"))};
    damaged.messages[0].date = damaged.createdAt;
    damaged.title = QStringLiteral("Opening hours page");
    QByteArray bytes = JsonUtil::prettySorted(damaged.toJson());
    // 0xC3 opens a two-byte UTF-8 character, but the plain letter "r" follows it, so one character
    // can't be decoded while the JSON around it stays whole. Just the first match in the file is
    // changed.
    bytes[bytes.indexOf("hours page") + 2] = char(0xc3);
    {
        // The file is closed, and so written out, at the end of this block, before the list reads
        // the folder.
        QFile file(ChatSessionFiles::chatFilePath(project.path(), damaged.id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // An empty file isn't JSON, so nothing of this chat can be read.
    writeFile(QStringLiteral(".tamvel/chats/broken.json"), QString());

    controller->showSavedChats();
    // Three files but two rows: the partly read chat keeps its row with a remark, while the
    // unreadable one is named only in the notice.
    ASSERT_TRUE(spinUntil([&] { return panel->historyList()->rowTitles().size() == 2; }));
    EXPECT_EQ(panel->historyList()->unreadableNotice(),
              QStringLiteral("Tamvel couldn't read the saved chat broken.json. The file is kept as it is."));
    // The date given to the damaged chat puts it below the one just saved.
    EXPECT_EQ(panel->historyList()->listView()->model()->index(1, 0).data().toString(),
              QStringLiteral("Opening hours page (partly read)"));
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        panel->historyList()->grab().save(QDir(folder).filePath(QStringLiteral("chat-saved-chats-damaged.png")));
}

TEST_F(ChatPanelViewTest, EditingAnEarlierMessageAndFollowingTheEnd)
{
    // Even numbers are the person's and odd ones the assistant's; the edit further down relies on
    // this.
    QList<TarnChatMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user,
                                          QStringLiteral("Message %1 with enough words to take a line or two in the panel.").arg(i));
    controller->setChatMessages(messages);
    // A fixed 100 ms for layout. Nothing is waited for by condition, because the next check is
    // that something does not show.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(panel->isScrollToBottomShown());
    EXPECT_TRUE(panel->isLongChatBannerShown());
    screenshot(QStringLiteral("chat-panel-long-end"));

    // Scrolling up offers the way back down.
    panel->transcript()->verticalScrollBar()->setValue(0);
    // The offer depends on where the view stands: it appears away from the end and goes again once
    // jumpToLatest() is back there.
    EXPECT_TRUE(panel->isScrollToBottomShown());
    screenshot(QStringLiteral("chat-panel-long-top"));
    panel->jumpToLatest();
    EXPECT_FALSE(panel->isScrollToBottomShown());

    // Index 2 is even, so this is one of the person's messages and has an edit button; the pointer
    // is checked all the same before the click.
    ChatBubble *third = panel->bubbles()[2];
    ASSERT_NE(third->editButton(), nullptr);
    QTest::mouseClick(third->editButton(), Qt::LeftButton);
    // Editing the third message removes it and the 27 after it, which leaves messages 0 and 1.
    ASSERT_TRUE(spinUntil([&] { return controller->chatMessages().size() == 2; }));
    EXPECT_EQ(panel->bubbles().size(), 2);
    EXPECT_EQ(panel->promptField()->toPlainText(), messages[2].text);
    // The banner follows the chat's present length, so it goes when the edit makes the chat short.
    EXPECT_FALSE(panel->isLongChatBannerShown());
}

TEST_F(ChatPanelViewTest, ALongChatMakesTheBubblesInViewAndKeepsWhereTheUserLooks)
{
    // Each message mixes a heading, a paragraph, a list and a code block, so a guess at its height
    // is likely to be off. That is what the scrolling below puts to the test.
    QList<TarnChatMessage> messages;
    for (int i = 0; i < 300; ++i)
        messages << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user,
                                          QStringLiteral("## Step %1\nSome words, a list:\n- one\n- two\n```\n<p>code</p>\n```").arg(i));
    controller->setChatMessages(messages);
    ChatTranscriptView *transcript = panel->transcript();
    QScrollBar *bar = transcript->verticalScrollBar();
    // Taken once, in the viewport's coordinates, which are also those of the bubbles' geometry.
    // The test must not resize the panel after this.
    const QRect view = transcript->viewport()->rect();
    // Gives the first line of each bubble in view, such as "## Step 299". A made bubble can be
    // hidden or lie outside the viewport, so both are checked.
    const auto shownTexts = [&] {
        QStringList texts;
        for (ChatBubble *bubble : transcript->madeBubbles())
            if (bubble->isVisible() && bubble->geometry().intersects(view))
                texts << bubble->message().text.section(u'\n', 0, 0);
        return texts;
    };

    // The end is in view, and only the bubbles around it were made.
    EXPECT_TRUE(spinUntil([&] { return shownTexts().contains(QStringLiteral("## Step 299")); }))
        << shownTexts().join(u", ").toStdString();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Fewer than 40 widgets for 300 messages: the cost of a long chat follows the size of the view
    // and not the number of messages.
    EXPECT_LT(transcript->madeBubbles().size(), 40);

    // At the top, the first message's bubble sits at the top margin.
    bar->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(shownTexts().startsWith(QStringLiteral("## Step 0"))) << shownTexts().join(u", ").toStdString();
    // 12 is the margin above the first row. Having scrolled away, the view no longer follows the
    // end, so new text wouldn't pull it down.
    EXPECT_EQ(transcript->madeBubbles().first()->y(), 12);
    EXPECT_FALSE(transcript->followsEnd());

    // Scrolling down a page at a time, the bubbles in view follow each other
    // in order, a row's spacing apart, however their estimated heights were off.
    for (int step = 0; step < 400 && bar->value() < bar->maximum(); ++step) {
        // The bar's maximum is read again each round, because it changes as real heights replace
        // estimates. The limit of 400 steps ends the loop even if the maximum kept growing.
        bar->setValue(bar->value() + view.height());
        QCoreApplication::processEvents();
        ChatBubble *previous = nullptr;
        int previousIndex = -1;
        for (ChatBubble *bubble : transcript->madeBubbles()) {
            if (!bubble->isVisible())
                continue;
            // The message's place in the whole chat, so the check below sees a bubble left out or
            // out of order, which positions alone wouldn't show.
            const int index = int(messages.indexOf(bubble->message()));
            if (previous) {
                ASSERT_EQ(index, previousIndex + 1) << "at " << bar->value();
                // In Qt, bottom() is one less than top plus height, hence the 1; the 12 is the
                // space between rows. A bubble at 12 with a height of 100 has its bottom at 111,
                // so the next starts at 124.
                ASSERT_EQ(bubble->y(), previous->geometry().bottom() + 1 + 12) << "at " << bar->value();
            }
            previous = bubble;
            previousIndex = index;
        }
    }
    // The loop may also have stopped at its limit, so this makes sure that the end was really
    // reached.
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    QCoreApplication::processEvents();

    // Somewhere in the middle, the rows in view stay put while the last answer grows.
    bar->setValue(bar->maximum() / 2);
    // Gives the heights around the middle time to settle; a late correction would otherwise look
    // like the movement tested for below.
    spinUntil([] { return false; }, 50);
    const QStringList before = shownTexts();
    ChatBubble *first = nullptr;
    for (ChatBubble *bubble : transcript->madeBubbles())
        if (bubble->isVisible() && bubble->geometry().intersects(view)) {
            first = bubble;
            break;
        }
    ASSERT_TRUE(first);
    // This bubble serves as the anchor: its text and its top have to be the same after the last
    // answer has grown far below it.
    const int firstTop = first->y();
    // Holds the bar's maximum and not the full height, but with the viewport unchanged both grow
    // by the same amount, which is enough to see that the new text was counted.
    const int contentHeight = bar->maximum();
    // The text changes but the message keeps its id, so this is a longer answer and not a new one.
    messages.last().text += QStringLiteral("\nMore words arrive at the end of the last answer, line after line.");
    controller->setChatMessages(messages);
    EXPECT_TRUE(spinUntil([&] { return bar->maximum() > contentHeight; }));
    EXPECT_EQ(shownTexts(), before);
    EXPECT_EQ(first->y(), firstTop);

    // Back at the end, a growing answer keeps its end in view.
    panel->jumpToLatest();
    QCoreApplication::processEvents();
    // At the end of the chat the last bubble made is that of the last message. The pointer is used
    // through all five pieces, so the bubble must be kept and not replaced.
    ChatBubble *last = transcript->madeBubbles().last();
    for (int piece = 0; piece < 5; ++piece) {
        const int lastHeight = last->height();
        messages.last().text += QStringLiteral("\nAnother streamed line of the answer.");
        controller->setChatMessages(messages);
        // Waits for this bubble to grow before looking at the bar, since both change only once the
        // new text is laid out.
        EXPECT_TRUE(spinUntil([&] { return last->height() > lastHeight; })) << "piece " << piece;
        EXPECT_EQ(last->message().text, messages.last().text);
        EXPECT_EQ(bar->value(), bar->maximum());
        // The same arithmetic as between rows, with the margin of 12 under the last bubble: its
        // end sits exactly at the foot of the view and not merely somewhere in it.
        EXPECT_EQ(last->geometry().bottom() + 1 + 12, view.height()) << "piece " << piece;
        // The bubble is at least as high as its text needs at this width, so the last line isn't
        // cut off.
        EXPECT_GE(last->height(), last->heightForWidth(last->width()));
    }
    screenshot(QStringLiteral("chat-panel-long-streamed"));
}

TEST_F(ChatPanelViewTest, AttachmentsShowAsThumbnailsAndChips)
{
    QImage image(1600, 800, QImage::Format_RGB32);
    image.fill(QColor(240, 180, 60));
    const QString photo = projectPath(QStringLiteral("assets/attachments/storefront.png"));
    // QImage::save() makes no folders, so the one for the picture has to exist.
    QDir().mkpath(QFileInfo(photo).path());
    ASSERT_TRUE(image.save(photo));
    writeFile(QStringLiteral("menu.txt"), QStringLiteral("Bread, cakes"));
    TarnChatMessage message = TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Use these for the home page"));
    message.attachments = ChatAttachmentFiles::makeChatAttachments(
        {{QUuid::createUuid(), QUrl::fromLocalFile(projectPath(QStringLiteral("elsewhere/storefront.png"))), AttachmentIntent::addToProject},
         {QUuid::createUuid(), QUrl::fromLocalFile(projectPath(QStringLiteral("menu.txt"))), AttachmentIntent::chatOnly}});
    // The first attachment's original path is never created in this test; only the copy named here
    // exists, so a picture can come from nowhere else.
    message.attachments[0].importedRelativePath = QStringLiteral("assets/attachments/storefront.png");
    controller->setChatMessages({message, TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("I used the photo as the hero.\n\n- Warm colours\n- Menu section"))});

    // The imported copy is the file shown, and its thumbnail is made once.
    const std::optional<QImage> thumbnail = awaitTask(AttachmentBubbleRow::loadAttachmentThumbnail(QUrl::fromLocalFile(photo)));
    ASSERT_TRUE(thumbnail.has_value());
    // The long side is brought down to 320 and the ratio kept: 1600 x 800 divided by 5 is 320 x
    // 160.
    EXPECT_EQ(thumbnail->size(), QSize(320, 160));
    ASSERT_EQ(panel->bubbles().size(), 2);
    const QList<QPushButton *> chips = panel->bubbles()[0]->findChildren<QPushButton *>(QStringLiteral("attachmentChip"));
    // One chip for two attachments: the text file gets it, while the picture is shown as a
    // picture.
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("menu.txt"));
    spinUntil([] { return false; }, 300); // lets the thumbnails arrive for the picture
    screenshot(QStringLiteral("chat-panel-attachments"));
}

TEST_F(ChatPanelViewTest, ComposerStackOrderChipRowAndCopyAllConfirmation)
{
    writeFile(QStringLiteral("a.txt"), QStringLiteral("a"));
    writeFile(QStringLiteral("b.txt"), QStringLiteral("b"));
    controller->addPendingAttachments({QUrl::fromLocalFile(projectPath(QStringLiteral("a.txt"))),
                                       QUrl::fromLocalFile(projectPath(QStringLiteral("b.txt")))},
                                      AttachmentIntent::chatOnly);
    // With the attachments above and the message below, this gives the visual edits, the chips and
    // Copy All something to show.
    controller->setVisualEdits({{QUuid::createUuid(), 1, QStringLiteral("Bigger"), {}}});
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Hello"))});
    QCoreApplication::processEvents();

    // Task list, visual edits, chips, Copy All, then the prompt box with its bar.
    QWidget *composer = panel->taskQueueList()->parentWidget();
    QLayout *stack = composer->layout();
    ASSERT_TRUE(stack);
    // A hidden widget keeps its index in a layout, so the order can be checked even for a part
    // that has nothing to show at the moment.
    const QList<QWidget *> order{panel->taskQueueList(), panel->visualEditsSection(), panel->attachmentChips(),
                                 panel->copyAllRow(), panel->promptField()->parentWidget()};
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(stack->indexOf(order[i]), i);
    EXPECT_TRUE(panel->attachmentChips()->isVisible());
    EXPECT_TRUE(panel->copyAllRow()->isVisible());
    // The chips sit side by side in one row.
    QList<QWidget *> chips = panel->attachmentChips()->findChildren<QWidget *>(QStringLiteral("chip"));
    ASSERT_EQ(chips.size(), 2);
    // Same height and different x: side by side, neither stacked nor on top of each other.
    EXPECT_EQ(chips[0]->y(), chips[1]->y());
    EXPECT_NE(chips[0]->x(), chips[1]->x());

    // Each press ends its confirmation on its own time: a second press does
    // not extend the first press's.
    const qsizetype set = clock.delays.size();
    // The number of delays noted so far was kept above, so the two presses are found at that index
    // and the one after it, whatever the panel had set before.
    QTest::mouseClick(panel->copyAllButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->didCopyAll());
    EXPECT_EQ(panel->copyAllButton()->text(), QStringLiteral("Copied"));
    QTest::mouseClick(panel->copyAllButton(), Qt::LeftButton);
    ASSERT_EQ(clock.delays.mid(set), QList<std::chrono::milliseconds>(2, std::chrono::milliseconds(TamvelChatPanel::copyAllConfirmationMilliseconds)));
    // The index is that of the first press's work. The second press's is still held, yet the
    // confirmation is over.
    clock.runHeld(set);
    EXPECT_FALSE(panel->didCopyAll());
    EXPECT_EQ(panel->copyAllButton()->text(), QStringLiteral("Copy All"));
    // A new chat ends the confirmation at once.
    QTest::mouseClick(panel->copyAllButton(), Qt::LeftButton);
    // Nothing held is run here, so it is the new chat itself that ends the confirmation.
    controller->startNewChat();
    EXPECT_FALSE(panel->didCopyAll());
}

TEST_F(ChatPanelViewTest, TextFitsANarrowPanelInFinishedBubblesAndThePlaceholder)
{
    // Narrower than the fixture's 380, so that long paths, addresses and code have to break.
    panel->resize(300, 720);
    // The path, the address and the code line have no spaces to wrap at; without added places to
    // break they would push the bubble past the panel's edge.
    TarnChatMessage reply = TarnChatMessage::make(
        TarnChatRole::assistant, QStringLiteral("Updated assets/demo/chart-area-demo.js and "
                                                "https://cdn.example.test/libraries/charts/v4/chart.umd.min.js so the "
                                                "charts load.\n\n- css/components/navigation-bar.css\n\n```\n"
                                                "const chartAreaDemoConfiguration=createTheConfigurationForTheChart();\n```"));
    // A header long enough to wrap in the narrow bubble.
    reply.engineLabel = QStringLiteral("qwen2.5-coder:7b-instruct-q4_K_M on this computer");
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Make the charts load")), reply});
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 2);
    for (ChatBubble *bubble : panel->bubbles()) {
        for (QLabel *label : bubble->findChildren<QLabel *>()) {
            // A label that is empty or hidden has no size worth checking.
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            // The label's right edge in the panel's coordinates. Comparing widths alone would miss
            // a label that is narrow enough but starts too far to the right.
            EXPECT_LE(label->mapTo(panel.get(), QPoint(label->width(), 0)).x(), panel->width());
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            }
        }
        // Paragraphs are widgets of their own and not labels, so they need the same two checks
        // separately: inside the panel's width and high enough for their wrapped text.
        for (MarkdownParagraph *paragraph : bubble->findChildren<MarkdownParagraph *>()) {
            SCOPED_TRACE(paragraph->text().toStdString());
            EXPECT_LE(paragraph->mapTo(panel.get(), QPoint(paragraph->width(), 0)).x(), panel->width());
            EXPECT_GE(paragraph->height(), paragraph->heightForWidth(paragraph->width()));
        }
    }

    // Every line of the placeholder shows in the empty prompt box.
    PromptField *field = panel->promptField();
    // The document's margin stands on both sides of the text, so it is taken off the width twice
    // and added to the height twice.
    const int margin = int(field->document()->documentMargin());
    // The height of 100000 is just room to spare: the text wraps at the width, and the rectangle
    // that comes back has the height really needed.
    const QRect placeholder = field->fontMetrics().boundingRect(
        QRect(0, 0, field->viewport()->width() - 2 * margin, 100000), Qt::TextWordWrap, field->placeholderText());
    EXPECT_GE(field->viewport()->height(), placeholder.height() + 2 * margin);
    screenshot(QStringLiteral("chat-panel-narrow"));
}

TEST_F(ChatPanelViewTest, BubblesUpdateInPlaceAndKeepFittingTheirText)
{
    QList<TarnChatMessage> messages{TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Add a menu")),
                                    TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Working on it."))};
    controller->setChatMessages(messages);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 2);
    // Plain pointers, kept to compare identity and order later; they are compared or used after
    // the guards below have shown that the bubbles still exist.
    const QList<ChatBubble *> before = panel->bubbles();
    // Guards see a bubble deleted even if a new one reuses its address.
    const QPointer<ChatBubble> first(before[0]), answer(before[1]);
    // The text widget inside the bubble is guarded too, since a kept bubble could still have
    // rebuilt its contents.
    const QPointer<MarkdownText> answerText(before[1]->findChild<MarkdownText *>());
    // True when no wrapped label or paragraph in the bubble is lower than its text needs and the
    // bubble itself isn't either. The events are run twice because laying out in the first round
    // can post more work.
    const auto fitsItsText = [&](ChatBubble *bubble) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (QLabel *label : bubble->findChildren<QLabel *>())
            if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                return false;
        for (MarkdownParagraph *paragraph : bubble->findChildren<MarkdownParagraph *>())
            if (paragraph->isVisible() && paragraph->height() < paragraph->heightForWidth(paragraph->width()))
                return false;
        return bubble->height() >= bubble->heightForWidth(bubble->width());
    };

    // A grown answer is the same bubble with more text.
    messages[1].text += QStringLiteral(" The menu has five links, each to a page of its own, and stays at the top.");
    controller->setChatMessages(messages);
    QCoreApplication::processEvents();
    // Checked before the comparison of lists, as a deleted bubble would make the pointers in the
    // old list worthless.
    ASSERT_TRUE(first && answer && answerText);
    EXPECT_EQ(panel->bubbles(), before);
    EXPECT_EQ(answerText->text(), messages[1].text);
    EXPECT_TRUE(fitsItsText(before[1]));

    // A new message adds one bubble after the others.
    messages.append(TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Make it blue")));
    controller->setChatMessages(messages);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 3);
    ASSERT_TRUE(first && answer && answerText);
    // The first two are the same widgets as before, so adding a message doesn't rebuild the
    // column.
    EXPECT_EQ(panel->bubbles().mid(0, 2), before);
    EXPECT_GT(panel->bubbles()[2]->y(), before[1]->geometry().bottom());

    // An earlier bubble that grows pushes the later ones down: the column's
    // remembered heights follow the bubble that changed.
    const int answerTop = before[1]->y();
    // The first bubble changes here and not the last, so those below it must move although their
    // own texts are as they were.
    messages[0].text += QStringLiteral("\nwith a second line,\nand a third one, and a fourth one too.");
    controller->setChatMessages(messages);
    // Stops as soon as the second bubble has moved, and after ten rounds at the latest; the checks
    // below then tell whether it did.
    for (int pass = 0; pass < 10 && before[1]->y() == answerTop; ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(fitsItsText(before[0]));
    EXPECT_GT(before[1]->y(), answerTop);
    // Having moved isn't enough: the second bubble must start below the first one's new end, or
    // the two would overlap.
    EXPECT_GT(before[1]->y(), before[0]->geometry().bottom());

    // Another chat with other ids starts over.
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Other chat"))});
    QCoreApplication::processEvents();
    // None of the earlier ids are in the new list, so the old bubbles go instead of being given
    // the new text.
    ASSERT_EQ(panel->bubbles().size(), 1);
    EXPECT_EQ(panel->bubbles()[0]->message().text, QStringLiteral("Other chat"));
}

// Counts the paint events one widget gets.
struct PaintCounter : QObject
{
    int paints = 0;
    // Returning false lets each event go on to the widget, so counting doesn't change what is
    // drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison gives 0 or 1, so only paint events add to the count.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A streamed answer is drawn bit by bit, each piece only where it changed
// the bubble, and a view that follows the end moves what it drew before
// rather than drawing it again: the transcript on screen must match it
// drawn whole, its own background the panel's.
TEST_F(ChatPanelViewTest, AStreamedAnswerOnScreenMatchesItDrawnWhole)
{
    // Two heights for two paths: at 1400 the chat fits and the answer grows where it stands, at
    // 800 it outgrows the view and has to scroll. The checks against 1000 below tell the two
    // apart.
    const struct
    {
        const char *name;
        int panelHeight;
    } cases[] = {{"grows in place", 1400}, {"follows the end", 800}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TarnChatMessage> messages{
            TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Add a menu with a link to every page. ").repeated(8)),
            TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Working on it."))};
        panel->resize(380, c.panelHeight);
        // Both cases share one panel, so the chat is emptied first and the second case starts with
        // new bubbles.
        controller->setChatMessages({});
        controller->setChatMessages(messages);
        // What is compared later is read from the screen, which holds nothing of the panel until
        // its window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), kLastResortWaitMs));
        QWidget *viewport = panel->transcript()->viewport();
        // Where nothing is drawn on it, the transcript shows the panel as the composer's margin does.
        QCoreApplication::processEvents();
        const QImage empty = panel->screen()->grabWindow(panel->winId()).toImage();
        // Two points just above a lower edge, one in the transcript and one in the composer's
        // margin; equal colours mean that the transcript adds no ground of its own.
        EXPECT_EQ(empty.pixelColor(viewport->mapTo(panel.get(), QPoint(2, viewport->height() - 2))),
                  empty.pixelColor(2, panel->height() - 2));

        ChatBubble *question = panel->bubbles().first();
        QScrollBar *bar = panel->transcript()->verticalScrollBar();
        int piece = 0;
        // Pieces 2, 7 and 12 start a new paragraph with bold text and the others lengthen the
        // current one, so the answer grows both by lines and by blocks. The counter carries on
        // over the calls, so the pattern does too.
        const auto addPiece = [&] {
            messages[1].text += piece++ % 5 == 2 ? QStringLiteral("\n\n**Done** so far:")
                                                 : QStringLiteral(" A streamed sentence with a few words in it.");
            controller->setChatMessages(messages);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        // Until the view scrolls: the scroll bar's coming narrows the view, which is laid out and drawn anew.
        while (piece < 4 || (c.panelHeight < 1000 && !bar->isVisible() && piece < 40))
            addPiece();
        // The question in view is not drawn again, only moved if the view follows the end.
        PaintCounter questionPaints;
        // Attached after the first pieces, so the drawing that goes with the first layout and the
        // scroll bar's arrival isn't counted.
        question->installEventFilter(&questionPaints);
        const int scrolled = bar->value();
        for (int more = 0; more < 5; ++more)
            addPiece();
        // The pieces added after this only lengthen the answer for the comparison, and their
        // paints don't count.
        question->removeEventFilter(&questionPaints);
        // A question scrolled out of view would get no paint events anyway, and the zero below
        // would prove nothing.
        ASSERT_FALSE(question->visibleRegion().isEmpty());
        EXPECT_EQ(questionPaints.paints, 0);
        // Compares two truths: the bar must have moved in the low panel and must not have moved in
        // the high one.
        EXPECT_EQ(bar->value() > scrolled, c.panelHeight < 1000);
        // Brings both cases to at least 14 pieces, so the third paragraph break, at piece 12, is
        // part of the compared picture.
        while (piece < 14)
            addPiece();
        ChatBubble *answer = panel->bubbles().last();
        // The height is waited for because the screen is compared pixel by pixel, and a layout
        // still to come would make the two pictures differ.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->height() == answer->heightForWidth(answer->width()); }, kLastResortWaitMs));
        QCoreApplication::processEvents();
        // The transcript's place within the panel, so the composer's blinking cursor and the like
        // stay out of the comparison.
        const QRect area = QRect(viewport->mapTo(panel.get(), QPoint(0, 0)), viewport->size());
        // The first picture is what built up on the screen bit by bit, the second is drawn anew by
        // grab(). Both are brought to one pixel format so that they differ only in what was drawn.
        const QImage shown = panel->screen()->grabWindow(panel->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage whole = panel->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == whole);
    }
}

// A reply streams into the typing indicator line by line, as the parser hands
// the lines on; each line is laid out and drawn where it changed the
// indicator, and the transcript follows the end by moving what it drew. On
// screen the transcript must match it drawn whole, and the indicator must be
// laid out as one given the whole text at once: after the first line (which
// shows the text and hides the dots), after a long paragraph on one line and
// the lines under it, and after a status that grows under them.
TEST_F(ChatPanelViewTest, AReplyStreamedIntoTheIndicatorShowsAsDrawnWhole)
{
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    // The clock stands still from here, so the panel's indicator and the one built for comparison
    // show the same elapsed time.
    clock.at = startedAt;
    // A question long enough to push the indicator down, so that the transcript has to follow the
    // end as the reply grows.
    controller->setChatMessages({TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Add a menu. ").repeated(30))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), kLastResortWaitMs));
    TypingIndicator *typing = panel->typingIndicator();
    // As the panel shows it when a send starts.
    typing->start(startedAt, QStringLiteral("Tamvel"));
    typing->show();
    QCoreApplication::processEvents();
    // The parser writes into the controller's streaming state, the one the panel's indicator
    // reads, so a reply can be fed in by hand without a request.
    const std::unique_ptr<StreamingResponseParser> parser =
        ChatStreamingUpdates::makeWiredParser(controller->streaming(), {}, {}, QString());
    // Each line is closed with a line break and fed in pieces, and the event loop then runs three
    // rounds, so every line is laid out and drawn before the next one comes.
    const auto stream = [&](const QString &line) {
        for (const QString &piece : replyPieces(line + u'\n', 16))
            parser->feedStreamingChunk(piece);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // Where each visible part of a widget is, within it.
    const auto geometries = [](const QWidget &widget) {
        // Written as text, with class, position and size, so that a failure shows which part of
        // the indicator lies elsewhere.
        QStringList places;
        for (const QWidget *child : widget.findChildren<QWidget *>())
            if (child->isVisibleTo(&widget)) {
                // Children can sit inside other children, so each position is mapped to the outer
                // widget to be comparable.
                const QRect rect(child->mapTo(&widget, QPoint()), child->size());
                places << QStringLiteral("%1 %2,%3 %4x%5").arg(QString::fromLatin1(child->metaObject()->className()))
                              .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
            }
        return places;
    };
    // Checks the present state four ways: the text against the streaming state, the view at its
    // end, the layout against an indicator given everything at once, and the screen against a
    // fresh drawing.
    const auto matchesDrawnWhole = [&] {
        QCoreApplication::processEvents();
        EXPECT_EQ(typing->streamedText(), controller->streaming()->streamingDisplayText());
        const auto *text = typing->findChild<QPlainTextEdit *>();
        QStringList shownLines;
        // Blocks can be hidden in the document, so just the visible ones are joined; together they
        // must give the streamed text with nothing missing or doubled.
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            if (block.isVisible())
                shownLines << block.text();
        EXPECT_EQ(shownLines.join(u'\n'), controller->streaming()->streamingDisplayText());
        EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum()) << "the end in view";
        // Styled as under the transcript, and given its height for the width
        // once shown and laid out: measured before, its column still held the
        // rows' sizes from before its first tick (the game button's icon).
        TypingIndicator whole(controller->streaming(), clock);
        // This indicator is a window of its own and inherits no style from the panel, so fonts and
        // margins would differ without it.
        whole.setStyleSheet(panel->transcript()->styleSheet());
        // The same start and caption as the panel's indicator; with the clock standing still, the
        // status line is the same as well.
        whole.start(startedAt, QStringLiteral("Tamvel"));
        whole.resize(typing->width(), whole.heightForWidth(typing->width()));
        whole.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&whole, kLastResortWaitMs));
        QCoreApplication::processEvents();
        // Sized a second time on purpose: the height from before it was shown can be out of date.
        whole.resize(typing->width(), whole.heightForWidth(typing->width()));
        QCoreApplication::processEvents();
        EXPECT_EQ(typing->height(), typing->heightForWidth(typing->width())) << "placed at its content's height";
        EXPECT_EQ(typing->size(), whole.size());
        // Equal outer sizes could hide parts that are shifted inside, so each visible child is
        // compared too.
        EXPECT_EQ(geometries(*typing), geometries(whole));
        QWidget *viewport = panel->transcript()->viewport();
        const QRect area(viewport->mapTo(panel.get(), QPoint(0, 0)), viewport->size());
        const QImage shown =
            panel->screen()->grabWindow(panel->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == panel->grab(area).toImage().convertToFormat(QImage::Format_RGB32));
    };

    stream(QStringLiteral("I'll add a menu with a link to every page."));
    {
        SCOPED_TRACE("the first line");
        matchesDrawnWhole();
    }
    // An empty line ends the first paragraph, so the long one starts as a block of its own.
    stream(QString());
    // Thirty repeats without a line break make one line that wraps many times; a change at its end
    // must still be drawn in the right place.
    stream(QStringLiteral("The menu stays at the top while the page scrolls, and each link leads to a page of its own. ")
               .repeated(30));
    for (int line = 0; line < 12; ++line)
        stream(QStringLiteral("- Page %1 gets its link in the menu.").arg(line + 1));
    {
        SCOPED_TRACE("a long paragraph and the lines under it");
        matchesDrawnWhole();
    }
    // Three minutes in, the status under the lines grows and the game button shows.
    clock.at = startedAt.addSecs(181);
    // The clock was set forward but starts nothing by itself, so the tick that reads the new time
    // is made by hand.
    typing->tick();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    {
        SCOPED_TRACE("a longer status after the lines");
        // The game button depends on the time waited: at 181 seconds it is enabled, and the row it
        // shares has changed its size for the comparison that follows.
        EXPECT_TRUE(typing->snakeButton()->isEnabled());
        matchesDrawnWhole();
    }
}

// What each block shows, in order: the paragraphs' text and the code's.
static QStringList shownBlocks(const MarkdownText &view)
{
    QStringList shown;
    // Paragraph widgets give their text as it is. Wrapping labels are taken as code, and the
    // zero-width spaces that let long code break are removed so that the text compares as it was
    // written.
    for (const QWidget *widget : view.findChildren<QWidget *>()) {
        if (const auto *paragraph = qobject_cast<const MarkdownParagraph *>(widget))
            shown << paragraph->text();
        else if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->wordWrap())
            shown << label->text().remove(QChar(0x200B));
    }
    return shown;
}

TEST(MarkdownText, GrowingTextKeepsTheBlocksBeforeTheChange)
{
    // Three paragraph widgets come out of this: the heading, the list item and the last paragraph.
    MarkdownText view(QStringLiteral("# Plan\n- one\n\nFirst"));
    const QList<MarkdownParagraph *> before = view.findChildren<MarkdownParagraph *>();
    ASSERT_EQ(before.size(), 3);
    // The two blocks before the change are guarded; being kept means the same widgets, not equal
    // ones made again.
    const QPointer<MarkdownParagraph> title(before[0]), item(before[1]);
    view.setText(QStringLiteral("# Plan\n- one\n\nFirst words"));
    ASSERT_TRUE(title && item);
    EXPECT_EQ(view.findChildren<MarkdownParagraph *>(), before) << "same paragraphs, the last one retexted";
    EXPECT_EQ(shownBlocks(view), (QStringList{"Plan", "one", "First words"}));
    // The code fence isn't closed yet, as happens in the middle of a stream, and its content
    // already shows as a block of code.
    view.setText(QStringLiteral("# Plan\n- one\n\nFirst words\n```\ncode"));
    EXPECT_TRUE(title && item);
    EXPECT_EQ(shownBlocks(view), (QStringList{"Plan", "one", "First words", "code"}));
    // A text that shares nothing with the one before leaves none of the old blocks behind.
    view.setText(QStringLiteral("Only this"));
    EXPECT_EQ(shownBlocks(view), QStringList{"Only this"});
}

TEST(MarkdownText, TagsInTheTextAreShownAsWritten)
{
    // Markdown's own marks still work next to the tags: the asterisks and backticks disappear,
    // while the tags stay as plain text and take no effect.
    MarkdownText view(QStringLiteral("a second <body>, which means **two** <div class=\"x\">bodies</div>\n"
                                     "- keep `<p>` here\n\n<script>alert(1)</script> after"));
    EXPECT_EQ(shownBlocks(view), (QStringList{"a second <body>, which means two <div class=\"x\">bodies</div>",
                                              "keep <p> here", "<script>alert(1)</script> after"}));
    // text() gives back the Markdown source and not the shown text, so adding to it is how a
    // streamed answer grows; the tag in the new part is shown as written too.
    view.setText(view.text() + QStringLiteral(" <b>more</b>"));
    EXPECT_EQ(shownBlocks(view).last(), QStringLiteral("<script>alert(1)</script> after <b>more</b>"));
}

// A paragraph grown piece by piece, each piece laid out and drawn as it
// comes, ends up on screen as the whole text laid out at once: emphasis that
// closes later, links, code and long paths included.
TEST(MarkdownParagraph, GrownPieceByPieceShowsAsLaidOutWhole)
{
    // Each case has its own difficulty: plain wrapping, emphasis that changes how earlier words
    // look once it closes, and long words that need places to break.
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("A streamed sentence with a few words in it. ").repeated(12)},
        {"emphasis closed later",
         QStringLiteral("The **header stays at the top while the page scrolls** and *the footer* keeps `© 2026` on "
                        "every page. ").repeated(4)},
        {"link and path",
         QStringLiteral("See [the guide](https://example.test/guide) and assets/demo/chart-area-demo-configuration.js, "
                        "then https://cdn.example.test/libraries/charts/v4/chart.umd.min.js loads.")},
    };
    constexpr int width = 260;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownParagraph grown;
        grown.resize(width, 20);
        // Shown before the first piece, so each step is really drawn and the screen holds the sum
        // of the partial updates.
        grown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grown, kLastResortWaitMs));
        // The last step may pass the end of the text, where left() gives the whole of it. With 20
        // characters the steps are 7, 14 and 21, so the rest is never lost.
        for (qsizetype end = 7; end < c.text.size() + 7; end += 7) {
            grown.setMarkdown(MarkdownParsing::withLineBreakOpportunities(c.text.left(end)));
            // The paragraph doesn't set its own height here; without this the new lines would lie
            // outside the widget and never be drawn.
            grown.resize(width, grown.heightForWidth(width));
            QCoreApplication::processEvents();
        }
        MarkdownParagraph whole;
        whole.setMarkdown(MarkdownParsing::withLineBreakOpportunities(c.text));
        whole.resize(width, whole.heightForWidth(width));
        EXPECT_EQ(grown.text(), whole.text());
        // Fatal, because pictures of different heights can't be compared in any useful way.
        ASSERT_EQ(grown.height(), whole.height());
        // What the grown one drew, bit by bit, against the whole one drawn at once.
        const QImage shown = grown.screen()->grabWindow(grown.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // This one is never shown on the screen: grab() draws it in one go, which makes it the
        // reference.
        const QImage expected = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
    }
}

TEST(MarkdownParagraph, SelectsAndCopiesTheTextAsShown)
{
    MarkdownParagraph paragraph;
    // The long path gets invisible places to break; the point of the test is that neither these
    // nor the asterisks end up in what is copied.
    paragraph.setMarkdown(MarkdownParsing::withLineBreakOpportunities(
        QStringLiteral("Open **the** file assets/demo/chart-area-demo-configuration.js now")));
    paragraph.resize(400, paragraph.heightForWidth(400));
    paragraph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&paragraph, kLastResortWaitMs));
    const QString shown = QStringLiteral("Open the file assets/demo/chart-area-demo-configuration.js now");
    EXPECT_EQ(paragraph.text(), shown);
    // The point lies 4 pixels in from the left, inside the first word, and a double click selects
    // the word under it.
    QTest::mouseDClick(&paragraph, Qt::LeftButton, {}, QPoint(4, paragraph.height() / 2));
    EXPECT_EQ(paragraph.selectedText(), QStringLiteral("Open"));
    paragraph.setFocus();
    QTest::keyClick(&paragraph, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&paragraph, Qt::Key_C, Qt::ControlModifier);
    // The clipboard holds the text as a person sees it, in one line, although the path may be
    // broken over two on the screen.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
}

TEST(MarkdownText, Blocks)
{
    using Kind = MarkdownBlock::Kind;
    // The input packs the edge cases together: lines that join, two bullet signs, a number of two
    // digits, a decimal at the start of a line, a heading with an extra space and a fence that
    // never closes.
    const QList<MarkdownBlock> blocks = MarkdownParsing::parseMarkdownBlocks(QStringLiteral(
        "# Title\nfirst line\nsecond  line\n\n- item\n* other\n10. Ten\n1.5 liters\n> quoted\n```html\n  <p>x</p>\n```\n##  Two\n```\nopen"));
    // Joined lines get a single space, while the double space inside "second  line" stays. "1.5
    // liters" remains a paragraph, "##  Two" loses just one of its spaces, and the open fence
    // takes the text to the end.
    const QList<MarkdownBlock> expected{
        {Kind::heading, QStringLiteral("Title"), 1},
        {Kind::paragraph, QStringLiteral("first line second  line")},
        {Kind::bulletItem, QStringLiteral("item")},
        {Kind::bulletItem, QStringLiteral("other")},
        {Kind::numberedItem, QStringLiteral("Ten"), 0, 10},
        {Kind::paragraph, QStringLiteral("1.5 liters")},
        {Kind::blockquote, QStringLiteral("quoted")},
        {Kind::codeBlock, QStringLiteral("  <p>x</p>")},
        {Kind::heading, QStringLiteral(" Two"), 2},
        {Kind::codeBlock, QStringLiteral("open")},
    };
    EXPECT_EQ(blocks, expected);
    // A number needs a full stop after it, not a bracket, and a letter isn't a number; both lines
    // stay ordinary text.
    EXPECT_FALSE(MarkdownParsing::parseNumberedItem(QStringLiteral("1) first")));
    EXPECT_FALSE(MarkdownParsing::parseNumberedItem(QStringLiteral("a. first")));
}

TEST(MarkdownText, FileListsStandAsLinesAndShortPathsStayWhole)
{
    using Kind = MarkdownBlock::Kind;
    // The summary of a reply's files, as the app writes it.
    EXPECT_EQ(MarkdownParsing::parseMarkdownBlocks(QStringLiteral("Updated:\n• js/banner.mjs\n• css/site.css")),
              (QList<MarkdownBlock>{{Kind::paragraph, QStringLiteral("Updated:")},
                                    {Kind::bulletItem, QStringLiteral("js/banner.mjs")},
                                    {Kind::bulletItem, QStringLiteral("css/site.css")}}));

    // Laid out where "Saved js/" fits a line and the whole path doesn't: the
    // path goes to the next line whole.
    const QString shown = MarkdownParsing::withLineBreakOpportunities(QStringLiteral("Saved js/banner.mjs today"));
    // The same font serves the measuring and the layout; otherwise the width chosen below would
    // not fall where it should.
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    QTextLayout layout(shown, font);
    QTextOption option;
    // Lines break only where the text allows it, so the outcome rests on the characters that
    // withLineBreakOpportunities() put in.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // As wide as "Saved js/ba": the slash still fits, the whole path after "Saved " doesn't. A
        // path that could break at its slash would leave "js/" on the first line.
        line.setLineWidth(metrics.horizontalAdvance(QStringLiteral("Saved js/ba")));
        // U+2060 is the invisible word joiner; it is removed, and the space at the line's end
        // trimmed, to compare the visible text.
        lines << shown.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
    }
    layout.endLayout();
    // value() gives an empty string when there are too few lines, so a wrong layout fails the
    // check instead of reading past the list.
    EXPECT_EQ(lines.value(0), QStringLiteral("Saved"));
    EXPECT_EQ(lines.value(1), QStringLiteral("js/banner.mjs"));
}

TEST(ProjectFolderPromptSheet, ButtonsStandInTheirOrderAndEachRunsOnlyItsOwn)
{
    const QStringList titles{QStringLiteral("Cancel"), QStringLiteral("Choose Existing Folder…"),
                             QStringLiteral("Create New Project Folder…")};
    // A new sheet for each button, so a press can't be influenced by the one before.
    for (const QString &pressed : titles) {
        SCOPED_TRACE(pressed.toStdString());
        ProjectFolderPromptSheet sheet;
        QStringList ran;
        // Each signal notes its button's title, so the list shows both which signal came and how
        // many did.
        QObject::connect(&sheet, &ProjectFolderPromptSheet::cancelled, [&] { ran << titles[0]; });
        QObject::connect(&sheet, &ProjectFolderPromptSheet::chooseExistingFolderChosen, [&] { ran << titles[1]; });
        QObject::connect(&sheet, &ProjectFolderPromptSheet::createNewFolderChosen, [&] { ran << titles[2]; });
        sheet.show();
        QCoreApplication::processEvents();
        // Left to right as given, whatever the desktop's order for dialog buttons.
        int x = -1;
        for (const QString &title : titles) {
            QPushButton *button = sheet.button(title);
            ASSERT_TRUE(button);
            // Each button must start to the right of the one before. Starting from -1 lets the
            // first stand at 0.
            EXPECT_GT(button->mapTo(&sheet, QPoint()).x(), x) << title.toStdString();
            x = button->mapTo(&sheet, QPoint()).x();
        }
        // The last button, for a new project folder, is the default one, the one Return presses in
        // a dialog.
        EXPECT_TRUE(sheet.button(titles[2])->isDefault());
        sheet.button(pressed)->click();
        // Comparing the whole list rules out a second signal next to the right one, such as a
        // cancel sent as the sheet closes.
        EXPECT_EQ(ran, QStringList{pressed});
    }
}

TEST(TypingIndicatorText, StatusAndElapsed)
{
    // Minutes aren't turned into hours: 3725 seconds are 62 x 60 + 5, so the text is "62m 5s".
    // From a minute on, the seconds are shown even when they are 0.
    EXPECT_EQ(TypingIndicator::elapsedText(7), QStringLiteral("7s"));
    EXPECT_EQ(TypingIndicator::elapsedText(60), QStringLiteral("1m 0s"));
    EXPECT_EQ(TypingIndicator::elapsedText(3725), QStringLiteral("62m 5s"));
    // Without a status of its own the text depends on the seconds waited: nothing at 7, a first
    // word from 8, and longer explanations by 30 and 75.
    EXPECT_EQ(TypingIndicator::statusText(std::nullopt, 7), QString());
    EXPECT_EQ(TypingIndicator::statusText(std::nullopt, 8), QStringLiteral("Thinking…"));
    EXPECT_EQ(TypingIndicator::statusText(std::nullopt, 30), QStringLiteral("Still working, this is taking longer than usual."));
    EXPECT_TRUE(TypingIndicator::statusText(std::nullopt, 75).startsWith(QStringLiteral("Still working. Large local")));
    // A status that was given wins over these, however long the wait has been.
    EXPECT_EQ(TypingIndicator::statusText(QStringLiteral("Loading…"), 100), QStringLiteral("Loading…"));
}

// A reply of thousands of files shows the latest few and how many came
// before them; a name is shown with its controls made visible.
TEST(TypingIndicatorView, TheLatestFilesShowWithACountAndTheirNamesPlain)
{
    ChatStreamingState streaming;
    SettableClock clock;
    TypingIndicator indicator(&streaming, clock);
    // 1200 finished files, f0.txt to f1199.txt, followed by one still being written.
    for (int i = 0; i < 1200; ++i)
        streaming.appendStreamingFileEvent({QUuid::createUuid(), QStringLiteral("f%1.txt").arg(i), true});
    // U+202E turns the writing direction, which would make the end of this name read backwards;
    // the row has to show the character by its code instead.
    streaming.appendStreamingFileEvent({QUuid::createUuid(), QStringLiteral("invoice\u202Elmth.js"), false});
    // Of 1201 files the latest six have rows, f1195 to f1199 and the unfinished one, so the line
    // above them counts 1201 - 6 = 1195.
    EXPECT_EQ(indicator.fileRowTexts(),
              (QStringList{QStringLiteral("1,195 files prepared before these"), QStringLiteral("Prepared f1195.txt"),
                           QStringLiteral("Prepared f1196.txt"), QStringLiteral("Prepared f1197.txt"),
                           QStringLiteral("Prepared f1198.txt"), QStringLiteral("Prepared f1199.txt"),
                           QStringLiteral("Writing invoice[U+202E]lmth.js…")}));
    // Events are numbered from 0, so 1200 is the one added last; its row changes from writing to
    // prepared, and the name stays in its plain form.
    streaming.completeStreamingFileEvent(1200);
    EXPECT_EQ(indicator.fileRowTexts().last(), QStringLiteral("Prepared invoice[U+202E]lmth.js"));
}

TEST(TypingIndicatorView, DotsPulseInTurn)
{
    using Dot = TypingIndicatorView::Dot;
    // The length of one pulse, in the same unit as the times passed to dotAt().
    constexpr qreal cycle = 1.1;
    // Smallest and faintest at the start of its cycle, largest and opaque halfway.
    const Dot start = TypingIndicatorView::dotAt(0, 3, cycle, 0);
    const Dot middle = TypingIndicatorView::dotAt(0, 3, cycle, cycle / 2);
    // These four numbers are the limits of the pulse: scale from 0.7 to 1.2 and opacity from 0.35
    // to 1.
    EXPECT_NEAR(start.scale, 0.7, 1e-9);
    EXPECT_NEAR(start.opacity, 0.35, 1e-9);
    EXPECT_NEAR(middle.scale, 1.2, 1e-9);
    EXPECT_NEAR(middle.opacity, 1.0, 1e-9);
    // Each dot is a third of a cycle behind the one before, at any time.
    for (const double t : {0.0, 0.2, 0.61, 1.05, 7000000.3}) {
        // Moving the time on by a third of a cycle must give the next dot the look of the one
        // before it.
        for (int i = 1; i < 3; ++i) {
            const Dot earlier = TypingIndicatorView::dotAt(i - 1, 3, cycle, t);
            const Dot later = TypingIndicatorView::dotAt(i, 3, cycle, t + cycle / 3);
            // The tolerance is wider than above because of the largest time: near seven million a
            // double moves in steps of about 1e-9, and the place in the cycle can't be more exact
            // than that.
            EXPECT_NEAR(later.scale, earlier.scale, 1e-6) << t;
            EXPECT_NEAR(later.opacity, earlier.opacity, 1e-6) << t;
        }
    }
}

TEST(TypingIndicatorView, DrawsThreeSeparateAccentDots)
{
    // Three dots take 3 x 7 + 2 x 5 = 31. A dot at 1.2 times its size is 8.4 across, 0.7 more on
    // each side, so the whole needs 32.4 by 8.4, which rounds up to 33 by 9.
    TypingIndicatorView view;
    // 3 dots of 7 with 5 between, plus room for a dot at its largest.
    EXPECT_EQ(view.sizeHint(), QSize(33, 9));
    view.resize(view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // On black, a dot's opacity can be read straight from its colour, and a spot that wasn't drawn
    // on stays exactly black.
    image.fill(Qt::black);
    view.render(&image);
    for (int i = 0; i < 3; ++i) {
        const QColor centre = image.pixelColor(view.dotRect(i).center().toPoint());
        // The picture can fall at any point of the pulse, so the limit is a dot at its faintest:
        // 242 x 0.35 gives 84, less 2 for rounding.
        EXPECT_GE(centre.blue(), int(242 * 0.35) - 2) << "dot " << i;
        EXPECT_GT(centre.blue(), centre.red()) << "dot " << i;
        // Halfway between two dots stays clear even when both are largest.
        if (i > 0) {
            // Two neighbours at their largest each reach 0.7 into the 5 between them, so 3.6 stays
            // free and the middle must be black.
            const QPointF gap((view.dotRect(i - 1).right() + view.dotRect(i).left()) / 2, view.dotRect(i).center().y());
            EXPECT_EQ(image.pixelColor(gap.toPoint()), QColor(Qt::black)) << "gap before dot " << i;
        }
    }

    // No dots is a valid number: the size hint has no width, and drawing leaves the picture black.
    TypingIndicatorView none(nullptr, 0);
    EXPECT_EQ(none.sizeHint().width(), 0);
    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::black);
    // Given a real size in spite of its hint, so that render() has an area in which something
    // could wrongly appear.
    none.resize(10, 10);
    none.render(&empty);
    EXPECT_EQ(empty.pixelColor(5, 5), QColor(Qt::black));
}

TEST(ChatHistoryList, EmptyStateShowsItsWholeSentence)
{
    ChatHistoryListView list;
    list.setSessions({});
    list.show();
    QApplication::processEvents();
    // Found by its object name, which must stay as it is for this test.
    auto *empty = list.findChild<QLabel *>(QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("No saved chats in this project yet."));
    // Every line the sentence needs at the list's width fits the label's height.
    const int lines = empty->fontMetrics().horizontalAdvance(empty->text()) > empty->width() ? 2 : 1;
    EXPECT_GE(empty->height(), lines * empty->fontMetrics().lineSpacing());
    // The label can be high enough and still be cut by the widget around it, so the part really
    // visible is measured as well.
    EXPECT_GE(empty->visibleRegion().boundingRect().height(), lines * empty->fontMetrics().height());
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        list.grab().save(folder + QStringLiteral("/chat-history-empty.png"));
}
