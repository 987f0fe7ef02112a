#include "chat/ReplyGrammar.h"
#include "platform/TextUtil.h"

#include "chat/ReplyFormat.h"

#include <algorithm>
#include <utility>

namespace {

using TextUtil::trimmedBlanksAndTabsView;

const QString kFilePrefix = QStringLiteral("file:");
const QString kEditPrefix = QStringLiteral("edit:");

} // namespace

ReplyGrammar::ReplyGrammar(Listener &listener, TaggedCloser taggedCloser, bool keepUntaggedLines)
    : m_listener(listener)
    , m_taggedCloser(taggedCloser)
    , m_keepUntaggedLines(keepUntaggedLines)
{
}

void ReplyGrammar::feed(QStringView chunk)
{
    // Pieces are mostly a few characters long: a plain search beats a call.
    const char16_t *const begin = chunk.utf16();
    const char16_t *const end = begin + chunk.size();
    const char16_t *newline = std::find(begin, end, u'\n');
    if (newline == end) {
        m_buffer.append(chunk);
        return;
    }
    const char16_t *from = begin;
    if (!m_buffer.isEmpty()) {
        m_buffer.append(QStringView(from, newline));
        const QString line = std::exchange(m_buffer, QString());
        handleLine(line);
        from = newline + 1;
        newline = std::find(from, end, u'\n');
    }
    while (newline != end) {
        handleLine(QStringView(from, newline).toString());
        from = newline + 1;
        newline = std::find(from, end, u'\n');
    }
    m_buffer.append(QStringView(from, end));
}

void ReplyGrammar::handleLine(const QString &line)
{
    const QStringView trimmed = trimmedBlanksAndTabsView(line);
    const bool fence = trimmed.startsWith(u"```");
    const bool bareFence = fence && trimmed.size() == 3;

    switch (m_block.kind) {
    case State::file:
    case State::edit:
        if (!fence) {
            m_block.lines.append(line);
            m_listener.blockLineAdded(m_block);
            return;
        }
        endBlock(true);
        if (!bareFence)
            handleLine(line); // it may open the next block
        return;
    case State::plan:
    case State::untagged:
        if (!fence) {
            if (m_block.kind == State::plan || m_keepUntaggedLines)
                m_block.lines.append(line);
            return;
        }
        endBlock(true);
        if (!bareFence && m_taggedCloser == TaggedCloser::readAgain)
            handleLine(line);
        return;
    case State::text:
        break;
    }

    if (fence) {
        if (ReplyFormat::isPlanFence(trimmed)) {
            m_block = Block{State::plan, {}, {}, {}, false};
            m_listener.blockOpened(m_block);
            return;
        }
        if (auto path = ReplyFormat::fenceTagPath(trimmed, kFilePrefix)) {
            m_block = Block{State::file, std::move(*path), {}, {}, false};
            m_listener.blockOpened(m_block);
            return;
        }
        if (auto path = ReplyFormat::fenceTagPath(trimmed, kEditPrefix)) {
            m_block = Block{State::edit, std::move(*path), {}, {}, false};
            m_listener.blockOpened(m_block);
            return;
        }
        if (auto language = ReplyFormat::untaggedFenceLanguage(trimmed)) {
            m_block = Block{State::untagged, {}, std::move(*language), {}, false};
            m_listener.blockOpened(m_block);
            return;
        }
    }
    m_listener.textLine(line);
}

void ReplyGrammar::endBlock(bool closed)
{
    Block ended = std::exchange(m_block, Block{});
    ended.closed = closed;
    m_listener.blockEnded(ended);
}

QString ReplyGrammar::takeRest()
{
    return std::exchange(m_buffer, QString());
}

void ReplyGrammar::endOfReply()
{
    if (m_block.kind != State::text)
        endBlock(false);
}

void ReplyGrammar::finish()
{
    const QString rest = takeRest();
    if (!rest.isEmpty())
        handleLine(rest);
    endOfReply();
}
