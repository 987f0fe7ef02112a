#include "platform/HttpLineReader.h"

#include <cstring>

bool HttpLineReader::feed(QByteArrayView bytes, const LineHandler &onLine)
{
    if (bytes.isEmpty())
        return true;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    qsizetype pos = m_buffer.size();
    m_buffer.append(bytes.data(), bytes.size());
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();

    if (m_skipNewline) {
        m_skipNewline = false;
        if (data[pos] == '\n')
            m_start = ++pos;
    }
    // Where the next "\n" is (size when none), kept so that lone "\r"s before
    // it do not make the search start over.
    qsizetype nextNewline = -1;
    while (pos < size) {
        if (nextNewline < pos) {
            const void *found = std::memchr(data + pos, '\n', size_t(size - pos));
            nextNewline = found ? static_cast<const char *>(found) - data : size;
        }
        const qsizetype limit = nextNewline;
        const void *cr = std::memchr(data + pos, '\r', size_t(limit - pos));
        qsizetype lineEnd;
        if (cr) {
            lineEnd = static_cast<const char *>(cr) - data;
            pos = lineEnd + 1;
            if (pos < size && data[pos] == '\n')
                ++pos;
            else if (pos == size)
                m_skipNewline = true;
        } else if (limit < size) {
            lineEnd = limit;
            pos = limit + 1;
        } else {
            break;
        }
        const qsizetype lineStart = m_start;
        m_start = pos;
        if (!onLine(QByteArrayView(data + lineStart, lineEnd - lineStart))) {
            m_buffer.clear();
            m_start = 0;
            return false;
        }
    }
    return true;
}

bool HttpLineReader::finish(const LineHandler &onLine)
{
    const qsizetype start = m_start;
    const QByteArray rest = m_buffer.mid(start);
    m_buffer.clear();
    m_start = 0;
    m_skipNewline = false;
    if (rest.isEmpty())
        return true;
    return onLine(rest);
}
