#include "quickedit/ElementSource.h"

#include "markup/HtmlAttributes.h"
#include "markup/HtmlReferences.h"
#include "markup/HtmlTokenizer.h"
#include "markup/SourceComments.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"
#include "properties/PropertiesSourceCheck.h"

#include <QSet>

namespace ElementSource {

namespace {

using PropertiesSourceCheck::readableText;

struct Candidate
{
    qsizetype at = 0;
    QString raw;
    QString text; // the direct text as the page reads it
    bool mayHold = false;
};

// The text tokens directly inside the element opened at token `open`; the
// walk stops at the first end tag that closes nothing opened inside it.
QString directText(const QList<HtmlTokenizer::Token> &tokens, qsizetype open)
{
    using Kind = HtmlTokenizer::Token::Kind;
    if (tokens.at(open).selfClosing || HtmlReferences::voidElements().contains(tokens.at(open).name))
        return {};
    QString text;
    int depth = 0;
    for (qsizetype i = open + 1; i < tokens.size(); ++i) {
        const HtmlTokenizer::Token &token = tokens.at(i);
        if (token.kind == Kind::openTag) {
            if (!token.selfClosing && !HtmlReferences::voidElements().contains(token.name))
                ++depth;
        } else if (token.kind == Kind::closeTag) {
            if (depth == 0)
                break;
            --depth;
        } else if (token.kind == Kind::text && depth == 0) {
            text += token.raw;
        }
    }
    return readableText(text);
}

QSet<QString> classSet(const QString &className)
{
    const QStringList names = HtmlAttributes::classNames(className);
    return QSet<QString>(names.cbegin(), names.cend());
}

// A quick look at the written id and classes, before the full check.
bool mayHold(const LiveInspectionSelection &selection, const QSet<QString> &shownClasses, const QString &raw)
{
    using PropertiesAttributeWriter::attributeValue;
    const QString id = readableText(attributeValue(QStringLiteral("id"), raw).value_or(QString()));
    if (id != selection.elementID.trimmed())
        return false;
    const QSet<QString> written =
        classSet(readableText(attributeValue(QStringLiteral("class"), raw).value_or(QString())));
    return shownClasses.contains(written);
}

// Which occurrence of the start tag text the one at `at` is, counted as the
// resolver counts: in the text with its comments blanked, without overlaps.
std::optional<qint64> occurrenceAt(const QString &searched, const QString &raw, qsizetype at)
{
    qint64 count = 0;
    for (qsizetype from = searched.indexOf(raw); from >= 0; from = searched.indexOf(raw, from + raw.size())) {
        if (from == at)
            return count;
        if (from > at)
            return std::nullopt;
        ++count;
    }
    return std::nullopt;
}

} // namespace

PropertiesElementSelection checkedSelection(const LiveInspectionSelection &selection)
{
    PropertiesElementSelection checked;
    checked.tag = selection.tag;
    checked.elementID = selection.elementID;
    checked.className = selection.className;
    checked.text = selection.text;
    checked.snippet = selection.snippet;
    checked.occurrenceIndex = selection.occurrenceIndex;
    checked.attributes = selection.attributes;
    return checked;
}

std::optional<Place> placeOf(const ActiveInspectionContext &element, const QString &pageText)
{
    const auto span = PropertiesMarkupWriter::elementSpan(element.matchText, element.occurrenceIndex, pageText);
    if (!span)
        return std::nullopt;
    return Place{span->fullRange.start, span->openingTag.range.end, span->fullRange.end, element.matchText,
                 element.occurrenceIndex};
}

std::optional<Place> locate(const LiveInspectionSelection &selection, const QString &pageText)
{
    const QString tag = selection.tag.toLower();
    if (tag.isEmpty())
        return std::nullopt;
    const QList<HtmlTokenizer::Token> tokens = HtmlTokenizer::tokenize(pageText);
    const QSet<QString> shownClasses = classSet(selection.className);
    const QString text = readableText(selection.text);
    const bool byID = !selection.elementID.trimmed().isEmpty();
    QList<Candidate> candidates;
    qsizetype at = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const HtmlTokenizer::Token &token = tokens.at(i);
        if (token.kind == HtmlTokenizer::Token::Kind::openTag && token.name == tag) {
            Candidate candidate{at, token.raw, byID ? QString() : directText(tokens, i),
                                mayHold(selection, shownClasses, token.raw)};
            // Without an id the check compares the text; a reference this
            // reading does not know is left for the check to judge.
            if (!byID && candidate.text != text && !candidate.text.contains(QChar(0x1a)))
                candidate.mayHold = false;
            candidates.append(candidate);
        }
        at += token.raw.size();
    }

    const QString searched = SourceComments::blanked(pageText, SourceComments::Language::html);
    const PropertiesElementSelection checked = checkedSelection(selection);
    const auto placed = [&](const Candidate &candidate) -> std::optional<Place> {
        if (!candidate.mayHold)
            return std::nullopt;
        const std::optional<qint64> occurrence = occurrenceAt(searched, candidate.raw, candidate.at);
        if (!occurrence || !PropertiesSourceCheck::holdsElement(checked, pageText, candidate.raw, *occurrence))
            return std::nullopt;
        return placeOf({selection, {}, {}, candidate.raw, *occurrence}, pageText);
    };

    // An id names one element. Otherwise the page numbers elements of one tag
    // with the same text, and its number picks among look-alikes; the one it
    // picks must pass the check, or none is taken.
    qint64 sameText = 0;
    if (!byID) {
        for (const Candidate &candidate : std::as_const(candidates)) {
            if (candidate.text == text && sameText++ == selection.occurrenceIndex)
                return placed(candidate);
        }
    }
    // The source holds fewer look-alikes than the page (a script made some):
    // only an element that no other one could be taken for.
    std::optional<Place> only;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (const auto place = placed(candidate)) {
            if (only)
                return std::nullopt;
            only = place;
        }
    }
    return only;
}

std::optional<ActiveInspectionContext> resolve(const LiveInspectionSelection &selection,
                                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                               const std::optional<QUuid> &preferredFileID)
{
    QList<const TarnProjectFile *> pages;
    for (const TarnProjectFile &file : files) {
        if (file.language != TarnProjectLanguage::html)
            continue;
        if (preferredFileID && file.id == *preferredFileID)
            pages.prepend(&file);
        else
            pages.append(&file);
    }
    for (const TarnProjectFile *page : std::as_const(pages)) {
        if (const auto place = locate(selection, currentTextOf(*page, contents)))
            return ActiveInspectionContext{selection, page->id, page->path, place->matchText, place->occurrenceIndex};
    }
    return std::nullopt;
}

} // namespace ElementSource
