#include "markup/PageText.h"

#include "markup/HtmlTokens.h"
#include "markup/HtmlTreeShape.h"

#include <algorithm>


namespace PageText {

namespace {

QString collapsedBlanks(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xa0)) {
            blank = true;
            continue;
        }
        if (blank && !result.isEmpty())
            result += u' ';
        blank = false;
        result += c;
    }
    return result;
}

bool isC0ControlOrSpace(QChar c)
{
    return c.unicode() <= 0x20;
}

// The place at the text's end, before what the end leaves open: the
// outermost template still open, a raw text element's start tag whose text
// runs to the end, else a comment, doctype, CDATA section or tag the end cuts off.
qsizetype placeAtEnd(QStringView text, const QList<HtmlTokens::Token> &tokens, qsizetype openTemplate,
                     qsizetype openRawText)
{
    using Kind = HtmlTokens::Token::Kind;
    if (openTemplate >= 0)
        return openTemplate;
    if (openRawText >= 0)
        return openRawText;
    if (!tokens.isEmpty()) {
        const HtmlTokens::Token &last = tokens.last();
        const QStringView written = text.mid(last.start, last.end - last.start);
        const bool closed = last.kind == Kind::cdata ? written.endsWith(u"]]>")
            : written.startsWith(u"<!--")
            ? written == u"<!-->" || written == u"<!--->" || written.endsWith(u"-->") || written.endsWith(u"--!>")
            : written.endsWith(u'>');
        const bool cutOff = last.kind == Kind::nothing
            || ((last.kind == Kind::comment || last.kind == Kind::doctype || last.kind == Kind::cdata) && !closed);
        if (cutOff)
            return last.start;
    }
    return text.size();
}

// Whether an empty script put at `at` is read as an HTML script element, its
// end tag right after it, outside every template.
bool makesHtmlScript(QStringView text, qsizetype at)
{
    using Kind = HtmlTokens::Token::Kind;
    const QString probe = QStringLiteral("<script></script>");
    QString probed;
    probed.reserve(text.size() + probe.size());
    probed.append(text.first(at)).append(probe).append(text.sliced(at));
    int templates = 0;
    bool found = false;
    bool opened = false;
    HtmlTokens::visitTokens(probed, [&](const HtmlTokens::Token &token) {
        if (opened) {
            found = token.kind == Kind::endTag && token.name == u"script" && token.start == at + 8
                && token.end == at + probe.size();
            return false;
        }
        if (token.start == at) {
            opened = token.kind == Kind::startTag && token.name == u"script"
                && token.space == HtmlTokens::Namespace::html && token.opensRawText && templates == 0;
            return opened;
        }
        if (token.start > at)
            return false;
        if (token.kind == Kind::startTag && token.name == u"template" && token.space == HtmlTokens::Namespace::html)
            ++templates;
        else if (token.kind == Kind::endTag && token.name == u"template" && templates > 0)
            --templates;
        return true;
    });
    return found;
}

} // namespace

QString decodedReferences(QStringView text, HtmlCharacterReferences::Context context)
{
    return HtmlCharacterReferences::decoded(text, context);
}

QString readable(QStringView sourceText)
{
    return collapsedBlanks(decodedReferences(sourceText));
}

QString collapsed(QStringView text)
{
    return collapsedBlanks(text);
}

bool readsAs(QStringView sourceText, const QString &reported)
{
    return readable(sourceText) == collapsedBlanks(reported);
}

QString addressAsRead(QStringView written)
{
    const QString decoded = decodedReferences(written, HtmlCharacterReferences::Context::attribute);
    qsizetype start = 0;
    qsizetype end = decoded.size();
    while (start < end && isC0ControlOrSpace(decoded[start]))
        ++start;
    while (end > start && isC0ControlOrSpace(decoded[end - 1]))
        --end;
    QString address;
    address.reserve(end - start);
    for (qsizetype i = start; i < end; ++i)
        if (decoded[i] != u'\t' && decoded[i] != u'\n' && decoded[i] != u'\r')
            address += decoded[i];
    return address;
}

bool holdsDocumentStart(QStringView text)
{
    return text.contains(u"<html", Qt::CaseInsensitive) || text.contains(u"<!doctype html", Qt::CaseInsensitive);
}

bool holdsEndTag(QStringView text, QStringView name)
{
    // From the end: where a page has one, it stands there.
    return endTagIndex(text, name, true) >= 0;
}

DocumentOpenings documentOpenings(QStringView text, DocumentOpenings wanted)
{
    DocumentOpenings found;
    const auto done = [&] {
        return (!wanted.doctype || found.doctype) && (!wanted.html || found.html) && (!wanted.head || found.head)
            && (!wanted.body || found.body);
    };
    // A tag is its name after "<": without one of the names no tag can be one of them.
    const auto namedAt = [&](qsizetype at) {
        for (const QLatin1StringView name : {QLatin1StringView("!doctype"), QLatin1StringView("html"),
                                             QLatin1StringView("head"), QLatin1StringView("body")}) {
            if (QStringView(text).sliced(at).startsWith(name, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    bool named = false;
    for (qsizetype at = text.indexOf(u'<'); at >= 0 && !named; at = text.indexOf(u'<', at + 1))
        named = namedAt(at + 1);
    if (!named || done())
        return found;
    HtmlTokens::visitTokens(text, [&](const HtmlTokens::Token &token) {
        if (token.kind == HtmlTokens::Token::Kind::doctype)
            found.doctype = true;
        else if (token.kind != HtmlTokens::Token::Kind::startTag || token.space != HtmlTokens::Namespace::html)
            return true;
        else if (token.name == u"html")
            found.html = true;
        else if (token.name == u"head")
            found.head = true;
        else if (token.name == u"body")
            found.body = true;
        return !done();
    });
    return found;
}

qsizetype endTagIndex(QStringView text, QStringView name, bool last)
{
    const QString tag = QStringLiteral("</") + name.toString() + u'>';
    return last ? text.lastIndexOf(tag, -1, Qt::CaseInsensitive) : text.indexOf(tag, 0, Qt::CaseInsensitive);
}

qsizetype indexOutsideComments(QStringView text, QStringView tag, const QList<std::pair<qsizetype, qsizetype>> &comments,
                               bool last)
{
    const auto insideComment = [&](qsizetype position) {
        auto it = std::upper_bound(comments.cbegin(), comments.cend(), position,
                                   [](qsizetype value, const auto &range) { return value < range.first; });
        return it != comments.cbegin() && position < std::prev(it)->second;
    };
    qsizetype found = -1;
    for (qsizetype at = text.indexOf(tag, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(tag, at + 1, Qt::CaseInsensitive)) {
        if (insideComment(at))
            continue;
        found = at;
        if (!last)
            break;
    }
    return found;
}

HeadEnd headEnd(QStringView text)
{
    using Kind = HtmlTokens::Token::Kind;
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; };
    static const QStringList headElements{QStringLiteral("html"),     QStringLiteral("head"),    QStringLiteral("base"),
                                          QStringLiteral("basefont"), QStringLiteral("bgsound"), QStringLiteral("link"),
                                          QStringLiteral("meta"),     QStringLiteral("title"),   QStringLiteral("noscript"),
                                          QStringLiteral("noframes"), QStringLiteral("style"),   QStringLiteral("script")};
    int templates = 0; // open in the head: what they hold is the template's
    qsizetype outerTemplate = -1;
    bool rawText = false; // a title's, a script's or a style's text, up to its end tag
    qsizetype rawStart = -1;
    const QList<HtmlTokens::Token> tokens = HtmlTokens::tokenize(text);
    for (const HtmlTokens::Token &token : tokens) {
        switch (token.kind) {
        case Kind::text: {
            if (templates > 0 || rawText)
                break;
            // The decoder takes a byte order mark off before the parser reads.
            qsizetype at = token.start == 0 && text.startsWith(QChar(0xfeff)) ? 1 : token.start;
            while (at < token.end && isBlank(text[at]))
                ++at;
            if (at < token.end)
                return {at, false};
            break;
        }
        case Kind::startTag:
            rawText = token.opensRawText;
            rawStart = rawText ? token.start : -1;
            if (token.name == u"template" && templates++ == 0)
                outerTemplate = token.start;
            else if (templates == 0 && !headElements.contains(token.name))
                return {token.start, false};
            break;
        case Kind::endTag:
            rawText = false;
            if (token.name == u"template") {
                templates = std::max(0, templates - 1);
            } else if (templates == 0) {
                if (token.name == u"head")
                    return {token.start, true};
                if (token.name == u"body" || token.name == u"html" || token.name == u"br")
                    return {token.start, false};
            }
            break;
        case Kind::comment:
        case Kind::doctype:
        case Kind::cdata:
        case Kind::nothing: break;
        }
    }
    // The text ends in the head: after what it holds, unless that is left
    // open (a template, a script's text, a comment or a tag the end cuts
    // off), which would take the link in: then before it.
    return {placeAtEnd(text, tokens, templates > 0 ? outerTemplate : -1, rawText ? rawStart : -1), false};
}

std::optional<qsizetype> bodyEnd(QStringView text)
{
    using Kind = HtmlTokens::Token::Kind;
    const HeadEnd head = headEnd(text);
    const QList<HtmlTokens::Token> tokens = HtmlTokens::tokenize(text);
    int templates = 0;
    qsizetype outerTemplate = -1;
    qsizetype rawStart = -1;
    qsizetype lastBodyEnd = -1;
    for (const HtmlTokens::Token &token : tokens) {
        if (token.kind == Kind::startTag) {
            rawStart = token.opensRawText ? token.start : -1;
            if (token.name == u"template" && token.space == HtmlTokens::Namespace::html && templates++ == 0)
                outerTemplate = token.start;
        } else if (token.kind == Kind::endTag) {
            rawStart = -1;
            if (token.name == u"template" && templates > 0)
                --templates;
            else if (token.name == u"body" && templates == 0 && token.start > head.at)
                lastBodyEnd = token.start;
        }
    }
    const qsizetype end = placeAtEnd(text, tokens, templates > 0 ? outerTemplate : -1, rawStart);
    for (const qsizetype at : {lastBodyEnd, end}) {
        if (at >= 0 && makesHtmlScript(text, at))
            return at;
    }
    return std::nullopt;
}

namespace {

Insertion lineAt(QStringView text, qsizetype at, bool beforeEndTag, const QString &element)
{
    if (beforeEndTag)
        return {at, QStringLiteral("  ") + element + u'\n'};
    const bool lineBefore = at == text.size() && at > 0 && text.at(at - 1) != u'\n';
    return {at, (lineBefore ? QStringLiteral("\n") : QString()) + element + u'\n'};
}

} // namespace

Insertion headInsertion(QStringView text, const QString &element)
{
    const HeadEnd end = headEnd(text);
    return lineAt(text, end.at, end.closingTag, element);
}

namespace {

// The elements a page's text makes, as the parser places them.
struct Shape
{
    QList<qsizetype> counts;
    QList<HtmlTreeShape::Placed> placed;
    QList<qsizetype> starts; // where each start tag begins
};

Shape shapeOf(QStringView text)
{
    HtmlTreeShape tree(false);
    Shape shape;
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(text, &tree))
        if (token.kind == HtmlTokens::Token::Kind::startTag)
            shape.starts.append(token.start);
    shape.counts = tree.madeCounts(shape.starts.size());
    shape.placed = tree.placed(shape.starts.size());
    return shape;
}

// Whether the parser takes the insertion's elements into the body, each
// made once, and leaves every element of the page's text as it was: as
// many made of each start tag, each with the same parent. Blank text the
// insertion puts in the body can make clones of formatting elements left
// open, and an element can close one still open (a column group): those
// insertions change what the page shows. A body the insertion writes stands
// for the one the parser would imply.
bool takenAlone(QStringView text, const Shape &before, const Insertion &insertion)
{
    const QString written = inserted(text, insertion);
    const Shape after = shapeOf(written);
    const qsizetype first =
        std::lower_bound(before.starts.cbegin(), before.starts.cend(), insertion.at) - before.starts.cbegin();
    const qsizetype added = after.starts.size() - before.starts.size();
    if (added <= 0)
        return false;
    std::optional<qsizetype> writtenBody;
    for (qsizetype i = first; i < first + added; ++i) {
        const qsizetype nameStart = after.starts.at(i) + 1;
        const bool body = QStringView(written).mid(nameStart, 4).compare(u"body", Qt::CaseInsensitive) == 0;
        if (body)
            writtenBody = i;
        else if (after.counts.at(i) != 1 || !after.placed.at(i).inBody)
            return false;
    }
    for (qsizetype i = 0; i < before.starts.size(); ++i) {
        const qsizetype j = i < first ? i : i + added;
        HtmlTreeShape::Placed place = after.placed.at(j);
        if (place.parentOrigin >= first + added)
            place.parentOrigin -= int(added);
        else if (writtenBody && place.parentOrigin == *writtenBody)
            place.parentOrigin = HtmlTreeShape::noTag;
        else if (place.parentOrigin >= first)
            return false;
        if (after.counts.at(j) != before.counts.at(i) || place != before.placed.at(i))
            return false;
    }
    return true;
}

} // namespace

std::optional<Insertion> bodyInsertion(QStringView text, const QString &element)
{
    const std::optional<qsizetype> at = bodyEnd(text);
    if (!at)
        return std::nullopt;
    // On a line of its own where that changes nothing else, else as it
    // stands; where the body hasn't begun (the page holds only a head's
    // elements), in the body it begins.
    // Text the parser still puts in the body after it (past a "</body>",
    // say) would read the blanks as a space between words.
    bool textAfter = false;
    bool rawText = false;
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(text)) {
        if (token.kind == HtmlTokens::Token::Kind::startTag)
            rawText = token.opensRawText;
        else if (token.kind == HtmlTokens::Token::Kind::endTag)
            rawText = false;
        else if (token.kind == HtmlTokens::Token::Kind::text && !rawText && token.start >= *at
                 && !collapsed(text.mid(token.start, token.length())).isEmpty())
            textAfter = true;
    }
    const Shape before = shapeOf(text);
    const std::optional<Insertion> candidates[] = {
        textAfter ? std::nullopt : std::optional(lineAt(text, *at, text.sliced(*at).startsWith(u"</"), element)),
        Insertion{*at, element},
        textAfter ? std::nullopt : std::optional(lineAt(text, *at, false, QStringLiteral("<body>\n") + element)),
        Insertion{*at, QStringLiteral("<body>") + element},
    };
    for (const std::optional<Insertion> &candidate : candidates)
        if (candidate && takenAlone(text, before, *candidate))
            return candidate;
    return std::nullopt;
}

QString inserted(QStringView text, const Insertion &insertion)
{
    QString result;
    result.reserve(text.size() + insertion.text.size());
    result.append(text.first(insertion.at)).append(insertion.text).append(text.sliced(insertion.at));
    return result;
}

std::optional<QString> titleText(QStringView text)
{
    const qsizetype open = text.indexOf(u"<title>", 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    const qsizetype start = open + 7;
    const qsizetype close = text.indexOf(u"</title>", start, Qt::CaseInsensitive);
    if (close < 0)
        return std::nullopt;
    return text.sliced(start, close - start).toString();
}

} // namespace PageText
