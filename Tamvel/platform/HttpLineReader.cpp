#include "platform/HttpLineReader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first "\n" or "\r" in [at, end), or end: one pass over the bytes, as
// most pieces of a stream end no line at all.
inline const char *findLineEnd(const char *at, const char *end)
{
#if defined(__SSE2__)
    const char *const start = at;
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - at >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, carriageReturn)));
        if (mask)
            return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
    if (at < end && end - start >= 16) {
        // The last few bytes: one load that ends at `end`, its bytes already
        // looked at masked off.
        const qsizetype seen = 16 - (end - at);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, carriageReturn)))
                         & ~((1 << seen) - 1);
        return mask ? end - 16 + __builtin_ctz(unsigned(mask)) : end;
    }
#endif
    while (at < end && *at != '\n' && *at != '\r')
        ++at;
    return at;
}

} // namespace

void HttpLineReader::carry(const char *from, const char *to)
{
    const qsizetype size = to - from;
    if (m_carrySize + size > m_carryRoom) {
        const qsizetype room = std::max<qsizetype>({m_carrySize + size, m_carryRoom * 2, 256});
        auto grown = std::make_unique_for_overwrite<char[]>(size_t(room));
        if (m_carrySize > 0)
            std::memcpy(grown.get(), m_carry.get(), size_t(m_carrySize));
        m_carry = std::move(grown);
        m_carryRoom = room;
    }
    std::memcpy(m_carry.get() + m_carrySize, from, size_t(size));
    m_carrySize += size;
}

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
    while (at < end) {
        const char *lineEnd = findLineEnd(at, end);
        if (lineEnd == end)
            break;
        bool keepReading;
        if (m_carrySize == 0) {
            keepReading = onLine(QByteArrayView(at, lineEnd - at));
        } else {
            carry(at, lineEnd);
            keepReading = onLine(carried());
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
        carry(at, end);
    return true;
}

bool HttpLineReader::finish(const LineHandler &onLine)
{
    m_skipNewline = false;
    if (m_carrySize == 0)
        return true;
    const bool keepReading = onLine(carried());
    dropCarry();
    return keepReading;
}

std::optional<QByteArrayView> serverSentEventData(QByteArrayView line)
{
    if (!line.startsWith("data:"))
        return std::nullopt;
    QByteArrayView value = line.sliced(5);
    if (value.startsWith(' '))
        value = value.sliced(1);
    return value;
}
