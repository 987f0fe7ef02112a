#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

// One file block a streamed reply has opened.
struct StreamingFileEvent
{
    QUuid id;
    QString path;
    bool isComplete = false;

    friend bool operator==(const StreamingFileEvent &, const StreamingFileEvent &) = default;
};

enum class AITaskQueueStatus { pending, inProgress, completed };

// One task of the plan a model announces at the start of its reply.
struct AITaskQueueItem
{
    QUuid id;
    QString title;
    AITaskQueueStatus status = AITaskQueueStatus::pending;

    friend bool operator==(const AITaskQueueItem &, const AITaskQueueItem &) = default;
};

// The observable progress of the running chat request. The model controller
// owns the one instance; the chat pipeline writes it and the chat panel shows
// it. Main thread only.
class ChatStreamingState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeRequestStatus READ activeRequestStatusText NOTIFY activeRequestStatusChanged)
    Q_PROPERTY(QString streamingDisplayText READ streamingDisplayText WRITE setStreamingDisplayText NOTIFY
                   streamingDisplayTextChanged)
public:
    // How long a completed task stays listed, unless told otherwise.
    static constexpr std::chrono::milliseconds defaultTaskRemovalDelay{900};

    explicit ChatStreamingState(QObject *parent = nullptr);
    explicit ChatStreamingState(std::chrono::milliseconds taskRemovalDelay, QObject *parent = nullptr);

    std::chrono::milliseconds taskRemovalDelay() const { return m_taskRemovalDelay; }

    const std::optional<QString> &activeRequestStatus() const { return m_activeRequestStatus; }
    void setActiveRequestStatus(const std::optional<QString> &status);
    // The status, or an empty text when there is none.
    QString activeRequestStatusText() const { return m_activeRequestStatus.value_or(QString()); }

    const QString &streamingDisplayText() const { return m_streamingDisplayText; }
    void setStreamingDisplayText(const QString &text);
    // Grows the text where it is, notifying as setting it does: a long reply's
    // pieces cost what they add, not a copy of all that came before.
    void appendToStreamingDisplayText(const QString &piece);

    const QList<StreamingFileEvent> &streamingFileEvents() const { return m_streamingFileEvents; }
    void setStreamingFileEvents(const QList<StreamingFileEvent> &events);
    // One more event, or one marked complete, in place: a reply of thousands
    // of files costs each file the same.
    void appendStreamingFileEvent(const StreamingFileEvent &event);
    void completeStreamingFileEvent(qsizetype index);

    const QList<AITaskQueueItem> &taskQueue() const { return m_taskQueue; }
    void setTaskQueue(const QList<AITaskQueueItem> &items);

signals:
    void activeRequestStatusChanged();
    void streamingDisplayTextChanged();
    void streamingFileEventsChanged();
    void taskQueueChanged();

private:
    std::chrono::milliseconds m_taskRemovalDelay = defaultTaskRemovalDelay;
    std::optional<QString> m_activeRequestStatus;
    QString m_streamingDisplayText;
    QList<StreamingFileEvent> m_streamingFileEvents;
    QList<AITaskQueueItem> m_taskQueue;
};
