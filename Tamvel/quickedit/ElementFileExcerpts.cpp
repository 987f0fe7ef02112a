/*
 * Collects the source text shown for an inspected element as path and text pairs, with the page
 * always first. The page part narrows from the element's exact source to a window around it to the
 * head of the page, depending on what ElementLocator finds. Stylesheets follow, and long ones are
 * cut down by excerptAroundNeedles using the element's id and classes.
 */
#include "quickedit/ElementFileExcerpts.h"

#include "platform/TextUtil.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ElementLocator.h"
#include "workspace/PageStylesheets.h"

namespace ElementFileExcerpts {

namespace {

constexpr qsizetype kPageMargin = 900;           // UTF-16 code units each side of the match
constexpr qsizetype kPageHead = 1500;            // characters
constexpr qsizetype kWholeStylesheetLimit = 12000; // characters
constexpr qsizetype kExcerptLimit = 8000;        // characters

// Characters as the user sees them, counted only as far as needed.
bool longerThan(const QString &text, qsizetype characters)
{
    if (text.size() <= characters)
        return false; // never more characters than code units
    return TextUtil::graphemeCount(text) > characters;
}

} // namespace

// Works in two passes, first marking lines and then joining marked neighbours, so overlapping
// windows merge and no line appears twice. Matching is by case-sensitive substring: the needle
// "btn" also marks a line with "btn-primary".
QString excerptAroundNeedles(const QStringList &needles, const QString &text)
{
    if (needles.isEmpty())
        return {};
    const QStringList lines = text.split(u'\n');
    QList<bool> marked(lines.size(), false);
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (std::none_of(needles.cbegin(), needles.cend(), [&](const QString &needle) { return line.contains(needle); }))
            continue;
        any = true;
        // A hit on index 20 marks 12 to 36 and one on index 40 marks 32 to 56, giving a single run
        // from 12 to 56. Near either end the window is clipped to the text.
        const qsizetype last = std::min<qsizetype>(lines.size() - 1, i + 16);
        for (qsizetype j = std::max<qsizetype>(0, i - 8); j <= last; ++j)
            marked[j] = true;
    }
    if (!any)
        return {};
    QStringList runs;
    QStringList run;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (marked.at(i)) {
            run.append(lines.at(i));
        } else if (!run.isEmpty()) {
            runs.append(run.join(u'\n'));
            run.clear();
        }
    }
    // A run that reaches the last line has no unmarked line after it to close it.
    if (!run.isEmpty())
        runs.append(run.join(u'\n'));
    const QString result = runs.join(QStringLiteral("\n\n[\u2026]\n\n"));
    return longerThan(result, kExcerptLimit) ? TextUtil::graphemePrefix(result, kExcerptLimit) : result;
}

QList<Excerpt> relatedFileExcerpts(const PickedElement &inspection, const TarnProjectFile &page,
                                   const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    QList<Excerpt> excerpts;
    const QString pageText = currentTextOf(page, contents);
    std::optional<QString> pageExcerpt;
    // The element's own source when it is found in the page and is not
    // long: text around it belongs to other elements.
    const std::optional<ElementPlace> place = ElementLocator::placeNow(inspection, pageText);
    if (place && place->end && *place->end - place->start <= kExcerptLimit)
        pageExcerpt = pageText.mid(place->start, *place->end - place->start);
    // Reached when the element's end is unknown or its source is too long. With a start of 500 and
    // a match text of 40 units, the window runs from 0 to 1440, if the page is that long.
    if (!pageExcerpt && place) {
        const qsizetype start = std::max<qsizetype>(0, place->start - kPageMargin);
        const qsizetype end =
            std::min<qsizetype>(pageText.size(), place->start + inspection.place.matchText.size() + kPageMargin);
        pageExcerpt = pageText.mid(start, end - start);
    }
    if (!pageExcerpt)
        pageExcerpt = TextUtil::graphemePrefix(pageText, kPageHead);
    excerpts.append({page.path, *pageExcerpt});

    // Empty needles must stay out, because every line contains the empty string and the whole
    // sheet would be marked.
    QStringList needles;
    const QString id = TextUtil::trimmedWhitespaceAndNewlines(inspection.reported.elementID);
    if (!id.isEmpty())
        needles.append(id);
    needles += inspection.reported.className.split(u' ', Qt::SkipEmptyParts);

    for (const TarnProjectFile *file : PageStylesheets::loadedOwnStylesheets(page.id, files, contents)) {
        const QString text = currentTextOf(*file, contents);
        if (!longerThan(text, kWholeStylesheetLimit)) {
            excerpts.append({file->path, text});
            continue;
        }
        // With no needles, or none found in the sheet, the excerpt comes back empty and the
        // sheet's beginning stands in for it.
        QString excerpt = excerptAroundNeedles(needles, text);
        if (excerpt.isEmpty())
            excerpt = TextUtil::graphemePrefix(text, kExcerptLimit);
        excerpts.append({file->path, excerpt});
    }
    return excerpts;
}

} // namespace ElementFileExcerpts
