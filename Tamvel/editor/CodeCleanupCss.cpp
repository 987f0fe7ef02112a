// The CSS formatter: one declaration per line, one selector per line, an
// empty line between rules. Quoted strings and parenthesised values such
// as url(…) pass through untouched: no comment, brace, ";" or "," inside
// them is taken for structure. A comment between statements gets a line of
// its own; one inside a selector list or a value stays where it was.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"

namespace CodeCleanup {

namespace {
using detail::indentation;

// The first occurrence of a needle at or after a position, remembering the
// last answer: the formatter asks at rising positions, and a text with many
// unclosed "/*" or "//" would otherwise be searched to its end once per opener.
class NextOccurrence
{
public:
    NextOccurrence(const QString &text, QStringView needle)
        : m_text(text)
        , m_needle(needle)
    {
    }

    qsizetype from(qsizetype position)
    {
        if (m_asked >= 0 && position >= m_asked && (m_found < 0 || m_found >= position))
            return m_found;
        if (m_asked >= 0 && position < m_asked) {
            // Only the stretch before the last question is new.
            const qsizetype end = std::min(m_text.size(), m_asked + m_needle.size() - 1);
            const qsizetype found = QStringView(m_text).left(end).indexOf(m_needle, position);
            if (found >= 0)
                return found;
            m_asked = position;
            return m_found;
        }
        m_asked = position;
        m_found = m_text.indexOf(m_needle, position);
        return m_found;
    }

private:
    const QString &m_text;
    QStringView m_needle;
    qsizetype m_asked = -1;
    qsizetype m_found = -1;
};

// Splits at separators outside quotes, parentheses and comments.
QStringList splitOutside(QStringView text, QChar separator)
{
    QStringList parts;
    QChar quote;
    int parens = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quote.isNull() && c == u'/' && i + 1 < text.size() && text.at(i + 1) == u'*') {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            i = end < 0 ? text.size() : end + 1;
        } else if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote || c == u'\n')
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            parens = std::max(parens - 1, 0);
        } else if (c == separator && parens == 0) {
            parts.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    parts.append(text.mid(start).toString());
    return parts;
}

// A custom property whose value is only white space ("--x: ;") is not the
// same as one with an empty value ("--x:;"), which engines may reject, so
// that white space stays as written.
QStringView declarationText(QStringView part)
{
    const QStringView trimmed = detail::trimmedAscii(part);
    if (trimmed.startsWith(u"--") && trimmed.indexOf(u':') == trimmed.size() - 1) {
        const qsizetype start = trimmed.data() - part.data();
        return part.mid(start);
    }
    return trimmed;
}

void appendCSSDeclarations(QString &pending, qsizetype depth, QString &output)
{
    const QString text = pending;
    pending.clear();
    if (detail::trimmedAscii(text).isEmpty())
        return;
    for (const QString &part : splitOutside(text, u';')) {
        const QStringView declaration = declarationText(part);
        if (!declaration.isEmpty())
            output += indentation(depth) + declaration.toString() + QStringLiteral(";\n");
    }
}
} // namespace

QString formatCSS(const QString &text)
{
    QString output, pending;
    qsizetype depth = 0;
    QChar quote;
    int parens = 0;
    bool statementOpen = false; // a selector or declaration has begun and not ended
    const qsizetype n = text.size();
    NextOccurrence commentEnd(text, u"*/"), lineEnd(text, u"\n");
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull() || c == u'"' || c == u'\'' || c == u'(' || c == u')' || parens > 0)
            statementOpen = true;
        if (!quote.isNull()) {
            pending += c;
            if (c == u'\\' && i + 1 < n)
                pending += text.at(++i);
            else if (c == quote || c == u'\n')
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            pending += c;
            continue;
        }
        if (c == u'(' || (parens > 0 && c != u')')) {
            parens += c == u'(';
            pending += c;
            continue;
        }
        if (c == u')') {
            parens = std::max(parens - 1, 0);
            pending += c;
            continue;
        }
        if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*' && statementOpen) {
            const qsizetype found = commentEnd.from(i + 2);
            if (found >= 0) {
                pending += QStringView(text).mid(i, found + 2 - i);
                i = found + 1;
                continue;
            }
        }
        if (c == u'/' && i + 1 < n && (text.at(i + 1) == u'*' || text.at(i + 1) == u'/')) {
            appendCSSDeclarations(pending, depth, output);
            statementOpen = false;
            const bool block = text.at(i + 1) == u'*';
            const qsizetype found = block ? commentEnd.from(i) : lineEnd.from(i);
            if (found >= 0) {
                const qsizetype after = found + (block ? 2 : 1);
                output += indentation(depth) + detail::trimmedAscii(QStringView(text).mid(i, after - i)).toString() + u'\n';
                i = after - 1;
                continue;
            }
            pending += c;
            statementOpen = true;
            continue;
        }
        if (c == u'{' || c == u'}')
            statementOpen = false;
        if (c == u'{') {
            const QString selectors = detail::trimmedAscii(pending).toString();
            if (!selectors.isEmpty()) {
                QStringList parts;
                for (const QString &part : splitOutside(selectors, u',')) {
                    const QString selector = detail::trimmedAscii(part).toString();
                    if (!selector.isEmpty())
                        parts.append(selector);
                }
                if (!output.isEmpty())
                    output += u'\n';
                output += indentation(depth) + parts.join(QStringLiteral(",\n") + indentation(depth))
                    + QStringLiteral(" {\n");
            }
            pending.clear();
            ++depth;
            continue;
        }
        if (c == u'}') {
            appendCSSDeclarations(pending, depth, output);
            depth = std::max<qsizetype>(depth - 1, 0);
            output += indentation(depth) + QStringLiteral("}\n");
            continue;
        }
        if (c == u';')
            statementOpen = false;
        else if (!detail::isAsciiSpace(c))
            statementOpen = true;
        pending += c;
    }
    appendCSSDeclarations(pending, depth, output);
    return output;
}

} // namespace CodeCleanup
