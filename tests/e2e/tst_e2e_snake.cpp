// A long local reply in the real window: after a few minutes the typing
// indicator's game button opens the snake game, which answers the arrow keys
// and pauses itself when the reply is done.
#include "AppDriver.h"

#include "extras/ui/SnakeGameView.h"

#include <QPushButton>

using namespace e2e;

namespace {

const QString kHome = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>Hazel's Bakery</title>\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
                                     "</body>\n</html>\n");

const QString kReply = QStringLiteral("I added an about page.\n```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n"
                                      "<head>\n<meta charset=\"utf-8\">\n<title>About</title>\n</head>\n<body>\n"
                                      "<h1>About the bakery</h1>\n<p>We bake at dawn, every day of the week.</p>\n"
                                      "</body>\n</html>\n```\nIt tells the bakery's story.\n");

class SnakeFlow : public AppFixture
{
protected:
    static SnakeGameView *snakeView()
    {
        QWidget *window = visibleTopLevel<QWidget>([](QWidget *w) { return w->windowTitle() == u"Tamvel Snake"; });
        return window ? window->findChild<SnakeGameView *>() : nullptr;
    }

    static void windowScreenshot(QWidget *widget, const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        widget->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace

TEST_F(SnakeFlow, GameOpensDuringALongReplyAndPausesWhenItEnds)
{
    window()->resize(1280, 800);
    {
        QFile home(projectPath(QStringLiteral("index.html")));
        ASSERT_TRUE(home.open(QIODevice::WriteOnly));
        home.write(kHome.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));

    // The reply takes its time: long enough to open the game and play.
    lastReply = kReply;
    replyPieceSize = 12;
    replyDelayMs = 400;
    sendPrompt(QStringLiteral("An about page for the bakery, please"));

    // The game button shows once the request has run three minutes; the clock is moved on.
    auto *typing = chatPanel()->findChild<TypingIndicator *>();
    ASSERT_TRUE(typing);
    EXPECT_FALSE(typing->snakeButton()->isEnabled());
    clock.aheadSeconds = 181;
    ASSERT_TRUE(waitFor([&] { return typing->snakeButton()->isEnabled(); }));
    EXPECT_EQ(typing->snakeButton()->toolTip(), u"Play Snake while you wait");
    click(typing->snakeButton());

    SnakeGameView *snake = nullptr;
    ASSERT_TRUE(waitFor([&] { return (snake = snakeView()) != nullptr; }));
    QWidget *game = snake->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(game, kLastResortWaitMs));
    activate(game);
    SnakeGameEngine *engine = snake->engine();
    EXPECT_TRUE(engine->isStepTimerRunning());
    EXPECT_TRUE(engine->countdownRemaining().has_value());
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == snake->keyCapture(); }));
    windowScreenshot(game, QStringLiteral("e2e-snake-countdown"));

    // The arrow keys, as the keyboard sends them to the game's window: the
    // player goes round in a small square until the reply is done.
    QTest::keyClick(game->windowHandle(), Qt::Key_Up);
    EXPECT_EQ(engine->pendingDirection(), SnakeDirection::up);
    ASSERT_TRUE(waitFor([&] { return engine->snakeBody().first().y < 9; })) << "the snake turned up after the countdown";
    const QList<Qt::Key> turns{Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up};
    qsizetype turn = 0;
    int stepsOnThisSide = 1;
    SnakeGridPoint head = engine->snakeBody().first();
    bool shotTaken = false;
    while (chatPanel()->controller().isSending() && !engine->isGameOver() && !engine->isPaused()) {
        QTest::qWait(10);
        if (engine->snakeBody().first() == head)
            continue;
        head = engine->snakeBody().first();
        if (++stepsOnThisSide >= 2) {
            QTest::keyClick(game->windowHandle(), turns[turn++ % turns.size()]);
            stepsOnThisSide = 0;
        }
        if (!shotTaken && turn == 3) {
            windowScreenshot(game, QStringLiteral("e2e-snake-playing"));
            shotTaken = true;
        }
    }
    EXPECT_GE(turn, 2) << "the snake answered the turns";
    EXPECT_FALSE(engine->isGameOver());

    // The reply ends: the game pauses by itself.
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return engine->isPaused(); }));
    EXPECT_TRUE(snake->panel()->isVisible());
    windowScreenshot(game, QStringLiteral("e2e-snake-paused"));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("about.html"))); }));
}
