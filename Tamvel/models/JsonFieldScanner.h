#pragma once

#include <QByteArrayView>
#include <QString>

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
    };

    void skipWhitespace();
    bool atEnd() const { return m_at == m_end; }
    // Consumes c (after whitespace) when it comes next.
    bool take(char c);
    bool peek(char c) const { return m_at < m_end && *m_at == c; }
    bool string(RawString &out);
    bool literal(QByteArrayView word);
    // Checks and steps over any value.
    bool skipValue(int depth = 0);

private:
    bool number();

    const char *m_at;
    const char *m_end;
};
