#include "workspace/ElementLocator.h"

#include "markup/HtmlAttributes.h"
#include "markup/PageText.h"
#include "markup/HtmlTokens.h"
#include "markup/SourceElements.h"

#include <QSet>

namespace ElementLocator {

namespace {

using SourceElements::Token;

// The written attributes that tell an element from others of its tag; the
// page reports the same ones.
const QStringList &comparedAttributes()
{
    static const QStringList names{QStringLiteral("alt"),  QStringLiteral("title"),       QStringLiteral("type"),
                                   QStringLiteral("name"), QStringLiteral("placeholder"), QStringLiteral("aria-label")};
    return names;
}

QSet<QString> classSet(const QString &className)
{
    const QStringList names = HtmlAttributes::classNames(className);
    return QSet<QString>(names.cbegin(), names.cend());
}

// What an element must be to be taken for the one sought.
struct Signature
{
    QString tag;
    QString id;
    QSet<QString> classes;
    QMap<QString, QString> attributes; // the compared ones it has
    QString text;                      // as the page shows it
};

Signature reportedSignature(const ReportedElement &element)
{
    Signature signature{element.tag.toLower(), element.elementID.trimmed(), classSet(element.className), {}, element.text};
    for (const QString &name : comparedAttributes())
        if (const auto value = element.attributes.constFind(name); value != element.attributes.cend())
            signature.attributes.insert(name, *value);
    return signature;
}

// One page's text read once for every question asked of it.
struct Page
{
    explicit Page(QStringView pageText) : text(pageText), tokens(SourceElements::tokens(text)) {}

    QStringView text;
    QList<Token> tokens;

    // The texts the parser gives the elements of the start tag at tokens[at]
    // (its own and a formatting one's clones), as the page shows them.
    QStringList textsAt(qsizetype at) const
    {
        if (!made)
            made = SourceElements::madeOf(text);
        if (ordinals.isEmpty()) {
            ordinals.resize(tokens.size());
            qint64 n = 0;
            for (qsizetype i = 0; i < tokens.size(); ++i)
                ordinals[i] = tokens.at(i).kind == Token::Kind::startTag ? n++ : -1;
        }
        QStringList texts;
        for (const QString &text : made->value(ordinals.value(at, -1)))
            texts.append(PageText::collapsed(text));
        return texts;
    }
    // Whether the page shows an element of the tag with this text: one the
    // parser gives it, or, unless exactly, any where it gives them none (a
    // script fills an empty one).
    bool showsText(qsizetype at, const QString &shown, bool exactly) const
    {
        const QStringList texts = textsAt(at);
        const QString reading = PageText::collapsed(shown);
        const bool none = std::all_of(texts.cbegin(), texts.cend(), [](const QString &text) { return text.isEmpty(); });
        return texts.contains(reading) || (!exactly && none);
    }
    mutable std::optional<QList<QStringList>> made;
    mutable QList<qint64> ordinals;

    QStringView tagText(const Token &token) const { return QStringView(text).mid(token.start, token.end - token.start); }
};

QString writtenValue(const QHash<QString, QString> &attributes, const QString &name)
{
    return HtmlTokens::valueAsRead(attributes.value(name));
}

// The parser makes an img of an "<image>" start tag.
bool namesElement(const Token &token, const QString &tag)
{
    return token.name == tag || (token.name == u"image" && tag == u"img");
}

// The compared attributes the element and the start tag both have are the same.
bool attributesAgree(const QHash<QString, QString> &written, const Signature &signature)
{
    for (auto shown = signature.attributes.cbegin(); shown != signature.attributes.cend(); ++shown)
        if (written.contains(shown.key()) && writtenValue(written, shown.key()) != *shown)
            return false;
    return true;
}

// Whether the start tag at tokens[at] may be taken for the element
// described without a mark to go by. An id names one element: the tag's name,
// the id and the compared attributes both have must agree, and scripts may
// have changed the rest. Without one, everything must be exactly as reported.
bool matchesWithoutMark(const Page &page, qsizetype at, const Signature &signature)
{
    const Token &token = page.tokens.at(at);
    if (!namesElement(token, signature.tag))
        return false;
    const QHash<QString, QString> written = SourceElements::attributes(page.tagText(token));
    if (writtenValue(written, QStringLiteral("id")).trimmed() != signature.id)
        return false;
    if (!signature.id.isEmpty())
        return attributesAgree(written, signature);
    if (classSet(writtenValue(written, QStringLiteral("class"))) != signature.classes)
        return false;
    for (const QString &name : comparedAttributes())
        if (written.contains(name) != signature.attributes.contains(name))
            return false;
    return attributesAgree(written, signature)
        && page.showsText(at, signature.text, true);
}

// Whether start tag n, named by a fresh mark, may be the element: what a
// script leaves alone agrees. The id must be the written one, since the
// writers aim at the element by the id it reports. What the element carried
// when the parser made it (kept where the page's scripts can't reach it) must
// be what the tag writes: its id, its classes and its own text.
bool agreesWithMark(const Page &page, qsizetype at, const Signature &signature,
                    const std::optional<SourceElements::Mark::Made> &made)
{
    const Token &token = page.tokens.at(at);
    if (!namesElement(token, signature.tag))
        return false;
    const QHash<QString, QString> written = SourceElements::attributes(page.tagText(token));
    const QString id = writtenValue(written, QStringLiteral("id")).trimmed();
    if (id != signature.id || !attributesAgree(written, signature))
        return false;
    if (!made)
        return true;
    if (made->id.trimmed() != id || classSet(made->className) != classSet(writtenValue(written, QStringLiteral("class"))))
        return false;
    // Most elements hold the text written in them; only the others need the
    // parser's reading of the whole tree, which costs a pass over the page.
    return PageText::readsAs(SourceElements::directText(page.text, page.tokens, at), made->text)
        || page.showsText(at, made->text, false);
}

// The place of the start tag at tokens[at]: its extent, and its opening
// ("<" and the name) with how many start tags open the same way before it,
// by which it is found again.
ElementPlace placeAt(QStringView text, const QList<Token> &tokens, qsizetype at)
{
    const Token &token = tokens.at(at);
    ElementPlace place{token.start,
                       token.end,
                       std::nullopt,
                       std::nullopt,
                       text.mid(token.start, token.nameEnd - token.start).toString(),
                       SourceElements::occurrenceOf(text, tokens, at)};
    if (const auto element = SourceElements::elementOf(tokens, at)) {
        place.contentEnd = element->contentEnd;
        place.end = element->end;
    }
    return place;
}

std::optional<ElementPlace> placeOf(const Page &page, qsizetype at) { return placeAt(page.text, page.tokens, at); }

// The start tag the mark names, if the element may be it.
std::optional<ElementPlace> byMark(const Page &page, const SourceElements::Mark &mark, const Signature &signature)
{
    const std::optional<qint64> ordinal = SourceElements::ordinalOf(page.text, mark);
    if (!ordinal)
        return std::nullopt;
    qint64 seen = 0;
    for (qsizetype at = 0; at < page.tokens.size(); ++at) {
        if (page.tokens.at(at).kind != Token::Kind::startTag)
            continue;
        if (seen++ < *ordinal)
            continue;
        return agreesWithMark(page, at, signature, mark.made) ? placeOf(page, at) : std::nullopt;
    }
    return std::nullopt;
}

// The start tags of the page that may be the element, up to two.
QList<qsizetype> candidatesWithoutMark(const Page &page, const Signature &signature)
{
    QList<qsizetype> found;
    for (qsizetype at = 0; at < page.tokens.size() && found.size() < 2; ++at)
        if (page.tokens.at(at).kind == Token::Kind::startTag && matchesWithoutMark(page, at, signature))
            found.append(at);
    return found;
}

bool isPage(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::html;
}

} // namespace

std::optional<ElementPlace> locate(const ReportedElement &element, const QString &pageText)
{
    const SourceElements::Mark &mark = element.sourceMark;
    const Signature signature = reportedSignature(element);
    if (signature.tag.isEmpty())
        return std::nullopt;
    const bool byItsMark = !mark.stamp.isEmpty() && mark.stamp == SourceElements::stamp(pageText);
    const Page page(pageText);
    if (byItsMark)
        return mark.ordinal < 0 ? std::nullopt : byMark(page, mark, signature);
    if (!mark.stamp.isEmpty() && mark.ordinal < 0)
        return std::nullopt; // a script made it
    const QList<qsizetype> found = candidatesWithoutMark(page, signature);
    if (found.size() != 1)
        return std::nullopt;
    return placeOf(page, found.first());
}

std::optional<PickedElement> resolve(const ReportedElement &element, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents, const std::optional<QUuid> &pageFileID)
{
    QList<const TarnProjectFile *> pages;
    const TarnProjectFile *picked = nullptr;
    for (const TarnProjectFile &file : files) {
        if (!isPage(file))
            continue;
        if (pageFileID && file.id == *pageFileID) {
            picked = &file;
            pages.prepend(&file);
        } else {
            pages.append(&file);
        }
    }
    const auto context = [&](const TarnProjectFile &page, const ElementPlace &place, const QString &text) {
        return PickedElement{element, page.id, page.path, place, text};
    };
    const SourceElements::Mark &mark = element.sourceMark;
    const Signature signature = reportedSignature(element);
    if (signature.tag.isEmpty())
        return std::nullopt;
    if (!mark.stamp.isEmpty()) {
        // A mark names an element of the page the preview showed, and only
        // while that page's text is the one the load numbered.
        if (picked) {
            const QString text = currentTextOf(*picked, contents);
            if (SourceElements::stamp(text) == mark.stamp) {
                if (mark.ordinal < 0)
                    return std::nullopt;
                const auto place = byMark(Page(text), mark, signature);
                return place ? std::optional(context(*picked, *place, text)) : std::nullopt;
            }
        }
        if (mark.ordinal < 0)
            return std::nullopt;
    }
    // The text changed since the page was built, or the page had no marks:
    // only the one element exactly like it, on the page it was picked on.
    if (picked)
        pages = {picked};
    std::optional<PickedElement> only;
    for (const TarnProjectFile *file : std::as_const(pages)) {
        const QString text = currentTextOf(*file, contents);
        const Page page{text};
        const QList<qsizetype> found = candidatesWithoutMark(page, signature);
        if (found.isEmpty())
            continue;
        if (found.size() > 1 || only)
            return std::nullopt;
        only = context(*file, placeAt(text, page.tokens, found.first()), text);
    }
    return only;
}

QStringList otherPagesHolding(const ReportedElement &element, const QUuid &pageFileID,
                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    const Signature signature = reportedSignature(element);
    QStringList paths;
    for (const TarnProjectFile &file : files) {
        if (file.id == pageFileID || !isPage(file))
            continue;
        const QString text = currentTextOf(file, contents);
        if (!candidatesWithoutMark(Page{text}, signature).isEmpty())
            paths.append(file.path);
    }
    return paths;
}

namespace {

// The index into tokens of the start tag a place names by its opening and occurrence.
std::optional<qsizetype> startTagNamed(QStringView text, const QList<Token> &tokens, const ElementPlace &place)
{
    return SourceElements::startTagOpening(text, tokens, place.matchText, place.occurrenceIndex);
}

// What a start tag writes of its element, by which it is known again once
// the text around it changed.
struct Written
{
    QString name;
    QString id; // as read, trimmed
    QSet<QString> classes;
    QMap<QString, QString> attributes; // the compared ones it writes, and its href and src, as read
};

Written writtenAt(const Page &page, qsizetype at)
{
    const Token &token = page.tokens.at(at);
    const QHash<QString, QString> written = SourceElements::attributes(page.tagText(token));
    Written result{token.name, writtenValue(written, QStringLiteral("id")).trimmed(),
                   classSet(writtenValue(written, QStringLiteral("class"))), {}};
    for (const QString &name : comparedAttributes())
        if (written.contains(name))
            result.attributes.insert(name, writtenValue(written, name));
    // Where a link or a picture leads tells two alike apart.
    for (const QString &name : {QStringLiteral("href"), QStringLiteral("src")})
        if (written.contains(name))
            result.attributes.insert(name, PageText::addressAsRead(writtenValue(written, name)));
    return result;
}

QString ownTextAt(const Page &page, qsizetype at)
{
    return PageText::readable(SourceElements::directText(page.text, page.tokens, at));
}

// Which tokens stand inside a template's content: what they write is no
// element of the page until a script copies it.
QList<bool> inTemplateContent(const QList<Token> &tokens)
{
    QList<bool> inside(tokens.size(), false);
    int depth = 0;
    for (qsizetype at = 0; at < tokens.size(); ++at) {
        const Token &token = tokens.at(at);
        inside[at] = depth > 0;
        if (token.name != u"template")
            continue;
        if (token.kind == Token::Kind::startTag)
            ++depth;
        else if (token.kind == Token::Kind::endTag && depth > 0)
            --depth;
    }
    return inside;
}

// The start tags of a page, outside templates, that write what `was` wrote
// of itself: its name, classes, compared attributes, href, src and own text
// (an id aside), up to `most`; among `among` when given.
QList<qsizetype> writingAlike(const Page &page, const Written &was, const QString &wasText, qsizetype most,
                              const QList<qsizetype> *among = nullptr)
{
    const QList<bool> inTemplate = inTemplateContent(page.tokens);
    QList<qsizetype> found;
    for (qsizetype at = 0; at < page.tokens.size() && found.size() < most; ++at) {
        const Token &token = page.tokens.at(at);
        if (token.kind != Token::Kind::startTag || token.name != was.name || inTemplate.at(at))
            continue;
        if (among && !among->contains(at))
            continue;
        const Written now = writtenAt(page, at);
        if (now.classes == was.classes && now.attributes == was.attributes && ownTextAt(page, at) == wasText)
            found.append(at);
    }
    return found;
}

// The start tags of a page, outside templates, that write the id.
QList<qsizetype> writingID(const Page &page, const QString &id)
{
    const QList<bool> inTemplate = inTemplateContent(page.tokens);
    QList<qsizetype> found;
    if (SourceElements::startTagsWithID(page.text, page.tokens, id) == 0)
        return found;
    for (qsizetype at = 0; at < page.tokens.size(); ++at)
        if (page.tokens.at(at).kind == Token::Kind::startTag && !inTemplate.at(at) && writtenAt(page, at).id == id)
            found.append(at);
    return found;
}

// The start tag of the changed text that is the element the start tag at
// `wasAt` of the text it was read in wrote. A description names one element
// only where it was one element's alone: its id, when no other start tag of
// that text wrote it, is the one start tag of its name that writes it now;
// else (the id gone, changed, or shared from the start) what the tag wrote of
// itself, when no other start tag there wrote the same, is the one start tag
// that writes it now. None otherwise, and none inside a template.
std::optional<qsizetype> foundAgain(const Page &before, qsizetype wasAt, const Page &page)
{
    const Written was = writtenAt(before, wasAt);
    const QList<bool> beforeInTemplate = inTemplateContent(before.tokens);
    if (beforeInTemplate.value(wasAt))
        return std::nullopt;
    std::optional<QList<qsizetype>> byID;
    if (!was.id.isEmpty() && SourceElements::startTagsWithID(before.text, before.tokens, was.id) == 1) {
        byID = writingID(page, was.id);
        if (byID->size() == 1)
            return page.tokens.at(byID->first()).name == was.name ? std::optional(byID->first()) : std::nullopt;
        if (byID->isEmpty())
            byID.reset();
    }
    const QString wasText = ownTextAt(before, wasAt);
    if (writingAlike(before, was, wasText, 2).size() != 1)
        return std::nullopt;
    const QList<qsizetype> now = writingAlike(page, was, wasText, 2, byID ? &*byID : nullptr);
    return now.size() == 1 ? std::optional(now.first()) : std::nullopt;
}

// The index into the page's tokens of the picked element's start tag.
std::optional<qsizetype> startTagNow(const PickedElement &element, const Page &page)
{
    if (page.text == QStringView(element.readIn))
        return startTagNamed(page.text, page.tokens, element.place);
    const Page before{element.readIn};
    const auto was = startTagNamed(before.text, before.tokens, element.place);
    if (!was)
        return std::nullopt;
    return foundAgain(before, *was, page);
}

} // namespace

std::optional<ElementPlace> placeNow(const PickedElement &element, QStringView pageText)
{
    const Page page{pageText};
    const auto at = startTagNow(element, page);
    return at ? std::optional(placeAt(pageText, page.tokens, *at)) : std::nullopt;
}

std::optional<ElementPlace> placeNow(const PickedElement &element, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents)
{
    for (const TarnProjectFile &file : files)
        if (file.id == element.fileID)
            return placeNow(element, currentTextOf(file, contents));
    return std::nullopt;
}

std::optional<PickedElement> followed(const PickedElement &element, const QString &pageText)
{
    if (pageText == element.readIn)
        return element;
    const Page page{pageText};
    const auto at = startTagNow(element, page);
    if (!at)
        return std::nullopt;
    PickedElement now = element;
    now.place = placeAt(pageText, page.tokens, *at);
    now.readIn = pageText;
    return now;
}

std::optional<PickedElement> placedAfterWrite(const PickedElement &element, const QString &newText, qsizetype start)
{
    const QList<Token> tokens = SourceElements::tokens(newText);
    const QString name = element.place.matchText.mid(1).toLower();
    for (qsizetype at = 0; at < tokens.size(); ++at) {
        const Token &token = tokens.at(at);
        if (token.start < start)
            continue;
        if (token.start > start || token.kind != Token::Kind::startTag || token.name != name)
            return std::nullopt;
        PickedElement now = element;
        now.place = placeAt(newText, tokens, at);
        now.readIn = newText;
        return now;
    }
    return std::nullopt;
}

QString ownID(const PickedElement &element, QStringView pageText)
{
    const Page page{pageText};
    const auto at = startTagNow(element, page);
    if (!at)
        return {};
    const QString id = writtenAt(page, *at).id;
    return SourceElements::startTagsWithID(page.text, page.tokens, id) == 1 ? id : QString();
}

QString markNow(const PickedElement &element, QStringView pageText)
{
    const Page page{pageText};
    const auto at = startTagNow(element, page);
    if (!at)
        return {};
    qint64 ordinal = 0;
    for (qsizetype i = 0; i < *at; ++i)
        if (page.tokens.at(i).kind == Token::Kind::startTag)
            ++ordinal;
    return SourceElements::markValue(SourceElements::markOf(pageText, ordinal));
}

} // namespace ElementLocator
