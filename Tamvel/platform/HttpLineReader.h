#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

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

    qsizetype pendingSize() const { return qsizetype(m_carry.size()); }

private:
    void dropCarry() { m_carry.clear(); } // keeps its room

    std::vector<char> m_carry;  // the start of a line that no piece has ended yet
    bool m_skipNewline = false; // the last piece ended in "\r"
};
