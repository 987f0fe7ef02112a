/*
 * Finds attributes, class names, elements and character references by comparing characters in the
 * raw text, and builds ids that a page does not use yet. The attribute searches go through
 * attributeAt, which judges a single position; find, hasValue and withoutAttribute differ in the
 * positions they offer it and in where they go on after a match. The element searches share tagEnd
 * in the same way. Results are offsets into the text that was passed in, so they no longer fit
 * once that text is edited. Apart from the id check nothing is tokenized, so a match may also lie
 * in plain text or inside another value.
 */
#include "markup/HtmlAttributes.h"

#include "markup/SourceElements.h"
#include "markup/MarkupChars.h"
#include "platform/TextUtil.h"

#include <algorithm>

namespace HtmlAttributes {

using namespace MarkupChars;

namespace {

// The start of the text counts as a boundary under each setting. For "href" inside "xlink:href"
// the character before is ":", which wordBoundary accepts and attributeBoundary refuses.
bool boundaryBefore(QStringView text, qsizetype at, Before before)
{
    if (at == 0 || before == Before::anything)
        return true;
    const QChar c = text[at - 1];
    if (before == Before::wordBoundary)
        return !isWord(c);
    return !isWord(c) && c != u'-' && c != u':' && c != u'.';
}

// The rule's attribute starting exactly at `at`.
std::optional<Attribute> attributeAt(QStringView text, qsizetype at, const Rule &rule)
{
    if (!text.mid(at).startsWith(rule.name, rule.nameCase) || !boundaryBefore(text, at, rule.before))
        return std::nullopt;
    // Just blanks may stand between the name and "=", which also keeps "class" from matching the
    // front of "classname=".
    qsizetype i = skipBlanks(text, at + rule.name.size());
    if (i >= text.size() || text[i] != u'=')
        return std::nullopt;
    i = skipBlanks(text, i + 1);
    if (i >= text.size())
        return std::nullopt;
    const QChar quote = text[i];
    const bool onlyDouble = rule.quotes == Quotes::doubleQuoted || rule.quotes == Quotes::openingDoubleQuote;
    // An unquoted value, as in id=x, never matches.
    if (onlyDouble ? quote != u'"' : !isQuote(quote))
        return std::nullopt;
    const qsizetype valueStart = i + 1;
    // The opening rules do not look for a closing quote: for id="x" at 0 both end and valueStart
    // are 4 and the value is empty.
    if (rule.quotes == Quotes::openingQuote || rule.quotes == Quotes::openingDoubleQuote)
        return Attribute{at, valueStart, valueStart, 0, quote};
    // For id="a" at 0 the value starts at 4 and the closing quote is at 5, which gives end 6 and
    // length 1. If the text runs out before a closing quote, there is no match.
    for (qsizetype j = valueStart; j < text.size(); ++j) {
        const QChar c = text[j];
        switch (rule.quotes) {
        case Quotes::doubleQuoted:
            if (c == u'"')
                return Attribute{at, j + 1, valueStart, j - valueStart, quote};
            break;
        case Quotes::eitherQuoted:
            // The closing quote need not equal the opening one: title="it's" gives the value "it".
            if (isQuote(c))
                return Attribute{at, j + 1, valueStart, j - valueStart, quote};
            break;
        case Quotes::sameQuoteOnLine:
            if (c == quote)
                return Attribute{at, j + 1, valueStart, j - valueStart, quote};
            // A line break before the closing quote rejects the attribute.
            if (c == u'\n')
                return std::nullopt;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// One past the ">" of a start or end tag of `name` at `at` ("<" or "</",
// the name in any case, then a non-word character), else -1.
qsizetype tagEnd(QStringView text, qsizetype at, QStringView name, bool closing)
{
    qsizetype i = at + 1;
    if (closing) {
        if (i >= text.size() || text[i] != u'/')
            return -1;
        ++i;
    }
    if (!text.mid(i).startsWith(name, Qt::CaseInsensitive))
        return -1;
    i += name.size();
    // Keeps a search for "a" from taking "<abbr>".
    if (i < text.size() && isWord(text[i]))
        return -1;
    const qsizetype close = text.indexOf(u'>', i);
    return close < 0 ? -1 : close + 1;
}

// Characters as a browser counts them: a surrogate pair is one.
qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the second half of a pair, so a letter and an emoji outside the basic plane, three
        // units, count as two. A lone surrogate still counts as one.
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

} // namespace

std::optional<Attribute> find(QStringView text, const Rule &rule, qsizetype from)
{
    // An empty name would be found at every position.
    if (rule.name.isEmpty())
        return std::nullopt;
    // A negative start is clamped because indexOf would count it from the end of the text. A
    // rejected candidate moves the search on by a single character, so a real attribute right
    // behind it is not missed.
    for (qsizetype at = text.indexOf(rule.name, std::max<qsizetype>(from, 0), rule.nameCase); at >= 0;
         at = text.indexOf(rule.name, at + 1, rule.nameCase)) {
        if (auto attribute = attributeAt(text, at, rule))
            return attribute;
    }
    return std::nullopt;
}

QList<Attribute> findAll(QStringView text, const Rule &rule)
{
    QList<Attribute> found;
    // An attribute's end lies past its start, so each round moves forward, and a match inside the
    // value of the one before is not listed.
    for (auto attribute = find(text, rule); attribute; attribute = find(text, rule, attribute->end))
        found.append(*attribute);
    return found;
}

bool hasValue(QStringView text, const Rule &rule, QStringView value)
{
    // Goes on one character after the start, not after the end, so matches inside another match's
    // value are tried too. In id='id="x"' under eitherQuoted the first value is "id=", and the
    // second match still finds "x"; findAll would list only the first.
    for (auto attribute = find(text, rule); attribute; attribute = find(text, rule, attribute->start + 1)) {
        if (attribute->value(text).compare(value, rule.nameCase) == 0)
            return true;
    }
    return false;
}

// Copies the stretches between removed attributes; `copied` is the end of the last one removed.
// For <a id="x" b> the blank at 2 leads to the attribute from 3 to 9, so "<a" is copied, then the
// rest from 9, giving <a b>. Each candidate follows a blank, so the rule's `before` setting never
// rejects one here.
QString withoutAttribute(const QString &text, const Rule &rule, QStringView value)
{
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (!isBlank(text[at])) {
            ++at;
            continue;
        }
        const qsizetype nameStart = skipBlanks(text, at);
        const auto attribute = attributeAt(text, nameStart, rule);
        if (attribute && attribute->value(text).compare(value, rule.nameCase) == 0) {
            result += QStringView(text).mid(copied, at - copied);
            copied = attribute->end;
            at = attribute->end;
        } else {
            // The character at `at` is blank, so nameStart lies past it and the loop moves on.
            at = nameStart;
        }
    }
    // A removed attribute ends past 0, so 0 here means that nothing was removed.
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

std::optional<Attribute> classAttribute(QStringView tag)
{
    return find(tag, {u"class", Qt::CaseInsensitive, Quotes::eitherQuoted});
}

QStringList classNames(QStringView value)
{
    QStringList names;
    for (qsizetype at = 0; at < value.size();) {
        at = skipBlanks(value, at);
        qsizetype end = at;
        while (end < value.size() && !isBlank(value[end]))
            ++end;
        // Trailing blanks leave an empty stretch at the end, which is not a name.
        if (end > at)
            names.append(value.mid(at, end - at).toString());
        at = end;
    }
    return names;
}

// Tabs and line breaks do not separate names here: "a\tb" is one name, where classNames gives two.
QStringList spaceSeparatedClassNames(QStringView value)
{
    QStringList names;
    for (const QStringView name : value.split(u' ', Qt::SkipEmptyParts))
        names.append(name.toString());
    return names;
}

QString normalizedTagWhitespace(const QString &tag)
{
    QString runs;
    for (qsizetype at = 0; at < tag.size();) {
        const qsizetype end = skipBlanks(tag, at);
        // A single blank is copied as it is, so a lone line break between attributes stays a line
        // break.
        if (end - at >= 2) {
            runs += u' ';
            at = end;
        } else {
            runs += tag[at++];
        }
    }
    // Blanks before ">", then before "/>".
    const auto dropBlanksBefore = [](const QString &text, QStringView closing) {
        QString result;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype end = skipBlanks(text, at);
            if (end > at && QStringView(text).mid(end).startsWith(closing)) {
                at = end;
                continue;
            }
            if (end > at) {
                result += QStringView(text).mid(at, end - at);
                at = end;
            } else {
                result += text[at++];
            }
        }
        return result;
    };
    // The pass for ">" must run first. "<br / >" becomes "<br />" and then "<br/>"; the other way
    // round, the first pass would find no "/>" and the space before the slash would stay.
    return dropBlanksBefore(dropBlanksBefore(runs, u">"), u"/>");
}

namespace {

// Letters and digits of any script count. The backslash is included because it starts an escape
// inside a CSS identifier, so a name next to one is not a whole identifier.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'\\';
}

// The name stands in the text as a whole identifier.
bool names(const QString &text, const QString &name)
{
    // An occurrence inside a longer identifier does not end the search: "tamvel-a-1" is passed
    // over in "tamvel-a-12" but may stand alone further on.
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !isIdentifierChar(text[at - 1])) && (end == text.size() || !isIdentifierChar(text[end])))
            return true;
    }
    return false;
}

// The tag is used only when there is no class at all; a first class that reduces to nothing gives
// "element", not the tag. A class of one emoji followed by "hero" first becomes "-hero" and then
// "hero".
QString idWord(const QString &className, const QString &tag)
{
    const QStringList classes = className.split(u' ', Qt::SkipEmptyParts);
    const QString word = !classes.isEmpty() ? classes.first() : tag;
    QString safe;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
                          || c == u'-';
        // A character outside the set becomes one "-", a surrogate pair included.
        if (!(c.isLowSurrogate() && i > 0 && word.at(i - 1).isHighSurrogate()))
            safe += kept ? c : QChar(u'-');
    }
    qsizetype start = 0;
    qsizetype end = safe.size();
    while (start < end && safe.at(start) == u'-')
        ++start;
    while (end > start && safe.at(end - 1) == u'-')
        --end;
    return start < end ? safe.sliced(start, end - start) : QStringLiteral("element");
}

} // namespace

QString newElementID(const QString &className, const QString &tag, qint64 number, const QString &pageText,
                     const QStringList &otherTexts)
{
    const QString base = QStringLiteral("tamvel-") + idWord(className, tag) + u'-' + QString::number(number);
    // The page is tokenized once and the tokens serve every candidate tried below.
    const QList<SourceElements::Token> tokens = SourceElements::tokens(pageText);
    const auto taken = [&](const QString &id) {
        return SourceElements::startTagsWithID(pageText, tokens, id) > 0 || names(pageText, id)
            || std::any_of(otherTexts.cbegin(), otherTexts.cend(), [&](const QString &text) { return names(text, id); });
    };
    // Class "hero big" and number 3 give "tamvel-hero-3", then "tamvel-hero-3-2" if that is taken.
    // The suffix is added to the base each time, so suffixes do not pile up. The texts are finite,
    // so the loop reaches a free id.
    QString candidate = base;
    for (qint64 n = 2; taken(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

// Counts depth over tags of this name and ignores end tags that come before the first start tag.
// In <b><b></b></b> the depth goes 1, 2, 1, 0, which gives start 0 and length 14.
std::optional<ElementRange> firstElement(QStringView text, QStringView name)
{
    qsizetype start = -1;
    int depth = 0;
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        // At most one of the two calls can succeed, and the failed one is -1, so the larger value
        // is the end of whichever tag stands here.
        const qsizetype closeEnd = tagEnd(text, at, name, true);
        const qsizetype openEnd = closeEnd < 0 ? tagEnd(text, at, name, false) : -1;
        const qsizetype end = std::max(closeEnd, openEnd);
        if (end < 0) {
            at = text.indexOf(u'<', at + 1);
            continue;
        }
        const bool closing = closeEnd >= 0;
        if (start < 0) {
            if (!closing) {
                start = at;
                depth = 1;
            }
        } else {
            depth += closing ? -1 : 1;
            if (depth == 0)
                return ElementRange{start, end - start};
        }
        // Goes on behind the whole tag, so a "<" in its attributes is not looked at.
        at = text.indexOf(u'<', end);
    }
    return std::nullopt;
}

// Nesting is not counted, unlike in firstElement: <b><b></b></b> gives the range from 0 to 10, up
// to the first end tag.
QList<ElementRange> elements(QStringView text, QStringView name, qsizetype maxContent)
{
    QList<ElementRange> found;
    const QString endTag = QStringLiteral("</") + name.toString() + u'>';
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        const qsizetype open = tagEnd(text, at, name, false);
        // A character is at most two UTF-16 units, so a limited search stops early.
        const QStringView rest = open < 0 || maxContent < 0 ? text : text.left(open + 2 * maxContent + endTag.size());
        const qsizetype close = open < 0 ? -1 : rest.indexOf(endTag, open, Qt::CaseInsensitive);
        // The shortened search only bounds the work; this count in characters decides. After a
        // failure the search goes on at the next "<", so an inner start tag gets its turn: with
        // maxContent 1, "<a>long<a>x</a>" gives the element at 7.
        if (close < 0 || (maxContent >= 0 && characterCount(text.mid(open, close - open)) > maxContent)) {
            at = text.indexOf(u'<', at + 1);
            continue;
        }
        const qsizetype end = close + endTag.size();
        found.append({at, end - at});
        at = text.indexOf(u'<', end);
    }
    return found;
}

bool hasLineStartingWithTag(QStringView text, const QList<QLatin1StringView> &names)
{
    for (qsizetype line = 0; line >= 0 && line < text.size();) {
        qsizetype at = line;
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        if (at < text.size() && text[at] == u'<') {
            if (wordAt(text, at + 1, QLatin1StringView("!doctype")))
                return true;
            // End tags count as well, so a line starting with "</div>" matches "div".
            const qsizetype name = at + 1 < text.size() && text[at + 1] == u'/' ? at + 2 : at + 1;
            for (const QLatin1StringView candidate : names) {
                if (wordAt(text, name, candidate))
                    return true;
            }
        }
        // The search starts at the beginning of the line, so an empty line finds its own break.
        // Without a further break `line` becomes -1, which ends the loop.
        line = text.indexOf(u'\n', line);
        if (line >= 0)
            ++line;
    }
    return false;
}

qsizetype startTagCount(QStringView text, QLatin1StringView name)
{
    const QString opening = u'<' + QString(name);
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(opening, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(opening, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + opening.size();
        // For "br" this counts "<br>" and "<br >" but not "<br/>", nor a name cut off by the end
        // of the text.
        if (after < text.size() && (isBlank(text[after]) || text[after] == u'>'))
            ++count;
    }
    return count;
}

qsizetype doctypeCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (wordAt(text, at + 1, QLatin1StringView("!doctype")))
            ++count;
    }
    return count;
}

// Checks the form alone: a name is not looked up and a number is not checked as a code point. In
// "&#233;" three digits start at 2 and the ";" is at 5, so end is 6.
QList<CharacterReference> characterReferences(QStringView text)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isHex = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const auto run = [&](qsizetype from, auto accept) {
        qsizetype end = from;
        while (end < text.size() && accept(text[end]))
            ++end;
        return end - from;
    };
    const auto closes = [&](qsizetype at) { return at < text.size() && text[at] == u';'; };
    QList<CharacterReference> found;
    for (qsizetype at = text.indexOf(u'&'); at >= 0;) {
        const qsizetype i = at + 1;
        qsizetype end = -1;
        if (i < text.size() && text[i] == u'#') {
            const qsizetype digits = run(i + 1, isDigit);
            // The digit limits include leading zeros, so eight digits are refused even for a small
            // number.
            if (digits >= 1 && digits <= 7 && closes(i + 1 + digits))
                end = i + 1 + digits + 1;
            else if (i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
                const qsizetype hex = run(i + 2, isHex);
                if (hex >= 1 && hex <= 6 && closes(i + 2 + hex))
                    end = i + 2 + hex + 1;
            }
        } else if (i < text.size() && isLetter(text[i])) {
            const qsizetype rest = run(i + 1, [&](QChar c) { return isLetter(c) || isDigit(c); });
            // The first letter is not part of `rest`, so a name has 2 to 32 characters and "&a;"
            // is not a reference.
            if (rest >= 1 && rest <= 31 && closes(i + 1 + rest))
                end = i + 1 + rest + 1;
        }
        if (end < 0) {
            // Moves on by one character, so the second "&" of "&&lt;" is still found.
            at = text.indexOf(u'&', at + 1);
            continue;
        }
        found.append({at, end});
        at = text.indexOf(u'&', end);
    }
    return found;
}

} // namespace HtmlAttributes
