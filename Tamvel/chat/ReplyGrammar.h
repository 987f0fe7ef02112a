#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The reply format read line by line: text lines, a plan block, file and
// edit blocks, and untagged code blocks. Text may arrive in pieces split
// anywhere or all at once; a listener hears what the lines make. The
// streaming parser and the reader of a whole reply both sit on it.
class ReplyGrammar
{
public:
    enum class State { text, plan, file, edit, untagged };

    // What a fence line with a tag does when it ends a plan or an untagged
    // block. It always ends a file or edit block and is then read again.
    enum class TaggedCloser {
        dropped,   // while streaming: the line is consumed
        readAgain, // the whole reply: it may open the next block
    };

    struct Block
    {
        State kind = State::text;
        QString path;      // file and edit blocks: the cleaned fence path
        QString language;  // untagged blocks: the lowercased tag, maybe empty
        QStringList lines; // untrimmed; untagged lines only when kept
        bool closed = false; // false when the reply ended inside the block
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void textLine(const QString &line) = 0;
        virtual void blockOpened(const Block &block) = 0;
        virtual void blockLineAdded(const Block &) {}
        virtual void blockEnded(const Block &block) = 0;
    };

    ReplyGrammar(Listener &listener, TaggedCloser taggedCloser, bool keepUntaggedLines);

    // Hands every line the piece completes to handleLine; the rest waits.
    void feed(QStringView chunk);
    // One complete line, without its "\n".
    void handleLine(const QString &line);
    // Takes the text that no "\n" has ended yet out of the buffer.
    QString takeRest();
    // Ends an open block as cut off.
    void endOfReply();
    // The streaming end: a non-empty rest as the last line, then endOfReply.
    void finish();

    const QString &buffer() const { return m_buffer; }
    State state() const { return m_block.kind; }

private:
    void endBlock(bool closed);

    Listener &m_listener;
    TaggedCloser m_taggedCloser;
    bool m_keepUntaggedLines;
    QString m_buffer;
    Block m_block;
};
