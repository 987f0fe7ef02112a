/*
 * Draws the Snake game and turns keys and button clicks into calls on one SnakeGameEngine, which
 * holds the state of play. The view builds its widgets once, in the constructor. After that the
 * engine's changed signal runs refresh, which copies score, pause, game-over and countdown values
 * into them, while the canvas reads snake and food straight from the engine as it repaints.
 * Showing and hiding the view start and stop the engine, and the end of a chat request pauses it.
 */
#include "extras/ui/SnakeGameView.h"

#include "chat/ChatStreamingState.h"
#include "platform/ui/Theme.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace SnakeGameRules;

// The snake and the food, drawn from the engine's fields.
class SnakeBoardCanvas : public QWidget
{
public:
    // Keeps a plain pointer to the engine, so the engine must outlive every repaint of the canvas.
    SnakeBoardCanvas(SnakeGameEngine *engine, qreal cellSize, QWidget *parent)
        : QWidget(parent)
        , m_engine(engine)
        , m_cellSize(cellSize)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        // Each cell is inset by 1 on all sides, which leaves a gap of 2 between neighbours: at a
        // cell size of 16 the squares are 14 wide.
        for (const SnakeGridPoint &cell : m_engine->snakeBody())
            painter.drawRoundedRect(cellRect(cell).adjusted(1, 1, -1, -1), 3, 3);
        // Food is optional, and nothing is drawn without it. The inset of 3 makes a circle 10
        // across in a cell of 16, smaller than a piece of the snake.
        if (const auto &food = m_engine->food()) {
            painter.setBrush(Theme::white(0.85));
            painter.drawEllipse(cellRect(*food).adjusted(3, 3, -3, -3));
        }
    }

private:
    QRectF cellRect(const SnakeGridPoint &cell) const
    {
        // Grid positions count from the top left corner: with 16 as cell size, cell (3, 2) starts
        // at (48, 32).
        return QRectF(m_cellSize * qreal(cell.x), m_cellSize * qreal(cell.y), m_cellSize, m_cellSize);
    }

    SnakeGameEngine *m_engine;
    qreal m_cellSize;
};

namespace {

// The board's backdrop: black at 90 % in a rounded square, outlined.
class BoardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintCard(painter, QRectF(rect()), QColor(0, 0, 0, qRound(255 * 0.9)), Theme::white(0.08), 14);
    }
};

// Backdrop of the paused and game-over panel. Its black is only 55 % opaque, so the blurred board
// stays visible behind it.
class PanelSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintCard(painter, QRectF(rect()), QColor(0, 0, 0, qRound(255 * 0.55)), QColor(), 14);
    }
};

} // namespace

SnakeKeyCaptureView::SnakeKeyCaptureView(SnakeGameEngine *engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
{
    // Lets a click or the Tab key bring the keyboard back to the board after it has gone
    // elsewhere.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Snake board"));
    // Once more after the window has settled, as it may take focus itself.
    QTimer::singleShot(0, this, [this] {
        // If the window is still hidden when the event loop gets here, showEvent takes the focus
        // later instead.
        if (window()->isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void SnakeKeyCaptureView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void SnakeKeyCaptureView::keyPressEvent(QKeyEvent *event)
{
    // The QPointer turns null once the engine is destroyed; keys then get the default handling.
    if (!m_engine)
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Space: m_engine->togglePause(); break;
    case Qt::Key_Left: m_engine->changeDirection(SnakeDirection::left); break;
    case Qt::Key_Right: m_engine->changeDirection(SnakeDirection::right); break;
    case Qt::Key_Down: m_engine->changeDirection(SnakeDirection::down); break;
    case Qt::Key_Up: m_engine->changeDirection(SnakeDirection::up); break;
    // Returns before the accept below, so that an unhandled key can travel on to the parent
    // widgets.
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

// The factory must return a real engine: the constructor and refresh use it without a null check.
// It is made before the child widgets, as they are handed the pointer.
SnakeGameView::SnakeGameView(const EngineFactory &makeEngine, ChatStreamingState *streaming, qreal cellSize,
                             QWidget *parent)
    : QWidget(parent)
    , m_engine(makeEngine(this))
    , m_streaming(streaming)
    , m_cellSize(cellSize)
{
    // With the default cell size of 16 and 18 cells a side, the board measures 288 by 288.
    const int side = qRound(cellSize * gridSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignCenter);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("snakeHeader"));
    header->setFixedWidth(side);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(Theme::label(QStringLiteral("Tamvel Snake"), Theme::font(14, QFont::Bold, true), Theme::accent(), header));
    h->addStretch(1);
    m_score = Theme::label(QString(), Theme::font(12, QFont::DemiBold), Theme::primaryText(), header);
    m_best = Theme::label(QString(), Theme::font(12, QFont::DemiBold), Theme::secondaryText(), header);
    h->addWidget(m_score);
    h->addWidget(m_best);
    column->addWidget(header, 0, Qt::AlignHCenter);

    auto *board = new BoardFrame(this);
    board->setObjectName(QStringLiteral("snakeBoard"));
    board->setFixedSize(side, side);
    m_canvas = new SnakeBoardCanvas(m_engine, cellSize, board);
    m_canvas->setGeometry(0, 0, side, side);
    // The blur stays installed for good and is only switched on and off, because refresh reaches
    // it through graphicsEffect() without a null check.
    auto *blur = new QGraphicsBlurEffect(m_canvas);
    blur->setBlurRadius(8);
    blur->setEnabled(false);
    m_canvas->setGraphicsEffect(blur);
    // Made after the canvas and equally large, so it lies on top and receives the clicks that give
    // the board focus.
    m_keys = new SnakeKeyCaptureView(m_engine, board);
    m_keys->setGeometry(0, 0, side, side);

    // The panel is a child of the board but in no layout, so refresh has to size and centre it by
    // hand.
    m_panel = new PanelSurface(board);
    m_panel->setObjectName(QStringLiteral("snakePanel"));
    auto *panelColumn = new QVBoxLayout(m_panel);
    panelColumn->setContentsMargins(20, 20, 20, 20);
    panelColumn->setSpacing(14);
    panelColumn->setAlignment(Qt::AlignCenter);
    m_panelTitle = Theme::label(QString(), Theme::font(16, QFont::Bold, true), Qt::white, m_panel);
    m_panelTitle->setAlignment(Qt::AlignCenter);
    panelColumn->addWidget(m_panelTitle, 0, Qt::AlignHCenter);
    m_panelScore = Theme::label(QString(), Theme::font(12, QFont::DemiBold), Theme::white(0.8), m_panel);
    panelColumn->addWidget(m_panelScore, 0, Qt::AlignHCenter);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_resume = panelButton(QStringLiteral("Resume"));
    connect(m_resume, &QPushButton::clicked, this, [this] {
        // A finished game can't be resumed, only restarted; refresh also hides this button then.
        if (m_engine->isGameOver())
            return;
        // The pause has to be lifted for the countdown to be seen, as refresh hides the numeral
        // while the panel shows.
        m_engine->setPaused(false);
        m_engine->startCountdown();
    });
    QPushButton *restart = panelButton(QStringLiteral("Restart"));
    connect(restart, &QPushButton::clicked, this, [this] {
        m_engine->restart();
        // Saves the fresh game at once, before its countdown begins.
        m_engine->saveState();
        m_engine->startCountdown();
    });
    QPushButton *quit = panelButton(QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, this, [this] { window()->close(); });
    for (QPushButton *button : {m_resume, restart, quit})
        buttons->addWidget(button, 0, Qt::AlignHCenter);
    panelColumn->addLayout(buttons);

    m_numeral = Theme::label(QString(), Theme::font(72, QFont::Black, true), Theme::accent(), board);
    m_numeral->setObjectName(QStringLiteral("snakeCountdown"));
    m_numeral->setAlignment(Qt::AlignCenter);
    m_numeral->setGeometry(0, 0, side, side);
    // The numeral covers the whole board, so without this it would catch clicks meant for the key
    // view below.
    m_numeral->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(m_numeral);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.65)));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    m_numeral->setGraphicsEffect(shadow);
    column->addWidget(board, 0, Qt::AlignHCenter);

    column->addWidget(Theme::label(QStringLiteral("Arrow keys to move · Space to pause"), Theme::font(10, QFont::Medium),
                                   Theme::secondaryText(), this),
                      0, Qt::AlignHCenter);

    connect(m_engine, &SnakeGameEngine::changed, this, &SnakeGameView::refresh);
    if (m_streaming) {
        // Remembers a request that is already running, so that its end is noticed even if it began
        // before this view existed.
        m_lastStatus = m_streaming->activeRequestStatus();
        connect(m_streaming, &ChatStreamingState::activeRequestStatusChanged, this, &SnakeGameView::handleRequestStatusChange);
    }
    // The labels were created empty; this fills them and sets the panel's visibility before any
    // change signal arrives.
    refresh();
}

QPushButton *SnakeGameView::panelButton(const QString &text)
{
    auto *button = new QPushButton(text, m_panel);
    // A click on a button must not take the focus from the key view, or the arrow keys and Space
    // would stop reaching the game.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedWidth(120);
    button->setFont(Theme::font(12, QFont::Bold));
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; "
                                         "padding-top: 7px; padding-bottom: 7px; }")
                              .arg(Theme::css(Theme::accent(qRound(255 * 0.85)))));
    return button;
}

bool SnakeGameView::isPanelShown() const
{
    return m_engine->isPaused() || m_engine->isGameOver();
}

// Brings all widgets in line with the engine. It reads everything afresh and keeps nothing between
// calls, so it may run at any time and any number of times.
void SnakeGameView::refresh()
{
    m_score->setText(QStringLiteral("Score %1").arg(m_engine->score()));
    m_best->setText(QStringLiteral("Best %1").arg(m_engine->bestScore()));
    const bool panel = isPanelShown();
    m_canvas->graphicsEffect()->setEnabled(panel);
    m_canvas->update();
    m_panelTitle->setText(m_engine->isGameOver() ? QStringLiteral("Game Over") : QStringLiteral("Paused"));
    m_panelScore->setText(QStringLiteral("Score %1").arg(m_engine->score()));
    // Score and Resume swap places between the two panel states. Their visibility is set before
    // adjustSize, since hidden widgets take no room in the layout, and the centring below needs
    // the final size: a panel 160 wide on a board of 288 goes to x = 64.
    m_panelScore->setVisible(m_engine->isGameOver());
    m_resume->setVisible(!m_engine->isGameOver());
    m_panel->adjustSize();
    const QSize board = m_panel->parentWidget()->size();
    m_panel->move((board.width() - m_panel->width()) / 2, (board.height() - m_panel->height()) / 2);
    m_panel->setVisible(panel);
    const std::optional<qint64> count = m_engine->countdownRemaining();
    m_numeral->setText(count ? QString::number(*count) : QString());
    m_numeral->setVisible(count && !panel);
    // The order of the two raises matters: the panel comes last and so ends up above the numeral
    // and the key view, where its buttons can be clicked.
    m_numeral->raise();
    m_panel->raise();
}

void SnakeGameView::handleRequestStatusChange()
{
    const std::optional<QString> status = m_streaming ? m_streaming->activeRequestStatus() : std::nullopt;
    // Only the step from some status to none counts as an end; a change from one status text to
    // another does not.
    const bool ended = m_lastStatus && !status;
    // Stored before the early return, so the next change is compared with the current status even
    // when this one is ignored.
    m_lastStatus = status;
    if (!ended || m_engine->isGameOver())
        return;
    m_engine->setPaused(true);
    // Also ends a countdown in progress, so the game waits for the player to choose Resume.
    m_engine->stopCountdown();
}

void SnakeGameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show, so a view that was hidden and stopped gets its engine started again.
    m_engine->start();
}

void SnakeGameView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_engine->stop();
}

void SnakeGameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::windowBackground());
}
