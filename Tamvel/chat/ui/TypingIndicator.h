#pragma once

#include "chat/ChatStreamingState.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TypingIndicatorView;

// The bubble of a running request: engine, streamed text, files being
// written, waiting dots, status with elapsed time, Cancel and the game button.
class TypingIndicator : public QWidget
{
    Q_OBJECT
public:
    // Counts its seconds on the clock, which outlives the indicator.
    TypingIndicator(ChatStreamingState *streaming, const Clock &clock, QWidget *parent = nullptr);

    void start(const QDateTime &startedAt, const QString &engineLabel);
    void setEngineLabel(const QString &engineLabel);

    static QString elapsedText(qint64 seconds);
    // The time-based text unless the pipeline gives a phase status; empty: none.
    static QString statusText(const std::optional<QString> &phaseStatus, qint64 seconds);

    QString statusLine() const;
    QString streamedText() const;
    QStringList fileRowTexts() const;
    QPushButton *cancelButton() const { return m_cancel; }
    TypingIndicatorView *waitingDots() const { return m_dots; }
    // Redraws the status as the once-a-second timer does.
    void tick();
    QPushButton *snakeButton() const { return m_snake; }

signals:
    void cancelRequested();
    void playSnakeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showWholeText();
    void appendShownText(QStringView added);
    void hideLastBlock();
    void fitTextHeight();
    bool isWaiting() const;
    void streamedTextChanged();
    void fileEventsChanged();
    void updateDots();

    ChatStreamingState *m_streaming;
    const Clock &m_time;
    QDateTime m_startedAt;
    QWidget *m_body = nullptr;
    QLabel *m_engine = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QString m_shownText;
    QWidget *m_files = nullptr;
    QVBoxLayout *m_filesLayout = nullptr;
    TypingIndicatorView *m_dots = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_snake = nullptr;
    QTimer m_clock;
};

// The plan of the running reply: one row per task with its state and a
// dismiss button.
class TaskQueueList : public QWidget
{
    Q_OBJECT
public:
    TaskQueueList(ChatStreamingState *streaming, QWidget *parent = nullptr);
    QStringList rowTitles() const;

signals:
    void dismissRequested(const QUuid &taskID);

private:
    void rebuild();
    ChatStreamingState *m_streaming;
    QVBoxLayout *m_rows = nullptr;
};
