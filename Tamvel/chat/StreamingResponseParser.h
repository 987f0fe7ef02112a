#pragma once

#include "chat/ReplyGrammar.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "workspace/AIFileOperation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reads one model reply while it streams in, reports progress to its
// listener and builds an operation for every finished file or edit block.
// One parser per request pass; main thread only.
class StreamingResponseParser : private ReplyGrammar::Listener
{
public:
    using AcceptCheck = std::function<bool(const AIFileOperation &)>;

    // What the parser reports as the reply streams in; each event a listener
    // does not take is ignored.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void displayTextAppended(const QString &line) { Q_UNUSED(line); }
        virtual void fileStarted(const QString &path) { Q_UNUSED(path); }
        virtual void fileProgress(const QString &path, int lineCount) { Q_UNUSED(path); Q_UNUSED(lineCount); }
        virtual void fileCompleted(const AIFileOperation &operation) { Q_UNUSED(operation); }
        virtual void planParsed(const QStringList &titles) { Q_UNUSED(titles); }
    };

    // The listener, when there is one, outlives the parser.
    StreamingResponseParser(ProjectFileSnapshotPtr snapshot, AcceptCheck shouldAccept, Listener *listener = nullptr);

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
    Listener *m_listener = nullptr;
    QString m_displayText;
    AIFileOperations m_fileOperations;
    ReplyGrammar m_grammar{*this, ReplyGrammar::TaggedCloser::dropped, false};
};
