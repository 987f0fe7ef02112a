// The snake window offscreen: keys through the window as the keyboard sends
// them, the panel and countdown, and the pause when the chat's request ends.
// The engine's ticks are fired by the test.
#include "chat/ChatStreamingState.h"
#include "extras/ui/SnakeGameView.h"
#include "platform/Settings.h"
#include "support/Screenshots.h"
#include "support/TestClock.h"
#include "support/LastResort.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

using namespace SnakeGameRules;

// Plays the snake game through its real window while the tests decide when time passes: the clock
// stands still, and countdownTick and step are called by hand. The fixture clears the stored game
// and marks a chat request as running, but leaves open() to each test, so that a saved game can be
// stored before the engine reads it. Keys enter at the window and must find their own way to the
// board, after which the tests compare the engine's state with what the view shows. PrintTo makes
// points readable in GoogleTest's failure messages.
inline void PrintTo(const SnakeGridPoint &p, std::ostream *out) { *out << "(" << p.x << ", " << p.y << ")"; }

namespace {

// Sees the keys that reach the view past the board.
class KeyWitness : public QObject
{
public:
    QList<int> keys;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        // False lets the event go on to the view; true would swallow the key that is being
        // observed.
        return false;
    }
};

class SnakeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::remove(bestScoreKey);
        Settings::remove(stateKey);
        // The game pauses when this status goes from a text to none, so a request has to be
        // running before the view is opened.
        streaming.setActiveRequestStatus(QStringLiteral("Generating your reply with Tamvel AI…"));
    }

    void open()
    {
        // The view makes its engine through this factory, which is how the test's clock and seeded
        // generator get into the game.
        view = std::make_unique<SnakeGameView>(
            [this](QObject *parent) { return new SnakeGameEngine(clock, &random, parent); },
            &streaming, 16);
        view->setFixedSize(340, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kLastResortWaitMs));
        view->activateWindow();
        // Qt gives keys to the focus widget of the active window, so press() depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), kLastResortWaitMs));
    }

    // Usable only after open(), since the view is null until then.
    SnakeGameEngine &engine() const { return *view->engine(); }
    // Sends the key to the window and not to a widget, so a board that lost the keyboard focus
    // would make the tests fail.
    void press(Qt::Key key) { QTest::keyClick(view->windowHandle(), key); }
    // The countdown ends by becoming empty, not by reaching zero: 3, 2, 1, none takes three ticks.
    // With no countdown running this does nothing.
    void finishCountdown()
    {
        while (engine().countdownRemaining())
            engine().countdownTick();
    }
    // Hidden buttons count as missing, so a null result means the panel does not offer that choice
    // at the moment.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : view->panel()->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

    // The view holds a pointer to this object, so it is declared first and destroyed last. The
    // clock and the generator are placed before the view for the same reason.
    ChatStreamingState streaming;
    // Seeded, so no food lands on the path the tests steer through.
    TestClock clock; // moves only when a test says
    QRandomGenerator random{7};
    std::unique_ptr<SnakeGameView> view;
};

} // namespace

TEST_F(SnakeViewTest, ShownWindowCountsDownAndTheArrowKeysSteer)
{
    open();
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("snakeBoard"))->size(), QSize(288, 288));
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("snakeHeader"))->width(), 288);
    EXPECT_TRUE(engine().isStepTimerRunning());
    EXPECT_EQ(engine().countdownRemaining(), 3);
    EXPECT_TRUE(view->countdownNumeral()->isVisible());
    EXPECT_EQ(view->countdownNumeral()->text(), u"3");
    EXPECT_EQ(QApplication::focusWidget(), view->keyCapture()) << "the board has the keyboard without a click";
    saveScreenshot(view.get(), QStringLiteral("snake-countdown"));

    finishCountdown();
    EXPECT_FALSE(view->countdownNumeral()->isVisible());
    press(Qt::Key_Up);
    engine().step();
    // Rows count downwards, so one step up from (9, 9) leads to (9, 8).
    EXPECT_EQ(engine().snakeBody().first(), (SnakeGridPoint{9, 8}));
    press(Qt::Key_Left);
    engine().step();
    press(Qt::Key_Down);
    engine().step();
    // Left leads to (8, 8) and down to (8, 9). The three cells are the last three heads, newest
    // first.
    EXPECT_EQ(engine().snakeBody(), (QList<SnakeGridPoint>{{8, 9}, {8, 8}, {9, 8}}));
    press(Qt::Key_Right);
    engine().step();
    // The tail left (9, 9) in the step before, so the snake may enter it again.
    EXPECT_EQ(engine().snakeBody().first(), (SnakeGridPoint{9, 9}));
    saveScreenshot(view.get(), QStringLiteral("snake-running"));

    // Any other key goes on past the board.
    KeyWitness witness;
    view->installEventFilter(&witness);
    press(Qt::Key_A);
    press(Qt::Key_Up);
    // The filter sits on the view, so it sees what the board passes on: A arrives, while the arrow
    // was used up on the way.
    EXPECT_EQ(witness.keys, (QList<int>{Qt::Key_A}));
    EXPECT_EQ(engine().pendingDirection(), SnakeDirection::up);
}

TEST_F(SnakeViewTest, SpacePausesWithThePanelAndResumesAfterACountdown)
{
    open();
    // The countdown is still at 3 here, so this pause also has to take the numeral away.
    press(Qt::Key_Space);
    EXPECT_TRUE(engine().isPaused());
    EXPECT_TRUE(view->isPanelShown());
    EXPECT_TRUE(view->panel()->isVisible());
    EXPECT_FALSE(view->countdownNumeral()->isVisible());
    EXPECT_TRUE(button(QStringLiteral("Resume")));
    EXPECT_TRUE(button(QStringLiteral("Restart")));
    EXPECT_TRUE(button(QStringLiteral("Quit")));
    saveScreenshot(view.get(), QStringLiteral("snake-paused"));

    press(Qt::Key_Space);
    EXPECT_FALSE(engine().isPaused());
    EXPECT_EQ(engine().countdownRemaining(), 3);
    EXPECT_FALSE(view->panel()->isVisible());

    // Pauses once more to bring the Resume button back; without the panel the lookup would return
    // null.
    press(Qt::Key_Space);
    QTest::mouseClick(button(QStringLiteral("Resume")), Qt::LeftButton);
    EXPECT_FALSE(engine().isPaused());
    EXPECT_EQ(engine().countdownRemaining(), 3);
    EXPECT_EQ(QApplication::focusWidget(), view->keyCapture()) << "the buttons leave the keyboard with the board";
}

TEST_F(SnakeViewTest, TheEndOfTheChatRequestPausesTheGame)
{
    open();
    finishCountdown();
    streaming.setActiveRequestStatus(QStringLiteral("Writing index.html…"));
    EXPECT_FALSE(engine().isPaused()) << "a change to another text does nothing";
    streaming.setActiveRequestStatus(std::nullopt);
    EXPECT_TRUE(engine().isPaused());
    EXPECT_TRUE(view->panel()->isVisible());

    // During a countdown, too: the countdown goes.
    QTest::mouseClick(button(QStringLiteral("Resume")), Qt::LeftButton);
    // The first request has already ended, so a new one is needed before it can end during the
    // countdown that Resume started.
    streaming.setActiveRequestStatus(QStringLiteral("Finishing the reply…"));
    streaming.setActiveRequestStatus(std::nullopt);
    EXPECT_TRUE(engine().isPaused());
    EXPECT_EQ(engine().countdownRemaining(), std::nullopt);
}

TEST_F(SnakeViewTest, GameOverPanelRestartsAndQuits)
{
    Settings::setValue(bestScoreKey, 6);
    // The head is in the last column and faces the wall, so a single step ends the game. Score 5
    // stays below the stored best of 6, which must survive the restart.
    Settings::setValue(stateKey, encode({{{17, 4}, {16, 4}, {15, 4}}, SnakeDirection::right, {2, 2}, 5}));
    open();
    finishCountdown();
    engine().step();
    ASSERT_TRUE(engine().isGameOver());
    EXPECT_TRUE(view->panel()->isVisible());
    EXPECT_FALSE(button(QStringLiteral("Resume"))) << "nothing to resume after the game is over";
    QStringList texts;
    for (QLabel *label : view->panel()->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Game Over", "Score 5"}));
    saveScreenshot(view.get(), QStringLiteral("snake-game-over"));

    // The request ending now changes nothing; keys are taken but ignored.
    streaming.setActiveRequestStatus(std::nullopt);
    press(Qt::Key_Space);
    EXPECT_TRUE(engine().isGameOver());
    EXPECT_FALSE(engine().isPaused());

    QTest::mouseClick(button(QStringLiteral("Restart")), Qt::LeftButton);
    EXPECT_FALSE(engine().isGameOver());
    EXPECT_EQ(engine().score(), 0);
    EXPECT_EQ(engine().bestScore(), 6);
    EXPECT_EQ(engine().countdownRemaining(), 3);
    // The engine's own restart stores nothing, so finding a fresh game here shows that the view
    // saved it.
    EXPECT_EQ(decode(Settings::value(stateKey).toByteArray())->snakeBody, initialSnake());

    press(Qt::Key_Space);
    QTest::mouseClick(button(QStringLiteral("Quit")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, kLastResortWaitMs));
    // Closing hides the window but does not delete it; the fixture still owns the view, so its
    // engine can be asked.
    EXPECT_FALSE(engine().isStepTimerRunning()) << "a closed window stops the game";
}
