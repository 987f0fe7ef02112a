#include "markup/PageText.h"

#include "markup/HtmlTokens.h"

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
    if (templates > 0)
        return {outerTemplate, false};
    if (rawText && rawStart >= 0)
        return {rawStart, false};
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
            return {last.start, false};
    }
    return {text.size(), false};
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
