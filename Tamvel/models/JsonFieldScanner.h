#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <initializer_list>

// A strict, allocation-free walk over one JSON text for readers that need a
// few fields of a known shape. It checks the whole text but accepts only a
// subset of what QJsonDocument accepts: anything doubtful (an unusual
// escape, a very long number, deep nesting, invalid UTF-8) makes it give up,
// and the caller then reads the text with QJsonDocument instead.
class JsonFieldScanner
{
public:
    explicit JsonFieldScanner(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // A JSON string's bytes between its quotes, checked, still escaped.
    struct RawString
    {
        QByteArrayView bytes;
        bool escaped = false;
        QString decoded() const;
        // The same text added to the end of `text`, which keeps its room.
        void appendDecodedTo(QString &text) const;
        template<qsizetype N>
        bool is(const char (&word)[N]) const
        {
            return !escaped && bytes.size() == N - 1 && std::memcmp(bytes.data(), word, N - 1) == 0;
        }
    };

    void skipWhitespace()
    {
        while (m_at < m_end && isWhitespace(*m_at))
            ++m_at;
    }
    bool atEnd() const { return m_at == m_end; }
    // Consumes c (after whitespace) when it comes next.
    bool take(char c)
    {
        skipWhitespace();
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool peek(char c) const { return m_at < m_end && *m_at == c; }
    bool string(RawString &out);
    // A string that is one of `known` spelled plainly, matched by its bytes
    // without the general reading; any other string goes through string().
    bool name(RawString &out, std::initializer_list<QByteArrayView> known)
    {
        if (m_at < m_end && *m_at == '"') {
            const qsizetype left = m_end - m_at;
            for (QByteArrayView word : known) {
                const qsizetype size = word.size();
                if (left >= size + 2 && m_at[size + 1] == '"' && std::memcmp(m_at + 1, word.data(), size_t(size)) == 0) {
                    out.bytes = QByteArrayView(m_at + 1, size);
                    out.escaped = false;
                    m_at += size + 2;
                    return true;
                }
            }
        }
        return string(out);
    }
    template<qsizetype N>
    bool literal(const char (&word)[N])
    {
        constexpr qsizetype length = N - 1;
        if (m_end - m_at < length || std::memcmp(m_at, word, length) != 0)
            return false;
        m_at += length;
        return true;
    }
    // Checks and steps over any value.
    bool skipValue(int depth = 0);

private:
    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool number();

    const char *m_at;
    const char *m_end;
};
