#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts a byte stream into lines as the bytes arrive. A line ends with "\n",
// "\r\n" or a lone "\r"; the terminator is not part of the line. Each byte is
// scanned once and consumed lines are dropped lazily, so the work stays
// linear however long a line grows or however small the pieces are.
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

    qsizetype pendingSize() const { return m_buffer.size() - m_start; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;      // first byte of the current line
    bool m_skipNewline = false; // the last piece ended in "\r"
};
