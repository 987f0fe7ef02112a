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

Signature reportedSignature(const LiveInspectionSelection &element)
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
    const QString &text;
    QList<Token> tokens = SourceElements::tokens(text);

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
        && PageText::readsAs(SourceElements::directText(page.text, page.tokens, at), signature.text);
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
    const QString text = SourceElements::directText(page.text, page.tokens, at);
    return PageText::readable(text).isEmpty() || PageText::readsAs(text, made->text);
}

// The place of the start tag at tokens[at] as the writers find it again: its
// opening ("<" and the name) and how many start tags open the same way before it.
std::optional<Place> placeOf(const Page &page, qsizetype at)
{
    const Token &token = page.tokens.at(at);
    // The tag's opening alone: writes of the element's attributes, text or
    // rules leave it and every one before it as they were.
    const QString matchText = page.text.mid(token.start, token.nameEnd - token.start);
    return Place{token.start, token.end, matchText, SourceElements::occurrenceOf(page.text, page.tokens, at)};
}

// The start tag the mark names, if the element may be it.
std::optional<Place> byMark(const Page &page, const SourceElements::Mark &mark, const Signature &signature)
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

std::optional<Place> locate(const LiveInspectionSelection &element, const QString &pageText)
{
    const SourceElements::Mark &mark = element.sourceMark;
    const Signature signature = reportedSignature(element);
    if (signature.tag.isEmpty())
        return std::nullopt;
    const Page page{pageText};
    if (!mark.stamp.isEmpty() && mark.stamp == SourceElements::stamp(pageText))
        return mark.ordinal < 0 ? std::nullopt : byMark(page, mark, signature);
    if (!mark.stamp.isEmpty() && mark.ordinal < 0)
        return std::nullopt; // a script made it
    const QList<qsizetype> found = candidatesWithoutMark(page, signature);
    if (found.size() != 1)
        return std::nullopt;
    return placeOf(page, found.first());
}

std::optional<ActiveInspectionContext> resolve(const LiveInspectionSelection &element,
                                               const QList<TarnProjectFile> &files,
                                               const ProjectFileContents &contents,
                                               const std::optional<QUuid> &pageFileID)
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
    const auto context = [&](const TarnProjectFile &page, const Place &place) {
        return ActiveInspectionContext{element, page.id, page.path, place.matchText, place.occurrenceIndex};
    };
    const SourceElements::Mark &mark = element.sourceMark;
    const Signature signature = reportedSignature(element);
    if (signature.tag.isEmpty())
        return std::nullopt;
    if (!mark.stamp.isEmpty()) {
        for (const TarnProjectFile *file : std::as_const(pages)) {
            const QString text = currentTextOf(*file, contents);
            if (SourceElements::stamp(text) != mark.stamp)
                continue;
            if (mark.ordinal < 0)
                return std::nullopt;
            const auto place = byMark(Page{text}, mark, signature);
            return place ? std::optional(context(*file, *place)) : std::nullopt;
        }
        if (mark.ordinal < 0)
            return std::nullopt;
    }
    // The text changed since the page was built, or the page had no marks:
    // only the one element exactly like it, on the page it was picked on.
    if (picked)
        pages = {picked};
    std::optional<ActiveInspectionContext> only;
    for (const TarnProjectFile *file : std::as_const(pages)) {
        const QString text = currentTextOf(*file, contents);
        const Page page{text};
        const QList<qsizetype> found = candidatesWithoutMark(page, signature);
        if (found.isEmpty())
            continue;
        if (found.size() > 1 || only)
            return std::nullopt;
        const auto place = placeOf(page, found.first());
        if (!place)
            return std::nullopt;
        only = context(*file, *place);
    }
    return only;
}

QStringList otherPagesHolding(const LiveInspectionSelection &element, const QUuid &pageFileID,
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

std::optional<qint64> ordinalAt(const QString &pageText, qsizetype start)
{
    const QList<Token> tags = SourceElements::startTags(pageText);
    for (qsizetype n = 0; n < tags.size(); ++n)
        if (tags.at(n).start == start)
            return n;
    return std::nullopt;
}

} // namespace ElementLocator
