/*
 * Finds an element in a page's source from what the running page reported, and checks that a given
 * place really holds it. Candidates come from eachElementWithText(), which matches tag and own
 * text; holdsElement() then compares id, classes and some attributes. locateElement() takes the
 * candidate with the reported number, while otherPagesHolding() accepts any candidate that passes.
 * Source text is decoded and its blanks collapsed before it is compared, because the page reports
 * text it has already parsed. Places are expressed as a match text and its occurrence number, not
 * as offsets.
 */
#include "properties/PropertiesSourceCheck.h"

#include "markup/HtmlAttributes.h"
#include "platform/TextUtil.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"

#include <QSet>

#include <algorithm>

namespace PropertiesSourceCheck {

namespace {

// Marks the spot of a reference that could not be decoded; sameText() splits the source text at it
// and lets the page's characters fill the gap.
const QString kUnknownReference = QStringLiteral("\x1a");

QString collapsedBlanks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        // A blank is only remembered here and written before the next visible character, so
        // leading and trailing blanks vanish and a run becomes one space. No-break spaces count as
        // blanks too.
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

// Decoded references; a named one this does not know becomes kUnknownReference.
QString decodedReferences(const QString &text)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},    {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},     {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},   {QStringLiteral("nbsp"), QString(QChar(0xa0))},
        {QStringLiteral("copy"), QString(QChar(0xa9))}, {QStringLiteral("reg"), QString(QChar(0xae))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("middot"), QString(QChar(0xb7))},
    };
    QString result;
    qsizetype from = 0;
    for (const HtmlAttributes::CharacterReference &reference : HtmlAttributes::characterReferences(text)) {
        result += QStringView(text).mid(from, reference.start - from);
        from = reference.end;
        const QString body = reference.body(text).toString();
        // A numeric body is "#65" or "#x41", both giving "A": the digits start after one or two
        // characters, in base 10 or 16. Zero, a number above 0x10ffff or digits that don't parse
        // give the unknown mark.
        if (body.startsWith(u'#')) {
            bool ok = false;
            const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
            const uint code = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10ffff) {
                const char32_t scalar = code;
                result += QString::fromUcs4(&scalar, 1);
            } else {
                result += kUnknownReference;
            }
        } else {
            // Names are matched with their case, so "AMP" is not found and becomes the unknown
            // mark.
            result += named.value(body, kUnknownReference);
        }
    }
    result += QStringView(text).mid(from);
    return result;
}

// Whether `shown` is the pieces in order with one or two characters (no
// line break) in place of each gap between them.
bool matchesWithGaps(QStringView shown, const QStringList &pieces, qsizetype piece = 0)
{
    if (!shown.startsWith(pieces.at(piece)))
        return false;
    shown = shown.mid(pieces.at(piece).size());
    if (piece + 1 == pieces.size())
        return shown.isEmpty();
    // Tries a gap of one character, then of two, and recurses for the remaining pieces. For the
    // pieces "Caf" and " bar", the shown "Café bar" matches with a gap of one. A surrogate pair
    // counts as one character, so used may grow by two in one step.
    qsizetype used = 0;
    for (int gap = 1; gap <= 2; ++gap) {
        if (used >= shown.size() || shown[used] == u'\n')
            return false;
        const bool pair = shown[used].isHighSurrogate() && used + 1 < shown.size() && shown[used + 1].isLowSurrogate();
        used += pair ? 2 : 1;
        if (matchesWithGaps(shown.mid(used), pieces, piece + 1))
            return true;
    }
    return false;
}

bool sameText(const QString &source, const QString &reported)
{
    // Only the source side is decoded: the page's text has been through its parser, and decoding
    // it again would alter text that merely looks like a reference.
    const QString written = readableText(source);
    const QString shown = collapsedBlanks(reported);
    if (!written.contains(kUnknownReference))
        return written == shown;
    // An unknown reference stands for one or two characters of the page.
    return matchesWithGaps(shown, written.split(kUnknownReference));
}

// A match text that finds the tag starting at `start` in the text the
// writers search (comments blanked): the tag up to any "//" or "/*" in it,
// and how many times it stands there before `start`. None when the tag lies
// in a blanked stretch.
std::optional<ElementPlace> placeOfTag(const QString &pageText, const QString &blanked, qsizetype start, qsizetype end)
{
    QString matchText = pageText.mid(start, end - start);
    for (const QString &opener : {QStringLiteral("//"), QStringLiteral("/*")})
        if (const qsizetype cut = matchText.indexOf(opener); cut >= 0)
            matchText.truncate(cut);
    // The same offset is used in both texts, which relies on blanking comments without shifting
    // what follows them.
    if (!QStringView(blanked).sliced(start).startsWith(matchText))
        return std::nullopt;
    qint64 before = 0;
    // Counts matches that don't overlap, moving on by the whole match text each time. For the
    // third of three identical opening tags, before ends at 2. The match text begins with the
    // tag's opener, so it is never empty and the loop moves forward.
    for (qsizetype at = blanked.indexOf(matchText); at >= 0 && at < start; at = blanked.indexOf(matchText, at + matchText.size()))
        ++before;
    return ElementPlace{matchText, before};
}

// Each element of the selection's tag whose own text reads as the reported
// one, in document order, with its place for the writers (none when they
// cannot reach it), while `visit` asks for more. HTML comments hold none.
template<typename Visit>
void eachElementWithText(const PropertiesElementSelection &selection, const QString &pageText, Visit visit)
{
    const QString tag = selection.tag.toLower();
    if (tag.isEmpty())
        return;
    const QString blanked = HtmlAttributes::blankedComments(pageText);
    const auto comments = TextUtil::htmlCommentRanges(pageText);
    const auto inComment = [&](qsizetype at) {
        return std::any_of(comments.cbegin(), comments.cend(),
                           [at](const auto &range) { return at >= range.first && at < range.second; });
    };
    const QString opener = u'<' + tag;
    for (qsizetype at = pageText.indexOf(opener, 0, Qt::CaseInsensitive); at >= 0;
         at = pageText.indexOf(opener, at + 1, Qt::CaseInsensitive)) {
        // The opener for "b" is also found at the start of "body" or of a custom element such as
        // "b-card"; a letter, digit or hyphen after the name rules those out.
        const qsizetype after = at + opener.size();
        if ((after < pageText.size() && (pageText[after].isLetterOrNumber() || pageText[after] == u'-')) || inComment(at))
            continue;
        const auto span = PropertiesMarkupWriter::elementSpanAt(at, pageText);
        if (!span)
            continue;
        const QString inner = pageText.mid(span->innerRange.start, span->innerRange.end - span->innerRange.start);
        if (!sameText(PropertiesMarkupWriter::directText(inner), selection.text))
            continue;
        // A candidate without a reachable place is still passed on, because locateElement() has to
        // count it to stay in step with the page's numbering.
        if (!visit(placeOfTag(pageText, blanked, at, span->openingTag.range.end)))
            return;
    }
}

QSet<QString> classSet(const QString &className)
{
    // As a set, the order of classes and repeated ones make no difference to the comparison.
    QSet<QString> set;
    for (const QString &token : HtmlAttributes::classNames(className))
        set.insert(token);
    return set;
}

} // namespace

QString readableText(const QString &sourceText)
{
    // Decoding comes first so that a blank written as a reference, such as nbsp, is collapsed like
    // a typed one.
    return collapsedBlanks(decodedReferences(sourceText));
}

bool holdsElement(const PropertiesElementSelection &selection, const QString &pageText, const QString &matchText,
                  qint64 occurrenceIndex)
{
    using namespace PropertiesAttributeWriter;
    const std::optional<OpeningTag> tag = openingTagForMatch(matchText, occurrenceIndex, pageText);
    if (!tag || tag->tagName != selection.tag.toLower())
        return false;
    // A missing id and an empty one are treated alike, so an element reported without an id does
    // not match a tag that has one.
    const QString id = decodedReferences(attributeValue(QStringLiteral("id"), tag->text).value_or(QString())).trimmed();
    if (id != selection.elementID.trimmed())
        return false;
    // Scripts add classes (an open menu, a scrolled header); a class the
    // page does not show belongs to another element.
    const QSet<QString> shown = classSet(selection.className);
    const QString written = decodedReferences(attributeValue(QStringLiteral("class"), tag->text).value_or(QString()));
    // The check goes one way. Source "nav" against a page showing "nav open" passes; source "nav
    // wide" against a page showing "nav" fails.
    for (const QString &token : classSet(written))
        if (!shown.contains(token))
            return false;
    static const QStringList compared{QStringLiteral("alt"),  QStringLiteral("title"),       QStringLiteral("type"),
                                      QStringLiteral("name"), QStringLiteral("placeholder"), QStringLiteral("aria-label")};
    for (const QString &name : compared) {
        // An attribute is compared only when both the source and the report have it; one missing
        // on either side does not rule the element out.
        const std::optional<QString> value = attributeValue(name, tag->text);
        if (value && selection.attributes.contains(name)
            && decodedReferences(*value) != selection.attributes.value(name))
            return false;
    }
    if (!id.isEmpty())
        return true;
    // Without an id the evidence so far could fit several elements, so the element's own text has
    // to agree as well.
    const auto span = PropertiesMarkupWriter::elementSpan(matchText, occurrenceIndex, pageText);
    if (!span)
        return false;
    const QString inner = pageText.mid(span->innerRange.start, span->innerRange.end - span->innerRange.start);
    return sameText(PropertiesMarkupWriter::directText(inner), selection.text);
}

std::optional<ElementPlace> locateElement(const PropertiesElementSelection &selection, const QString &pageText)
{
    // The page counts the elements of the tag with the same text before it.
    std::optional<ElementPlace> found;
    qint64 seen = 0;
    eachElementWithText(selection, pageText, [&](const std::optional<ElementPlace> &place) {
        // With occurrenceIndex 2 the first two candidates are passed over and the third is taken.
        // If that one has no place, or fails the check below, the answer is none; no neighbour is
        // tried instead.
        if (seen++ < selection.occurrenceIndex)
            return true;
        found = place;
        return false;
    });
    if (!found || !holdsElement(selection, pageText, found->matchText, found->occurrenceIndex))
        return std::nullopt;
    return found;
}

QStringList otherPagesHolding(const PropertiesElementSelection &selection, const QUuid &pageFileID,
                              const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    QStringList paths;
    for (const TarnProjectFile &file : files) {
        if (file.id == pageFileID || file.language != TarnProjectLanguage::html)
            continue;
        const QString text = currentTextOf(file, contents);
        bool holds = false;
        // The reported occurrence number is not used here, since it counts elements in the
        // element's own page. Candidates are tried until one holds, so a page is listed at most
        // once.
        eachElementWithText(selection, text, [&](const std::optional<ElementPlace> &place) {
            holds = place && holdsElement(selection, text, place->matchText, place->occurrenceIndex);
            return !holds;
        });
        if (holds)
            paths.append(file.path);
    }
    return paths;
}

} // namespace PropertiesSourceCheck
