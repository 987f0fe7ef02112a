#include "platform/HttpLineReader.h"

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
        if (m_carry.empty()) {
            keepReading = onLine(QByteArrayView(at, lineEnd - at));
        } else {
            m_carry.insert(m_carry.end(), at, lineEnd);
            keepReading = onLine(QByteArrayView(m_carry.data(), qsizetype(m_carry.size())));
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
        m_carry.insert(m_carry.end(), at, end);
    return true;
}

bool HttpLineReader::finish(const LineHandler &onLine)
{
    m_skipNewline = false;
    if (m_carry.empty())
        return true;
    const bool keepReading = onLine(QByteArrayView(m_carry.data(), qsizetype(m_carry.size())));
    dropCarry();
    return keepReading;
}
