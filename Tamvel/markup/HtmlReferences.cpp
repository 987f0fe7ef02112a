/*
 * Finds attribute values and CSS url() values by matching text, without building a document. Two
 * matchers, attributeAt and urlAt, test a single position and return offsets into the given text;
 * the public functions differ in how they choose the positions to try. scan without an element
 * jumps between possible first letters, while scan with an element and links go from "<" to "<"
 * and let lastInTag search each tag backwards. Results hold positions, not copies, so they are
 * meaningful just for the text they were found in.
 */
#include "markup/HtmlReferences.h"

#include "markup/MarkupChars.h"

#include <algorithm>

namespace HtmlReferences {

namespace {

using namespace MarkupChars;

bool boundaryBefore(QStringView text, qsizetype at)
{
    return at == 0 || !isWord(text[at - 1]);
}

// `word` in lower case.
bool startsWithWord(QStringView text, qsizetype at, QLatin1StringView word)
{
    // Checked before the loop, so a word that would run past the end is a mismatch and text[at +
    // i] stays in range.
    if (at < 0 || at + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = text[at + i].unicode();
        // The text is folded, the word is not: a word with a capital letter in it would not match.
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// name, blanks, "=", blanks and a quoted value, starting at `at`.
std::optional<Reference> attributeAt(QStringView text, qsizetype at, QLatin1StringView name, Value rule)
{
    if (!startsWithWord(text, at, name))
        return std::nullopt;
    qsizetype i = skipBlanks(text, at + name.size());
    if (i >= text.size() || text[i] != u'=')
        return std::nullopt;
    i = skipBlanks(text, i + 1);
    if (i >= text.size() || !isQuote(text[i]))
        return std::nullopt;
    const QChar quote = text[i];
    // The value's offsets leave the quotes out, while end includes the closing one: src="a.png" at
    // 0 gives valueStart 5, valueLength 5 and end 11.
    const qsizetype valueStart = ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == quote)
            return Reference{at, i + 1, valueStart, i - valueStart};
        // The opening quote was tested above, so under untilQuote this is reached by the other
        // kind of quote, which refuses the match. Under sameLine the other kind is part of the
        // value and a line feed refuses it.
        if (rule == Value::sameLine ? c == u'\n' : isQuote(c))
            return std::nullopt;
    }
    return std::nullopt;
}

// Blanks and ")" from `at`: one past the ")", else -1.
qsizetype closingParenthesis(QStringView text, qsizetype at)
{
    at = skipBlanks(text, at);
    return at < text.size() && text[at] == u')' ? at + 1 : -1;
}

// "url(", blanks, then the shortest value, quoted if it can be, followed by blanks and ")".
std::optional<Reference> urlAt(QStringView text, qsizetype at)
{
    if (!startsWithWord(text, at, QLatin1StringView("url(")))
        return std::nullopt;
    const qsizetype k = skipBlanks(text, at + 4);
    if (k < text.size() && isQuote(text[k])) {
        const QChar quote = text[k];
        for (qsizetype e = k + 1; e < text.size() && text[e] != u'\n'; ++e) {
            if (text[e] != quote)
                continue;
            // A matching quote ends the value if just blanks and ")" follow. Otherwise the search
            // goes on, so url("a"b") has the value a"b.
            if (const qsizetype end = closingParenthesis(text, e + 1); end >= 0)
                return Reference{at, end, k + 1, e - k - 1};
        }
    }
    // Also the fallback when a quoted reading fails: k still points at the quote, which then
    // counts as part of the value. The ")" is tested before each character is added, so blanks in
    // front of it stay out: "url( a.png )" gives valueStart 5 and valueLength 5, and "url()" an
    // empty value.
    for (qsizetype e = k;; ++e) {
        if (const qsizetype end = closingParenthesis(text, e); end >= 0)
            return Reference{at, end, k, e - k};
        if (e >= text.size() || text[e] == u'\n')
            return std::nullopt;
    }
}

bool accepted(const Query &query, QStringView text, const Reference &reference)
{
    // An empty accept takes every value; the test is needed because calling an empty std::function
    // throws.
    return !query.accept || query.accept(reference.value(text));
}

// The tag name of `element` at `at` ("<" included) followed by a word boundary: the name's end, else -1.
qsizetype tagNameEnd(QStringView text, qsizetype at, QLatin1StringView element)
{
    // text[at] is read without a bounds check, so at must be a valid index; the callers pass what
    // indexOf found.
    if (text[at] != u'<' || !startsWithWord(text, at + 1, element))
        return -1;
    const qsizetype end = at + 1 + element.size();
    // Keeps a short name from matching a longer one: element "a" does not fit "<article>".
    return end < text.size() && isWord(text[end]) ? -1 : end;
}

// Of the start tag at `at`, the last fitting attribute before its first ">"
// (with `closed`, the last one that a ">" follows somewhere).
std::optional<Reference> lastInTag(QStringView text, qsizetype at, const Query &query, bool closed = false)
{
    const qsizetype nameEnd = tagNameEnd(text, at, query.element);
    if (nameEnd < 0)
        return std::nullopt;
    qsizetype close = text.indexOf(u'>', nameEnd);
    // A tag without ">" is searched up to the end of the text.
    if (close < 0)
        close = text.size();
    // Going backwards makes the first acceptable match the last one in the tag. The ">" limits
    // where an attribute may start, not where its value ends, so a quoted value may itself contain
    // ">".
    for (qsizetype s = close - 1; s >= nameEnd; --s) {
        if (!boundaryBefore(text, s))
            continue;
        std::optional<Reference> reference = query.attribute.isEmpty() ? urlAt(text, s)
                                                                       : attributeAt(text, s, query.attribute, query.value);
        if (reference && accepted(query, text, *reference)
            && (!closed || text.indexOf(u'>', reference->end) >= 0)) {
            // Callers get the whole tag's start; the value's offsets still count from the start of
            // the text.
            reference->start = at;
            return reference;
        }
    }
    return std::nullopt;
}

// The next position of either of two letters, each searched for once per occurrence.
struct NextLetter
{
    QStringView text;
    QChar first;
    QChar second;
    // -2 means not searched yet; being below every position, it forces the first search.
    qsizetype atFirst = -2; // -1: none left
    qsizetype atSecond = -2;

    // Positions passed in must not go down between calls, because a found index still ahead of at
    // is reused and -1 is final. Without that memory, a letter that is rare or absent would be
    // searched for through the rest of the text at each step.
    qsizetype from(qsizetype at)
    {
        if (at >= text.size())
            return -1;
        if (atFirst != -1 && atFirst < at)
            atFirst = text.indexOf(first, at);
        if (second != first && atSecond != -1 && atSecond < at)
            atSecond = text.indexOf(second, at);
        // If both cases of the first character are the same, atSecond is never filled in and
        // atFirst alone answers.
        if (second == first || atSecond < 0)
            return atFirst;
        return atFirst < 0 ? atSecond : std::min(atFirst, atSecond);
    }
};

} // namespace

QList<Reference> scan(QStringView text, const Query &query)
{
    QList<Reference> found;
    const qsizetype n = text.size();
    if (query.element.isEmpty()) {
        // A match starts with the word's first letter in either case: jump
        // from one such letter to the next instead of trying every position.
        const QLatin1StringView word = query.attribute.isEmpty() ? QLatin1StringView("url(") : query.attribute;
        if (word.isEmpty())
            return found;
        NextLetter next{text, QChar(word.front()).toLower(), QChar(word.front()).toUpper()};
        for (qsizetype at = next.from(0); at >= 0 && at < n;) {
            std::optional<Reference> reference;
            if (query.attribute.isEmpty())
                reference = urlAt(text, at);
            else if (boundaryBefore(text, at))
                reference = attributeAt(text, at, query.attribute, query.value);
            const bool taken = reference && accepted(query, text, *reference);
            if (taken)
                found.append(*reference);
            // After a match the search resumes behind it, which keeps results from overlapping.
            // After a refusal it moves on one character, so a match that starts inside the refused
            // one can still be found.
            at = next.from(taken ? reference->end : at + 1);
        }
        return found;
    }
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        if (const auto last = lastInTag(text, at, query)) {
            found.append(*last);
            // Resumes behind the value, not behind the tag's first ">", since the value may reach
            // past that.
            at = text.indexOf(u'<', last->end);
        } else {
            at = text.indexOf(u'<', at + 1);
        }
    }
    return found;
}

QList<Link> links(QStringView text)
{
    static const Query hrefs{QLatin1StringView("href"), QLatin1StringView("a"), Value::untilQuote};
    QList<Link> found;
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        // With closed set, an href that no ">" follows is passed over for an earlier one, so
        // whenever href is found the search for close succeeds too.
        const auto href = lastInTag(text, at, hrefs, true);
        const qsizetype close = href ? text.indexOf(u'>', href->end) : -1;
        if (close < 0) {
            at = text.indexOf(u'<', at + 1);
            continue;
        }
        found.append({at, close + 1, *href});
        at = text.indexOf(u'<', close + 1);
    }
    return found;
}

std::optional<Reference> firstAttribute(QStringView text, QLatin1StringView name, qsizetype from)
{
    // A negative from is treated as the start of the text.
    for (qsizetype at = std::max<qsizetype>(from, 0); at < text.size(); ++at) {
        if (!boundaryBefore(text, at))
            continue;
        if (auto reference = attributeAt(text, at, name, Value::sameLine))
            return reference;
    }
    return std::nullopt;
}

QList<std::pair<qsizetype, qsizetype>> startTags(QStringView text, QLatin1StringView element)
{
    QList<std::pair<qsizetype, qsizetype>> tags;
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        const qsizetype nameEnd = tagNameEnd(text, at, element);
        if (nameEnd < 0) {
            at = text.indexOf(u'<', at + 1);
            continue;
        }
        const qsizetype close = text.indexOf(u'>', nameEnd);
        // No ">" after this name means there is none for later tags either, so the search can
        // stop.
        if (close < 0)
            break;
        tags.append({at, close + 1});
        at = text.indexOf(u'<', close + 1);
    }
    return tags;
}

const QSet<QString> &voidElements()
{
    static const QSet<QString> names{
        QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),    QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr")};
    return names;
}

} // namespace HtmlReferences
