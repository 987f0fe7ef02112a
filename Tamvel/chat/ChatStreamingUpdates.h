#pragma once

#include "chat/StreamingResponseParser.h"
#include "chat/ChatStreamingState.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The operations on the request's streaming state, and the parser callbacks
// that every engine path installs. Main thread only. Delayed work holds the
// state weakly, so nothing runs once it is gone.
namespace ChatStreamingUpdates {

void appendStreamingDisplayText(ChatStreamingState *state, const QString &line);
void beginStreamingFileEvent(ChatStreamingState *state, const QString &path);
void completeStreamingFileEvent(ChatStreamingState *state, const QString &path);
void setTaskQueueTitles(ChatStreamingState *state, const QStringList &titles);
std::optional<QUuid> taskQueueItemID(const ChatStreamingState *state, const QString &text);
// The id is taken by value: a caller's reference into the queue dies with
// the queue these replace.
void markTaskQueueItemCompleted(ChatStreamingState *state, QUuid id);

void seedTaskQueue(ChatStreamingState *state, const QStringList &titles);
// Completes the task and removes it after the state's task removal delay.
void completeTaskQueueItem(ChatStreamingState *state, QUuid id);
void completeAllTaskQueueItems(ChatStreamingState *state);
// Ticks off the tasks that name the written files.
void completeTaskQueueItemsForOperations(ChatStreamingState *state, const AIFileOperations &operations);
// "Working on: <task>…" for the task in progress (else the first pending one), or the fallback.
QString activeTaskStatusText(const ChatStreamingState *state, const QString &fallback);
// Clears the streamed text and file events before a request or pass.
void resetStreamingOutput(ChatStreamingState *state);

// The write check over the project as it stood when the parser was made.
StreamingResponseParser::AcceptCheck makeWriteCheck(const QList<TarnProjectFile> &projectFiles,
                                                    const ProjectFileContents &fileContents,
                                                    const QString &requestText);
// A parser over a fresh snapshot of the project with the write check and the
// parser's progress events reported on the state.
std::unique_ptr<StreamingResponseParser> makeWiredParser(ChatStreamingState *state,
                                                         const QList<TarnProjectFile> &projectFiles,
                                                         const ProjectFileContents &fileContents,
                                                         const QString &requestText,
                                                         ProjectFileSnapshotPtr snapshot = nullptr);

} // namespace ChatStreamingUpdates
