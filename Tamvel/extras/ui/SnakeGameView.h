#pragma once

#include "extras/SnakeGame.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ChatStreamingState;
class QLabel;
class QPushButton;
class SnakeBoardCanvas;

// The board's keyboard: arrow keys steer, Space pauses; any other key goes
// on to the default handling. It takes the keyboard focus as soon as it is
// in a window, so the game answers keys without a click.
class SnakeKeyCaptureView : public QWidget
{
    Q_OBJECT
public:
    SnakeKeyCaptureView(SnakeGameEngine *engine, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<SnakeGameEngine> m_engine;
};

// The snake window's content: title and scores, the 18 by 18 board with the
// countdown numeral and the paused or game-over panel, and a line of help.
// It starts the game when shown, stops it when it goes away, and pauses it
// when the chat request the user is waiting for ends.
class SnakeGameView : public QWidget
{
    Q_OBJECT
public:
    // makeEngine makes the game (parented to the view); streaming is the
    // chat's running request (none: never paused by it).
    using EngineFactory = std::function<SnakeGameEngine *(QObject *parent)>;
    SnakeGameView(const EngineFactory &makeEngine, ChatStreamingState *streaming, qreal cellSize = 16,
                  QWidget *parent = nullptr);

    SnakeGameEngine *engine() const { return m_engine; }
    SnakeKeyCaptureView *keyCapture() const { return m_keys; }
    bool isPanelShown() const;
    QWidget *panel() const { return m_panel; }
    QLabel *countdownNumeral() const { return m_numeral; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void handleRequestStatusChange();
    QPushButton *panelButton(const QString &text);

    SnakeGameEngine *m_engine;
    QPointer<ChatStreamingState> m_streaming;
    std::optional<QString> m_lastStatus;
    qreal m_cellSize;
    QLabel *m_score = nullptr;
    QLabel *m_best = nullptr;
    SnakeBoardCanvas *m_canvas = nullptr;
    SnakeKeyCaptureView *m_keys = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_panelTitle = nullptr;
    QLabel *m_panelScore = nullptr;
    QPushButton *m_resume = nullptr;
    QLabel *m_numeral = nullptr;
};
