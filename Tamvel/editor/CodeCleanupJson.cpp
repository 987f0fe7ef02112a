// The JSON formatter. A strict parser of our own keeps every number and
// string exactly as written (a large integer is not rounded through a
// double); objects come out with their keys sorted, two spaces per level.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"


namespace CodeCleanup {

namespace {
using detail::indentation;

struct JsonValue;
struct JsonMember;
using JsonArray = QList<JsonValue>;
using JsonObject = QList<JsonMember>;

struct JsonValue
{
    // A scalar is kept as its source text; containers as their elements.
    QString scalar;
    std::shared_ptr<JsonArray> array;
    std::shared_ptr<JsonObject> object;
};

struct JsonMember
{
    QString sortKey; // the decoded key
    QString rawKey;  // as written, quotes included
    JsonValue value;
};

class JsonParser
{
public:
    explicit JsonParser(QStringView text)
        : m_text(text)
    {
    }

    // Only an object or an array at the top level, with nothing after it.
    std::optional<JsonValue> parseDocument()
    {
        skipSpace();
        if (m_pos >= m_text.size() || (peek() != u'{' && peek() != u'['))
            return std::nullopt;
        std::optional<JsonValue> value = parseValue(0);
        skipSpace();
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    QChar peek() const { return m_text.at(m_pos); }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    std::optional<JsonValue> parseValue(int nesting)
    {
        if (nesting > 512 || m_pos >= m_text.size())
            return std::nullopt;
        const QChar c = peek();
        if (c == u'{')
            return parseObject(nesting);
        if (c == u'[')
            return parseArray(nesting);
        if (c == u'"') {
            const qsizetype start = m_pos;
            if (!parseString(nullptr))
                return std::nullopt;
            return JsonValue{m_text.mid(start, m_pos - start).toString(), {}, {}};
        }
        for (const char16_t *word : {u"true", u"false", u"null"}) {
            const QStringView literal(word);
            if (m_text.mid(m_pos).startsWith(literal)) {
                m_pos += literal.size();
                return JsonValue{literal.toString(), {}, {}};
            }
        }
        return parseNumber();
    }

    std::optional<JsonValue> parseNumber()
    {
        const qsizetype start = m_pos;
        const auto digits = [&] {
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && peek() >= u'0' && peek() <= u'9')
                ++m_pos;
            return m_pos > from;
        };
        if (m_pos < m_text.size() && peek() == u'-')
            ++m_pos;
        if (m_pos < m_text.size() && peek() == u'0')
            ++m_pos;
        else if (!digits())
            return std::nullopt;
        if (m_pos < m_text.size() && peek() == u'.') {
            ++m_pos;
            if (!digits())
                return std::nullopt;
        }
        if (m_pos < m_text.size() && (peek() == u'e' || peek() == u'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (peek() == u'+' || peek() == u'-'))
                ++m_pos;
            if (!digits())
                return std::nullopt;
        }
        return JsonValue{m_text.mid(start, m_pos - start).toString(), {}, {}};
    }

    // Validates a string at m_pos; decodes it when asked.
    bool parseString(QString *decoded)
    {
        ++m_pos; // opening quote
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == u'"')
                return true;
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\') {
                if (decoded)
                    *decoded += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const QChar e = m_text.at(m_pos++);
            static const QString simple = QStringLiteral("\"\\/bfnrt");
            static const QString meaning = QStringLiteral("\"\\/\b\f\n\r\t");
            if (const qsizetype k = simple.indexOf(e); k >= 0) {
                if (decoded)
                    *decoded += meaning.at(k);
            } else if (e == u'u') {
                if (m_pos + 4 > m_text.size())
                    return false;
                bool ok = false;
                const ushort unit = m_text.mid(m_pos, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                if (decoded)
                    *decoded += QChar(unit);
                m_pos += 4;
            } else {
                return false;
            }
        }
        return false;
    }

    std::optional<JsonValue> parseArray(int nesting)
    {
        ++m_pos;
        auto elements = std::make_shared<JsonArray>();
        skipSpace();
        if (m_pos < m_text.size() && peek() == u']') {
            ++m_pos;
            return JsonValue{{}, elements, {}};
        }
        while (true) {
            skipSpace();
            std::optional<JsonValue> element = parseValue(nesting + 1);
            if (!element)
                return std::nullopt;
            elements->append(*element);
            skipSpace();
            if (m_pos >= m_text.size())
                return std::nullopt;
            const QChar c = m_text.at(m_pos++);
            if (c == u']')
                return JsonValue{{}, elements, {}};
            if (c != u',')
                return std::nullopt;
        }
    }

    std::optional<JsonValue> parseObject(int nesting)
    {
        ++m_pos;
        auto members = std::make_shared<JsonObject>();
        skipSpace();
        if (m_pos < m_text.size() && peek() == u'}') {
            ++m_pos;
            return JsonValue{{}, {}, members};
        }
        while (true) {
            skipSpace();
            if (m_pos >= m_text.size() || peek() != u'"')
                return std::nullopt;
            JsonMember member;
            const qsizetype start = m_pos;
            if (!parseString(&member.sortKey))
                return std::nullopt;
            member.rawKey = m_text.mid(start, m_pos - start).toString();
            skipSpace();
            if (m_pos >= m_text.size() || m_text.at(m_pos++) != u':')
                return std::nullopt;
            skipSpace();
            std::optional<JsonValue> value = parseValue(nesting + 1);
            if (!value)
                return std::nullopt;
            member.value = *value;
            members->append(member);
            skipSpace();
            if (m_pos >= m_text.size())
                return std::nullopt;
            const QChar c = m_text.at(m_pos++);
            if (c == u'}')
                return JsonValue{{}, {}, members};
            if (c != u',')
                return std::nullopt;
        }
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

void printValue(const JsonValue &value, qsizetype depth, QString &out)
{
    if (!value.array && !value.object) {
        out += value.scalar;
    } else if (const std::shared_ptr<JsonArray> *array = value.array ? &value.array : nullptr) {
        if ((*array)->isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < (*array)->size(); ++i) {
            out += indentation(depth + 1);
            printValue((*array)->at(i), depth + 1, out);
            out += i + 1 < (*array)->size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += indentation(depth) + u']';
    } else {
        JsonObject members = *value.object;
        if (members.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        // Stable, so repeated keys keep their order and the last one still wins.
        std::stable_sort(members.begin(), members.end(),
                         [](const JsonMember &a, const JsonMember &b) { return a.sortKey < b.sortKey; });
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < members.size(); ++i) {
            out += indentation(depth + 1) + members.at(i).rawKey + QStringLiteral(": ");
            printValue(members.at(i).value, depth + 1, out);
            out += i + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += indentation(depth) + u'}';
    }
}
} // namespace

QString formatJSON(const QString &text)
{
    const std::optional<JsonValue> document = JsonParser(text).parseDocument();
    if (!document)
        return formatJSONCharacters(text);
    QString out;
    out.reserve(text.size() + text.size() / 4);
    printValue(*document, 0, out);
    return out + u'\n';
}

QString formatJSONCharacters(const QString &text)
{
    QString out;
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false; // the previous character was an unescaped backslash
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        switch (c.unicode()) {
        case u'{':
        case u'[':
            out += c;
            out += u'\n';
            ++depth;
            out += indentation(depth);
            break;
        case u'}':
        case u']':
            out += u'\n';
            depth = std::max<qsizetype>(depth - 1, 0);
            out += indentation(depth);
            out += c;
            break;
        case u',':
            out += u',';
            out += u'\n';
            out += indentation(depth);
            break;
        case u':':
            out += QStringLiteral(": ");
            break;
        case u'"':
            out += c;
            inString = true;
            break;
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
            break;
        default:
            out += c;
        }
    }
    return out + u'\n';
}

} // namespace CodeCleanup
