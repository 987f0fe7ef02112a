/*
 * Applies a reply's edit hunks to a file's text one after another, each against the text the hunks
 * before it left. A hunk is looked for exactly first, then line by line ignoring indentation, then
 * ignoring whitespace altogether. One match in a tier makes the edit, several refuse it, and none
 * hands the hunk to the next tier. A refusal at one hunk ends the run without returning the edits
 * made so far, so the caller gets the finished text or a reason.
 */
#pragma once
// The edit-hunk matcher as it was before its relaxed tiers moved onto one
// line index over one working text: the new one must give the same results.
#include "chat/EditHunks.h"
#include "platform/TextUtil.h"

namespace ReferenceEditHunks {

using EditHunks::LineMatch;
using EditHunks::RangeMatch;

namespace ReplyFormat {
inline QString trimmedBlanksAndTabs(QStringView text) { return TextUtil::trimmedBlanksAndTabs(text); }
} // namespace ReplyFormat

namespace detail {

// With a count of 0, first stays -1 and must not be used as a position; applyEditHunks reads it
// only when the count is 1.
struct ExactCount
{
    int count = 0;
    qsizetype first = -1;
};

// Matches never split an accented letter or an emoji.
inline ExactCount countExact(const QString &text, const QString &find)
{
    const QList<qsizetype> positions = TextUtil::occurrencePositions(text, find);
    return {int(positions.size()), positions.isEmpty() ? -1 : positions.first()};
}

// The rest brings its own leading space or apostrophe, as in "hunk #2's FIND text". It goes in
// last, so a percent sign inside it is not taken for a placeholder.
inline QString hunkReason(int number, const QString &rest) { return QStringLiteral("hunk #%1%2").arg(number).arg(rest); }

} // namespace detail

using namespace detail;

// Slides a window of as many lines as the find has over the trimmed text. The find "a\nb" over the
// lines "  a", "\tb", "c" gives count 1, firstLine 0 and endLine 2, the end being exclusive.
inline LineMatch matchIgnoringIndentation(const QString &find, const QStringList &textLines)
{
    QStringList findLines = find.split(u'\n');
    for (QString &line : findLines)
        line = TextUtil::trimmedBlanksAndTabs(line);
    const qsizetype k = findLines.size();
    // A find of one blank line would fit each blank line of the text, so it counts as no match.
    if (k == 1 && findLines.first().isEmpty())
        return {};
    if (textLines.size() < k)
        return {};
    // Trim each text line once; windows overlap, so lines are compared many times.
    QStringList trimmedText;
    trimmedText.reserve(textLines.size());
    for (const QString &line : textLines)
        trimmedText.append(TextUtil::trimmedBlanksAndTabs(line));
    LineMatch result;
    for (qsizetype s = 0; s + k <= trimmedText.size(); ++s) {
        if (trimmedText.at(s) != findLines.first())
            continue;
        bool all = true;
        for (qsizetype i = 1; i < k && all; ++i)
            all = trimmedText.at(s + i) == findLines.at(i);
        if (!all)
            continue;
        if (result.count == 0) {
            result.firstLine = s;
            result.endLine = s + k;
        }
        // The first match keeps its place while the count goes on, since the caller needs the
        // number for its refusal. Windows may overlap: "a\na" over three lines "a" counts 2.
        ++result.count;
    }
    return result;
}

// Searches a copy of the text without whitespace and maps the hit back through positions, which
// holds the original index of each kept character. For the find "a b" in "x a  b", the copy is
// "xab" and positions is 0, 2, 5; the hit at 1 gives start 2 and end 6.
inline RangeMatch matchIgnoringWhitespace(const QString &find, const QString &text)
{
    QString strippedFind;
    for (QChar c : find)
        if (!c.isSpace())
            strippedFind.append(c);
    // An empty needle would be found at 0, and the lookup of its last character would then read
    // positions at -1.
    if (strippedFind.isEmpty())
        return {};
    QString stripped;
    QList<qsizetype> positions;
    stripped.reserve(text.size());
    positions.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace()) {
            stripped.append(text.at(i));
            positions.append(i);
        }
    }
    RangeMatch result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = stripped.indexOf(strippedFind, from);
        if (at < 0)
            break;
        const qsizetype start = positions.at(at);
        const qsizetype end = positions.at(at + strippedFind.size() - 1) + 1;
        // Dropping whitespace can't tell whether a hit ends between a letter and its combining
        // accent, so both ends are checked in the original text. After a rejected hit the search
        // moves on by one character only, so a good match that overlaps it is still found.
        if (TextUtil::isGraphemeBoundary(text, start) && TextUtil::isGraphemeBoundary(text, end)) {
            if (result.count == 0) {
                result.start = start;
                result.end = end;
            }
            ++result.count;
            from = at + strippedFind.size();
        } else {
            from = at + 1;
        }
    }
    return result;
}

inline EditHunkOutcome applyEditHunks(const QList<AIEditHunk> &hunks, const std::optional<QString> &currentText)
{
    if (hunks.isEmpty())
        return EditHunkOutcome::refusal(QStringLiteral(
            "came back as an edit block with no recognizable <<<<<<< FIND / ======= / >>>>>>> REPLACE sections, so "
            "Tamvel couldn't apply it"));
    // No current text means there is no file yet: the FIND sections are ignored and the REPLACE
    // sections, a blank line between them, become the new file.
    if (!currentText) {
        QStringList parts;
        for (const AIEditHunk &hunk : hunks)
            parts.append(hunk.replace);
        const QString created = TextUtil::trimmedWhitespaceAndNewlines(parts.join(QStringLiteral("\n\n")));
        if (created.isEmpty())
            return EditHunkOutcome::refusal(QStringLiteral(
                "is an edit block targeting a file that doesn't exist yet, and its REPLACE sections were empty, so "
                "Tamvel had nothing to create it with"));
        return EditHunkOutcome::success(created);
    }

    QString working = *currentText;
    int number = 0;
    for (const AIEditHunk &hunk : hunks) {
        ++number;
        if (hunk.find.isEmpty())
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral(" had an empty FIND section, which Tamvel can't safely match against the existing file")));

        const ExactCount exact = countExact(working, hunk.find);
        if (exact.count == 1) {
            working.replace(exact.first, hunk.find.size(), hunk.replace);
            continue;
        }
        if (exact.count > 1)
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral("'s FIND text matched %1 different places in the current file, so Tamvel couldn't "
                                       "safely tell which one to change").arg(exact.count)));

        // Split again for each hunk that gets this far, because earlier hunks may have changed the
        // number of lines.
        QStringList lines = working.split(u'\n');
        const LineMatch byLines = matchIgnoringIndentation(hunk.find, lines);
        if (byLines.count == 1) {
            // Whole lines are swapped, and the replacement keeps the indentation it came with.
            // With firstLine 2 and endLine 4, two lines go and a replacement of three lands at 2,
            // 3 and 4.
            lines.remove(byLines.firstLine, byLines.endLine - byLines.firstLine);
            const QStringList replacement = hunk.replace.split(u'\n');
            for (qsizetype i = 0; i < replacement.size(); ++i)
                lines.insert(byLines.firstLine + i, replacement.at(i));
            working = lines.join(u'\n');
            continue;
        }
        if (byLines.count > 1)
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral("'s FIND text matched %1 different places in the current file even ignoring "
                                       "indentation, so Tamvel couldn't safely tell which one to change").arg(byLines.count)));

        const RangeMatch loose = matchIgnoringWhitespace(hunk.find, working);
        if (loose.count == 1) {
            // Whitespace inside the matched range goes with it; whitespace before start and from
            // end on stays.
            working.replace(loose.start, loose.end - loose.start, hunk.replace);
            continue;
        }
        if (loose.count > 1)
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral("'s FIND text matched %1 different places in the current file even ignoring all "
                                       "whitespace, so Tamvel couldn't safely tell which one to change").arg(loose.count)));
        return EditHunkOutcome::refusal(hunkReason(
            number, QStringLiteral("'s FIND text didn't match the current file even ignoring whitespace and indentation, "
                                   "so Tamvel left the file untouched instead of risking damage to unrelated code")));
    }
    return EditHunkOutcome::success(working);
}

} // namespace ReferenceEditHunks
