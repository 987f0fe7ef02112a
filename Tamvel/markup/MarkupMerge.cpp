#include "markup/MarkupMerge.h"

#include "markup/HtmlTokens.h"

#include <QHash>
#include <QList>

#include <optional>
#include <vector>

namespace MarkupMerge {

namespace {

// The pieces compared: every token but blank text, each with its extent and
// a number standing for what it says (text with its blanks made single).
struct Pieces
{
    QList<qsizetype> starts;
    QList<qsizetype> ends;
    QList<int> keys;
    qsizetype size() const { return keys.size(); }
};

// The tokens compared, each with what it says.
QList<std::pair<HtmlTokens::Token, QString>> comparedTokens(QStringView text)
{
    QList<std::pair<HtmlTokens::Token, QString>> tokens;
    for (const HtmlTokens::Token &token : HtmlTokens::tokenize(text)) {
        const QStringView written = text.mid(token.start, token.length());
        if (token.kind != HtmlTokens::Token::Kind::text) {
            tokens.append({token, u'm' + written.toString()});
            continue;
        }
        const QString words = written.toString().simplified();
        if (!words.isEmpty())
            tokens.append({token, u't' + words});
    }
    return tokens;
}

Pieces piecesOf(const Copy &copy, QHash<QString, int> &dictionary)
{
    const auto written = comparedTokens(copy.text);
    auto compared = copy.comparedAs.data() == copy.text.data() && copy.comparedAs.size() == copy.text.size()
        ? written
        : comparedTokens(copy.comparedAs);
    // Not the same pieces after all: compared as written.
    if (compared.size() != written.size())
        compared = written;
    Pieces pieces;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QString &key = compared.at(i).second;
        auto known = dictionary.constFind(key);
        if (known == dictionary.constEnd())
            known = dictionary.insert(key, int(dictionary.size()));
        pieces.starts.append(written.at(i).first.start);
        pieces.ends.append(written.at(i).first.end);
        pieces.keys.append(*known);
    }
    return pieces;
}

// Beyond this many cells between the common start and end the copies are
// taken for different markup altogether.
constexpr qsizetype cellLimit = 4'000'000;

// For each piece of a, the piece of b it stands for in a longest common
// sequence, or -1; none when the two differ too widely to compare.
std::optional<QList<qsizetype>> matched(const QList<int> &a, const QList<int> &b)
{
    QList<qsizetype> match(a.size(), -1);
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        match[head] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        match[a.size() - 1 - tail] = b.size() - 1 - tail;
        ++tail;
    }
    const qsizetype n = a.size() - head - tail;
    const qsizetype m = b.size() - head - tail;
    if (n == 0 || m == 0)
        return match;
    if (n * m > cellLimit)
        return std::nullopt;
    // Lengths of the longest common sequence of a[i..] and b[j..], row by row.
    std::vector<int> lengths(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return lengths[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (a[head + i] == b[head + j]) {
            match[head + i] = head + j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

// One change from before to after: the pieces strictly between two pieces
// both keep (-1 and the count stand for the ends).
struct Change
{
    qsizetype beforeLeft, beforeRight;
    qsizetype afterLeft, afterRight;
};

QList<Change> changesBetween(const QList<qsizetype> &match, qsizetype beforeCount, qsizetype afterCount)
{
    QList<Change> changes;
    qsizetype lastBefore = -1;
    qsizetype lastAfter = -1;
    for (qsizetype i = 0; i <= beforeCount; ++i) {
        const qsizetype j = i < beforeCount ? match[i] : afterCount;
        if (i < beforeCount && j < 0)
            continue;
        if (i - lastBefore > 1 || j - lastAfter > 1)
            changes.append({lastBefore, i, lastAfter, j});
        lastBefore = i;
        lastAfter = j;
    }
    return changes;
}

// Where the text strictly between two pieces starts and ends.
qsizetype gapStart(const Pieces &pieces, qsizetype left) { return left < 0 ? 0 : pieces.ends[left]; }
qsizetype gapEnd(const Pieces &pieces, qsizetype right, qsizetype length)
{
    return right >= pieces.size() ? length : pieces.starts[right];
}

} // namespace

Carried carryChanges(QStringView before, QStringView after, QStringView other)
{
    return carryChanges({before, before}, {after, after}, {other, other});
}

Carried carryChanges(const Copy &beforeCopy, const Copy &afterCopy, const Copy &otherCopy)
{
    const QStringView after = afterCopy.text;
    const QStringView other = otherCopy.text;
    Carried result{other.toString()};
    QHash<QString, int> dictionary;
    const Pieces was = piecesOf(beforeCopy, dictionary);
    const Pieces now = piecesOf(afterCopy, dictionary);
    const Pieces page = piecesOf(otherCopy, dictionary);
    const std::optional<QList<qsizetype>> edit = matched(was.keys, now.keys);
    if (!edit)
        return result;
    const QList<Change> changes = changesBetween(*edit, was.size(), now.size());
    if (changes.isEmpty())
        return result;
    const std::optional<QList<qsizetype>> kept = matched(was.keys, page.keys);
    if (!kept) {
        result.leftOut = int(changes.size());
        return result;
    }

    // From the last change to the first, so that earlier places stay where they are.
    for (qsizetype c = changes.size() - 1; c >= 0; --c) {
        const Change &change = changes.at(c);
        const qsizetype left = change.beforeLeft < 0 ? -1 : kept->at(change.beforeLeft);
        const qsizetype right = change.beforeRight >= was.size() ? page.size() : kept->at(change.beforeRight);
        // Both neighbours are in the copy, with exactly what before held between them.
        bool same = (change.beforeLeft < 0 || left >= 0) && (change.beforeRight >= was.size() || right >= 0)
            && right - left == change.beforeRight - change.beforeLeft;
        for (qsizetype k = 1; same && k < change.beforeRight - change.beforeLeft; ++k)
            same = page.keys[left + k] == was.keys[change.beforeLeft + k];
        if (!same) {
            ++result.leftOut;
            continue;
        }
        const qsizetype from = gapStart(page, left);
        const qsizetype to = gapEnd(page, right, other.size());
        const qsizetype newFrom = gapStart(now, change.afterLeft);
        const qsizetype newTo = gapEnd(now, change.afterRight, after.size());
        result.text.replace(from, to - from, after.mid(newFrom, newTo - newFrom).toString());
        ++result.carried;
    }
    return result;
}

} // namespace MarkupMerge
