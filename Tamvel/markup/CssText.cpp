/*
 * Reads CSS, and a little HTML, by scanning characters, without building a syntax tree. The block
 * functions and splitDeclarations go through walkCode, which steps over comments and hands on
 * strings, escapes and unquoted url( tokens whole, so a brace or semicolon inside one is not taken
 * for structure. scanBlocks builds on that walk with a stack of open braces and reports blocks to
 * a callback. The other scans look at plain characters and make no such distinction. The functions
 * share no state between calls, but several results are views or offsets into the caller's text
 * and are good only as long as that text lives unchanged.
 */
#include "markup/CssText.h"

#include "markup/MarkupChars.h"
#include "platform/TextUtil.h"

#include <QHash>

#include <functional>

namespace CssText {

using namespace MarkupChars;

namespace {

// ASCII digits alone; QChar::isDigit would also accept the digits of other scripts, which are not
// numbers in CSS.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHex(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Returns the first index from `at` on whose character `accept` refuses, or the text's size. When
// nothing is accepted the result is `at` itself, so callers measure a run by subtracting.
template<typename Accept>
qsizetype runEnd(QStringView text, qsizetype at, Accept accept)
{
    while (at < text.size() && accept(text[at]))
        ++at;
    return at;
}

// Every character accepted, one closing line break allowed.
template<typename First, typename Rest>
bool isName(QStringView name, First first, Rest rest)
{
    // Comes before the empty test: a name that is just a line break is empty once chopped, and
    // front() must not be called on it. "color\n" passes, "color\n\n" does not.
    if (name.endsWith(u'\n'))
        name.chop(1);
    return !name.isEmpty() && first(name.front()) && runEnd(name, 1, rest) == name.size();
}

// One pass over the text: each block as it closes, with how many blocks hold
// it (0: a top-level one); onBlock returns true to stop the scan.
enum class Walk
{
    ended,
    stopped,
    // The text ended inside a comment, a string or an unquoted url(. What follows the opening
    // can't be told from code, so scanBlocks reports no unclosed blocks then.
    cutShort,
};

// One past the ")" of an unquoted url( token starting at `at` (n + 1 when
// the text ends first), or `at` when none starts there.
qsizetype unquotedUrlEnd(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    if (at + 4 > n || text.mid(at, 4).compare(u"url(", Qt::CaseInsensitive) != 0)
        return at;
    // "url(" at the tail of a longer name, as in "my-url(", is some other function and not a url
    // token.
    if (at > 0) {
        const QChar before = text[at - 1];
        if (before.isLetterOrNumber() || before == u'-' || before == u'_' || before == u'\\' || before.unicode() >= 0x80)
            return at;
    }
    qsizetype i = at + 4;
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' || text[i] == u'\f'))
        ++i;
    // The caller then passes "url(" on as code and meets the quoted part as a string of its own.
    if (i < n && (text[i] == u'"' || text[i] == u'\''))
        return at; // a url() function holding a string
    for (; i < n; ++i) {
        // Skips the escaped character too, so "\)" does not end the address.
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u')')
            return i + 1;
    }
    // One more than any real end, to tell the two cases apart: "url(a)" has 6 characters and gives
    // 6, while the open "url(a" has 5 and also gives 6, which is past its size.
    return n + 1;
}

// Walks CSS text as its tokenizer cuts it: `onCode(i)` for each character
// outside comments and quoted strings (false stops the walk), `onString(start,
// end)` for each quoted string, escapes honoured. A comment or string left open
// runs to the end of the text and cuts the walk short.
template <typename Code, typename String>
Walk walkCode(QStringView text, Code onCode, String onString)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            // Searches past both opening characters, so the opening star can't serve as the
            // closing one. Neither callback hears of a comment, which is how splitDeclarations
            // drops them.
            const qsizetype close = text.indexOf(u"*/", i + 2);
            if (close < 0)
                return Walk::cutShort;
            i = close + 2;
        } else if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            // A backslash takes the next character with it, so an escaped quote doesn't close the
            // string. The step of two can carry j to n + 1, hence the >= test below.
            while (j < n && text[j] != c)
                j += text[j] == u'\\' ? 2 : 1;
            if (j >= n) {
                // The open string is still handed over, up to the end of the text, so a caller
                // that copies what it is given loses nothing.
                onString(i, n);
                return Walk::cutShort;
            }
            onString(i, j + 1);
            i = j + 1;
        } else if (c == u'\\' && i + 1 < n && text[i + 1] != u'\n') {
            // An escaped character is part of a name, never a brace or a semicolon.
            onString(i, i + 2);
            i += 2;
        } else if (const qsizetype end = unquotedUrlEnd(text, i); end > i) {
            // url( without a quote is one token up to its ")": braces and
            // semicolons inside it are the address's.
            onString(i, std::min(end, n));
            if (end > n)
                return Walk::cutShort;
            i = end;
        } else {
            if (!onCode(i))
                return Walk::stopped;
            ++i;
        }
    }
    return Walk::ended;
}

// Keeps a stack of open braces and reports a block when its brace closes, so inner blocks come
// before the ones that hold them. In "@m{p{x:1}}" the first report is "p" at depth 1 with body 5
// to 8, the second "@m" at depth 0 with body 3 to 9. Ends are one past the last character.
void scanBlocks(QStringView text, const std::function<bool(const Block &, int depth)> &onBlock)
{
    struct Open
    {
        qsizetype brace;
        qsizetype preludeStart;
    };
    QList<Open> open;
    // Moves past each brace and semicolon, so a statement such as an @import is not counted into
    // the prelude of the rule after it.
    qsizetype preludeStart = 0; // of the next block at the current depth
    const auto onCode = [&](qsizetype i) {
        const QChar c = text[i];
        if (c == u'{') {
            open.append({i, preludeStart});
            preludeStart = i + 1;
        } else if (c == u'}') {
            // A closing brace with nothing open makes no block, but the next prelude still starts
            // after it.
            if (!open.isEmpty()) {
                const Open block = open.takeLast();
                Block closed;
                // The prelude string is trimmed, while preludeRange keeps the surrounding
                // whitespace. Both are cut from the raw text, so a comment before the brace is
                // part of them.
                closed.prelude = TextUtil::trimmedWhitespaceAndNewlines(
                    text.sliced(block.preludeStart, block.brace - block.preludeStart).toString());
                closed.preludeRange = {block.preludeStart, block.brace};
                closed.bodyRange = {block.brace + 1, i};
                closed.fullRange = {block.preludeStart, i + 1};
                // The block has already been taken off the stack, so the size left is the number
                // of blocks around it.
                if (onBlock(closed, int(open.size())))
                    return false;
            }
            preludeStart = i + 1;
        } else if (c == u';') {
            preludeStart = i + 1;
        }
        return true;
    };
    // Leaves on a stop as well as on a cut: after onBlock has returned true it must not be called
    // again.
    if (walkCode(text, onCode, [](qsizetype, qsizetype) {}) != Walk::ended)
        return;
    const qsizetype n = text.size();
    // Blocks still open at the end of the text, innermost first as with closed ones. Their body
    // and full range run to n, and an entry's place in the stack is its depth.
    for (qsizetype depth = open.size() - 1; depth >= 0; --depth) {
        const Open &block = open.at(depth);
        Block unclosed;
        unclosed.prelude = TextUtil::trimmedWhitespaceAndNewlines(
            text.sliced(block.preludeStart, block.brace - block.preludeStart).toString());
        unclosed.preludeRange = {block.preludeStart, block.brace};
        unclosed.bodyRange = {block.brace + 1, n};
        unclosed.fullRange = {block.preludeStart, n};
        unclosed.closed = false;
        if (onBlock(unclosed, int(depth)))
            return;
    }
}

bool isRegexSpace(QChar c)
{
    // What "\s" matches without Unicode properties.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

} // namespace

// Takes what lies between the first "{" and the last "}" and splits it at semicolons. Names come
// out in lower case, values keep theirs. Repeated properties stay in the list, in order, and
// pieces lacking a colon, a name or a value are left out.
QList<Declaration> ruleDeclarations(const QString &rule)
{
    const qsizetype open = rule.indexOf(u'{');
    const qsizetype close = rule.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close <= open)
        return {};
    QList<Declaration> declarations;
    const QString body = rule.mid(open + 1, close - open - 1);
    for (const QString &piece : body.split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(piece);
        // The first colon divides the piece; later ones belong to the value, so
        // "background:url(data:x)" gives the value "url(data:x)".
        const qsizetype colon = trimmed.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).left(colon)).toLower();
        const QString value = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).mid(colon + 1));
        if (property.isEmpty() || value.isEmpty())
            continue;
        declarations.append({property, value});
    }
    return declarations;
}

// Lists the declarations of the rewritten rule that are new or have another value. A property that
// the rewrite dropped is not reported, and values are compared exactly, case included.
QList<Declaration> changedDeclarations(const QString &currentRule, const QString &rewrittenRule)
{
    const QList<Declaration> rewritten = ruleDeclarations(rewrittenRule);
    if (rewritten.isEmpty())
        return {};
    QHash<QString, QString> current;
    // A later insert replaces an earlier one, so the last value of a repeated property counts:
    // with "color:red;color:blue" as current, a rewritten "color:red" is a change.
    for (const Declaration &declaration : ruleDeclarations(currentRule))
        current.insert(declaration.property, declaration.value);
    QList<Declaration> changed;
    for (const Declaration &declaration : rewritten) {
        const auto it = current.constFind(declaration.property);
        if (it == current.cend() || *it != declaration.value)
            changed.append(declaration);
    }
    return changed;
}

// Escapes by the same rules as the browser's CSS.escape, so that any string can stand as an
// identifier in a selector: "a.b" becomes "a\.b".
QString escapedIdentifier(const QString &identifier)
{
    QString result;
    for (qsizetype i = 0; i < identifier.size(); ++i) {
        const QChar c = identifier.at(i);
        const ushort u = c.unicode();
        if (u == 0) {
            // NUL can't be written as an escape in CSS, so the replacement character stands in for
            // it.
            result += QChar(0xFFFD);
        } else if ((u >= 0x1 && u <= 0x1F) || u == 0x7F || (u >= u'0' && u <= u'9' && i == 0)
                   || (i == 1 && u >= u'0' && u <= u'9' && identifier.at(0) == u'-')) {
            // Written as a hexadecimal code point: "1a" becomes "\31 a" and "-2" becomes "-\32 ".
            // The space ends the escape; without it the "a" would be read as another hex digit.
            result += QStringLiteral("\\%1 ").arg(u, 0, 16);
        } else if (i == 0 && u == u'-' && identifier.size() == 1) {
            // A lone dash is not an identifier, whereas a dash with more after it may stay as it
            // is.
            result += QStringLiteral("\\-");
        } else if (u >= 0x80 || u == u'-' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
                   || (u >= u'a' && u <= u'z')) {
            result += c;
        } else {
            result += u'\\';
            result += c;
        }
    }
    return result;
}

// Custom properties such as "--gap2" pass; a name that begins with a digit does not.
bool isPropertyName(QStringView name)
{
    return isName(
        name, [](QChar c) { return isLetter(c) || c == u'-' || c == u'_'; },
        [](QChar c) { return isLetter(c) || isDigit(c) || c == u'-' || c == u'_'; });
}

bool isLowerCasePropertyName(QStringView name)
{
    const auto accept = [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'-'; };
    return isName(name, accept, accept);
}

// Returns the address of the first "url(" that can be read, without its quotes and outer
// whitespace. An opening that is not closed on its line is passed over for the next one.
std::optional<QString> firstUrlAddress(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype at = text.indexOf(u"url("); at >= 0; at = text.indexOf(u"url(", at + 1)) {
        const qsizetype k = at + 4;
        std::optional<QStringView> captured;
        if (k < n && isQuote(text[k])) {
            const QChar quote = text[k];
            for (qsizetype e = k + 1; e < n; ++e) {
                // A quote ends the address just when ")" follows directly, so url("a)b") gives a)b
                // and not a cut-off "a".
                if (text[e] == quote && e + 1 < n && text[e + 1] == u')') {
                    captured = text.mid(k + 1, e - k - 1);
                    break;
                }
                if (text[e] == u'\n')
                    break;
            }
        }
        // Used for an unquoted address, and for a quoted one whose closing quote is not right
        // before the ")". With url("a" ) it captures the quotes and the space too, and the
        // trimming below leaves a.
        for (qsizetype e = k; !captured && e < n && text[e] != u'\n'; ++e) {
            if (text[e] == u')')
                captured = text.mid(k, e - k);
        }
        if (!captured)
            continue;
        // The captured address only, so parentheses inside a quoted address stay.
        QStringView address = *captured;
        const auto trimmable = [](QChar c) { return c == u'\'' || c == u'"' || c.isSpace(); };
        while (!address.isEmpty() && trimmable(address.front()))
            address = address.sliced(1);
        while (!address.isEmpty() && trimmable(address.back()))
            address.chop(1);
        // An empty address ends the search; a later url( is not tried.
        if (address.isEmpty())
            return std::nullopt;
        return address.toString();
    }
    return std::nullopt;
}

// Finds "[attribute=value]", the value quoted or not, and returns the text from that "[" through
// the next "}". What stands before the bracket in the selector is not included.
std::optional<QStringView> firstRuleWithAttributeSelector(QStringView text, QLatin1StringView attribute,
                                                          QLatin1StringView value)
{
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
        qsizetype i = at + 1;
        if (!text.mid(i).startsWith(attribute) || !text.mid(i + attribute.size()).startsWith(u'='))
            continue;
        i += attribute.size() + 1;
        if (i < text.size() && isQuote(text[i]))
            ++i;
        if (!text.mid(i).startsWith(value))
            continue;
        i += value.size();
        if (i < text.size() && isQuote(text[i]))
            ++i;
        if (i >= text.size() || text[i] != u']')
            continue;
        const qsizetype open = text.indexOf(u'{', i + 1);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open + 1);
        // Giving up is enough here: if no "{" with a "}" after it follows this match, none can
        // follow a later one.
        if (close < 0)
            return std::nullopt;
        return text.mid(at, close + 1 - at);
    }
    return std::nullopt;
}

// Collects "name: colour" pairs whose value is a hex colour or the word white or black, both
// halves in lower case: "--Ink: #FFF" gives "--ink" and "#fff". Other values are passed over.
QList<QPair<QString, QString>> colorDeclarations(QStringView text)
{
    const auto isNameChar = [](QChar c) { return isWord(c) || c == u'-'; };
    QList<QPair<QString, QString>> pairs;
    for (qsizetype at = 0; at < text.size();) {
        if (!isNameChar(text[at])) {
            ++at;
            continue;
        }
        const qsizetype nameEnd = runEnd(text, at, isNameChar);
        qsizetype i = skipBlanks(text, nameEnd);
        qsizetype colorEnd = -1;
        if (i < text.size() && text[i] == u':') {
            i = skipBlanks(text, i + 1);
            if (i < text.size() && text[i] == u'#') {
                const qsizetype end = runEnd(text, i + 1, isHex);
                // Three to eight digits, then no further word character: "#ab" is too short, and
                // "#fffg" is refused rather than cut to "#fff".
                if (end - i - 1 >= 3 && end - i - 1 <= 8 && (end >= text.size() || !isWord(text[end])))
                    colorEnd = end;
            } else {
                for (const QLatin1StringView word : {QLatin1StringView("white"), QLatin1StringView("black")}) {
                    const qsizetype end = i + word.size();
                    if (text.mid(i).startsWith(word) && (end >= text.size() || !isWord(text[end])))
                        colorEnd = end;
                }
            }
        }
        if (colorEnd < 0) {
            // Goes on after the whole name, so its tail is not tried as a name of its own.
            at = nameEnd;
            continue;
        }
        pairs.append({text.mid(at, nameEnd - at).toString().toLower(), text.mid(i, colorEnd - i).toString().toLower()});
        at = colorEnd;
    }
    return pairs;
}

// Cuts out each closed comment and joins the text on both sides with nothing between. An opening
// without a close is kept as written, with all that follows it.
QString withoutComments(const QString &text)
{
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u"/*"); at >= 0;) {
        const qsizetype close = text.indexOf(u"*/", at + 2);
        if (close < 0)
            break;
        result += QStringView(text).mid(copied, at - copied);
        copied = close + 2;
        at = text.indexOf(u"/*", copied);
    }
    // After one removed comment `copied` is at least 4, so zero means there was nothing to cut.
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

// Tells whether the text holds an opening or closing tag of one of the names. A doctype counts
// whatever the list holds.
bool hasElementTag(QStringView text, const QList<QLatin1StringView> &names)
{
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (wordAt(text, at + 1, QLatin1StringView("!doctype")))
            return true;
        const qsizetype name = at + 1 < text.size() && text[at + 1] == u'/' ? at + 2 : at + 1;
        for (const QLatin1StringView candidate : names) {
            if (!wordAt(text, name, candidate))
                continue;
            qsizetype i = name + candidate.size();
            // The tag has to reach its ">" before another angle bracket or a brace, so a "<" in
            // text that goes on into a CSS block is not taken for a tag.
            while (i < text.size() && text[i] != u'<' && text[i] != u'>' && text[i] != u'{' && text[i] != u'}')
                ++i;
            if (i < text.size() && text[i] == u'>')
                return true;
        }
    }
    return false;
}

// Finds the first rgb, rgba, hsl or hsla call in any letter case. The second number of the result
// is a length: in "a rgb(1)" it is {2, 6}.
std::optional<Range> firstColorFunction(QStringView text)
{
    // Stops three short of the end, so text[open] below is always within the text.
    for (qsizetype at = 0; at + 3 < text.size(); ++at) {
        const QStringView name = text.mid(at, 3);
        if (name.compare(u"rgb", Qt::CaseInsensitive) != 0 && name.compare(u"hsl", Qt::CaseInsensitive) != 0)
            continue;
        qsizetype open = at + 3;
        if ((text[open] == u'a' || text[open] == u'A') && open + 1 < text.size() && text[open + 1] == u'(')
            ++open;
        else if (text[open] != u'(')
            continue;
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            return std::nullopt;
        return Range{at, close + 1 - at};
    }
    return std::nullopt;
}

// Takes at most eight digits, so nine after the "#" give a length of 9 with the "#" counted. Runs
// under three digits are skipped.
std::optional<Range> firstHexColor(QStringView text)
{
    for (qsizetype at = text.indexOf(u'#'); at >= 0; at = text.indexOf(u'#', at + 1)) {
        const qsizetype digits = runEnd(text, at + 1, isHex) - at - 1;
        if (digits >= 3)
            return Range{at, 1 + std::min<qsizetype>(digits, 8)};
    }
    return std::nullopt;
}

// Lists calls in order with their name and raw arguments, which run to the first ")". The scan
// goes on after that bracket, so a call inside another's arguments gets no entry.
QList<FunctionCall> functionCalls(QStringView text, FunctionNames names)
{
    const bool dashed = names == FunctionNames::lettersAndDashes;
    const auto first = [&](QChar c) { return isLetter(c) || (dashed && c == u'-'); };
    const auto rest = [&](QChar c) { return isLetter(c) || (dashed ? c == u'-' : isDigit(c)); };
    QList<FunctionCall> calls;
    for (qsizetype at = 0; at < text.size();) {
        if (!first(text[at])) {
            ++at;
            continue;
        }
        const qsizetype nameEnd = runEnd(text, at + 1, rest);
        if (nameEnd >= text.size() || text[nameEnd] != u'(') {
            at = nameEnd;
            continue;
        }
        const qsizetype close = text.indexOf(u')', nameEnd + 1);
        // No ")" is left in the text, so no later call could close either.
        if (close < 0)
            break;
        calls.append({text.mid(at, nameEnd - at), text.mid(nameEnd + 1, close - nameEnd - 1)});
        at = close + 1;
    }
    return calls;
}

// The number at the very start, with no whitespace or plus sign allowed before it: "-1.5px" gives
// "-1.5", ".5em" gives ".5" and "12.px" gives "12", since a point counts only with a digit after
// it.
std::optional<QStringView> leadingNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    const qsizetype whole = runEnd(text, i, isDigit);
    if (whole < text.size() && text[whole] == u'.') {
        const qsizetype fraction = runEnd(text, whole + 1, isDigit);
        if (fraction > whole + 1)
            return text.left(fraction);
    }
    if (whole > i)
        return text.left(whole);
    return std::nullopt;
}

// Top-level blocks close one after another, so the order of reports is already that of the text.
// Blocks closed before an unfinished comment or string are still returned.
QList<Block> topLevelBlocks(QStringView text)
{
    QList<Block> blocks;
    scanBlocks(text, [&](const Block &block, int depth) {
        if (depth == 0 && block.closed)
            blocks.append(block);
        return false;
    });
    return blocks;
}

// Includes nested blocks and those left open, which have `closed` false.
QList<Block> allBlocks(QStringView text)
{
    QList<Block> blocks;
    scanBlocks(text, [&](const Block &block, int) {
        blocks.append(block);
        return false;
    });
    // Reports arrive inner first. An outer body starts before the bodies within it, so sorting by
    // start puts parents ahead of their children.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block &a, const Block &b) { return a.bodyRange.start < b.bodyRange.start; });
    return blocks;
}

// The form in which preludes are compared: "UL  LI ,\n A" becomes "ul li,a". Spaces around other
// signs stay, so "a > b" and "a>b" remain different.
QString normalizedPrelude(const QString &prelude)
{
    QString collapsed;
    collapsed.reserve(prelude.size());
    bool inSpace = false;
    for (const QChar c : prelude) {
        if (isRegexSpace(c)) {
            if (!inSpace)
                collapsed.append(u' ');
            inSpace = true;
        } else {
            collapsed.append(c);
            inSpace = false;
        }
    }
    // One pass for each side is enough because the loop has already shrunk every run of whitespace
    // to a single space.
    collapsed.replace(QStringLiteral(" ,"), QStringLiteral(","));
    collapsed.replace(QStringLiteral(", "), QStringLiteral(","));
    return TextUtil::trimmedWhitespaceAndNewlines(collapsed).toLower();
}

// The first closed top-level block with an equal normalized prelude; returning true ends the scan
// there.
std::optional<Block> findBlock(const QString &prelude, QStringView text)
{
    const QString wanted = normalizedPrelude(prelude);
    std::optional<Block> found;
    scanBlocks(text, [&](const Block &block, int depth) {
        if (depth != 0 || !block.closed || normalizedPrelude(block.prelude) != wanted)
            return false;
        found = block;
        return true;
    });
    return found;
}

// Splits at semicolons outside parentheses, strings, escapes and url( tokens, and leaves comments
// out. A blank fragment ended by a semicolon is kept, a blank one at the end is not: "a:1;; "
// gives "a:1" and "".
QStringList splitDeclarations(QStringView text)
{
    QStringList fragments;
    QString current;
    qsizetype depth = 0;
    const auto onCode = [&](qsizetype i) {
        const QChar c = text[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // Held at zero: a stray ")" would otherwise make the depth negative, and the
            // semicolons after it would no longer split.
            depth = std::max<qsizetype>(0, depth - 1);
        } else if (c == u';' && depth == 0) {
            fragments.append(current);
            current.clear();
            return true;
        }
        current.append(c);
        return true;
    };
    // Strings, escapes and url( tokens are copied whole, without a look at the semicolons or
    // parentheses inside.
    walkCode(text, onCode, [&](qsizetype start, qsizetype end) { current.append(text.sliced(start, end - start)); });
    if (!TextUtil::trimmedWhitespaceAndNewlines(current).isEmpty())
        fragments.append(current);
    return fragments;
}

// Splits at the first colon and needs both halves. Unlike ruleDeclarations it keeps the name's
// case and refuses a name that isPropertyName does not accept.
std::optional<std::pair<QString, QString>> parseDeclaration(const QString &fragment)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(fragment);
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString name = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).first(colon));
    const QString value = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).sliced(colon + 1));
    if (name.isEmpty() || value.isEmpty() || !CssText::isPropertyName(name))
        return std::nullopt;
    return std::pair{name, value};
}

QString ruleSelector(const QString &rule)
{
    // Without a "{" indexOf gives -1, and left() then returns the whole string, so a bare selector
    // comes back as itself.
    return withoutComments(rule.left(rule.indexOf(u'{'))).trimmed();
}

// True once a single line holds a 21st "}". The count starts again at each line break, so the
// total number of rules doesn't matter.
bool isPacked(QStringView text)
{
    constexpr int rulesOnALine = 20;
    int closed = 0;
    for (const QChar c : text) {
        if (c == u'\n')
            closed = 0;
        else if (c == u'}' && ++closed > rulesOnALine)
            return true;
    }
    return false;
}

} // namespace CssText
