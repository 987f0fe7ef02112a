/*
 * Runs a snake game on a square board and keeps it in the settings between windows. The free
 * functions define directions, the starting snake and the JSON form of a saved game; the engine
 * builds on them. Its constructor restores a stored game or sets up a new one, and start() then
 * arms a repeating step timer and a countdown that holds the snake still. Each step() takes over
 * the pending turn, moves the head, handles food and collisions, and then either saves the game or
 * ends it and removes the save. State changes that a view shows are announced through changed().
 */
#include "extras/SnakeGame.h"

#include "platform/Clock.h"

#include "models/OrderedJson.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cmath>
#include <utility>

namespace SnakeGameRules {

// These strings are written into saved games; changing one makes decode() reject games stored with
// the old spelling.
QString rawValue(SnakeDirection direction)
{
    switch (direction) {
    case SnakeDirection::up: return QStringLiteral("up");
    case SnakeDirection::down: return QStringLiteral("down");
    case SnakeDirection::left: return QStringLiteral("left");
    case SnakeDirection::right: return QStringLiteral("right");
    }
    return {};
}

// Searching through rawValue() keeps both directions of the mapping in agreement. The comparison
// is case-sensitive.
std::optional<SnakeDirection> directionFromRawValue(const QString &raw)
{
    for (SnakeDirection direction : {SnakeDirection::up, SnakeDirection::down, SnakeDirection::left, SnakeDirection::right})
        if (rawValue(direction) == raw)
            return direction;
    return std::nullopt;
}

// y grows downwards, so up subtracts one. The result may lie off the board; step() checks that.
SnakeGridPoint moved(SnakeGridPoint point, SnakeDirection direction)
{
    switch (direction) {
    case SnakeDirection::up: return {point.x, point.y - 1};
    case SnakeDirection::down: return {point.x, point.y + 1};
    case SnakeDirection::left: return {point.x - 1, point.y};
    case SnakeDirection::right: return {point.x + 1, point.y};
    }
    return point;
}

bool isVertical(SnakeDirection direction)
{
    return direction == SnakeDirection::up || direction == SnakeDirection::down;
}

// Head first and lying to the left of the head, so the default direction, right, leads to the free
// cell (10, 9).
QList<SnakeGridPoint> initialSnake()
{
    return {{9, 9}, {8, 9}, {7, 9}};
}

namespace {

QByteArray encodePoint(const SnakeGridPoint &point)
{
    return OrderedJson::object({{QStringLiteral("x"), QByteArray::number(point.x)},
                                {QStringLiteral("y"), QByteArray::number(point.y)}});
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles. Whole values up to 9.0e15 are below 2^53 and convert
    // exactly: 3.0 passes, 3.5 does not.
    if (number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

std::optional<SnakeGridPoint> decodePoint(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const auto x = integer(value.toObject().value(QStringLiteral("x")));
    const auto y = integer(value.toObject().value(QStringLiteral("y")));
    if (!x || !y)
        return std::nullopt;
    return SnakeGridPoint{*x, *y};
}

} // namespace

QByteArray encode(const SavedState &state)
{
    QList<QByteArray> cells;
    for (const SnakeGridPoint &point : state.snakeBody)
        cells.append(encodePoint(point));
    return OrderedJson::object({
        {QStringLiteral("snakeBody"), OrderedJson::array(cells)},
        {QStringLiteral("direction"), OrderedJson::value(rawValue(state.direction))},
        {QStringLiteral("food"), encodePoint(state.food)},
        {QStringLiteral("score"), QByteArray::number(state.score)},
    });
}

std::optional<SavedState> decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue body = object.value(QStringLiteral("snakeBody"));
    const QJsonValue direction = object.value(QStringLiteral("direction"));
    if (!body.isArray() || !direction.isString())
        return std::nullopt;
    SavedState state;
    for (const QJsonValue &cell : body.toArray()) {
        const auto point = decodePoint(cell);
        if (!point)
            return std::nullopt;
        state.snakeBody.append(*point);
    }
    const auto travelling = directionFromRawValue(direction.toString());
    const auto food = decodePoint(object.value(QStringLiteral("food")));
    const auto score = integer(object.value(QStringLiteral("score")));
    // The state is handed out only when each part was read, so the constructor never continues a
    // half-restored game.
    if (!travelling || !food || !score)
        return std::nullopt;
    state.direction = *travelling;
    state.food = *food;
    state.score = *score;
    return state;
}

} // namespace SnakeGameRules

using namespace SnakeGameRules;

// The clock and a passed generator are only referred to, not owned, and must outlive their use
// here.
SnakeGameEngine::SnakeGameEngine(Clock &clock, QRandomGenerator *random, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_random(random ? random : QRandomGenerator::system())
{
    // The best score has its own key, so it survives when endGame() removes the saved game.
    m_bestScore = Settings::value(bestScoreKey, 0).toLongLong();
    const QByteArray stored = Settings::value(stateKey).toByteArray();
    // Nothing stored and an unreadable save both lead to a new game. Pausing and a pending turn
    // are not part of a save, so a restored game begins without them.
    if (const std::optional<SavedState> saved = stored.isEmpty() ? std::nullopt : decode(stored)) {
        m_snakeBody = saved->snakeBody;
        m_direction = saved->direction;
        m_food = saved->food;
        m_score = saved->score;
    } else {
        m_snakeBody = initialSnake();
        m_food = placeFood(m_snakeBody);
    }
}

SnakeGameEngine::~SnakeGameEngine() = default;

// Cancels the pending tick before arming another, so each timer has at most one tick waiting.
// Switching off only cancels.
void SnakeGameEngine::schedule(std::function<void()> &cancel, bool &scheduled, bool on, int intervalMs, Tick tick)
{
    scheduled = on;
    if (cancel)
        std::exchange(cancel, {})();
    if (on)
        arm(cancel, intervalMs, tick);
}

// The callback keeps a reference to cancel, so it must be one of the engine's members and not a
// local variable.
void SnakeGameEngine::arm(std::function<void()> &cancel, int intervalMs, Tick tick)
{
    // The work belongs to the engine: none comes once it is gone.
    cancel = m_clock.after(std::chrono::milliseconds(intervalMs), this, [this, &cancel, intervalMs, tick] {
        // The next tick is armed before this one runs, so that a tick can stop its own timer, as
        // countdownTick() does at the end. In the opposite order the timer would be armed again
        // after the stop.
        arm(cancel, intervalMs, tick);
        (this->*tick)();
    });
}

void SnakeGameEngine::start()
{
    // A second start() must not restart a countdown that is already running.
    if (m_stepScheduled)
        return;
    schedule(m_cancelStep, m_stepScheduled, true, stepIntervalMs, &SnakeGameEngine::step);
    // The step timer already ticks during the countdown, but step() does nothing until the
    // countdown value is cleared.
    if (!m_isPaused && !m_isGameOver)
        startCountdown();
}

void SnakeGameEngine::stop()
{
    schedule(m_cancelStep, m_stepScheduled, false, stepIntervalMs, &SnakeGameEngine::step);
    stopCountdown();
}

void SnakeGameEngine::startCountdown()
{
    // Shows 3 at once, 2 after one second and 1 after two; after three seconds the value is
    // cleared and the snake moves.
    m_countdownRemaining = 3;
    // Starting again replaces the running countdown.
    schedule(m_cancelCountdown, m_countdownScheduled, true, countdownIntervalMs, &SnakeGameEngine::countdownTick);
    emit changed();
}

void SnakeGameEngine::stopCountdown()
{
    schedule(m_cancelCountdown, m_countdownScheduled, false, countdownIntervalMs, &SnakeGameEngine::countdownTick);
    // Signals only if a countdown was showing, so stopping twice causes no extra repaint.
    if (m_countdownRemaining) {
        m_countdownRemaining.reset();
        emit changed();
    }
}

void SnakeGameEngine::countdownTick()
{
    if (!m_countdownRemaining)
        return;
    if (*m_countdownRemaining > 1) {
        m_countdownRemaining = *m_countdownRemaining - 1;
        emit changed();
    } else {
        stopCountdown();
    }
}

void SnakeGameEngine::changeDirection(SnakeDirection direction)
{
    if (m_isGameOver || m_isPaused)
        return;
    // Only a turn onto the other axis than the last step's: never back onto
    // the neck, even with two presses between steps.
    if (isVertical(direction) == isVertical(m_direction))
        return;
    // A later valid press replaces an earlier one: travelling right, up and then down before the
    // next step leaves down.
    m_pendingDirection = direction;
}

// Resuming always begins a fresh countdown from 3, even if the pause interrupted one.
void SnakeGameEngine::togglePause()
{
    if (m_isGameOver)
        return;
    setPaused(!m_isPaused);
    if (m_isPaused)
        stopCountdown();
    else
        startCountdown();
}

// Changes only the flag; the countdown is left alone, so a direct caller has to start or stop it
// as togglePause() does.
void SnakeGameEngine::setPaused(bool paused)
{
    if (m_isPaused == paused || (paused && m_isGameOver))
        return;
    m_isPaused = paused;
    emit changed();
}

// Leaves the timers, any countdown and the best score untouched. The food is placed after the body
// is reset, because it must avoid the snake's cells.
void SnakeGameEngine::restart()
{
    m_snakeBody = initialSnake();
    m_direction = SnakeDirection::right;
    m_pendingDirection.reset();
    m_score = 0;
    m_isPaused = false;
    m_isGameOver = false;
    m_food = placeFood(m_snakeBody);
    emit changed();
}

void SnakeGameEngine::saveState()
{
    // A save needs a food cell, since decode() rejects a game without one.
    if (!m_food)
        return;
    Settings::setValue(stateKey, encode({m_snakeBody, m_direction, *m_food, m_score}));
}

void SnakeGameEngine::step()
{
    if (m_isGameOver || m_isPaused || m_countdownRemaining)
        return;
    // The turn is taken and cleared in one go, so it applies to a single step.
    if (m_pendingDirection)
        m_direction = *std::exchange(m_pendingDirection, std::nullopt);
    // A stored game may hold an empty body array, and first() needs at least one cell.
    if (m_snakeBody.isEmpty())
        return;
    const SnakeGridPoint head = moved(m_snakeBody.first(), m_direction);
    if (head.x < 0 || head.x >= gridSize || head.y < 0 || head.y >= gridSize || m_snakeBody.contains(head)) {
        // The tail counts although it would move away in this step.
        endGame();
        return;
    }
    // Moving is a new head plus a dropped tail: (9,9) (8,9) (7,9) going right becomes (10,9) (9,9)
    // (8,9). With food on (10,9) the tail stays and the snake has four cells.
    m_snakeBody.prepend(head);
    if (m_food && head == *m_food) {
        ++m_score;
        if (m_score > m_bestScore) {
            m_bestScore = m_score;
            Settings::setValue(bestScoreKey, m_bestScore);
        }
        // Drawn after the new head is in the body, so the food cannot land under it.
        m_food = placeFood(m_snakeBody);
        if (!m_food) {
            // No free cell is left for the food: the board is won and the game ends.
            endGame();
            return;
        }
    } else {
        m_snakeBody.removeLast();
    }
    // Both ending branches return before this line; saving after endGame() would bring the removed
    // game back.
    saveState();
    emit changed();
}

// Without the stored state, the next engine begins a new game instead of continuing a finished
// one.
void SnakeGameEngine::endGame()
{
    m_isGameOver = true;
    m_isPaused = false;
    Settings::remove(stateKey);
    emit changed();
}

std::optional<SnakeGridPoint> SnakeGameEngine::placeFood(const QList<SnakeGridPoint> &body)
{
    // One draw among the free cells, so a long snake costs no retries and a
    // full board cannot loop.
    QList<SnakeGridPoint> free;
    free.reserve(gridSize * gridSize);
    for (qint64 y = 0; y < gridSize; ++y)
        for (qint64 x = 0; x < gridSize; ++x)
            if (!body.contains(SnakeGridPoint{x, y}))
                free.append({x, y});
    // This must come before the draw, which needs at least one cell to choose from.
    if (free.isEmpty())
        return std::nullopt;
    // Cells are listed row by row and bounded() excludes its limit: a snake of 3 on the 324 cells
    // leaves 321, so the index runs from 0 to 320.
    return free.at(qsizetype(m_random->bounded(quint32(free.size()))));
}
