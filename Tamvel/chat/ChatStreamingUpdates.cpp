/*
 * Translates what the reply parser reports into changes of the streaming state: text lines, file
 * events, the status line and the task queue. makeWiredParser builds a parser that owns a
 * StateListener, and the listener calls the functions above it. Queue changes work on a copy that
 * is then set back as a whole, so each one is signalled. A completed task stays listed until a
 * timer removes it, and tasks are found again by id because the queue may have been replaced
 * meanwhile.
 */
#include "chat/ChatStreamingUpdates.h"

#include "chat/ReplyFinalizer.h"
#include "platform/PlainNames.h"

#include <QPointer>
#include <QTimer>

namespace ChatStreamingUpdates {

namespace {

QString lastComponent(const QString &path)
{
    // Trailing slashes go first, since the last section of "src/ui/" would otherwise be empty;
    // this way it gives "ui".
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.section(u'/', -1);
}

void scheduleRemoval(ChatStreamingState *state, const QUuid &id)
{
    QPointer<ChatStreamingState> weak(state);
    // The state is also the timer's context object, so destroying it cancels the call.
    QTimer::singleShot(state->taskRemovalDelay(), state, [weak, id] {
        if (!weak)
            return;
        // The queue is read when the timer fires, not when it is set, so changes made during the
        // delay survive. If a new plan has replaced the queue, its items have new ids, nothing is
        // removed and no signal is sent.
        QList<AITaskQueueItem> queue = weak->taskQueue();
        const auto removed = queue.removeIf([&](const AITaskQueueItem &item) { return item.id == id; });
        if (removed > 0)
            weak->setTaskQueue(queue);
    });
}

} // namespace

void appendStreamingDisplayText(ChatStreamingState *state, const QString &line)
{
    // Blank lines before the first text are dropped, later ones are kept. The lines "", "a", "",
    // "b" give "a", an empty line and "b".
    if (state->streamingDisplayText().isEmpty()) {
        if (!line.isEmpty())
            state->setStreamingDisplayText(line);
        return;
    }
    state->appendToStreamingDisplayText(u'\n' + line);
}

void beginStreamingFileEvent(ChatStreamingState *state, const QString &path)
{
    state->appendStreamingFileEvent({QUuid::createUuid(), path, false});
}

void completeStreamingFileEvent(ChatStreamingState *state, const QString &path)
{
    const QList<StreamingFileEvent> &events = state->streamingFileEvents();
    // The same path can be opened more than once in a reply, so the search runs from the newest
    // event back and closes the latest one still open.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (events[i].path == path && !events[i].isComplete) {
            state->completeStreamingFileEvent(i);
            return;
        }
    }
}

void setTaskQueueTitles(ChatStreamingState *state, const QStringList &titles)
{
    QList<AITaskQueueItem> items;
    for (const QString &title : titles)
        items.append({QUuid::createUuid(), title, AITaskQueueStatus::pending});
    // The queue is set twice: first with every task pending, then with the first one in progress.
    // Observers therefore get two signals. An empty list of titles clears the queue with one.
    state->setTaskQueue(items);
    if (!items.isEmpty()) {
        items.first().status = AITaskQueueStatus::inProgress;
        state->setTaskQueue(items);
    }
}

std::optional<QUuid> taskQueueItemID(const ChatStreamingState *state, const QString &text)
{
    for (const AITaskQueueItem &item : state->taskQueue()) {
        // Completed tasks linger until their removal, so they are skipped here; otherwise a second
        // file of the same name would find the finished task again instead of the next open one.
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
    // The first pending task in list order takes over. With A in progress and B and C pending,
    // completing A sets the queue once with A completed and once more with B in progress.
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
    // An unknown id does no harm: marking returns early and the timer later finds nothing to
    // remove.
    markTaskQueueItemCompleted(state, id);
    scheduleRemoval(state, id);
}

void completeAllTaskQueueItems(ChatStreamingState *state)
{
    // Each completion replaces the queue, so the loop runs over a copy. A task that was pending in
    // the copy may have been put in progress by the completion before it; it is still completed in
    // its turn.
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
        // Each operation completes at most one task. "src/Main.cpp" is looked up as "Main.cpp"
        // and, as case is ignored, matches the title "Update main.cpp".
        if (const auto id = taskQueueItemID(state, lastComponent(operation.path)))
            completeTaskQueueItem(state, *id);
    }
}

QString activeTaskStatusText(const ChatStreamingState *state, const QString &fallback)
{
    const auto &queue = state->taskQueue();
    // Two passes over the queue, so a task in progress wins even when a pending one stands before
    // it.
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
    // The task queue and the request status are left as they are.
    state->setStreamingDisplayText(QString());
    state->setStreamingFileEvents({});
}

StreamingResponseParser::AcceptCheck makeWriteCheck(const QList<TarnProjectFile> &projectFiles,
                                                    const ProjectFileContents &fileContents,
                                                    const QString &requestText)
{
    // Held by a shared pointer, so copies of the returned function share one snapshot instead of
    // each carrying the project.
    const auto project = std::make_shared<const ProjectFileSnapshot>(projectFiles, fileContents);
    return [project, requestText](const AIFileOperation &operation) {
        return bool(ReplyFinalizer::rejectionReasonForOperation(operation, *project, requestText));
    };
}

namespace {

// The parser's events on the state, while the state is there.
class StateListener : public StreamingResponseParser::Listener
{
public:
    explicit StateListener(ChatStreamingState *state)
        : m_state(state)
    {
    }

    void displayTextAppended(const QString &line) override
    {
        if (m_state)
            appendStreamingDisplayText(m_state, line);
    }
    void fileStarted(const QString &path) override
    {
        // Remembered before the state is tested, so the opened path stays paired with its
        // completion whether or not the state still exists.
        m_openedPath = path;
        if (!m_state)
            return;
        beginStreamingFileEvent(m_state, path);
        // A model's name is shown with its controls made visible.
        m_state->setActiveRequestStatus(QStringLiteral("Writing ") + PlainNames::plain(path) + QStringLiteral("…"));
    }
    void fileProgress(const QString &path, int lineCount) override
    {
        if (m_state)
            m_state->setActiveRequestStatus(
                QStringLiteral("Writing %1… %2 lines so far").arg(PlainNames::plain(path)).arg(lineCount));
    }
    void fileCompleted(const AIFileOperation &operation) override
    {
        // The event is closed under the path it was opened with, while the task lookup below uses
        // the operation's path. Without a preceding fileStarted, the operation's path serves for
        // both.
        const QString eventPath = m_openedPath.value_or(operation.path);
        m_openedPath.reset();
        if (!m_state)
            return;
        completeStreamingFileEvent(m_state, eventPath);
        if (const auto id = taskQueueItemID(m_state, lastComponent(operation.path)))
            completeTaskQueueItem(m_state, *id);
        m_state->setActiveRequestStatus(QStringLiteral("Finishing the reply…"));
    }
    void planParsed(const QStringList &titles) override
    {
        // A queue that already has tasks is kept, whether seeded earlier or filled by a previous
        // plan, so its progress is not lost.
        if (m_state && m_state->taskQueue().isEmpty() && !titles.isEmpty())
            setTaskQueueTitles(m_state, titles);
    }

private:
    QPointer<ChatStreamingState> m_state;
    // The block that closes is the one opened last; its event carries the path as
    // the fence wrote it, which may differ from the operation's project path.
    std::optional<QString> m_openedPath;
};

// A parser that holds its own listener.
class WiredParser final : public StreamingResponseParser
{
public:
    // The base is constructed before m_listener and destroyed after it. Its constructor and
    // destructor may hold the pointer but must not call through it.
    WiredParser(ProjectFileSnapshotPtr snapshot, AcceptCheck check, ChatStreamingState *state)
        : StreamingResponseParser(std::move(snapshot), std::move(check), &m_listener)
        , m_listener(state)
    {
    }

private:
    StateListener m_listener;
};

} // namespace

std::unique_ptr<StreamingResponseParser> makeWiredParser(ChatStreamingState *state,
                                                         const QList<TarnProjectFile> &projectFiles,
                                                         const ProjectFileContents &fileContents,
                                                         const QString &requestText,
                                                         ProjectFileSnapshotPtr snapshot)
{
    // A given snapshot serves the parser only; the write check builds its own from the files and
    // contents, so callers must pass these in either case.
    if (!snapshot)
        snapshot = ProjectFileSnapshot::make(projectFiles, fileContents);
    return std::make_unique<WiredParser>(snapshot, makeWriteCheck(projectFiles, fileContents, requestText), state);
}

} // namespace ChatStreamingUpdates
