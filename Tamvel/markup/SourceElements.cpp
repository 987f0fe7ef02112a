/*
 * Reads a page's text into a flat list of tokens and works out from it where elements end, what
 * holds a position and which start tag a loaded element came from. Token offsets fit only the text
 * they were read from, so the two are passed together. For marks, marked writes a placeholder and
 * a body into the start tags, fillMarks turns each pair into a body and its code, readMark checks
 * a reported value, and ordinalOf leads back to the start tag's number. All numbering goes through
 * sharings, so text and mark must come from the same page text.
 */
#include "markup/SourceElements.h"

#include "markup/HtmlReferences.h"
#include "markup/HtmlTokens.h"
#include "markup/HtmlTreeShape.h"

#include <QCryptographicHash>
#include <QSet>

namespace SourceElements {

namespace {

using Kind = Token::Kind;

Kind kindOf(HtmlTokens::Token::Kind kind)
{
    using Source = HtmlTokens::Token::Kind;
    switch (kind) {
    case Source::text: return Kind::text;
    case Source::startTag: return Kind::startTag;
    case Source::endTag: return Kind::endTag;
    case Source::comment:
    case Source::doctype:
    case Source::cdata:
    case Source::nothing: break;
    }
    // Comments, doctypes and CDATA keep their place in the list as other, so a token has the same
    // index here as in the tokenizer's list.
    return Kind::other;
}

} // namespace

QList<Token> tokens(QStringView text, QList<QStringList> *made)
{
    QList<Token> result;
    HtmlTreeShape shape;
    // The tree shape is recorded during this same read, and only when the caller asks for `made`.
    const QList<HtmlTokens::Token> read = HtmlTokens::tokenize(text, made ? &shape : nullptr);
    result.reserve(read.size());
    for (const HtmlTokens::Token &token : read) {
        // A void element such as br counts as closed without a slash, so the depth counts below
        // don't wait for an end tag that never comes.
        const bool closesItself = token.kind == HtmlTokens::Token::Kind::startTag
                               && (token.selfClosing || HtmlReferences::voidElements().contains(token.name));
        result.append(Token{kindOf(token.kind), token.start, token.end, token.nameEnd, token.name, closesItself});
    }
    if (made) {
        made->clear();
        for (const HtmlTreeShape::Made &element : shape.made(std::count_if(
                 result.cbegin(), result.cend(), [](const Token &token) { return token.kind == Kind::startTag; })))
            made->append(element.texts);
    }
    return result;
}

QHash<QString, QString> attributes(QStringView startTag)
{
    QHash<QString, QString> found;
    if (!startTag.startsWith(u'<'))
        return found;
    // Offset 0 makes the attributes' offsets relative to startTag, so `written` needs that same
    // view. Values stay as in the source; a caller that compares them runs them through
    // HtmlTokens::valueAsRead first.
    for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(startTag, 0))
        found.insert(attribute.name, attribute.written(startTag).toString());
    return found;
}

QList<Token> startTags(QStringView text)
{
    QList<Token> tags;
    for (const Token &token : tokens(text))
        if (token.kind == Kind::startTag)
            tags.append(token);
    return tags;
}

QList<QStringList> madeOf(QStringView text)
{
    QList<QStringList> made;
    tokens(text, &made);
    return made;
}

qsizetype startTagsWithID(QStringView text, const QList<Token> &tokens, const QString &id)
{
    const QString wanted = id.trimmed();
    // A blank id matches nothing, and leaving here also keeps wanted.at(0) below valid.
    if (wanted.isEmpty())
        return 0;
    qsizetype count = 0;
    for (const Token &token : tokens) {
        if (token.kind != Kind::startTag)
            continue;
        const QStringView tag = text.sliced(token.start, token.end - token.start);
        // Most tags can't carry it: no value, or neither its first letter nor a reference.
        if (!tag.contains(u'=') || (!tag.contains(wanted.at(0)) && !tag.contains(u'&')))
            continue;
        const QString written = attributes(tag).value(QStringLiteral("id"));
        if (!written.isEmpty() && HtmlTokens::valueAsRead(written).trimmed() == wanted)
            ++count;
    }
    return count;
}

QString directText(QStringView text, const QList<Token> &tokens, qsizetype open)
{
    if (open < 0 || open >= tokens.size() || tokens.at(open).closesItself)
        return {};
    QString direct;
    // The depth keeps out the text of child elements: for "<p>a<b>c</b>d</p>" the result is "ad",
    // as "<b>" raises it to 1, "</b>" brings it back to 0 and "</p>" at 0 ends the walk. End tags
    // count whatever their name, and the text is returned with its references undecoded.
    int depth = 0;
    for (qsizetype i = open + 1; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Kind::startTag) {
            if (!token.closesItself)
                ++depth;
        } else if (token.kind == Kind::endTag) {
            if (depth == 0)
                break;
            --depth;
        } else if (token.kind == Kind::text && depth == 0) {
            direct += text.mid(token.start, token.end - token.start);
        }
    }
    return direct;
}

namespace {

bool opensWith(QStringView text, const Token &tag, QStringView opening)
{
    // Length and letters must both agree, so "<b" doesn't match "<body", and case counts: "<P"
    // isn't "<p".
    return tag.nameEnd - tag.start == opening.size() && text.mid(tag.start, opening.size()) == opening;
}

} // namespace

qint64 occurrenceOf(QStringView text, const QList<Token> &tokens, qsizetype tag)
{
    // The result is the index startTagOpening takes to find this tag again. In "<p><P><p>" the
    // last tag gives 1, since "<P" is another opening. `tag` must be a valid index into the list.
    const QStringView opening = text.mid(tokens.at(tag).start, tokens.at(tag).nameEnd - tokens.at(tag).start);
    qint64 before = 0;
    for (qsizetype i = 0; i < tag; ++i)
        if (tokens.at(i).kind == Kind::startTag && opensWith(text, tokens.at(i), opening))
            ++before;
    return before;
}

std::optional<qsizetype> startTagOpening(QStringView text, const QList<Token> &tokens, QStringView opening,
                                         qint64 index)
{
    if (opening.size() < 2 || !opening.startsWith(u'<') || index < 0)
        return std::nullopt;
    qint64 seen = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i)
        if (tokens.at(i).kind == Kind::startTag && opensWith(text, tokens.at(i), opening) && seen++ == index)
            return i;
    return std::nullopt;
}

namespace {

// Where the parser ends a paragraph: at its "</p>", else before the first
// start tag that closes a paragraph in button scope (a list, a block, a
// heading, another paragraph), or the end tag of what holds it, or the
// text's end. Inside a button, a table, a template and the like, the
// paragraph is out of scope and nothing closes it. A table closes it only
// in a page that isn't in quirks mode, which these tokens can't tell: the
// table is left out.
Element paragraphOf(const QList<Token> &tokens, qsizetype open, Element element)
{
    static const QSet<QString> closers{
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("blockquote"),
        QStringLiteral("center"), QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("dir"),
        QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("fieldset"), QStringLiteral("figcaption"),
        QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("header"), QStringLiteral("hgroup"),
        QStringLiteral("main"), QStringLiteral("menu"), QStringLiteral("nav"), QStringLiteral("ol"),
        QStringLiteral("p"), QStringLiteral("search"), QStringLiteral("section"), QStringLiteral("summary"),
        QStringLiteral("ul"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("pre"),
        QStringLiteral("listing"), QStringLiteral("form"), QStringLiteral("plaintext"), QStringLiteral("li"),
        QStringLiteral("dd"), QStringLiteral("dt"), QStringLiteral("hr"), QStringLiteral("xmp")};
    static const QSet<QString> barriers{QStringLiteral("applet"), QStringLiteral("caption"), QStringLiteral("table"),
                                        QStringLiteral("td"),     QStringLiteral("th"),      QStringLiteral("marquee"),
                                        QStringLiteral("object"), QStringLiteral("template"), QStringLiteral("button"),
                                        QStringLiteral("svg"),    QStringLiteral("math")};
    static const QSet<QString> holders{QStringLiteral("body"), QStringLiteral("html"), QStringLiteral("td"),
                                       QStringLiteral("th"),   QStringLiteral("caption"), QStringLiteral("template"),
                                       QStringLiteral("button"), QStringLiteral("object"), QStringLiteral("marquee"),
                                       QStringLiteral("applet")};
    const auto endsBefore = [&](const Token &token) {
        // Without a "</p>" there is no end tag to take in, so content and element stop at one
        // offset: for "<p>a<div>" both are 4, where "<div>" starts.
        element.contentEnd = element.end = token.start;
        return element;
    };
    QStringList scopes; // the barriers open inside the paragraph, innermost last
    for (qsizetype i = open + 1; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Kind::startTag) {
            // While a barrier is open, a closer inside it leaves the paragraph running: in
            // "<p><button><div>" the "<div>" ends nothing.
            if (barriers.contains(token.name) && !token.closesItself)
                scopes.append(token.name);
            else if (scopes.isEmpty() && closers.contains(token.name))
                return endsBefore(token);
        } else if (token.kind == Kind::endTag) {
            if (const qsizetype at = scopes.lastIndexOf(token.name); at >= 0) {
                // Closing a barrier also drops those opened inside it and never closed:
                // "</button>" on button, object leaves the list empty. Button, td and others are
                // holders too, so their end tag ends the paragraph only when they were opened
                // outside it.
                scopes.resize(at);
            } else if (scopes.isEmpty() && token.name == u"p") {
                element.contentEnd = token.start;
                element.end = token.end;
                return element;
            } else if (scopes.isEmpty() && (closers.contains(token.name) || holders.contains(token.name))) {
                return endsBefore(token);
            }
        }
    }
    element.contentEnd = element.end = tokens.isEmpty() ? element.end : tokens.last().end;
    return element;
}

} // namespace

std::optional<Element> elementOf(const QList<Token> &tokens, qsizetype open)
{
    if (open < 0 || open >= tokens.size() || tokens.at(open).kind != Kind::startTag)
        return std::nullopt;
    const Token &tag = tokens.at(open);
    // The element starts out empty, its content and its end all at the end of the start tag; a tag
    // that closes itself is returned just so.
    Element element{tag.start, tag.end, tag.end, tag.end, tag.name, tag.closesItself};
    if (tag.closesItself)
        return element;
    if (tag.name == u"p")
        return paragraphOf(tokens, open, element);
    // Only tags of the same name move the depth: through "<div><div></div></div>" it goes 1, 2, 1,
    // 0, and the last tag closes the element. Where 0 is never reached there is no result, unlike
    // a paragraph, which then runs to the text's end.
    int depth = 1;
    for (qsizetype i = open + 1; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.name != tag.name)
            continue;
        if (token.kind == Kind::startTag && !token.closesItself) {
            ++depth;
        } else if (token.kind == Kind::endTag && --depth == 0) {
            element.contentEnd = token.start;
            element.end = token.end;
            return element;
        }
    }
    return std::nullopt;
}

std::optional<Element> elementAt(QStringView text, qsizetype tagStart)
{
    const QList<Token> all = tokens(text);
    // tagStart has to be the exact offset of the tag's "<"; an offset further inside the tag finds
    // nothing.
    const auto open = std::find_if(all.cbegin(), all.cend(), [&](const Token &token) {
        return token.kind == Kind::startTag && token.start == tagStart;
    });
    return open == all.cend() ? std::nullopt : elementOf(all, open - all.cbegin());
}

std::optional<qsizetype> enclosingStartTag(const QList<Token> &tokens, qsizetype position)
{
    QStringList closed; // end tags met walking back, innermost last
    // Walking back, each end tag that is over by `position` waits for its start tag, and a start
    // tag that matches the latest one waiting was closed already and is skipped. After
    // "<ul><li>a</li>" the "</li>" cancels "<li>", and "<ul>" is the answer.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        const Token &token = tokens.at(i);
        if (token.start > position)
            continue;
        if (token.kind == Kind::endTag && token.end <= position) {
            closed.append(token.name);
        } else if (token.kind == Kind::startTag) {
            // A position inside the start tag itself, before token.end, belongs to that tag, even
            // when it closes itself.
            if (position < token.end)
                return i;
            if (token.closesItself)
                continue;
            if (!closed.isEmpty() && closed.last() == token.name) {
                closed.removeLast();
                continue;
            }
            return i;
        }
    }
    return std::nullopt;
}

QList<std::pair<qsizetype, qsizetype>> commentRanges(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    if (!text.contains(u"<!--"))
        return ranges;
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(text))
        if (token.kind == HtmlTokens::Token::Kind::comment && text.mid(token.start).startsWith(u"<!--"))
            ranges.append({token.start, token.end});
    return ranges;
}

QString stamp(QStringView text)
{
    // The hash runs over the UTF-16 units as they lie in memory, two bytes each. Twelve hex digits
    // keep 48 of its 160 bits.
    const QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
}

namespace {

bool isFormattingName(const QString &name)
{
    // Formatting elements: when one is left open, the parser may open it again by itself, so that
    // a single tag makes several elements.
    static const QSet<QString> names{QStringLiteral("a"),     QStringLiteral("b"),      QStringLiteral("big"),
                                     QStringLiteral("code"),  QStringLiteral("em"),     QStringLiteral("font"),
                                     QStringLiteral("i"),     QStringLiteral("nobr"),   QStringLiteral("s"),
                                     QStringLiteral("small"), QStringLiteral("strike"), QStringLiteral("strong"),
                                     QStringLiteral("tt"),    QStringLiteral("u")};
    return names.contains(name);
}

// Where start tag n stands among the identical formatting tags it shares a mark with.
struct Sharing
{
    qint64 first = 0;  // the number of the first of them
    qint64 member = 0; // which of them
    qint64 count = 1;  // how many
};

QList<Sharing> sharings(QStringView text, QList<HtmlTokens::Token> *startTags = nullptr, HtmlTreeShape *shape = nullptr)
{
    QList<HtmlTokens::Token> tags;
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(text, shape))
        if (token.kind == HtmlTokens::Token::Kind::startTag)
            tags.append(token);
    QList<Sharing> result(tags.size());
    QHash<QString, qint64> firstOfKey;
    for (qint64 n = 0; n < tags.size(); ++n) {
        result[n].first = n;
        const HtmlTokens::Token &tag = tags.at(n);
        // Any other tag stays alone in its group, as does a formatting name in SVG or MathML.
        if (tag.space != HtmlTokens::Namespace::html || !isFormattingName(tag.name))
            continue;
        // The name and the attributes as the parser compares them.
        QStringList pairs;
        for (const HtmlTokens::Attribute &attribute : HtmlTokens::attributes(text, tag.start))
            pairs.append(attribute.name + u'\x1f' + HtmlTokens::valueAsRead(attribute.written(text)));
        // Sorted, because the order attributes are written in makes no difference to whether two
        // tags are equal. The control characters keep names, values and pairs from running
        // together in the key.
        pairs.sort();
        const QString key = tag.name + u'\x1e' + pairs.join(u'\x1e');
        const auto known = firstOfKey.constFind(key);
        if (known == firstOfKey.cend()) {
            firstOfKey.insert(key, n);
            continue;
        }
        // The group's first tag holds the running count, which is also the next member's number.
        // "<b><i><b>" gives first 0, 1, 0 and member 0, 0, 1; the loop below then replaces the 0
        // put in as count, so both "<b>" tags have 2 and "<i>" has 1.
        Sharing &group = result[*known];
        result[n] = {*known, group.count, 0};
        ++group.count;
    }
    for (Sharing &sharing : result)
        sharing.count = result.at(sharing.first).count;
    if (startTags)
        *startTags = tags;
    return result;
}

qint64 factorial(int n)
{
    qint64 value = 1;
    for (int k = 2; k <= n; ++k)
        value *= k;
    return value;
}

// How many order attributes tell `count` tags apart: the fewest whose orders are enough.
int orderAttributes(qint64 count)
{
    int m = 1;
    // m attributes can be written in m! orders, so 2 tags need 2 attributes, 3 to 6 tags need 3
    // and 7 to 24 need 4.
    while (factorial(m) < count)
        ++m;
    return m;
}

// The member-th order of m attributes (its Lehmer code).
QList<int> orderOf(qint64 member, int m)
{
    QList<int> left;
    for (int k = 0; k < m; ++k)
        left.append(k);
    QList<int> order;
    for (int k = m - 1; k >= 0; --k) {
        const qint64 unit = factorial(k);
        // Each step picks from the numbers still left. Member 4 of 3 attributes: 4 / 2 takes 2,
        // the remainder 0 takes 0, and 1 is left, giving 2, 0, 1. The member must be below m!, or
        // the index runs past the list.
        order.append(left.takeAt(member / unit));
        member %= unit;
    }
    return order;
}

} // namespace

namespace {

// The number in lower-case hex, `digits` wide (more when it needs more).
QString hex(qint64 value, int digits)
{
    // Written digit by digit: a page's every start tag takes one.
    char16_t written[16];
    int at = 16;
    // Filled from the right, with zeros until `digits` are there: hex(26, 8) is "0000001a" and
    // hex(300, 2) is "12c". The value must not be negative.
    do {
        written[--at] = u"0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while ((value > 0 || 16 - at < digits) && at > 0);
    return QString(reinterpret_cast<const QChar *>(written + at), 16 - at);
}

QByteArray markCode(const LoadMarks &load, QByteArrayView body)
{
    // fillMarks and readMark both get the code here, so a mark holds only where key, stamp and
    // body are all the same. Any change to what is hashed, or to its order, changes both sides at
    // once.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(load.key);
    hash.addData(load.stamp.toLatin1());
    hash.addData(body);
    return hash.result().toHex().left(markCodeSize);
}

bool isLowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

} // namespace

QString marked(const QString &text, const QString &placeholder)
{
    QList<HtmlTokens::Token> tags;
    HtmlTreeShape shape(false);
    const QList<Sharing> shared = sharings(text, &tags, &shape);
    if (tags.isEmpty())
        return text;
    // How many elements carry each mark: what the parser makes of its tags.
    const QList<qsizetype> made = shape.madeCounts(tags.size());
    QList<qsizetype> carriers(tags.size(), 0);
    for (qsizetype n = 0; n < tags.size(); ++n)
        carriers[shared.at(n).first] += made.at(n);
    const auto carried = [&](qsizetype first) {
        const qsizetype count = std::max<qsizetype>(carriers.at(first), 1); // one a page may not repeat
        // Two digits reach 255. A larger count becomes "00", which can't be taken for a count,
        // since the least is 1.
        return count > 0xff ? QStringLiteral("00") : hex(count, 2);
    };
    const QString head = u' ' + markAttribute + QStringLiteral("=\"") + placeholder;
    QString out;
    out.reserve(text.size() + tags.size() * (head.size() + markBodySize + 2));
    qsizetype from = 0;
    for (qsizetype n = 0; n < tags.size(); ++n) {
        // The mark goes right after the tag's name, ahead of the page's own attributes. The parser
        // keeps the first of two attributes with one name, so a mark attribute already in the page
        // doesn't replace this one.
        out.append(QStringView(text).mid(from, tags[n].nameEnd - from));
        out.append(head);
        const Sharing &sharing = shared.at(n);
        if (sharing.count == 1) {
            out.append(hex(n, 8) + u'.' + carried(n) + u'"');
        } else {
            out.append(hex(sharing.first, 8) + u'*' + carried(sharing.first) + u'"');
            // Equal formatting tags must stay equal for the parser, which limits how many equal
            // ones it keeps open for reopening. They get the same mark and the same set of empty
            // attributes, and only the order of these tells the member: with two tags the suffixes
            // run 0, 1 on the first and 1, 0 on the second.
            for (const int k : orderOf(sharing.member, orderAttributes(sharing.count)))
                out.append(u' ' + markAttribute + u'-' + QString::number(k));
        }
        from = tags[n].nameEnd;
    }
    out.append(QStringView(text).mid(from));
    return out;
}

void fillMarks(QByteArray &text, QByteArrayView placeholder, const LoadMarks &load)
{
    if (placeholder.isEmpty())
        return;
    // A slot holds placeholder and body before, body and code after. The text keeps its length, so
    // the placeholder must be exactly markCodeSize bytes long. A slot cut off by the text's end is
    // left as it is.
    for (qsizetype at = text.indexOf(placeholder); at >= 0 && at + placeholder.size() + markBodySize <= text.size();
         at = text.indexOf(placeholder, at + placeholder.size())) {
        char *slot = text.data() + at;
        // The body is copied out first, as the writes below go over the place it stands in.
        const QByteArray body(slot + placeholder.size(), markBodySize);
        memmove(slot, body.constData(), markBodySize);
        const QByteArray code = markCode(load, body);
        memcpy(slot + markBodySize, code.constData(), markCodeSize);
    }
}

Mark readMark(QStringView reported, const LoadMarks &load)
{
    if (reported.isEmpty())
        return {};
    if (load.key.isEmpty())
        return {};
    // Says that a value was reported but doesn't hold for this load, unlike the empty Mark above,
    // for no report or no key.
    const Mark notTheText{load.stamp, -1, -1, std::nullopt};
    const qsizetype size = markBodySize + markCodeSize;
    if (reported.size() < size)
        return notTheText;
    const QStringView value = reported.left(size);
    // Only ASCII gets past this check, so the toLatin1 calls below lose nothing.
    if (!std::all_of(value.cbegin(), value.cend(), [](QChar c) { return isLowerHex(c) || c == u'.' || c == u'*'; }))
        return notTheText;
    const QByteArray body = value.left(markBodySize).toLatin1();
    if (value.mid(markBodySize).toLatin1() != markCode(load, body))
        return notTheText;
    bool ok = false;
    const qint64 ordinal = value.left(8).toLongLong(&ok, 16);
    const QChar flag = value.at(8);
    if (!ok || (flag != u'.' && flag != u'*'))
        return notTheText;
    // A mark of a single tag ends with its code; anything after it is refused.
    if (flag == u'.')
        return reported.size() == size ? Mark{load.stamp, ordinal, -1, std::nullopt} : notTheText;
    const QStringView rest = reported.mid(size);
    const qint64 member = rest.startsWith(u':') ? rest.mid(1).toLongLong(&ok) : -1;
    // "0000001a*03", its code and ":2" give ordinal 26 and member 2. The plus sign is checked for
    // because toLongLong would accept "+2"; a minus sign fails on member >= 0.
    return ok && member >= 0 && !rest.mid(1).startsWith(u'+') ? Mark{load.stamp, ordinal, member, std::nullopt} : notTheText;
}

QString markValue(const Mark &mark)
{
    if (mark.stamp.isEmpty() || mark.ordinal < 0)
        return {};
    // A short form without element count or code: ordinal 26 gives "0000001a." alone and
    // "0000001a*:2" as member 2 of a group.
    if (mark.member < 0)
        return hex(mark.ordinal, 8) + u'.';
    return hex(mark.ordinal, 8) + QStringLiteral("*:") + QString::number(mark.member);
}

std::optional<qint64> ordinalOf(QStringView text, const Mark &mark)
{
    if (mark.ordinal < 0)
        return std::nullopt;
    // Only numbers are compared from here on, so the text has to be the one the mark's stamp was
    // made from.
    const QList<Sharing> shared = sharings(text);
    if (mark.ordinal >= shared.size())
        return std::nullopt;
    // A mark without a member names a tag that stands alone; where the tag turns out to share its
    // mark, there is no single answer.
    if (mark.member < 0)
        return shared.at(mark.ordinal).count == 1 ? std::optional(mark.ordinal) : std::nullopt;
    // The mark's ordinal is the number of the group's first tag, so no member stands before it.
    for (qint64 n = mark.ordinal; n < shared.size(); ++n)
        if (shared.at(n).first == mark.ordinal && shared.at(n).member == mark.member && shared.at(n).count > 1)
            return n;
    return std::nullopt;
}

Mark markOf(QStringView text, qint64 ordinal)
{
    const QList<Sharing> shared = sharings(text);
    if (ordinal < 0 || ordinal >= shared.size())
        return {};
    const Sharing &sharing = shared.at(ordinal);
    if (sharing.count == 1)
        return {stamp(text), ordinal, -1};
    // The reverse of ordinalOf: for the last tag of "<b><i><b>", number 2, the mark has ordinal 0
    // and member 1, and ordinalOf turns that back into 2.
    return {stamp(text), sharing.first, sharing.member};
}

} // namespace SourceElements
