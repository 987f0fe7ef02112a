/*
 * Splits HTML into tokens that are offsets into the text, following the parser's rules for tags,
 * comments, CDATA and raw text. visitTokens is the main loop: it finds the next "<", decides what
 * it opens, gives pending character data a token first and then emits the construct. An
 * HtmlTreeContext is told of text and tags in document order, because its answers decide whether
 * CDATA is allowed and how the content after a start tag is read. tagEnd, isSelfClosing and the
 * two attribute functions share readAttributes, so they agree on where a tag ends.
 */
#include "markup/HtmlTokens.h"

#include "markup/HtmlCharacterReferences.h"

#include <algorithm>

namespace HtmlTokens {

namespace {

using Kind = Token::Kind;
using Content = HtmlTreeContext::Content;

// The parser's white space; a carriage return reads as a line feed.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Decides whether "<" or "</" opens a tag: without an ASCII letter next it is text, a comment or
// nothing.
bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool startsWithAt(QStringView text, qsizetype at, QLatin1StringView word, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    return at >= 0 && text.mid(at).startsWith(word, cs);
}

qsizetype nameEndFrom(QStringView text, qsizetype at)
{
    while (at < text.size() && !isSpace(text[at]) && text[at] != u'/' && text[at] != u'>')
        ++at;
    return at;
}

struct TagClose
{
    // Callers tell an unfinished tag by -1; selfClosing stays false in that case.
    qsizetype at = -1; // the ">"; -1 when the text ends first
    bool selfClosing = false;
};

// Reads a tag's attributes from `at` (just past its name) to its ">", as the
// parser's attribute states do.
template<typename Visit>
TagClose readAttributes(QStringView text, qsizetype at, Visit visit)
{
    const qsizetype n = text.size();
    while (true) {
        while (at < n && isSpace(text[at]))
            ++at;
        // Attributes visited so far have already been reported, so a visitor may see some even
        // though the tag turns out to be unfinished.
        if (at >= n)
            return {};
        if (text[at] == u'>')
            return {at, false};
        if (text[at] == u'/') {
            // A "/" right before the ">" closes the tag itself; elsewhere it is nothing.
            if (++at < n && text[at] == u'>')
                return {at, true};
            continue;
        }
        Attribute attribute;
        // Taking one character unconditionally also ensures that each round moves forward. "<a
        // =b>" has an attribute named "=b".
        attribute.start = at++; // the first character may be "=" too
        while (at < n && !isSpace(text[at]) && text[at] != u'/' && text[at] != u'>' && text[at] != u'=')
            ++at;
        attribute.nameEnd = at;
        // Set before the blanks are skipped, so an attribute without a value ends right behind its
        // name.
        attribute.end = at;
        while (at < n && isSpace(text[at]))
            ++at;
        if (at < n && text[at] == u'=') {
            ++at;
            while (at < n && isSpace(text[at]))
                ++at;
            if (at >= n)
                return {};
            if (text[at] == u'"' || text[at] == u'\'') {
                // Just the same quote ends the value; a ">" inside is part of it, as in
                // title="x>y".
                const qsizetype close = text.indexOf(text[at], at + 1);
                if (close < 0)
                    return {};
                attribute.quote = text[at];
                attribute.valueStart = at + 1;
                attribute.valueEnd = close;
                at = close + 1;
            } else if (text[at] != u'>') {
                attribute.valueStart = at;
                // A "/" does not end an unquoted value: in "<a href=x/>" the value is "x/" and the
                // tag is not self-closing.
                while (at < n && !isSpace(text[at]) && text[at] != u'>')
                    ++at;
                attribute.valueEnd = at;
            } else {
                attribute.valueStart = attribute.valueEnd = at; // "x=>": an empty value
            }
            // For a quoted value at is one past the closing quote, so end covers the quote while
            // valueEnd does not.
            attribute.end = std::max(at, attribute.valueEnd);
        }
        visit(attribute);
    }
}

// The index of the "<" of the end tag "</name" that ends raw text or RCDATA
// from `from`, or the text's size.
qsizetype appropriateEndTag(QStringView text, qsizetype from, const QString &name)
{
    for (qsizetype at = text.indexOf(u"</", from); at >= 0; at = text.indexOf(u"</", at + 1)) {
        const qsizetype after = at + 2 + name.size();
        // The name must be followed by a blank, "/" or ">", so "</titles>" does not end a title,
        // nor does "</title" at the very end of the text.
        if (after < text.size() && text.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (isSpace(text[after]) || text[after] == u'/' || text[after] == u'>'))
            return at;
    }
    return text.size();
}

bool endsScriptWord(QStringView text, qsizetype at)
{
    return at < text.size() && (isSpace(text[at]) || text[at] == u'/' || text[at] == u'>');
}

// Where script data from `from` ends, through the escaped and double-escaped
// states ("<!-- <script> … </script> -->").
qsizetype scriptDataEnd(QStringView text, qsizetype from)
{
    const QLatin1StringView script("script");
    enum class State { plain, escaped, doubleEscaped } state = State::plain;
    // 8 is the length of "</script", so the character tested is the one right behind the name.
    const auto endTagAt = [&](qsizetype at) { return startsWithAt(text, at, QLatin1StringView("</script")) && endsScriptWord(text, at + 8); };
    for (qsizetype at = from; at < text.size(); ++at) {
        // Every change of state starts with "<" or "-"; other characters can be passed over at
        // once.
        if (text[at] != u'<' && text[at] != u'-')
            continue;
        switch (state) {
        case State::plain:
            if (endTagAt(at))
                return at;
            if (startsWithAt(text, at, QLatin1StringView("<!--"))) {
                state = State::escaped;
                // at is left on the last character of what was matched, here and in the steps
                // below, because the loop adds one more.
                at += 3;
                // "<!-->" and "<!--->" leave at once: the dashes end the escape too.
                while (at + 1 < text.size() && text[at + 1] == u'-')
                    ++at;
                if (at + 1 < text.size() && text[at + 1] == u'>') {
                    state = State::plain;
                    ++at;
                }
            }
            break;
        case State::escaped:
            if (endTagAt(at))
                return at;
            if (startsWithAt(text, at, QLatin1StringView("-->"))) {
                state = State::plain;
                // 7 is the length of "<script"; a blank, "/" or ">" must follow, so "<scripts>"
                // does not count.
                at += 2;
            } else if (text[at] == u'<' && startsWithAt(text, at + 1, script) && endsScriptWord(text, at + 7)) {
                state = State::doubleEscaped;
                at += 6;
            }
            break;
        case State::doubleEscaped:
            if (startsWithAt(text, at, QLatin1StringView("-->"))) {
                state = State::plain;
                // Here "</script>" just closes the inner script and leads back to escaped. In
                // "<!-- <script></script> --></script>" it is therefore the second end tag that
                // ends the data.
                at += 2;
            } else if (endTagAt(at)) {
                state = State::escaped;
                at += 7;
            }
            break;
        }
    }
    return text.size();
}

// One past a comment opened at `at` ("<!--"), as the parser ends it.
qsizetype commentEnd(QStringView text, qsizetype at)
{
    const qsizetype body = at + 4;
    // "<!-->" and "<!--->" are complete, empty comments; the search below would miss them, because
    // it wants two dashes after the opening ones.
    if (startsWithAt(text, body, QLatin1StringView(">")))
        return body + 1;
    if (startsWithAt(text, body, QLatin1StringView("->")))
        return body + 2;
    // Advancing by one dash lets runs of dashes match: in "<!--a--->" the pair at 5 is followed by
    // "-", the pair at 6 by ">", and the end is 9.
    for (qsizetype dashes = text.indexOf(u"--", body); dashes >= 0; dashes = text.indexOf(u"--", dashes + 1)) {
        if (startsWithAt(text, dashes + 2, QLatin1StringView(">")))
            return dashes + 3;
        if (startsWithAt(text, dashes + 2, QLatin1StringView("!>")))
            return dashes + 4;
    }
    // An unclosed comment takes the rest of the text.
    return text.size();
}

// One past the next occurrence of what, or the text's size when there is none, so an unclosed
// construct takes everything left.
qsizetype pastNext(QStringView text, qsizetype from, QStringView what)
{
    const qsizetype at = text.indexOf(what, from);
    return at < 0 ? text.size() : at + what.size();
}

// The start tag's attributes by name, for the tree builder's few questions,
// and the key that tells identical formatting tags apart.
struct TagAttributes
{
    QStringView text;
    qsizetype at;
    QList<Attribute> list;
    bool read = false;

    // The tag is parsed on the first question and the list kept, so a tag nobody asks about costs
    // nothing and several questions cost one reading.
    const QList<Attribute> &all()
    {
        if (!read) {
            list = attributes(text, at);
            read = true;
        }
        return list;
    }
    // name has to be in lower case, as the list's names are. Nothing is returned when the tag
    // lacks the attribute.
    std::optional<QString> value(QStringView name)
    {
        for (const Attribute &attribute : all())
            if (attribute.name == name)
                return valueAsRead(attribute.written(text));
        return std::nullopt;
    }
    // Sorting makes the written order irrelevant: "<font size=2 color=red>" and "<font color=red
    // size=2>" get the same key. The two control characters separate name from value and pair from
    // pair.
    QString key()
    {
        QStringList pairs;
        for (const Attribute &attribute : all())
            pairs.append(attribute.name + u'\x1f' + valueAsRead(attribute.written(text)));
        pairs.sort();
        return pairs.join(u'\x1e');
    }
};

// Tags named here get an attribute key when visitTokens reports them to the tree context; others
// pass an empty string.
bool isFormatting(const QString &name)
{
    static const QStringList names{QStringLiteral("a"),      QStringLiteral("b"),    QStringLiteral("big"),
                                   QStringLiteral("code"),   QStringLiteral("em"),   QStringLiteral("font"),
                                   QStringLiteral("i"),      QStringLiteral("nobr"), QStringLiteral("s"),
                                   QStringLiteral("small"),  QStringLiteral("strike"), QStringLiteral("strong"),
                                   QStringLiteral("tt"),     QStringLiteral("u")};
    return names.contains(name);
}

} // namespace

// Expects at to be on the "<" and returns one past the closing ">", or -1 when the text ends
// first. Quoted values are stepped over: for <a title="x>y"> the result is 15, not 12.
qsizetype tagEnd(QStringView text, qsizetype at)
{
    if (at < 0 || at + 1 >= text.size())
        return -1;
    const qsizetype nameStart = at + (text[at + 1] == u'/' ? 2 : 1);
    const TagClose close = readAttributes(text, nameEndFrom(text, nameStart), [](const Attribute &) {});
    return close.at < 0 ? -1 : close.at + 1;
}

// False for end tags and for unfinished ones. A "/" counts when it stands right before the ">" and
// is not part of an unquoted value.
bool isSelfClosing(QStringView text, qsizetype at)
{
    if (at < 0 || at + 1 >= text.size() || text[at + 1] == u'/')
        return false;
    return readAttributes(text, nameEndFrom(text, at + 1), [](const Attribute &) {}).selfClosing;
}

QList<Attribute> attributes(QStringView text, qsizetype at)
{
    QList<Attribute> found;
    // The first of several attributes with the same name wins: "<a href=x href=y>" yields just the
    // href with x. Use writtenAttributes to see both.
    for (const Attribute &attribute : writtenAttributes(text, at))
        if (std::none_of(found.cbegin(), found.cend(), [&](const Attribute &other) { return other.name == attribute.name; }))
            found.append(attribute);
    return found;
}

QList<Attribute> writtenAttributes(QStringView text, qsizetype at)
{
    QList<Attribute> found;
    if (at < 0 || at + 1 >= text.size())
        return found;
    const qsizetype nameStart = at + (text[at + 1] == u'/' ? 2 : 1);
    readAttributes(text, nameEndFrom(text, nameStart), [&](Attribute attribute) {
        // Lowercasing here is what lets attributes compare names directly and find "HREF" and
        // "href" equal.
        attribute.name = text.mid(attribute.start, attribute.nameEnd - attribute.start).toString().toLower();
        found.append(attribute);
    });
    return found;
}

QString valueAsRead(QStringView written)
{
    QString value = HtmlCharacterReferences::decoded(written, HtmlCharacterReferences::Context::attribute);
    if (value.contains(u'\r')) {
        // The pair has to go first; replacing single carriage returns before it would turn one
        // line break into two.
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        value.replace(u'\r', u'\n');
    }
    value.replace(QChar(0), QChar(0xFFFD));
    return value;
}

void visitTokens(QStringView text, const std::function<bool(const Token &)> &visit, HtmlTreeShape *shape)
{
    // Once the visitor has seen enough, nothing more is read.
    bool stopped = false;
    const auto put = [&](const Token &token) {
        if (!stopped && !visit(token))
            stopped = true;
    };
    HtmlTreeContext context(shape);
    const qsizetype n = text.size();
    qsizetype textStart = 0; // of the character data not yet given a token
    // Emits pending character data up to upTo and moves textStart there; tokens therefore follow
    // each other without gaps. markup says whether the context still has to hear of this text: raw
    // and plain text are reported to it separately and would otherwise arrive twice.
    const auto flushText = [&](qsizetype upTo, bool markup) {
        if (upTo <= textStart)
            return;
        if (markup)
            context.text(text.mid(textStart, upTo - textStart));
        put(Token{Kind::text, textStart, upTo, 0, {}, false, Namespace::html, false});
        textStart = upTo;
    };
    // Pending text goes out before the new token, to the visitor and the context alike. Callers
    // then set at to textStart, the end of the new token.
    const auto add = [&](Kind kind, qsizetype start, qsizetype end) {
        flushText(start, true);
        put(Token{kind, start, end, 0, {}, false, Namespace::html, false});
        textStart = end;
    };
    qsizetype at = 0;
    while (at < n && !stopped) {
        const qsizetype open = text.indexOf(u'<', at);
        // A "<" as the last character opens nothing and is flushed as text after the loop.
        if (open < 0 || open + 1 >= n)
            break;
        const QChar next = text[open + 1];
        if (next == u'!') {
            if (startsWithAt(text, open, QLatin1StringView("<!--"))) {
                add(Kind::comment, open, commentEnd(text, open));
            } else if (startsWithAt(text, open, QLatin1StringView("<!doctype"))) {
                add(Kind::doctype, open, pastNext(text, open, u">"));
            } else if (context.allowsCdata() && startsWithAt(text, open, QLatin1StringView("<![CDATA["), Qt::CaseSensitive)) {
                const qsizetype close = text.indexOf(u"]]>", open + 9);
                const qsizetype end = close < 0 ? text.size() : close + 3;
                add(Kind::cdata, open, end);
                // Its text is the foreign element's.
                context.cdata(text.mid(open + 9, (close < 0 ? end : close) - open - 9));
            } else {
                add(Kind::comment, open, pastNext(text, open, u">"));
            }
            at = textStart;
            continue;
        }
        if (next == u'?') {
            add(Kind::comment, open, pastNext(text, open, u">"));
            at = textStart;
            continue;
        }
        if (next == u'/') {
            if (open + 2 >= n) {
                at = n; // "</" at the end is text
                continue;
            }
            // "</>" yields no tag, but still gets a token so that its three characters are
            // accounted for.
            if (text[open + 2] == u'>') {
                add(Kind::nothing, open, open + 3);
                at = textStart;
                continue;
            }
            if (!isAlpha(text[open + 2])) {
                add(Kind::comment, open, pastNext(text, open, u">"));
                at = textStart;
                continue;
            }
        } else if (!isAlpha(next)) {
            at = open + 1; // "a < b": text
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype close = tagEnd(text, open);
        // A tag the text ends in is no tag: all that is left becomes one nothing token, and the
        // context is not told of it.
        if (close < 0) {
            add(Kind::nothing, open, n);
            break;
        }
        // Must come before the context hears of the tag, since this text belongs in front of it.
        flushText(open, true);
        const qsizetype nameStart = open + (endTag ? 2 : 1);
        Token tag{endTag ? Kind::endTag : Kind::startTag, open, close, nameEndFrom(text, nameStart), {}, false,
                  Namespace::html, false};
        tag.name = text.mid(nameStart, tag.nameEnd - nameStart).toString().toLower();
        // The look at the character before ">" is a quick test that spares a second reading of the
        // attributes; isSelfClosing then rules out a "/" that belongs to an unquoted value.
        tag.selfClosing = !endTag && text[close - 2] == u'/' && isSelfClosing(text, open);
        textStart = at = close;
        if (endTag) {
            context.endTag(tag.name);
            put(tag);
            continue;
        }
        // The context gets a callback instead of a list, so attributes are read when it asks or
        // when a formatting tag needs its key.
        TagAttributes attributes{text, open, {}, false};
        const HtmlTreeContext::StartTag made = context.startTag(
            tag.name, tag.selfClosing, [&](QStringView name) { return attributes.value(name); },
            isFormatting(tag.name) ? attributes.key() : QString());
        tag.space = made.space;
        tag.opensRawText = made.content != Content::markup;
        put(tag);
        if (made.content == Content::markup)
            continue;
        // Nothing ends plain text, not even an end tag, so the rest of the document is one text
        // token.
        if (made.content == Content::plainText) {
            context.plainText(text.mid(close));
            flushText(n, false);
            at = n;
            break;
        }
        const qsizetype rawEnd =
            made.content == Content::scriptData ? scriptDataEnd(text, close) : appropriateEndTag(text, close, tag.name);
        // The context gets the content here, which is why the flush below passes false.
        context.rawText(text.mid(close, rawEnd - close), made.content == Content::rcdata);
        flushText(rawEnd, false);
        // No end tag was found and the flush has used up the text, so there is nothing left to
        // emit.
        if (rawEnd >= n)
            break;
        const qsizetype endClose = tagEnd(text, rawEnd);
        if (endClose < 0) {
            add(Kind::nothing, rawEnd, n);
            break;
        }
        // The name comes from the start tag, already in lower case, and its length places nameEnd;
        // the search for rawEnd matched that name regardless of case. This token goes straight to
        // the visitor, without a call to context.endTag.
        Token end{Kind::endTag, rawEnd, endClose, rawEnd + 2 + tag.name.size(), tag.name, false, Namespace::html, false};
        put(end);
        textStart = at = endClose;
    }
    // Gives the text behind the last construct its token. After a break that used up the text,
    // textStart is n and this does nothing.
    if (!stopped)
        flushText(n, true);
}

QList<Token> tokenize(QStringView text, HtmlTreeShape *shape)
{
    QList<Token> tokens;
    visitTokens(
        text,
        [&](const Token &token) {
            tokens.append(token);
            // Always goes on, so the list covers the text to its end; call visitTokens directly to
            // stop early.
            return true;
        },
        shape);
    return tokens;
}

} // namespace HtmlTokens
