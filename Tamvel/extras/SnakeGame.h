#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class QRandomGenerator;

// One cell of the board; (0, 0) is the top-left cell.
struct SnakeGridPoint
{
    qint64 x = 0;
    qint64 y = 0;

    bool operator==(const SnakeGridPoint &) const = default;
};

enum class SnakeDirection { up, down, left, right };

namespace SnakeGameRules {
inline constexpr qint64 gridSize = 18;
inline constexpr int stepIntervalMs = 140;
inline constexpr int countdownIntervalMs = 1000;
inline const QString bestScoreKey = QStringLiteral("TamvelSnakeGameBestScore");
inline const QString stateKey = QStringLiteral("TamvelSnakeGameState");

QString rawValue(SnakeDirection direction);
std::optional<SnakeDirection> directionFromRawValue(const QString &raw);
SnakeGridPoint moved(SnakeGridPoint point, SnakeDirection direction);
bool isVertical(SnakeDirection direction);
QList<SnakeGridPoint> initialSnake();

// The persisted part of a running game, as compact JSON in the settings.
struct SavedState
{
    QList<SnakeGridPoint> snakeBody; // head first
    SnakeDirection direction = SnakeDirection::right;
    SnakeGridPoint food;
    qint64 score = 0;

    bool operator==(const SavedState &) const = default;
};
QByteArray encode(const SavedState &state);
// Keys in any order, others ignored; none on a missing key, a wrong type or
// an unknown direction.
std::optional<SavedState> decode(const QByteArray &json);
} // namespace SnakeGameRules

// The model of one snake game: board, snake, food, scores, the 3-2-1
// countdown, pausing, the step timer and the game kept in the settings so
// that an unfinished game continues in the next window. Main thread only.
// Its timers call step() and countdownTick(); with manual ticks nothing
// fires them but the caller (tests drive the game move by move).
class SnakeGameEngine : public QObject
{
    Q_OBJECT
public:
    // Continues the stored game or begins a new one; starts no timer. Steps
    // and the countdown's seconds come from the clock; food is drawn from
    // random (the system's source when none).
    explicit SnakeGameEngine(Clock &clock, QRandomGenerator *random = nullptr, QObject *parent = nullptr);
    ~SnakeGameEngine() override;

    const QList<SnakeGridPoint> &snakeBody() const { return m_snakeBody; }
    // None once the snake covers the board.
    const std::optional<SnakeGridPoint> &food() const { return m_food; }
    qint64 score() const { return m_score; }
    qint64 bestScore() const { return m_bestScore; }
    bool isGameOver() const { return m_isGameOver; }
    bool isPaused() const { return m_isPaused; }
    std::optional<qint64> countdownRemaining() const { return m_countdownRemaining; }
    SnakeDirection direction() const { return m_direction; }
    std::optional<SnakeDirection> pendingDirection() const { return m_pendingDirection; }
    // Whether the step and countdown timers are scheduled.
    bool isStepTimerRunning() const { return m_stepScheduled; }
    bool isCountdownRunning() const { return m_countdownScheduled; }

    void start();
    void stop();
    void changeDirection(SnakeDirection direction);
    void togglePause();
    // The view pauses when the awaited chat request ends, and resumes.
    void setPaused(bool paused);
    void startCountdown();
    void stopCountdown();
    void restart();
    void saveState();
    void step();
    void countdownTick();

signals:
    void changed();

private:
    void endGame();
    std::optional<SnakeGridPoint> placeFood(const QList<SnakeGridPoint> &body);

    using Tick = void (SnakeGameEngine::*)();
    // A tick every interval while it is on; each asks the clock for the next.
    void schedule(std::function<void()> &cancel, bool &scheduled, bool on, int intervalMs, Tick tick);
    void arm(std::function<void()> &cancel, int intervalMs, Tick tick);

    Clock &m_clock;
    QRandomGenerator *m_random;
    bool m_stepScheduled = false;
    bool m_countdownScheduled = false;
    QList<SnakeGridPoint> m_snakeBody;
    std::optional<SnakeGridPoint> m_food;
    qint64 m_score = 0;
    qint64 m_bestScore = 0;
    bool m_isGameOver = false;
    bool m_isPaused = false;
    std::optional<qint64> m_countdownRemaining;
    SnakeDirection m_direction = SnakeDirection::right;
    std::optional<SnakeDirection> m_pendingDirection;
    std::function<void()> m_cancelStep;
    std::function<void()> m_cancelCountdown;
};
