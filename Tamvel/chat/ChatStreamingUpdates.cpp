#include "chat/ChatStreamingUpdates.h"

#include "chat/ReplyFinalizer.h"

#include <QPointer>
#include <QTimer>

namespace ChatStreamingUpdates {

namespace {

int &removalDelay()
{
    static int milliseconds = 900;
    return milliseconds;
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.section(u'/', -1);
}

void scheduleRemoval(ChatStreamingState *state, const QUuid &id)
{
    QPointer<ChatStreamingState> weak(state);
    QTimer::singleShot(removalDelay(), state, [weak, id] {
        if (!weak)
            return;
        QList<AITaskQueueItem> queue = weak->taskQueue();
        const auto removed = queue.removeIf([&](const AITaskQueueItem &item) { return item.id == id; });
        if (removed > 0)
            weak->setTaskQueue(queue);
    });
}

} // namespace

void setTaskRemovalDelayForTesting(int milliseconds) { removalDelay() = milliseconds; }

void appendStreamingDisplayText(ChatStreamingState *state, const QString &line)
{
    const QString &current = state->streamingDisplayText();
    if (current.isEmpty()) {
        if (!line.isEmpty())
            state->setStreamingDisplayText(line);
        return;
    }
    state->setStreamingDisplayText(current + u'\n' + line);
}

void beginStreamingFileEvent(ChatStreamingState *state, const QString &path)
{
    QList<StreamingFileEvent> events = state->streamingFileEvents();
    events.append({QUuid::createUuid(), path, false});
    state->setStreamingFileEvents(events);
}

void completeStreamingFileEvent(ChatStreamingState *state, const QString &path)
{
    QList<StreamingFileEvent> events = state->streamingFileEvents();
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (events[i].path == path && !events[i].isComplete) {
            events[i].isComplete = true;
            state->setStreamingFileEvents(events);
            return;
        }
    }
}

void setTaskQueueTitles(ChatStreamingState *state, const QStringList &titles)
{
    QList<AITaskQueueItem> items;
    for (const QString &title : titles)
        items.append({QUuid::createUuid(), title, AITaskQueueStatus::pending});
    state->setTaskQueue(items);
    if (!items.isEmpty()) {
        items.first().status = AITaskQueueStatus::inProgress;
        state->setTaskQueue(items);
    }
}

std::optional<QUuid> taskQueueItemID(const ChatStreamingState *state, const QString &text)
{
    for (const AITaskQueueItem &item : state->taskQueue()) {
        if (item.status != AITaskQueueStatus::completed && item.title.contains(text, Qt::CaseInsensitive))
            return item.id;
    }
    return std::nullopt;
}

void markTaskQueueItemCompleted(ChatStreamingState *state, QUuid id)
{
    QList<AITaskQueueItem> items = state->taskQueue();
    const auto it = std::find_if(items.begin(), items.end(), [&](const AITaskQueueItem &item) { return item.id == id; });
    if (it == items.end())
        return;
    it->status = AITaskQueueStatus::completed;
    state->setTaskQueue(items);
    for (AITaskQueueItem &item : items) {
        if (item.status == AITaskQueueStatus::pending) {
            item.status = AITaskQueueStatus::inProgress;
            state->setTaskQueue(items);
            break;
        }
    }
}

void seedTaskQueue(ChatStreamingState *state, const QStringList &titles)
{
    if (state->taskQueue().isEmpty() && !titles.isEmpty())
        setTaskQueueTitles(state, titles);
}

void completeTaskQueueItem(ChatStreamingState *state, QUuid id)
{
    markTaskQueueItemCompleted(state, id);
    scheduleRemoval(state, id);
}

void completeAllTaskQueueItems(ChatStreamingState *state)
{
    const QList<AITaskQueueItem> copy = state->taskQueue();
    for (const AITaskQueueItem &item : copy) {
        if (item.status != AITaskQueueStatus::completed)
            completeTaskQueueItem(state, item.id);
    }
}

void completeTaskQueueItemsForOperations(ChatStreamingState *state, const AIFileOperations &operations)
{
    if (state->taskQueue().isEmpty())
        return;
    for (const AIFileOperation &operation : operations) {
        if (const auto id = taskQueueItemID(state, lastComponent(operation.path)))
            completeTaskQueueItem(state, *id);
    }
}

QString activeTaskStatusText(const ChatStreamingState *state, const QString &fallback)
{
    const auto &queue = state->taskQueue();
    for (AITaskQueueStatus wanted : {AITaskQueueStatus::inProgress, AITaskQueueStatus::pending}) {
        for (const AITaskQueueItem &item : queue) {
            if (item.status == wanted)
                return QStringLiteral("Working on: ") + item.title + QStringLiteral("…");
        }
    }
    return fallback;
}

void resetStreamingOutput(ChatStreamingState *state)
{
    state->setStreamingDisplayText(QString());
    state->setStreamingFileEvents({});
}

StreamingResponseParser::AcceptCheck makeWriteCheck(const QList<TarnProjectFile> &projectFiles,
                                                    const ProjectFileContents &fileContents,
                                                    const QString &requestText)
{
    return [projectFiles, fileContents, requestText](const AIFileOperation &operation) {
        return !ReplyFinalizer::rejectionReasonForOperation(operation, projectFiles, fileContents, requestText);
    };
}

std::unique_ptr<StreamingResponseParser> makeWiredParser(ChatStreamingState *state,
                                                         const QList<TarnProjectFile> &projectFiles,
                                                         const ProjectFileContents &fileContents,
                                                         const QString &requestText,
                                                         ProjectFileSnapshotPtr snapshot)
{
    if (!snapshot)
        snapshot = ProjectFileSnapshot::make(projectFiles, fileContents);
    auto parser = std::make_unique<StreamingResponseParser>(snapshot,
                                                            makeWriteCheck(projectFiles, fileContents, requestText));
    QPointer<ChatStreamingState> weak(state);
    // The block that closes is the one opened last; its event carries the path as
    // the fence wrote it, which may differ from the operation's project path.
    auto openedPath = std::make_shared<std::optional<QString>>();
    parser->onDisplayTextAppended = [weak](const QString &line) {
        if (weak)
            appendStreamingDisplayText(weak, line);
    };
    parser->onFileStarted = [weak, openedPath](const QString &path) {
        *openedPath = path;
        if (!weak)
            return;
        beginStreamingFileEvent(weak, path);
        weak->setActiveRequestStatus(QStringLiteral("Writing ") + path + QStringLiteral("…"));
    };
    parser->onFileProgress = [weak](const QString &path, int lineCount) {
        if (weak)
            weak->setActiveRequestStatus(QStringLiteral("Writing %1… %2 lines so far").arg(path).arg(lineCount));
    };
    parser->onFileCompleted = [weak, openedPath](const AIFileOperation &operation) {
        const QString eventPath = openedPath->value_or(operation.path);
        openedPath->reset();
        if (!weak)
            return;
        completeStreamingFileEvent(weak, eventPath);
        if (const auto id = taskQueueItemID(weak, lastComponent(operation.path)))
            completeTaskQueueItem(weak, *id);
        weak->setActiveRequestStatus(QStringLiteral("Finishing the reply…"));
    };
    parser->onPlanParsed = [weak](const QStringList &titles) {
        if (weak && weak->taskQueue().isEmpty() && !titles.isEmpty())
            setTaskQueueTitles(weak, titles);
    };
    return parser;
}

} // namespace ChatStreamingUpdates
