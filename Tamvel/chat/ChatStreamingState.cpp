/*
 * Holds the progress values of a request and signals their changes. Each setter stores first and
 * emits after, so a connected slot reads the new value, and it emits even when the value is equal
 * to the old one. The append methods change the stored text or list itself and emit the same
 * signals.
 */
#include "chat/ChatStreamingState.h"

ChatStreamingState::ChatStreamingState(QObject *parent)
    : QObject(parent)
{
}

ChatStreamingState::ChatStreamingState(std::chrono::milliseconds taskRemovalDelay, QObject *parent)
    : QObject(parent)
    , m_taskRemovalDelay(taskRemovalDelay)
{
}

void ChatStreamingState::setActiveRequestStatus(const std::optional<QString> &status)
{
    m_activeRequestStatus = status;
    emit activeRequestStatusChanged();
}

void ChatStreamingState::setStreamingDisplayText(const QString &text)
{
    m_streamingDisplayText = text;
    emit streamingDisplayTextChanged();
}

void ChatStreamingState::appendToStreamingDisplayText(const QString &piece)
{
    m_streamingDisplayText.append(piece);
    emit streamingDisplayTextChanged();
}

void ChatStreamingState::setStreamingFileEvents(const QList<StreamingFileEvent> &events)
{
    m_streamingFileEvents = events;
    emit streamingFileEventsChanged();
}

void ChatStreamingState::appendStreamingFileEvent(const StreamingFileEvent &event)
{
    m_streamingFileEvents.append(event);
    emit streamingFileEventsChanged();
}

void ChatStreamingState::completeStreamingFileEvent(qsizetype index)
{
    // An index outside the list, or an event already complete, changes nothing and sends no
    // signal. With two events, only 0 and 1 get past the range test.
    if (index < 0 || index >= m_streamingFileEvents.size() || m_streamingFileEvents.at(index).isComplete)
        return;
    m_streamingFileEvents[index].isComplete = true;
    emit streamingFileEventsChanged();
}

void ChatStreamingState::setTaskQueue(const QList<AITaskQueueItem> &items)
{
    m_taskQueue = items;
    emit taskQueueChanged();
}
