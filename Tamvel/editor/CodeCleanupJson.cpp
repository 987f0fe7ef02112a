// The JSON formatter. A strict parser of our own keeps every number and
// string exactly as written (a large integer is not rounded through a
// double) and every member where it was written: key order carries meaning
// (package "exports", for one). Only the layout changes, two spaces per level.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"

#include <cctype>

namespace CodeCleanup {

namespace {
using detail::indentation;

// Declared ahead because the two list aliases name these types before either is complete. The
// shared pointers in JsonValue let a value hold lists of values and members that in turn hold
// values.
struct JsonValue;
struct JsonMember;
using JsonArray = QList<JsonValue>;
using JsonObject = QList<JsonMember>;

// One node of the parsed tree. Its kind is told by which pointer is set: array, object, or neither
// for a scalar. An empty container still has its pointer, which is how printValue tells [] from {}
// and both from a scalar.
struct JsonValue
{
    // A scalar is kept as its source text; containers as their elements.
    QString scalar;
    // Copying a value copies the pointer and not the elements, so passing subtrees up through the
    // parse methods costs little and the copies share one container.
    std::shared_ptr<JsonArray> array;
    std::shared_ptr<JsonObject> object;
};

// Members sit in a list instead of a map, so their source order survives and a key written twice
// is printed twice.
struct JsonMember
{
    QString rawKey; // as written, quotes included
    JsonValue value;
};

// Recursive descent with one cursor, m_pos. Each parse method starts on the first character of its
// construct and on success leaves the cursor just past the last one; callers skip the white space
// between. A failure travels up as nullopt or false without restoring the cursor, so a parser that
// failed cannot be used to try again.
class JsonParser
{
public:
    // Keeps a view, so the text must outlive the parser. The parsed values do not depend on it,
    // because toString() copies each piece.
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
        // nesting counts the containers around this value. The limit bounds the recursion here and
        // in printValue, which walks the same tree. Deeper text counts as unparsable, so
        // formatJSON lays it out character by character instead.
        if (nesting > 512 || m_pos >= m_text.size())
            return std::nullopt;
        const QChar c = peek();
        if (c == u'{')
            return parseObject(nesting);
        if (c == u'[')
            return parseArray(nesting);
        if (c == u'"') {
            const qsizetype start = m_pos;
            if (!parseString())
                return std::nullopt;
            return JsonValue{m_text.mid(start, m_pos - start).toString(), {}, {}};
        }
        // What follows the word is not checked here: for truex the cursor stops at x, and the
        // caller refuses it because it expects a comma or a closing bracket.
        for (const char16_t *word : {u"true", u"false", u"null"}) {
            const QStringView literal(word);
            if (m_text.mid(m_pos).startsWith(literal)) {
                m_pos += literal.size();
                return JsonValue{literal.toString(), {}, {}};
            }
        }
        return parseNumber();
    }

    // Takes whatever the other branches did not claim, so it also turns away stray characters: in
    // [1,] the "]" after the comma lands here, has no digits and fails the whole parse.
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
        // A leading zero stands alone. For 012 the cursor stops after the 0 and the caller refuses
        // the 1; -0.50 passes and keeps its last zero, since the source text is what gets stored.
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

    // Validates a string at m_pos.
    bool parseString()
    {
        ++m_pos; // opening quote
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == u'"')
                return true;
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\')
                continue;
            if (m_pos >= m_text.size())
                return false;
            // The character after a backslash is consumed together with it, so an escaped quote
            // does not end the string.
            const QChar e = m_text.at(m_pos++);
            if (QStringView(u"\"\\/bfnrt").contains(e))
                continue;
            // The cursor is already past the u. The length test keeps the loop below from reading
            // beyond the end of the text.
            if (e != u'u' || m_pos + 4 > m_text.size())
                return false;
            for (int k = 0; k < 4; ++k, ++m_pos) {
                if (!isxdigit(m_text.at(m_pos).toLatin1()))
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
            // Also reached after a comma, so a trailing comma finds "}" where a key must start and
            // the object is refused.
            if (m_pos >= m_text.size() || peek() != u'"')
                return std::nullopt;
            JsonMember member;
            const qsizetype start = m_pos;
            if (!parseString())
                return std::nullopt;
            member.rawKey = m_text.mid(start, m_pos - start).toString();
            skipSpace();
            // The bounds test comes first because the second half both reads the character and
            // steps past it.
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

// Appends at the current end of out and does not indent its own first line, as the caller has
// already written the indentation or the key. For {"a":[1]} the member is written at two spaces,
// the array is printed with depth 1, its 1 gets four spaces and its "]" two.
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
        const JsonObject &members = *value.object;
        if (members.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < members.size(); ++i) {
            out += indentation(depth + 1) + members.at(i).rawKey + QStringLiteral(": ");
            printValue(members.at(i).value, depth + 1, out);
            out += i + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += indentation(depth) + u'}';
    }
}

// Text with comments keeps its lines, comments and line ends as written;
// only the indentation of each line follows the bracket depth. Lines that
// begin inside a comment or a string stay exactly as they are.
QString reindentCommentedJson(const QString &text, const QList<detail::ScriptChar> &classes)
{
    using detail::ScriptChar;
    QStringList out;
    qsizetype depth = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        // The class of the preceding line break tells whether this line begins inside something.
        // The break that ends a line comment is classed as code, so the line after it is indented
        // as usual.
        const bool verbatim = start > 0 && classes.at(start - 1) != ScriptChar::code;
        qsizetype s = start;
        if (!verbatim) {
            while (s < end && (text.at(s) == u' ' || text.at(s) == u'\t'))
                ++s;
        }
        qsizetype closers = 0, opened = 0, closed = 0;
        bool leading = true;
        // Comments are skipped without ending the leading part, so a "}" behind a block comment
        // still pulls its line one level out.
        for (qsizetype i = s; i < end; ++i) {
            if (classes.at(i) != ScriptChar::code)
                continue;
            const QChar c = text.at(i);
            const bool opener = c == u'{' || c == u'[';
            const bool closer = c == u'}' || c == u']';
            if (leading && closer)
                ++closers;
            else if (!detail::isAsciiSpace(c))
                leading = false;
            opened += opener;
            closed += closer;
        }
        const QStringView line = QStringView(text).mid(s, end - s);
        const bool blank = detail::trimmedAscii(line).isEmpty();
        const qsizetype level = std::max<qsizetype>(depth - closers, 0);
        out.append(verbatim || blank ? line.toString() : indentation(level) + line.toString());
        // closed includes the leading closers, so they are added back before it is subtracted.
        // With depth 2, the line "}, {" is printed at level 1 and leaves 1 + 1 + 1 - 1 = 2. For
        // surplus closers the sum starts from level 0, so a bracket opened later on the same line
        // still counts.
        depth = std::max<qsizetype>((verbatim ? depth : level + closers) + opened - closed, 0);
        start = end + 1;
    }
    QString joined = out.join(u'\n');
    if (!joined.endsWith(u'\n'))
        joined += u'\n';
    return joined;
}
} // namespace

QString formatJSON(const QString &text)
{
    const std::optional<JsonValue> document = JsonParser(text).parseDocument();
    // Text the strict parser refuses, such as JSON with comments or a trailing comma, is still
    // laid out, with nothing checked.
    if (!document)
        return formatJSONCharacters(text);
    QString out;
    out.reserve(text.size() + text.size() / 4);
    printValue(*document, 0, out);
    return out + u'\n';
}

QString formatJSONCharacters(const QString &text)
{
    // The script lexer is used to find comments because it does not mistake the "//" in a string
    // such as a web address for one.
    const QList<detail::ScriptChar> classes = detail::classifyScript(text);
    // The loop below drops line breaks, which would let a line comment swallow the code after it,
    // so commented text goes through the line-based path.
    if (classes.contains(detail::ScriptChar::comment))
        return reindentCommentedJson(text, classes);

    QString out;
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false; // the previous character was an unescaped backslash
    bool spaceDropped = false;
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
        // Two words that only white space kept apart stay apart.
        const bool separate = spaceDropped && !out.isEmpty() && !QStringView(u"{}[],: \n").contains(out.back());
        // Cleared on each character outside a string, after separate has read it, so a gap affects
        // just the character that directly follows it.
        spaceDropped = false;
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
            // Surplus closing brackets stay at level 0, so later lines are not thrown off by a
            // negative depth.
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
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
            // White space is noted but not copied. In [a b] the gap comes back as one space
            // because "a" is the last character written; after a bracket, comma or colon it is
            // lost.
            spaceDropped = true;
            break;
        case u'"':
            inString = true;
            [[fallthrough]];
        default:
            if (separate)
                out += u' ';
            out += c;
        }
    }
    return out + u'\n';
}

} // namespace CodeCleanup
