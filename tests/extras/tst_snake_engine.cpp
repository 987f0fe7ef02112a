// The snake game's rules, driven step by step: the step and countdown timers
// are fired by the test, and the game's settings live in a test folder.
#include "extras/SnakeGame.h"
#include "platform/Settings.h"
#include "support/QStringPrinting.h"
#include "support/TestClock.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace SnakeGameRules;
using Dir = SnakeDirection;

inline void PrintTo(const SnakeGridPoint &p, std::ostream *out) { *out << "(" << p.x << ", " << p.y << ")"; }

namespace {

class SnakeEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::remove(bestScoreKey);
        Settings::remove(stateKey);
    }

    static void store(const SavedState &state) { Settings::setValue(stateKey, encode(state)); }
    static std::optional<SavedState> stored() { return decode(Settings::value(stateKey).toByteArray()); }

    // An engine past its countdown, ready to step.
    std::unique_ptr<SnakeGameEngine> running()
    {
        auto engine = std::make_unique<SnakeGameEngine>(clock, &random);
        engine->startCountdown();
        for (int i = 0; i < 3; ++i)
            engine->countdownTick();
        return engine;
    }

    TestClock clock; // moves only when a test says: steps come when asked for
    QRandomGenerator random{42};
};

bool onBoard(const SnakeGridPoint &p)
{
    return p.x >= 0 && p.x < gridSize && p.y >= 0 && p.y < gridSize;
}

// Every cell of the board in one line: row 0 left to right, row 1 right to left, …
QList<SnakeGridPoint> serpentine()
{
    QList<SnakeGridPoint> path;
    for (qint64 y = 0; y < gridSize; ++y)
        for (qint64 i = 0; i < gridSize; ++i)
            path.append({y % 2 == 0 ? i : gridSize - 1 - i, y});
    return path;
}

} // namespace

TEST_F(SnakeEngineTest, FirstStartCountsDownThenMovesRight)
{
    SnakeGameEngine engine(clock, &random);
    EXPECT_EQ(engine.snakeBody(), (QList<SnakeGridPoint>{{9, 9}, {8, 9}, {7, 9}}));
    EXPECT_EQ(engine.direction(), Dir::right);
    EXPECT_EQ(engine.score(), 0);
    EXPECT_EQ(engine.bestScore(), 0);
    ASSERT_TRUE(engine.food());
    EXPECT_TRUE(onBoard(*engine.food()));
    EXPECT_FALSE(engine.snakeBody().contains(*engine.food()));
    EXPECT_FALSE(engine.isStepTimerRunning()) << "a new engine starts no timer";

    engine.start();
    EXPECT_TRUE(engine.isStepTimerRunning());
    EXPECT_EQ(engine.countdownRemaining(), 3);
    std::vector<std::optional<qint64>> shown;
    for (int second = 0; second < 3; ++second) {
        engine.step(); // steps during the countdown do nothing
        EXPECT_EQ(engine.snakeBody().first(), (SnakeGridPoint{9, 9}));
        engine.countdownTick();
        shown.push_back(engine.countdownRemaining());
    }
    EXPECT_EQ(shown, (std::vector<std::optional<qint64>>{2, 1, std::nullopt}));
    EXPECT_FALSE(engine.isCountdownRunning());
    engine.step();
    EXPECT_EQ(engine.snakeBody(), (QList<SnakeGridPoint>{{10, 9}, {9, 9}, {8, 9}}));

    // start again while the step timer runs: nothing, not even a countdown.
    engine.start();
    EXPECT_EQ(engine.countdownRemaining(), std::nullopt);
    engine.stop();
    EXPECT_FALSE(engine.isStepTimerRunning());
}

TEST_F(SnakeEngineTest, TheClockCountsDownAndStepsUntilStopped)
{
    SnakeGameEngine engine(clock, &random);
    engine.start();
    clock.advance(countdownIntervalMs);
    EXPECT_EQ(engine.countdownRemaining(), 2);
    clock.advance(2 * countdownIntervalMs);
    EXPECT_EQ(engine.countdownRemaining(), std::nullopt);
    const SnakeGridPoint head = engine.snakeBody().first();
    clock.advance(2 * stepIntervalMs);
    EXPECT_EQ(engine.snakeBody().first(), (SnakeGridPoint{head.x + 2, head.y}));
    engine.stop();
    clock.advance(10 * stepIntervalMs);
    EXPECT_EQ(engine.snakeBody().first(), (SnakeGridPoint{head.x + 2, head.y})) << "a stopped game takes no step";
}

TEST_F(SnakeEngineTest, StepsFollowTheRules)
{
    struct Case
    {
        const char *what;
        SavedState start;
        QList<Dir> turns; // pressed before the one step
        QList<SnakeGridPoint> body;
        bool over;
        qint64 score;
    };
    const QList<Case> cases{
        {"straight on", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {0, 0}, 0}, {}, {{10, 9}, {9, 9}, {8, 9}}, false, 0},
        {"right from column 17 hits the wall", {{{17, 5}, {16, 5}, {15, 5}}, Dir::right, {0, 0}, 4}, {},
         {{17, 5}, {16, 5}, {15, 5}}, true, 4},
        {"up from row 0 hits the wall", {{{4, 0}, {4, 1}, {4, 2}}, Dir::up, {9, 9}, 0}, {}, {{4, 0}, {4, 1}, {4, 2}}, true, 0},
        {"left from column 0 hits the wall", {{{0, 3}, {1, 3}, {2, 3}}, Dir::left, {9, 9}, 0}, {}, {{0, 3}, {1, 3}, {2, 3}}, true, 0},
        {"down from row 17 hits the wall", {{{6, 17}, {6, 16}, {6, 15}}, Dir::down, {9, 9}, 0}, {}, {{6, 17}, {6, 16}, {6, 15}}, true, 0},
        // The tail would move away in this step, but it still counts.
        {"moving onto the tail", {{{5, 5}, {6, 5}, {6, 6}, {5, 6}}, Dir::left, {0, 0}, 2}, {Dir::down},
         {{5, 5}, {6, 5}, {6, 6}, {5, 6}}, true, 2},
        {"reverse is ignored", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {0, 0}, 0}, {Dir::left}, {{10, 9}, {9, 9}, {8, 9}}, false, 0},
        {"repeat is ignored", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {0, 0}, 0}, {Dir::right}, {{10, 9}, {9, 9}, {8, 9}}, false, 0},
        // Left is on the axis of the last step's direction, so up stays pending.
        {"up then left turns up only", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {0, 0}, 0}, {Dir::up, Dir::left},
         {{9, 8}, {9, 9}, {8, 9}}, false, 0},
        {"down then up: the later turn wins", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {0, 0}, 0}, {Dir::down, Dir::up},
         {{9, 8}, {9, 9}, {8, 9}}, false, 0},
        {"eating grows the snake", {{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {10, 9}, 2}, {}, {{10, 9}, {9, 9}, {8, 9}, {7, 9}}, false, 3},
        {"an empty snake never moves", {{}, Dir::right, {3, 3}, 0}, {}, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings::remove(bestScoreKey);
        store(c.start);
        auto engine = running();
        for (Dir turn : c.turns)
            engine->changeDirection(turn);
        engine->step();
        EXPECT_EQ(engine->snakeBody(), c.body);
        EXPECT_EQ(engine->isGameOver(), c.over);
        EXPECT_EQ(engine->score(), c.score);
        // A running game is stored after each step; an ended one is not.
        EXPECT_EQ(Settings::contains(stateKey), !c.over);
    }
}

TEST_F(SnakeEngineTest, EatingScoresAndKeepsTheBestAtOnce)
{
    Settings::setValue(bestScoreKey, 3);
    store({{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {10, 9}, 2});
    auto engine = running();
    EXPECT_EQ(engine->bestScore(), 3);
    engine->step();
    EXPECT_EQ(engine->score(), 3);
    EXPECT_EQ(engine->bestScore(), 3) << "an equal score is no new best";
    ASSERT_TRUE(engine->food());
    EXPECT_FALSE(engine->snakeBody().contains(*engine->food()));
    EXPECT_TRUE(onBoard(*engine->food()));

    // Straight into the new food: a fourth point, a new best written at once.
    store({engine->snakeBody(), Dir::right, {11, 9}, engine->score()});
    engine = running();
    engine->step();
    EXPECT_EQ(engine->score(), 4);
    EXPECT_EQ(engine->bestScore(), 4);
    EXPECT_EQ(Settings::value(bestScoreKey).toLongLong(), 4);
    EXPECT_EQ(stored()->score, 4);
    EXPECT_EQ(stored()->snakeBody.size(), 5);
}

TEST_F(SnakeEngineTest, FoodIsDrawnAmongTheFreeCells)
{
    // After this meal one cell is left free: the new food is there, whatever the draw.
    QList<SnakeGridPoint> path = serpentine();
    const SnakeGridPoint food = path.takeFirst();
    const SnakeGridPoint lastFree = path.takeLast();
    for (quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator draws(seed);
        store({path, Dir::left, food, 0});
        SnakeGameEngine engine(clock, &draws);
        engine.step();
        EXPECT_FALSE(engine.isGameOver());
        EXPECT_EQ(engine.food(), lastFree);
    }
}

TEST_F(SnakeEngineTest, FillingTheBoardEndsTheGame)
{
    // The snake covers every cell but (0, 0), where the food is; its head is beside it.
    QList<SnakeGridPoint> path = serpentine();
    const SnakeGridPoint food = path.takeFirst();
    store({path, Dir::left, food, 323});
    auto engine = running();
    engine->step();
    EXPECT_EQ(engine->snakeBody().size(), gridSize * gridSize);
    EXPECT_EQ(engine->score(), 324);
    EXPECT_TRUE(engine->isGameOver()) << "no free cell is left for food";
    EXPECT_FALSE(engine->food());
    EXPECT_FALSE(Settings::contains(stateKey));
    EXPECT_EQ(Settings::value(bestScoreKey).toLongLong(), 324);
    // The ended game ignores keys and further steps.
    engine->step();
    engine->togglePause();
    EXPECT_FALSE(engine->isPaused());
}

TEST_F(SnakeEngineTest, PausingStopsTheCountdownAndResumingStartsItAgain)
{
    SnakeGameEngine engine(clock, &random);
    engine.start();
    engine.countdownTick();
    EXPECT_EQ(engine.countdownRemaining(), 2);
    engine.togglePause();
    EXPECT_TRUE(engine.isPaused());
    EXPECT_EQ(engine.countdownRemaining(), std::nullopt);
    EXPECT_FALSE(engine.isCountdownRunning());

    // Keys change nothing while paused; steps do nothing.
    engine.changeDirection(Dir::up);
    EXPECT_EQ(engine.pendingDirection(), std::nullopt);
    engine.step();
    EXPECT_EQ(engine.snakeBody().first(), (SnakeGridPoint{9, 9}));

    engine.togglePause();
    EXPECT_FALSE(engine.isPaused());
    EXPECT_EQ(engine.countdownRemaining(), 3);
    // Turns are taken during the countdown and used by the first step.
    engine.changeDirection(Dir::down);
    for (int i = 0; i < 3; ++i)
        engine.countdownTick();
    engine.step();
    EXPECT_EQ(engine.snakeBody().first(), (SnakeGridPoint{9, 10}));
}

TEST_F(SnakeEngineTest, AnEndedGameIgnoresKeysAndIsNotKept)
{
    Settings::setValue(bestScoreKey, 9);
    store({{{17, 2}, {16, 2}, {15, 2}}, Dir::right, {0, 0}, 5});
    auto engine = running();
    engine->step();
    ASSERT_TRUE(engine->isGameOver());
    engine->changeDirection(Dir::up);
    engine->togglePause();
    EXPECT_EQ(engine->pendingDirection(), std::nullopt);
    EXPECT_FALSE(engine->isPaused());
    EXPECT_EQ(engine->score(), 5) << "the last score stays for the Game Over panel";

    // The next window begins a new game; the best score stays.
    SnakeGameEngine next(clock, &random);
    EXPECT_EQ(next.snakeBody(), initialSnake());
    EXPECT_EQ(next.score(), 0);
    EXPECT_EQ(next.bestScore(), 9);

    // Restart: a new game at once, best kept, nothing stored until the view saves.
    engine->restart();
    EXPECT_FALSE(engine->isGameOver());
    EXPECT_EQ(engine->snakeBody(), initialSnake());
    EXPECT_EQ(engine->score(), 0);
    EXPECT_EQ(engine->bestScore(), 9);
    EXPECT_FALSE(Settings::contains(stateKey));
    engine->saveState();
    EXPECT_EQ(stored()->snakeBody, initialSnake());
}

TEST_F(SnakeEngineTest, AnUnfinishedGameContinuesInTheNextEngine)
{
    store({{{9, 9}, {8, 9}, {7, 9}}, Dir::right, {3, 12}, 0});
    {
        auto engine = running();
        engine->changeDirection(Dir::down);
        engine->step();
        engine->togglePause(); // pausing is not kept
        engine->stop();
    }
    const QByteArray json = Settings::value(stateKey).toByteArray();
    EXPECT_EQ(json, R"({"snakeBody":[{"x":9,"y":10},{"x":9,"y":9},{"x":8,"y":9}],"direction":"down","food":{"x":3,"y":12},"score":0})");

    SnakeGameEngine next(clock, &random);
    EXPECT_EQ(next.snakeBody(), (QList<SnakeGridPoint>{{9, 10}, {9, 9}, {8, 9}}));
    EXPECT_EQ(next.direction(), Dir::down);
    EXPECT_EQ(next.food(), (SnakeGridPoint{3, 12}));
    EXPECT_FALSE(next.isPaused());
    next.start();
    EXPECT_EQ(next.countdownRemaining(), 3);
}

TEST_F(SnakeEngineTest, AStoredGameThatDoesNotReadStartsANewOne)
{
    const QList<QByteArray> unreadable{
        R"({"snakeBody":[{"x":1,"y":1}],"direction":"sideways","food":{"x":3,"y":3},"score":0})",
        R"({"snakeBody":[{"x":1,"y":1}],"direction":"up","score":0})",
        R"({"snakeBody":[{"x":1,"y":"1"}],"direction":"up","food":{"x":3,"y":3},"score":0})",
        R"({"snakeBody":[],"direction":"up","food":{"x":3,"y":3},"score":1.5})",
        "not json",
    };
    for (const QByteArray &json : unreadable) {
        Settings::setValue(stateKey, json);
        SnakeGameEngine engine(clock, &random);
        EXPECT_EQ(engine.snakeBody(), initialSnake()) << json.constData();
        EXPECT_EQ(engine.score(), 0);
    }
    // Other keys and any key order read fine.
    Settings::setValue(stateKey, QByteArray(R"({"score":7,"extra":true,"food":{"y":2,"x":1},"direction":"left","snakeBody":[{"y":4,"x":5}]})"));
    SnakeGameEngine engine(clock, &random);
    EXPECT_EQ(engine.snakeBody(), (QList<SnakeGridPoint>{{5, 4}}));
    EXPECT_EQ(engine.food(), (SnakeGridPoint{1, 2}));
    EXPECT_EQ(engine.direction(), Dir::left);
    EXPECT_EQ(engine.score(), 7);
}
