#include "chat/StreamingResponseParser.h"
#include "workspace/ProjectPaths.h"

#include "chat/EditHunks.h"
#include "chat/ReplyFormat.h"

namespace {
const QString kFence = QStringLiteral("```");
constexpr int kProgressEvery = 25;
}

StreamingResponseParser::StreamingResponseParser(ProjectFileSnapshotPtr snapshot, AcceptCheck shouldAccept)
    : m_snapshot(std::move(snapshot)), m_shouldAccept(std::move(shouldAccept))
{
}

void StreamingResponseParser::feedStreamingChunk(const QString &chunk)
{
    m_buffer.append(chunk);
    qsizetype lineStart = 0;
    qsizetype newline = m_buffer.indexOf(u'\n', m_bufferScanned);
    while (newline >= 0) {
        handleStreamedLine(m_buffer.mid(lineStart, newline - lineStart));
        lineStart = newline + 1;
        newline = m_buffer.indexOf(u'\n', lineStart);
    }
    if (lineStart > 0)
        m_buffer.remove(0, lineStart);
    m_bufferScanned = m_buffer.size();
}

void StreamingResponseParser::handleStreamedLine(const QString &line)
{
    const QString trimmed = ReplyFormat::trimmedBlanksAndTabs(line);
    const bool isFenceLine = trimmed.startsWith(kFence);

    if (m_inFileBlock) {
        if (trimmed == kFence) {
            finishFileBlock();
        } else if (isFenceLine) {
            finishFileBlock();
            handleStreamedLine(line);
        } else {
            m_currentBlockLines.append(line);
            const auto count = m_currentBlockLines.size();
            if (count % kProgressEvery == 0 && m_currentFilePath && onFileProgress)
                onFileProgress(*m_currentFilePath, int(count));
        }
        return;
    }
    if (m_inUntaggedBlock) {
        if (isFenceLine)
            m_inUntaggedBlock = false;
        return;
    }
    if (m_inPlanBlock) {
        if (isFenceLine) {
            m_inPlanBlock = false;
            if (onPlanParsed)
                onPlanParsed(ReplyFormat::parsePlanTitles(m_currentPlanLines.join(u'\n')));
            m_currentPlanLines.clear();
        } else {
            m_currentPlanLines.append(line);
        }
        return;
    }

    if (isFenceLine) {
        if (ReplyFormat::isPlanFence(line)) {
            m_inPlanBlock = true;
            m_currentPlanLines.clear();
            return;
        }
        auto path = ReplyFormat::fenceTagPath(line, QStringLiteral("file:"));
        bool isEdit = false;
        if (!path) {
            path = ReplyFormat::fenceTagPath(line, QStringLiteral("edit:"));
            isEdit = path.has_value();
        }
        if (path) {
            m_currentFilePath = path;
            m_inFileBlock = true;
            m_isEditBlock = isEdit;
            m_currentBlockLines.clear();
            if (onFileStarted)
                onFileStarted(*path);
            return;
        }
        if (ReplyFormat::untaggedFenceLanguage(line)) {
            m_inUntaggedBlock = true;
            return;
        }
    }

    if (!m_displayText.isEmpty())
        m_displayText.append(u'\n');
    m_displayText.append(line);
    if (onDisplayTextAppended)
        onDisplayTextAppended(line);
}

void StreamingResponseParser::resetFileBlock()
{
    m_inFileBlock = false;
    m_isEditBlock = false;
    m_currentFilePath.reset();
    m_currentBlockLines.clear();
}

void StreamingResponseParser::finishFileBlock()
{
    if (!m_currentFilePath) {
        resetFileBlock();
        return;
    }
    const QString path = *m_currentFilePath;
    const QString blockText = ReplyFormat::cutAtInnerFence(m_currentBlockLines.join(u'\n'));
    QString targetPath = path;
    if (m_snapshot) {
        if (const auto file = findProjectFile(path, m_snapshot->files()))
            targetPath = file->path;
    }

    AIFileOperation operation{targetPath, blockText, std::nullopt};
    if (m_isEditBlock) {
        const auto hunks = EditHunks::parseEditBlockHunks(blockText);
        const auto current = m_snapshot ? m_snapshot->snapshotContentForPath(path) : std::nullopt;
        const EditHunkOutcome outcome = EditHunks::applyEditHunks(hunks, current);
        if (!outcome.applied()) {
            // The final parse of the whole reply words this refusal.
            resetFileBlock();
            return;
        }
        operation.content = *outcome.text;
    }

    const bool accepted = m_shouldAccept ? m_shouldAccept(operation) : true;
    if (accepted && m_snapshot)
        m_snapshot->applyWrite(operation.path, operation.content);
    m_fileOperations.append(operation);
    resetFileBlock();
    if (onFileCompleted)
        onFileCompleted(operation);
}

void StreamingResponseParser::finishStreamingParse()
{
    if (!m_buffer.isEmpty()) {
        const QString rest = m_buffer;
        m_buffer.clear();
        m_bufferScanned = 0;
        handleStreamedLine(rest);
    }
    if (m_inFileBlock)
        resetFileBlock(); // a file cut off by the end of the stream is never written
    if (m_inPlanBlock) {
        m_inPlanBlock = false;
        if (onPlanParsed)
            onPlanParsed(ReplyFormat::parsePlanTitles(m_currentPlanLines.join(u'\n')));
        m_currentPlanLines.clear();
    }
}
