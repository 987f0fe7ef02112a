#include "platform/HttpLineReader.h"

#include <cstring>

namespace {

// The first "\n" or "\r" in [at, end), or end. nextNewline keeps where the
// next "\n" is, so that "\r"s before it do not make that search start over.
const char *findLineEnd(const char *at, const char *end, const char *&nextNewline)
{
    if (!nextNewline || nextNewline < at) {
        const void *found = std::memchr(at, '\n', size_t(end - at));
        nextNewline = found ? static_cast<const char *>(found) : end;
    }
    const void *cr = std::memchr(at, '\r', size_t(nextNewline - at));
    return cr ? static_cast<const char *>(cr) : nextNewline;
}

} // namespace

bool HttpLineReader::feed(QByteArrayView bytes, const LineHandler &onLine)
{
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    if (at == end)
        return true;
    if (m_skipNewline) {
        m_skipNewline = false;
        if (*at == '\n')
            ++at;
    }
    const char *nextNewline = nullptr;
    while (at < end) {
        const char *lineEnd = findLineEnd(at, end, nextNewline);
        if (lineEnd == end)
            break;
        bool keepReading;
        if (m_carry.isEmpty()) {
            keepReading = onLine(QByteArrayView(at, lineEnd - at));
        } else {
            m_carry.append(at, lineEnd - at);
            keepReading = onLine(QByteArrayView(m_carry));
            dropCarry();
        }
        if (!keepReading)
            return false;
        at = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (at < end && *at == '\n')
                ++at;
            else if (at == end)
                m_skipNewline = true;
        }
    }
    if (at < end)
        m_carry.append(at, end - at);
    return true;
}

bool HttpLineReader::finish(const LineHandler &onLine)
{
    m_skipNewline = false;
    if (m_carry.isEmpty())
        return true;
    const bool keepReading = onLine(QByteArrayView(m_carry));
    dropCarry();
    return keepReading;
}
