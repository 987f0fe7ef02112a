// Re-indenting scripts by bracket depth. A small lexer marks strings,
// template literals, comments and regular-expression literals so that no
// line break is added inside them and their brackets are not counted.
// Template literals keep their lines as written; block comments keep theirs,
// moved along with the line they begin on.
#include "editor/CodeCleanup.h"
#include "editor/CodeCleanupInternal.h"

#include <QSet>

namespace CodeCleanup {

namespace detail {

namespace {
// Digits count as well, so a number before "/" is treated like a name and the slash is read as a
// division.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// After these a "/" starts a regular expression rather than a division.
// The caller settles ")" (a condition's end or an expression's) and a
// postfix "++" or "--" before asking.
bool regexMayFollow(QChar previous, const QString &lastWord)
{
    static const QSet<QString> keywords{
        QStringLiteral("return"), QStringLiteral("typeof"), QStringLiteral("case"),   QStringLiteral("do"),
        QStringLiteral("else"),   QStringLiteral("in"),     QStringLiteral("of"),     QStringLiteral("new"),
        QStringLiteral("delete"), QStringLiteral("void"),   QStringLiteral("throw"),  QStringLiteral("yield"),
        QStringLiteral("await"),  QStringLiteral("instanceof")};
    // Nothing significant has come before, so a slash at the start of the text can only begin an
    // expression.
    if (previous.isNull())
        return true;
    if (isIdentifierChar(previous))
        return keywords.contains(lastWord);
    // ")" and "]" are left out because they usually end a value. "}" is in the list: it is taken
    // as the end of a block, after which a new statement starts.
    return QStringView(u"(,=:[!&|?{};+-*%<>~^}").contains(previous);
}
} // namespace

// Gives one class per character, so callers index the result with positions in the same text;
// after any change to the text it must be computed again. Callers also look up the class of a line
// break to learn whether the next line starts inside a string or a comment.
QList<ScriptChar> classifyScript(QStringView text)
{
    enum class Mode { code, quote, templateText, lineComment, blockComment, regex, regexClass };
    const qsizetype n = text.size();
    QList<ScriptChar> classes(n, ScriptChar::code);
    Mode mode = Mode::code;
    QChar quote;
    // A list because templates nest: a substitution may hold another template literal with its own
    // substitutions.
    QList<int> substitutions; // open-brace count inside each ${ … }
    QChar previous;           // last significant code character
    QString lastWord;
    bool afterIncrement = false; // previous is the second character of "++" or "--"
    QList<bool> conditionParens; // per open "(": whether it began an if, while, for or with head
    bool afterCondition = false; // previous is the ")" that closed such a head
    // Leaves the state as if a name had just ended. With lastWord empty no keyword can match, so
    // the slash in "x" / 2 is read as a division. Used after strings, templates and regular
    // expressions.
    const auto valueEnded = [&] {
        previous = u'a';
        lastWord.clear();
        afterIncrement = afterCondition = false;
    };
    // Settles the cases that regexMayFollow leaves to its caller: in (a + b) / 2 the ")" ends a
    // value, while in if (a) /b/.test(c) it ends a head and a regular expression follows.
    const auto divisionFollows = [&] {
        if (previous == u')')
            return !afterCondition;
        return afterIncrement || !regexMayFollow(previous, lastWord);
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        switch (mode) {
        case Mode::code:
            if (c == u'"' || c == u'\'') {
                classes[i] = ScriptChar::string;
                quote = c;
                mode = Mode::quote;
            } else if (c == u'`') {
                classes[i] = ScriptChar::string;
                mode = Mode::templateText;
            } else if (c == u'/' && next == u'/') {
                classes[i] = ScriptChar::comment;
                mode = Mode::lineComment;
            } else if (c == u'/' && next == u'*') {
                classes[i] = classes[i + 1] = ScriptChar::comment;
                ++i;
                mode = Mode::blockComment;
            } else if (c == u'/' && !divisionFollows()) {
                classes[i] = ScriptChar::regex;
                mode = Mode::regex;
            } else if (c == u'}' && !substitutions.isEmpty() && substitutions.last() == 0) {
                // This brace ends the substitution. It is classed as string, like the "${" that
                // opened it, so neither is counted as a bracket. In ${ {a: 1}.a } the inner pair
                // takes the count to 1 and back to 0, and the last brace finds 0.
                substitutions.removeLast();
                classes[i] = ScriptChar::string;
                mode = Mode::templateText;
            } else {
                if (!substitutions.isEmpty() && c == u'{')
                    ++substitutions.last();
                else if (!substitutions.isEmpty() && c == u'}')
                    --substitutions.last();
                if (isIdentifierChar(c)) {
                    if (!isIdentifierChar(previous))
                        lastWord.clear();
                    lastWord += c;
                    previous = c;
                    afterIncrement = afterCondition = false;
                } else if (!c.isSpace()) {
                    static const QSet<QString> conditionKeywords{QStringLiteral("if"), QStringLiteral("while"),
                                                                 QStringLiteral("for"), QStringLiteral("with")};
                    if (c == u'(')
                        conditionParens.append(isIdentifierChar(previous) && conditionKeywords.contains(lastWord));
                    // takeLast() runs just for a ")" with an entry to match, which keeps the list
                    // in step. In if (f(x)) the inner ")" takes false and the outer one true, so a
                    // slash after the outer one starts a regular expression.
                    const bool closesCondition = c == u')' && !conditionParens.isEmpty() && conditionParens.takeLast();
                    // "a++ / 2": the pair ends a value; "a + +b" is two operators.
                    afterIncrement = (c == u'+' || c == u'-') && previous == c && i > 0 && text.at(i - 1) == c
                                     && !afterIncrement;
                    afterCondition = closesCondition;
                    previous = c;
                    lastWord.clear();
                }
            }
            break;
        case Mode::quote:
            classes[i] = ScriptChar::string;
            if (c == u'\\' && i + 1 < n) {
                // Both characters are taken at once, so an escaped quote does not end the string,
                // and an escaped line break stays part of it, which makes the next line begin
                // inside a string.
                classes[++i] = ScriptChar::string;
            } else if (c == quote) {
                mode = Mode::code;
                valueEnded();
            } else if (c == u'\n') {
                classes[i] = ScriptChar::code; // unterminated: the line ends it
                mode = Mode::code;
                valueEnded();
            }
            break;
        case Mode::templateText:
            classes[i] = ScriptChar::string;
            if (c == u'\\' && i + 1 < n) {
                classes[++i] = ScriptChar::string;
            } else if (c == u'`') {
                mode = Mode::code;
                valueEnded();
            } else if (c == u'$' && next == u'{') {
                classes[++i] = ScriptChar::string;
                substitutions.append(0);
                mode = Mode::code;
                // A substitution starts a new expression, so a slash right after "${" is judged as
                // it would be after an opening brace.
                previous = u'{';
                lastWord.clear();
            }
            break;
        case Mode::lineComment:
            // The line break keeps its class of code, so the next line is not taken for the rest
            // of a comment. Neither comment mode touches previous, so a slash after a comment is
            // judged by the code before it.
            if (c == u'\n')
                mode = Mode::code;
            else
                classes[i] = ScriptChar::comment;
            break;
        case Mode::blockComment:
            classes[i] = ScriptChar::comment;
            if (c == u'*' && next == u'/') {
                classes[++i] = ScriptChar::comment;
                mode = Mode::code;
            }
            break;
        case Mode::regex:
        case Mode::regexClass:
            if (c == u'\n') {
                // The line break stays code, while the characters already marked keep the class
                // regex, so brackets among them are not counted.
                mode = Mode::code; // not a regular expression after all
                break;
            }
            classes[i] = ScriptChar::regex;
            // An escaped slash or bracket is consumed here. Inside [...] a slash does not end the
            // literal either, so /[/]/ is read as one expression. An escaped line break is left
            // out, so that the test above still ends the literal there.
            if (c == u'\\' && i + 1 < n && text.at(i + 1) != u'\n')
                classes[++i] = ScriptChar::regex;
            else if (mode == Mode::regex && c == u'[')
                mode = Mode::regexClass;
            else if (mode == Mode::regexClass && c == u']')
                mode = Mode::regex;
            else if (mode == Mode::regex && c == u'/') {
                mode = Mode::code;
                valueEnded();
            }
            break;
        }
    }
    return classes;
}

QStringList reindentRawTextLines(const QString &content, qsizetype depth, bool isScript)
{
    // Without isScript, as for a style element, the list stays empty and must not be indexed; the
    // lookup below tests isScript first.
    const QList<ScriptChar> classes = isScript ? classifyScript(content) : QList<ScriptChar>();
    // The views point into content, so a Line is valid no longer than content is; the output gets
    // copies.
    struct Line
    {
        QStringView text;
        bool verbatim;
        bool inComment;
    };
    QList<Line> lines;
    qsizetype start = 0;
    while (start <= content.size()) {
        qsizetype end = content.indexOf(u'\n', start);
        if (end < 0)
            end = content.size();
        const ScriptChar before = isScript && start > 0 ? classes.at(start - 1) : ScriptChar::code;
        lines.append({QStringView(content).mid(start, end - start), before == ScriptChar::string,
                      before == ScriptChar::comment});
        start = end + 1;
    }

    const auto isBlank = [](QStringView line) {
        return std::all_of(line.begin(), line.end(), isAsciiSpace);
    };
    // -1 means that no line has been measured yet, since 0 is a real result. Blank lines and those
    // that begin inside a template or comment are left out, because their white space says nothing
    // about the code's indentation.
    qsizetype common = -1;
    for (const Line &line : lines) {
        if (line.verbatim || line.inComment || isBlank(line.text))
            continue;
        qsizetype lead = 0;
        while (lead < line.text.size() && (line.text.at(lead) == u' ' || line.text.at(lead) == u'\t'))
            ++lead;
        common = common < 0 ? lead : std::min(common, lead);
    }
    common = std::max<qsizetype>(common, 0);

    QStringList out;
    const QString prefix = indentation(depth);
    for (const Line &line : lines) {
        if (line.verbatim)
            out.append(line.text.toString());
        else if (line.inComment)
            out.append(shiftedCommentLine(line.text, prefix.size() - common));
        else if (!isBlank(line.text))
            out.append(prefix + line.text.mid(std::min(common, line.text.size())).toString());
    }
    return out;
}

} // namespace detail

using detail::ScriptChar;

namespace {
// Looks at the character alone, so callers first check that its class is code; otherwise a bracket
// in a string would count.
bool isOpener(QChar c)
{
    return c == u'{' || c == u'[' || c == u'(';
}
bool isCloser(QChar c)
{
    return c == u'}' || c == u']' || c == u')';
}

// Minified text (fewer than four lines) gets a line break after each "{"
// and "}" of code, and after each ";" that ends a statement (not the ";" of
// a for head).
QString splitMinifiedCode(const QString &text)
{
    if (text.count(u'\n') + 1 >= 4)
        return text;
    const QList<ScriptChar> classes = detail::classifyScript(text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // The innermost bracket decides about ";": in for (a; b; c) it is "(", so the line is not
    // split, while directly inside a "{" or outside brackets it is.
    QList<QChar> brackets;
    qsizetype copied = 0; // text before this is in out; copied in runs, not per character
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (classes.at(i) != ScriptChar::code)
            continue;
        if (isOpener(c)) {
            brackets.append(c);
        } else if (isCloser(c) && !brackets.isEmpty()) {
            brackets.removeLast();
        }
        const bool statementEnd = c == u';' && (brackets.isEmpty() || brackets.last() == u'{');
        if (c == u'{' || c == u'}' || statementEnd) {
            // The copied run includes the character that caused the break. A break that doubles an
            // existing one does no harm, as reindentBracketedCode drops blank lines of code.
            out += QStringView(text).mid(copied, i + 1 - copied);
            out += u'\n';
            copied = i + 1;
        }
    }
    out += QStringView(text).mid(copied);
    return out;
}
} // namespace

QString reindentBracketedCode(const QString &input)
{
    const QString text = splitMinifiedCode(input);
    // Classified anew because the breaks put in by splitMinifiedCode shift the positions.
    const QList<ScriptChar> classes = detail::classifyScript(text);
    // Lines go straight into one text, each followed by a line break; no
    // line is built as a string of its own.
    QString out;
    out.reserve(text.size() + text.size() / 4);
    bool anyLine = false;
    qsizetype depth = 0;
    qsizetype commentShift = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        // Lines that begin or end inside a template literal keep their
        // whitespace there: it is part of the string. Block comments keep
        // their lines, blank ones too, and move with their first line.
        const auto within = [&](qsizetype i) {
            return classes.at(i) == ScriptChar::string || classes.at(i) == ScriptChar::comment;
        };
        const bool startsInComment = start > 0 && classes.at(start - 1) == ScriptChar::comment;
        const bool startsInString = start > 0 && within(start - 1);
        const bool endsInString = end < n && within(end);
        qsizetype s = start, e = end;
        // Despite its name, startsInString also covers comments. Their leading blanks must remain
        // at this point, because shiftedCommentLine works from the original indentation.
        if (!startsInString) {
            while (s < e && detail::isAsciiSpace(text.at(s)))
                ++s;
        }
        if (!endsInString) {
            while (e > s && detail::isAsciiSpace(text.at(e - 1)))
                --e;
        }
        if (s == e && !startsInString && !endsInString) {
            start = end + 1;
            continue;
        }
        // Closers at the start of a line pull that line itself out: "});" at depth 2 is printed at
        // level 0. The count stops at the first other character, a blank included.
        qsizetype leadingClosers = 0;
        while (s + leadingClosers < e && classes.at(s + leadingClosers) == ScriptChar::code
               && isCloser(text.at(s + leadingClosers)))
            ++leadingClosers;
        qsizetype opened = 0, closed = 0;
        for (qsizetype i = s; i < e; ++i) {
            if (classes.at(i) != ScriptChar::code)
                continue;
            opened += isOpener(text.at(i));
            closed += isCloser(text.at(i));
        }
        const qsizetype level = std::max<qsizetype>(depth - leadingClosers, 0);
        const QStringView line = QStringView(text).mid(s, e - s);
        if (startsInComment) {
            out += detail::shiftedCommentLine(line, commentShift);
        } else if (startsInString) {
            out += line;
        } else {
            out.resize(out.size() + level * detail::indentWidth, u' ');
            out += line;
            // How far this line moved, for comment lines that may follow: from 8 blanks to level 1
            // gives 2 - 8 = -6. Lines that begin in a comment leave it alone, so the whole comment
            // moves by one amount.
            commentShift = level * detail::indentWidth - (s - start);
        }
        out += u'\n';
        anyLine = true;
        // Leading closers are in closed too and are added back first. "} else {" at depth 1 is
        // printed at level 0 and leaves 0 + 1 + 1 - 1 = 1 for the next line.
        depth = std::max<qsizetype>(level + leadingClosers + opened - closed, 0);
        start = end + 1;
    }
    // Input with nothing but white space gives a single line break instead of an empty text.
    return anyLine ? out : QStringLiteral("\n");
}

} // namespace CodeCleanup
