#include "models/JsonFieldScanner.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kDepthLimit = 64;     // QJsonDocument allows far more; deeper texts go there
constexpr int kNumberLimit = 24;    // characters; longer numbers could overflow a double

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or
// 0: no overlong forms, no surrogates, nothing past U+10FFFF.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    const qsizetype left = end - p;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string runs over without a closer look: printable ASCII but the
// quote and the backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

} // namespace

bool JsonFieldScanner::string(RawString &out)
{
    if (!peek('"'))
        return false;
    // A local cursor: the member would be stored back before every byte read,
    // as a char read may alias it.
    const char *at = m_at + 1;
    const char *const end = m_end;
    const char *const start = at;
    bool escaped = false;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time up to the next quote, backslash, control
        // character or non-ASCII byte.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - at >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space)); // signed: bytes >= 0x80 count too
            const int mask = _mm_movemask_epi8(hit);
            if (mask) {
                at += __builtin_ctz(unsigned(mask));
                break;
            }
            at += 16;
        }
#endif
        while (at < end && kPlain[static_cast<unsigned char>(*at)])
            ++at;
        if (at >= end)
            return false;
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"') {
            out.bytes = QByteArrayView(start, at - start);
            out.escaped = escaped;
            m_at = at + 1;
            return true;
        }
        if (c == '\\') {
            escaped = true;
            if (end - at < 2)
                return false;
            const char e = at[1];
            if (e == 'u') {
                if (end - at < 6)
                    return false;
                for (int i = 2; i < 6; ++i) {
                    if (hexValue(at[i]) < 0)
                        return false;
                }
                at += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                at += 2;
            } else {
                return false;
            }
        } else if (c < 0x20) {
            return false;
        } else if (c >= 0x80) {
            const int length = utf8SequenceLength(reinterpret_cast<const unsigned char *>(at),
                                                  reinterpret_cast<const unsigned char *>(end));
            if (length == 0)
                return false;
            at += length;
        } else {
            ++at;
        }
    }
}

QString JsonFieldScanner::RawString::decoded() const
{
    if (!escaped)
        return QString::fromUtf8(bytes);
    QString text;
    appendDecodedTo(text);
    return text;
}

namespace {

// Writes the text of checked string bytes to `out`; returns the end.
QChar *decodeInto(QByteArrayView bytes, QChar *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c == '\\') {
            const char e = char(p[1]);
            switch (e) {
            case 'b': *out++ = u'\b'; break;
            case 'f': *out++ = u'\f'; break;
            case 'n': *out++ = u'\n'; break;
            case 'r': *out++ = u'\r'; break;
            case 't': *out++ = u'\t'; break;
            case 'u': {
                // Each escape is one UTF-16 unit, so a pair of escapes
                // makes a surrogate pair.
                char16_t unit = 0;
                for (int i = 2; i < 6; ++i)
                    unit = char16_t(unit * 16 + hexValue(char(p[i])));
                *out++ = QChar(unit);
                p += 6;
                continue;
            }
            default: *out++ = QChar(char16_t(e)); break;
            }
            p += 2;
        } else if (c < 0x80) {
            *out++ = QChar(char16_t(c));
            ++p;
        } else if (c < 0xE0) {
            *out++ = QChar(char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = QChar(char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            const char32_t code = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
            p += 4;
        }
    }
    return out;
}

} // namespace

void JsonFieldScanner::RawString::appendDecodedTo(QString &text) const
{
    // Never more UTF-16 units than bytes: escapes and multi-byte sequences shrink.
    // A short text is decoded on the stack and added in one step.
    constexpr qsizetype shortText = 256;
    if (bytes.size() <= shortText) {
        char16_t raw[shortText]; // left uninitialised: only what is decoded is read
        QChar *const units = reinterpret_cast<QChar *>(raw);
        text.append(units, decodeInto(bytes, units) - units);
        return;
    }
    const qsizetype old = text.size();
    text.resize(old + bytes.size());
    QChar *const begin = text.data();
    text.resize(decodeInto(bytes, begin + old) - begin);
}

bool JsonFieldScanner::number()
{
    const char *start = m_at;
    if (peek('-'))
        ++m_at;
    if (peek('0')) {
        ++m_at;
    } else {
        if (m_at >= m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (peek('.')) {
        ++m_at;
        if (m_at >= m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (peek('e') || peek('E')) {
        ++m_at;
        if (peek('+') || peek('-'))
            ++m_at;
        const char *digits = m_at;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
        if (m_at == digits || m_at - digits > 2)
            return false;
    }
    return m_at - start <= kNumberLimit;
}

bool JsonFieldScanner::skipValue(int depth)
{
    skipWhitespace();
    if (m_at >= m_end)
        return false;
    switch (*m_at) {
    case '"': {
        RawString ignored;
        return string(ignored);
    }
    case '{': {
        if (depth >= kDepthLimit)
            return false;
        ++m_at;
        if (take('}'))
            return true;
        do {
            RawString key;
            skipWhitespace();
            if (!string(key) || !take(':') || !skipValue(depth + 1))
                return false;
        } while (take(','));
        return take('}');
    }
    case '[': {
        if (depth >= kDepthLimit)
            return false;
        ++m_at;
        if (take(']'))
            return true;
        do {
            if (!skipValue(depth + 1))
                return false;
        } while (take(','));
        return take(']');
    }
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: return number();
    }
}
