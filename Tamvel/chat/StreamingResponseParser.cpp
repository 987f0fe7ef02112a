#include "chat/StreamingResponseParser.h"
#include "workspace/ProjectPaths.h"

#include "chat/EditHunks.h"
#include "chat/ReplyFormat.h"

namespace {
constexpr qsizetype kProgressEvery = 25;
}

using State = ReplyGrammar::State;

StreamingResponseParser::StreamingResponseParser(ProjectFileSnapshotPtr snapshot, AcceptCheck shouldAccept,
                                                 Listener *listener)
    : m_snapshot(std::move(snapshot)), m_shouldAccept(std::move(shouldAccept)), m_listener(listener)
{
}

void StreamingResponseParser::textLine(const QString &line)
{
    if (!m_displayText.isEmpty())
        m_displayText.append(u'\n');
    m_displayText.append(line);
    if (m_listener)
        m_listener->displayTextAppended(line);
}

void StreamingResponseParser::blockOpened(const ReplyGrammar::Block &block)
{
    if ((block.kind == State::file || block.kind == State::edit) && m_listener)
        m_listener->fileStarted(block.path);
}

void StreamingResponseParser::blockLineAdded(const ReplyGrammar::Block &block)
{
    const qsizetype count = block.lines.size();
    if (count % kProgressEvery == 0 && m_listener)
        m_listener->fileProgress(block.path, int(count));
}

void StreamingResponseParser::blockEnded(const ReplyGrammar::Block &block)
{
    switch (block.kind) {
    case State::plan:
        // An open plan is delivered at the end of the stream too.
        if (m_listener)
            m_listener->planParsed(ReplyFormat::parsePlanTitles(block.lines.join(u'\n')));
        return;
    case State::file:
    case State::edit:
        // A file cut off by the end of the stream is never written.
        if (block.closed)
            finishFileBlock(block);
        return;
    case State::untagged:
    case State::text:
        return;
    }
}

void StreamingResponseParser::finishFileBlock(const ReplyGrammar::Block &block)
{
    const QString blockText = ReplyFormat::cutAtInnerFence(block.lines.join(u'\n'));
    QString targetPath = block.path;
    if (m_snapshot) {
        if (const TarnProjectFile *file = m_snapshot->fileForWrite(block.path))
            targetPath = file->path;
    }

    AIFileOperation operation{targetPath, blockText, std::nullopt};
    if (block.kind == State::edit) {
        const auto hunks = EditHunks::parseEditBlockHunks(blockText);
        const auto current = m_snapshot ? m_snapshot->snapshotContentForPath(block.path) : std::nullopt;
        const EditHunkOutcome outcome = EditHunks::applyEditHunks(hunks, current);
        if (!outcome.applied())
            return; // the final parse of the whole reply words this refusal
        operation.content = *outcome.text;
    }

    const bool accepted = m_shouldAccept ? m_shouldAccept(operation) : true;
    if (accepted && m_snapshot)
        m_snapshot->applyWrite(operation.path, operation.content);
    m_fileOperations.append(operation);
    if (m_listener)
        m_listener->fileCompleted(operation);
}
