#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>

// Cuts a byte stream into lines as the bytes arrive. A line ends with "\n",
// "\r\n" or a lone "\r"; the terminator is not part of the line. Lines that
// lie whole inside a piece are handed over in place; only a line that spans
// pieces is gathered in a buffer, which keeps its room from line to line.
// Each byte is scanned once, however long a line grows or however small the
// pieces are.
class HttpLineReader
{
public:
    // Gets one line; the view is valid only during the call. Returning false
    // stops the reading.
    using LineHandler = std::function<bool(QByteArrayView line)>;

    // Returns false when a handler asked to stop; the rest is then dropped.
    bool feed(QByteArrayView bytes, const LineHandler &onLine);
    // End of the stream: hands an unterminated rest over as the last line.
    bool finish(const LineHandler &onLine);

    qsizetype pendingSize() const { return m_carrySize; }

private:
    void dropCarry() { m_carrySize = 0; } // keeps its room
    void carry(const char *from, const char *to);
    QByteArrayView carried() const { return QByteArrayView(m_carry.get(), m_carrySize); }

    // The start of a line that no piece has ended yet.
    std::unique_ptr<char[]> m_carry;
    qsizetype m_carrySize = 0;
    qsizetype m_carryRoom = 0;
    bool m_skipNewline = false; // the last piece ended in "\r"
};

// The value of a server-sent event's "data" field, read from one line of the
// stream: what follows "data:", less one leading space where there is one
// (the space is optional); none for any other line.
std::optional<QByteArrayView> serverSentEventData(QByteArrayView line);
