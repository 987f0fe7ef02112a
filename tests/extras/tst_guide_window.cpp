// The guide window offscreen: suggestion cards, a question typed or picked,
// the waiting dots and the labelled answer from an Ollama server on loopback.
#include "support/DesktopStandIn.h"
#include "support/QStringPrinting.h"
#include "support/Screenshots.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"

#include "chat/ui/MarkdownParagraph.h"
#include "chat/ui/MarkdownText.h"
#include "extras/ui/GuideWindowView.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "support/LastResort.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs a real guide window against a loopback HTTP server that plays Ollama, and checks the
// messages, draft and widgets the window ends up with. The fixture stores the server's address in
// Settings and sets canned replies before it builds the view. A test picks the chat delay with
// answerAfter before it asks, types or clicks, then waits for isAnswering to turn false. The
// shared answer text holds a numbered list and a web link because two of the tests look for those
// parts once it is drawn.
const QString kAnswer = QStringLiteral(
    "You can take back any AI change from the chat.\n\n"
    "1. Open the **Edit** menu and choose *Undo* (Ctrl+Z).\n"
    "2. Or use the revert button under the AI's message.\n\n"
    "More at [the help pages](https://help.example.com/undo).");

// Reports that nobody is signed in: the task ends at once with an empty token, so the answers in
// these tests come from the local server.
class NoAccount : public GuideAccountAccess
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return std::nullopt; }
};

class GuideWindowTest : public ::testing::Test
{
protected:
    // Settings and replies are put in place before the view exists, so anything it asks while
    // being built or shown already finds them.
    void SetUp() override
    {
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")}}));
        // This model name is the one that returns in the answer's label, so changing it here means
        // changing the text expected there.
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{QJsonObject{
            {QStringLiteral("name"), QStringLiteral("llama3.2:3b")},
            {QStringLiteral("details"), QJsonObject{{QStringLiteral("parameter_size"), QStringLiteral("3.2B")}}}}}}}));
        answerAfter(0);
        GuideAnswerEngines::Engines engines;
        engines.account = std::make_shared<NoAccount>();
        // A fixed figure, so the engines are described the same way on any machine that runs the
        // tests.
        engines.physicalMemoryGiB = 16;
        view = std::make_unique<TamvelGuideWindowView>(engines);
        view->resize(520, 620);
        view->show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test types into a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kLastResortWaitMs));
        view->activateWindow();
    }
    void TearDown() override
    {
        // The view goes while the server and its stored address are still there. For a test that
        // has already reset the view, this does nothing.
        view.reset();
        Settings::remove(OllamaClient::baseURLKey);
    }

    // Replaces the reply to the chat request with one complete answer whose start is held back by
    // the given time. Call it before the question is sent. A test that checks the waiting state
    // needs a delay long enough for its checks to run first.
    void answerAfter(int delayMs)
    {
        TestHttpReply reply = TestHttpReply::json(200, QJsonObject{
            {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), kAnswer}}},
            {QStringLiteral("done"), true}});
        reply.headDelayMs = delayMs;
        ollama.setReply("POST", "/api/chat", reply);
    }

    // Keys are added to what the composer already holds; nothing is cleared first.
    void type(const QString &text) { QTest::keyClicks(view->composer(), text); }
    void pressReturn() { QTest::keyClick(view->composer(), Qt::Key_Return); }
    // Collects the engine labels by object name, without asking whether they are visible. The
    // question row adds none, so a question and its answer give one entry.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (QLabel *chip : view->findChildren<QLabel *>(QStringLiteral("guideEngineLabel")))
            texts << chip->text();
        return texts;
    }

    // Declared before the view, so it is destroyed after it.
    TestHttpServer ollama;
    std::unique_ptr<TamvelGuideWindowView> view;
};

} // namespace

// Follows one question from card to answer. The checks between the click and the end of the answer
// depend on the delay set just before the click.
TEST_F(GuideWindowTest, SuggestionCardAsksAndTheLabelledAnswerFollows)
{
    QStringList cards;
    for (QAbstractButton *card : view->suggestionCards()) {
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->height(), 86);
        cards << card->text();
    }
    // The order counts as well as the wording, because the click below picks its card by index.
    EXPECT_EQ(cards, (QStringList{"How do I export my site to a live server?", "Where do I connect a local AI model?",
                                  "How do I undo an AI edit?", "How do I match my site to a reference design?",
                                  "How do I add my own image to the site?", "What are all the keyboard shortcuts?"}));
    EXPECT_TRUE(view->isSendDisabled());
    saveScreenshot(view.get(), QStringLiteral("guide-suggestions"));

    answerAfter(400);
    // Index 2 is the third card, the one about undoing an AI edit, and its text must become the
    // question word for word.
    QTest::mouseClick(view->suggestionCards().at(2), Qt::LeftButton);
    // At once: the question as the first message, no suggestions, the dots, no sending.
    ASSERT_EQ(view->messages().size(), 1);
    EXPECT_EQ(view->messages()[0].role, TamvelGuideMessage::Role::user);
    EXPECT_EQ(view->messages()[0].text, u"How do I undo an AI edit?");
    EXPECT_EQ(view->messages()[0].engineLabel, std::nullopt);
    EXPECT_TRUE(view->isAnswering());
    EXPECT_TRUE(view->draft().isEmpty());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    // The pointer is used again after the answer has come, so the dots must be hidden by then and
    // not deleted.
    QWidget *typing = view->findChild<QWidget *>(QStringLiteral("tamvel-guide-typing"));
    ASSERT_TRUE(typing);
    EXPECT_TRUE(typing->isVisible());
    EXPECT_TRUE(waitUntil([&] { return view->suggestionCards().isEmpty(); }));

    ASSERT_TRUE(waitUntil([&] { return !view->isAnswering(); }));
    ASSERT_EQ(view->messages().size(), 2);
    EXPECT_EQ(view->messages()[1].role, TamvelGuideMessage::Role::assistant);
    EXPECT_EQ(view->messages()[1].text, kAnswer);
    // One label for two messages: the question has none, and the answer's joins "Local", a middle
    // dot and the model name the server listed.
    EXPECT_EQ(chipTexts(), (QStringList{QStringLiteral("Local \u00B7 llama3.2:3b")}));
    EXPECT_FALSE(typing->isVisible());
    // The answer is shown as Markdown: the numbered steps are items of their own.
    const auto shownTexts = [&] {
        QStringList shown;
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        return shown;
    };
    // The list lookup compares whole strings, so "1." matches a label holding just that number.
    // The raw answer in a single label would not pass.
    EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(QStringLiteral("1.")) && shownTexts().contains(QStringLiteral("2.")); }))
        << shownTexts().join(u'|').toStdString();
    QTest::qWait(300); // the transcript's glide to the end
    saveScreenshot(view.get(), QStringLiteral("guide-answer"));
}

TEST_F(GuideWindowTest, TypedQuestionsAreTrimmedAndBlankOnesStay)
{
    view->composer()->setFocus();
    type(QStringLiteral("   "));
    // Shift+Return adds a line break and does not send, which puts the newline between the three
    // spaces and the two in the draft checked below.
    QTest::keyClick(view->composer(), Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("  "));
    pressReturn();
    EXPECT_TRUE(view->messages().isEmpty());
    EXPECT_EQ(view->draft(), QStringLiteral("   \n  ")) << "a blank draft is not sent and keeps its text";
    EXPECT_TRUE(view->isSendDisabled());

    // Clears the blank draft that was kept, so the next question is typed into an empty composer.
    view->setDraft(QString());
    // Long enough for the second question to be typed, and refused twice, while the first is still
    // waiting.
    answerAfter(500);
    type(QStringLiteral("  where is undo?  "));
    EXPECT_TRUE(view->sendButton()->isEnabled());
    pressReturn();
    ASSERT_EQ(view->messages().size(), 1);
    EXPECT_EQ(view->messages()[0].text, u"where is undo?");

    // While the answer runs, Return sends nothing and the text stays.
    type(QStringLiteral("and redo?"));
    pressReturn();
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    EXPECT_EQ(view->messages().size(), 1);
    EXPECT_EQ(view->draft(), u"and redo?");
    ASSERT_TRUE(waitUntil([&] { return !view->isAnswering(); }));
    // Sends the text refused earlier without typing it again, which shows that the draft outlived
    // both the refusals and the answer.
    pressReturn();
    // Question, answer, question: the second question is at index 2, and its own answer later
    // makes four.
    ASSERT_EQ(view->messages().size(), 3);
    EXPECT_EQ(view->messages()[2].text, u"and redo?");
    ASSERT_TRUE(waitUntil([&] { return !view->isAnswering(); }));
    EXPECT_EQ(view->messages().size(), 4);
    // Each new row and each change of answering brings the end into view.
    QScrollBar *bar = view->transcript()->verticalScrollBar();
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(GuideWindowTest, AnswerLinksOpenOnlyWebAndMailAddresses)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    type(QStringLiteral("help"));
    pressReturn();
    ASSERT_TRUE(waitUntil([&] { return !view->isAnswering(); }));
    // Stays null when no paragraph holds the link text, and the assertion after the loop then
    // stops the test before the pointer is used.
    MarkdownParagraph *withLink = nullptr;
    for (MarkdownParagraph *paragraph : view->findChildren<MarkdownParagraph *>())
        if (paragraph->text().contains(QStringLiteral("the help pages")))
            withLink = paragraph;
    ASSERT_TRUE(withLink);
    // A person clicks the link where it is drawn.
    std::optional<QPoint> onLink;
    // Tries points two pixels apart, row by row, until one lies on a link. The scan is repeated
    // while none is found, so a paragraph that has no size or layout yet gets another chance.
    ASSERT_TRUE(waitUntil([&] {
        for (int y = 1; y < withLink->height() && !onLink; y += 2)
            for (int x = 1; x < withLink->width() && !onLink; x += 2)
                if (!withLink->linkAt(QPointF(x, y)).isEmpty())
                    onLink = QPoint(x, y);
        return onLink.has_value();
    })) << withLink->width() << "x" << withLink->height();
    QTest::mouseClick(withLink, Qt::LeftButton, {}, *onLink);
    ASSERT_EQ(opened.size(), 1);
    // Whatever an answer links to, only web and mail addresses open.
    auto *text = view->findChild<MarkdownText *>(QStringLiteral("guideMessageText"));
    // Emits the signal directly, as if such links had been clicked. The first two must add
    // nothing, so the list ends with the clicked web link followed by the mail address.
    for (const char *link : {"javascript:alert(1)", "file:///etc/passwd", "mailto:help@example.com"})
        emit text->linkActivated(QString::fromLatin1(link));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://help.example.com/undo")), QUrl(QStringLiteral("mailto:help@example.com"))}));
}

TEST_F(GuideWindowTest, AnAnswerStillRunningWhenTheWindowClosesEndsQuietly)
{
    answerAfter(300);
    type(QStringLiteral("where is undo?"));
    pressReturn();
    ASSERT_TRUE(view->isAnswering());
    // Destroys the view with its answer still pending; TearDown then finds an empty pointer.
    view.reset();
    // The reply arrives after the window is gone, and a new window starts empty.
    ASSERT_TRUE(ollama.waitForRequests(3));
    // Outlasts the 300 ms delay, so anything still waiting for the reply would run inside this
    // test and not in a later one.
    QTest::qWait(600);
    GuideAnswerEngines::Engines engines;
    engines.account = std::make_shared<NoAccount>();
    // A local object, so it is gone before TearDown removes the server's address.
    TamvelGuideWindowView fresh(engines);
    EXPECT_TRUE(fresh.messages().isEmpty());
    EXPECT_EQ(fresh.suggestionCards().size(), 6);
}
