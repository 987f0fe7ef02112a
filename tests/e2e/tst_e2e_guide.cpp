// Help › "How to Use Tamvel…" from the real window's menu bar, a question
// typed into the guide, and its answer from the local model stand-in.
#include "AppDriver.h"

#include "extras/GuideAnswerEngines.h"
#include "extras/ui/GuideWindowView.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

using namespace e2e;

namespace {

// The reply carries bold, italic and list marks on purpose: the test compares the stored message
// with this string unchanged, so a message must hold the Markdown source and not its rendered
// text.
const QString kAnswer = QStringLiteral("Every AI change can be undone from the chat.\n\n"
                                       "1. Open the **Edit** menu.\n2. Choose *Undo* (Ctrl+Z).");

class GuideFlow : public AppFixture
{
protected:
    // Clicks the menu bar's title, then the item in the menu that opens.
    void chooseMenuItem(const QString &menuTitle, const QString &item)
    {
        // Menu titles can carry mnemonic marks, so "&Help" is compared as "Help". The items
        // further down are compared as they stand, ellipsis character included.
        QMenuBar *bar = window()->menuBar();
        QAction *top = nullptr;
        for (QAction *action : bar->actions())
            if (action->text().remove(u'&') == menuTitle)
                top = action;
        ASSERT_TRUE(top && top->menu());
        activate(window());
        // Action geometry is in the bar's own coordinates, so the click goes to the bar and not to
        // the window.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        QMenu *menu = top->menu();
        // The item's rectangle is read only after the menu is showing, when its layout is settled.
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        QAction *target = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == item)
                target = action;
        ASSERT_TRUE(target);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
    }

    // Null while no visible window has the guide's title, so a caller can poll it until the guide
    // opens.
    static TamvelGuideWindowView *guideView()
    {
        QWidget *window = visibleTopLevel<QWidget>([](QWidget *w) { return w->windowTitle() == u"How to Use Tamvel"; });
        return window ? window->findChild<TamvelGuideWindowView *>() : nullptr;
    }

    static void windowScreenshot(QWidget *widget, const QString &name)
    {
        // Without the variable nothing is written, and an ordinary run leaves no pictures behind.
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        widget->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace

TEST_F(GuideFlow, HelpMenuOpensTheGuideAndTheLocalModelAnswers)
{
    expectModelDiscoveryAnswered();
    // The guide asks for one whole reply with its own instructions.
    QList<QJsonObject> guideRequests;
    // The reply is one JSON object marked done, not a run of streamed lines. Each request body is
    // kept so that the test can check what was asked.
    ollama.setHandler("POST", "/api/chat", [&](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        guideRequests << body;
        return TestHttpReply::json(200, QJsonObject{
            {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), kAnswer}}},
            {QStringLiteral("done"), true}});
    });

    chooseMenuItem(QStringLiteral("Help"), QStringLiteral("How to Use Tamvel…"));
    TamvelGuideWindowView *guide = nullptr;
    // The predicate also stores the view it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitFor([&] { return (guide = guideView()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide->window(), kLastResortWaitMs));
    EXPECT_EQ(guide->suggestionCards().size(), 6);
    windowScreenshot(guide, QStringLiteral("e2e-guide-opened"));

    click(guide->composer());
    QTest::keyClicks(guide->composer(), QStringLiteral("How do I undo an AI edit?"));
    QTest::keyClick(guide->composer(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return guide->messages().size() == 2; }));

    EXPECT_EQ(guide->messages()[0].text, u"How do I undo an AI edit?");
    EXPECT_EQ(guide->messages()[1].text, kAnswer);
    EXPECT_EQ(guide->messages()[1].engineLabel, QStringLiteral("Local \u00B7 ") + kModel);
    QStringList chips;
    // Comparing the whole list checks the number of chips as well as the text: the answer has one,
    // the question none.
    for (QLabel *chip : guide->findChildren<QLabel *>(QStringLiteral("guideEngineLabel")))
        chips << chip->text();
    EXPECT_EQ(chips, QStringList{QStringLiteral("Local \u00B7 ") + kModel});
    // Stops here unless exactly one request came, since the lines below index the first.
    ASSERT_EQ(guideRequests.size(), 1);
    // The default of true makes a missing field fail too, because Ollama streams when "stream" is
    // left out.
    EXPECT_FALSE(guideRequests[0].value(QStringLiteral("stream")).toBool(true));
    // The instructions are built from the question, so the expected text must be made with the
    // same words that were typed.
    EXPECT_EQ(guideRequests[0][QStringLiteral("messages")][0][QStringLiteral("content")].toString(),
              GuideAnswerEngines::guideSystemPrompt(QStringLiteral("How do I undo an AI edit?")));
    for (const TestHttpRequest &request : service.requests())
        EXPECT_NE(request.path, "/api/chat") << "signed out: the product service is not asked";
    QTest::qWait(400);
    windowScreenshot(guide, QStringLiteral("e2e-guide-answered"));

    // Ctrl+? raises the open guide instead of making a second one.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Question));
    // A fixed pause, as there is no change to wait for: a second window must have had time to
    // appear before the count.
    QTest::qWait(200);
    int guides = 0;
    // Each visible window with the title adds one, and hidden windows add nothing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        guides += widget->isVisible() && widget->windowTitle() == u"How to Use Tamvel";
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(guide->messages().size(), 2);
}
