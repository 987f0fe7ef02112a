/*
 * Reads FIND/REPLACE hunks out of an edit block and applies them to a file's text. Hunks run in
 * order on one working copy, so each is matched against the text its predecessors left. Every hunk
 * is searched for exactly, then line by line ignoring indentation, then ignoring all whitespace,
 * and a looser search runs only when the stricter one found nothing. A hunk must match exactly one
 * place; otherwise the whole block is refused and no partly edited text is returned. A line index,
 * built on first need, is kept in step with each splice.
 */
#include "chat/EditHunks.h"

#include "chat/ReplyFormat.h"
#include "platform/TextUtil.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace EditHunks {

namespace {

// A line counts as a marker only if it equals one of these after blanks and tabs are trimmed, so a
// longer row of equals signs is ordinary text.
const QString kFindMarker = QStringLiteral("<<<<<<< FIND");
const QString kSeparator = QStringLiteral("=======");
const QString kReplaceMarker = QStringLiteral(">>>>>>> REPLACE");

// first is meaningful only when count is above zero; otherwise it stays -1.
struct ExactCount
{
    int count = 0;
    qsizetype first = -1;
};

// Matches never split an accented letter or an emoji.
ExactCount countExact(const QString &text, const QString &find)
{
    const QList<qsizetype> positions = TextUtil::occurrencePositions(text, find);
    return {int(positions.size()), positions.isEmpty() ? -1 : positions.first()};
}

// rest brings its own leading space or apostrophe: number 2 with "'s FIND text" gives "hunk #2's
// FIND text".
QString hunkReason(int number, const QString &rest) { return QStringLiteral("hunk #%1%2").arg(number).arg(rest); }

} // namespace

// A small state machine over lines; text between hunks is ignored. A hunk is stored only when its
// REPLACE marker arrives, so one that is cut off at the end is dropped.
QList<AIEditHunk> parseEditBlockHunks(const QString &text)
{
    enum class Section { outside, find, replace };
    QList<AIEditHunk> hunks;
    Section section = Section::outside;
    QStringList findLines;
    QStringList replaceLines;
    for (const QString &line : text.split(u'\n')) {
        const QString marker = TextUtil::trimmedBlanksAndTabs(line);
        switch (section) {
        case Section::outside:
            if (marker == kFindMarker) {
                section = Section::find;
                findLines.clear();
                replaceLines.clear();
            }
            break;
        case Section::find:
            // The first separator ends the FIND part, so FIND text cannot contain such a line. In
            // the REPLACE part a further separator is plain content.
            if (marker == kSeparator)
                section = Section::replace;
            else
                findLines.append(line);
            break;
        case Section::replace:
            if (marker == kReplaceMarker) {
                hunks.append({findLines.join(u'\n'), replaceLines.join(u'\n')});
                section = Section::outside;
            } else {
                replaceLines.append(line);
            }
            break;
        }
    }
    return hunks;
}

// Stores the offset at which each line starts. "a\nbc\n" gives 0, 2 and 5: a final line break
// opens one more, empty line, and an empty text still has one line.
LineIndex::LineIndex(QStringView text)
    : m_textSize(text.size())
{
    m_starts.push_back(0);
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        m_starts.push_back(at + 1);
}

void LineIndex::replaced(qsizetype start, qsizetype removed, QStringView inserted)
{
    // Lines starting inside the removed range go; those after it shift.
    const auto first = std::upper_bound(m_starts.begin(), m_starts.end(), start);
    // A line starting exactly at start + removed goes too, because the line break before it was
    // the last character removed. A line starting exactly at start stays, as its offset does not
    // move.
    const auto last = std::upper_bound(first, m_starts.end(), start + removed);
    const qsizetype shift = inserted.size() - removed;
    // Shifting comes before the erase below, which would invalidate these iterators.
    for (auto it = last; it != m_starts.end(); ++it)
        *it += shift;
    std::vector<qsizetype> added;
    // Replacing "b" in "a\nb\nc" (starts 0, 2, 4) with "x\ny" shifts 4 to 6 and adds 2 + 1 + 1 =
    // 4, giving 0, 2, 4, 6.
    for (qsizetype at = inserted.indexOf(u'\n'); at >= 0; at = inserted.indexOf(u'\n', at + 1))
        added.push_back(start + at + 1);
    const auto at = m_starts.erase(first, last);
    // The new starts go between the kept and the shifted ones, which keeps the list sorted as the
    // binary searches above require.
    m_starts.insert(at, added.begin(), added.end());
    m_textSize += shift;
}

namespace {

using TextUtil::trimmedBlanksAndTabsView;

} // namespace

// Slides a window of whole lines over the text and compares trimmed lines. lines must describe
// exactly this text. Windows may overlap, so "a\na" is counted twice in three lines of "a".
// endLine is one past the last matched line.
LineMatch matchIgnoringIndentation(QStringView find, QStringView text, const LineIndex &lines)
{
    QVarLengthArray<QStringView, 32> findLines;
    for (const QStringView line : find.tokenize(u'\n'))
        findLines.append(trimmedBlanksAndTabsView(line));
    const qsizetype k = findLines.size();
    // A single blank line would match every blank line in the file, so it counts as no match.
    if (k == 1 && findLines.first().isEmpty())
        return {};
    if (lines.lineCount() < k)
        return {};
    const auto trimmedLine = [&](qsizetype line) {
        const qsizetype start = lines.lineStart(line);
        return trimmedBlanksAndTabsView(text.sliced(start, lines.lineEnd(line) - start));
    };
    LineMatch result;
    for (qsizetype s = 0; s + k <= lines.lineCount(); ++s) {
        if (trimmedLine(s) != findLines.first())
            continue;
        bool all = true;
        for (qsizetype i = 1; i < k && all; ++i)
            all = trimmedLine(s + i) == findLines[i];
        if (!all)
            continue;
        if (result.count == 0) {
            result.firstLine = s;
            result.endLine = s + k;
        }
        ++result.count;
    }
    return result;
}

// The line numbers in the result correspond to positions in textLines as long as no entry contains
// a line break itself.
LineMatch matchIgnoringIndentation(const QString &find, const QStringList &textLines)
{
    const QString text = textLines.join(u'\n');
    return matchIgnoringIndentation(find, text, LineIndex(text));
}

// The returned range runs from the first matched non-space character to just after the last one.
// Finding "a b" in "x a\n b" gives start 2 and end 6; whitespace around the match is left out.
RangeMatch matchIgnoringWhitespace(const QString &find, const QString &text)
{
    QString pattern;
    for (QChar c : find)
        if (!c.isSpace())
            pattern.append(c);
    const qsizetype m = pattern.size();
    // A FIND text of nothing but whitespace has no characters to anchor it, so it matches nowhere.
    if (m == 0)
        return {};
    // One pass over the text's non-space characters (Knuth-Morris-Pratt), with
    // the positions of the last m of them in a ring, instead of a stripped copy.
    std::vector<qsizetype> fallback(size_t(m), 0);
    // fallback[i] is the length of the longest proper prefix of the pattern that also ends at i.
    // For "abab" it is 0, 0, 1, 2, so a mismatch resumes there without rereading the text.
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fallback[size_t(k - 1)];
        if (pattern[i] == pattern[k])
            ++k;
        fallback[size_t(i)] = k;
    }
    std::vector<qsizetype> ring(size_t(m), 0);
    qsizetype ringAt = 0;
    qsizetype state = 0;
    RangeMatch result;
    const QChar *chars = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = chars[i];
        if (c.isSpace())
            continue;
        ring[size_t(ringAt)] = i;
        // Advancing after the write leaves ringAt on the oldest slot. With m = 3, positions 4, 5,
        // 7 and then 9 overwrite slot 0, and ringAt points at 5.
        ringAt = ringAt + 1 == m ? 0 : ringAt + 1;
        while (state > 0 && c != pattern[state])
            state = fallback[size_t(state - 1)];
        if (c == pattern[state])
            ++state;
        if (state < m)
            continue;
        // ringAt now holds the oldest of the last m positions: the match's start.
        const qsizetype start = ring[size_t(ringAt)];
        const qsizetype end = i + 1;
        // A range that would cut through a grapheme, such as a letter whose combining accent
        // follows, is not counted as a match.
        if (TextUtil::isGraphemeBoundary(text, start) && TextUtil::isGraphemeBoundary(text, end)) {
            if (result.count == 0) {
                result.start = start;
                result.end = end;
            }
            ++result.count;
            // Matches do not overlap: the next one starts after this one.
            state = 0;
        } else {
            // Falling back instead of restarting lets a candidate overlapping the rejected one
            // still match, and it brings state below m before pattern[state] is read again.
            state = fallback[size_t(m - 1)];
        }
    }
    return result;
}

namespace {

// Replaces [start, start + removed) of text without reallocating while the
// capacity reserved up front lasts.
void spliceInPlace(QString &text, qsizetype start, qsizetype removed, QStringView with)
{
    const qsizetype oldSize = text.size();
    const qsizetype tail = oldSize - start - removed;
    const qsizetype newSize = oldSize - removed + with.size();
    // Growth must happen before the tail is moved and truncation after it; otherwise the tail
    // would be written past the end or cut off. The data pointer is fetched after the resize,
    // which may reallocate.
    if (newSize > oldSize)
        text.resize(newSize);
    QChar *data = text.data();
    // Source and destination can overlap, which memmove allows. Replacing "bc" in "abcdef" with
    // "X" moves "def" from 3 to 2, and the text is then cut to 5.
    std::memmove(data + start + with.size(), data + start + removed, size_t(tail) * sizeof(QChar));
    std::copy(with.begin(), with.end(), data + start);
    if (newSize < oldSize)
        text.truncate(newSize);
}

} // namespace

EditHunkOutcome applyEditHunks(const QList<AIEditHunk> &hunks, const std::optional<QString> &currentText)
{
    if (hunks.isEmpty())
        return EditHunkOutcome::refusal(QStringLiteral(
            "came back as an edit block with no recognizable <<<<<<< FIND / ======= / >>>>>>> REPLACE sections, so "
            "Tamvel couldn't apply it"));
    if (!currentText) {
        // Without a file there is nothing to search, so the FIND parts are ignored and the REPLACE
        // parts, separated by blank lines, become the new file.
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

    // One working copy, edited in place; the line index follows each edit.
    QString working;
    // The sum of all replacements is an upper bound, since removals only shorten the text: 1000
    // characters with replacements of 50 and 30 reserve 1080.
    qsizetype growth = 0;
    for (const AIEditHunk &hunk : hunks)
        growth += hunk.replace.size();
    working.reserve(currentText->size() + growth);
    working.append(*currentText);
    std::optional<LineIndex> lines;
    // Edits to the working copy go through here, because a splice that bypassed the index would
    // leave later line matches with stale offsets.
    const auto splice = [&](qsizetype start, qsizetype end, const QString &with) {
        spliceInPlace(working, start, end - start, with);
        if (lines)
            lines->replaced(start, end - start, with);
    };
    int number = 0;
    for (const AIEditHunk &hunk : hunks) {
        ++number;
        if (hunk.find.isEmpty())
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral(" had an empty FIND section, which Tamvel can't safely match against the existing file")));

        const ExactCount exact = countExact(working, hunk.find);
        if (exact.count == 1) {
            splice(exact.first, exact.first + hunk.find.size(), hunk.replace);
            continue;
        }
        if (exact.count > 1)
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral("'s FIND text matched %1 different places in the current file, so Tamvel couldn't "
                                       "safely tell which one to change").arg(exact.count)));

        // Built from the working copy as earlier hunks left it, and only when an exact search has
        // failed.
        if (!lines)
            lines.emplace(working);
        // The range starts at the beginning of the line, so the file's own indentation is replaced
        // by whatever the REPLACE text carries.
        const LineMatch byLines = matchIgnoringIndentation(hunk.find, working, *lines);
        if (byLines.count == 1) {
            // The matched lines, without the last one's line break, become the replacement.
            splice(lines->lineStart(byLines.firstLine), lines->lineEnd(byLines.endLine - 1), hunk.replace);
            continue;
        }
        if (byLines.count > 1)
            return EditHunkOutcome::refusal(hunkReason(
                number, QStringLiteral("'s FIND text matched %1 different places in the current file even ignoring "
                                       "indentation, so Tamvel couldn't safely tell which one to change").arg(byLines.count)));

        // Here the range starts at the first non-space character, so indentation before it stays
        // in the file and the replacement is placed after it.
        const RangeMatch loose = matchIgnoringWhitespace(hunk.find, working);
        if (loose.count == 1) {
            splice(loose.start, loose.end, hunk.replace);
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

} // namespace EditHunks
