#pragma once

#include "chat/ReplyGrammar.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "workspace/AIFileOperation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reads one model reply while it streams in, reports progress through
// callbacks and builds an operation for every finished file or edit block.
// One parser per request pass; main thread only.
class StreamingResponseParser : private ReplyGrammar::Listener
{
public:
    using AcceptCheck = std::function<bool(const AIFileOperation &)>;

    StreamingResponseParser(ProjectFileSnapshotPtr snapshot, AcceptCheck shouldAccept);

    std::function<void(const QString &line)> onDisplayTextAppended;
    std::function<void(const QString &path)> onFileStarted;
    std::function<void(const QString &path, int lineCount)> onFileProgress;
    std::function<void(const AIFileOperation &operation)> onFileCompleted;
    std::function<void(const QStringList &titles)> onPlanParsed;

    void feedStreamingChunk(const QString &chunk) { m_grammar.feed(chunk); }
    void handleStreamedLine(const QString &line) { m_grammar.handleLine(line); }
    // The unterminated rest as a last line; a file block still open is
    // dropped, a plan still open is delivered.
    void finishStreamingParse() { m_grammar.finish(); }

    const QString &displayText() const { return m_displayText; }
    const AIFileOperations &fileOperations() const { return m_fileOperations; }
    QString buffer() const { return m_grammar.buffer(); }
    const ProjectFileSnapshotPtr &snapshot() const { return m_snapshot; }

private:
    void textLine(const QString &line) override;
    void blockOpened(const ReplyGrammar::Block &block) override;
    void blockLineAdded(const ReplyGrammar::Block &block) override;
    void blockEnded(const ReplyGrammar::Block &block) override;
    void finishFileBlock(const ReplyGrammar::Block &block);

    ProjectFileSnapshotPtr m_snapshot;
    AcceptCheck m_shouldAccept;
    QString m_displayText;
    AIFileOperations m_fileOperations;
    ReplyGrammar m_grammar{*this, ReplyGrammar::TaggedCloser::dropped, false};
};
