#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "workspace/AIFileOperation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reads one model reply line by line while it streams in, reports progress
// through callbacks and builds an operation for every finished file or edit
// block. One parser per request pass; main thread only.
class StreamingResponseParser
{
public:
    using AcceptCheck = std::function<bool(const AIFileOperation &)>;

    StreamingResponseParser(ProjectFileSnapshotPtr snapshot, AcceptCheck shouldAccept);

    std::function<void(const QString &line)> onDisplayTextAppended;
    std::function<void(const QString &path)> onFileStarted;
    std::function<void(const QString &path, int lineCount)> onFileProgress;
    std::function<void(const AIFileOperation &operation)> onFileCompleted;
    std::function<void(const QStringList &titles)> onPlanParsed;

    void feedStreamingChunk(const QString &chunk);
    void handleStreamedLine(const QString &line);
    void finishStreamingParse();

    const QString &displayText() const { return m_displayText; }
    const AIFileOperations &fileOperations() const { return m_fileOperations; }
    QString buffer() const { return m_buffer; }
    const ProjectFileSnapshotPtr &snapshot() const { return m_snapshot; }

private:
    void finishFileBlock();
    void resetFileBlock();

    ProjectFileSnapshotPtr m_snapshot;
    AcceptCheck m_shouldAccept;
    QString m_displayText;
    AIFileOperations m_fileOperations;
    QString m_buffer;
    qsizetype m_bufferScanned = 0; // the buffer's prefix already known to hold no "\n"
    bool m_inFileBlock = false;
    bool m_isEditBlock = false;
    bool m_inUntaggedBlock = false;
    bool m_inPlanBlock = false;
    std::optional<QString> m_currentFilePath;
    QStringList m_currentBlockLines;
    QStringList m_currentPlanLines;
};
