/*
 * Shortens names to a given width while keeping the part that tells each from the others in its
 * list. One pass over the whole list works out how many characters each name needs at its start or
 * its end to differ from the rest. Those counts then steer where a single name is cut when it is
 * too wide, with the caller's measuring function deciding what fits. Counts are in UTF-16 units,
 * and no state is kept between calls.
 */
#include "filetree/DistinctNames.h"

#include <algorithm>
#include <numeric>

namespace DistinctNames {

namespace {

int sharedStart(const QString &a, const QString &b)
{
    const int n = int(std::min(a.size(), b.size()));
    int i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

int sharedEnd(const QString &a, const QString &b)
{
    const int n = int(std::min(a.size(), b.size()));
    int i = 0;
    while (i < n && a.at(a.size() - 1 - i) == b.at(b.size() - 1 - i))
        ++i;
    return i;
}

QString reversed(const QString &text)
{
    QString out = text;
    std::reverse(out.begin(), out.end());
    return out;
}

// A cut never splits a character written as two UTF-16 units.
int headCut(const QString &name, int count)
{
    return count > 0 && count < name.size() && name.at(count).isLowSurrogate() ? count - 1 : count;
}

int tailCut(const QString &name, int count)
{
    // The index of the first unit kept. When it is a low surrogate, the tail takes one unit more
    // to keep the pair whole, whereas a head gives one up.
    const qsizetype at = name.size() - count;
    return count > 0 && at > 0 && name.at(at).isLowSurrogate() ? count + 1 : count;
}

QString cut(const QString &name, int head, int tail)
{
    head = headCut(name, head);
    tail = tailCut(name, tail);
    return name.left(head) + u'…' + name.right(tail);
}

} // namespace

QList<Ends> distinctEnds(const QStringList &names)
{
    QList<Ends> ends(names.size());
    // The most a name shares with any other is what it shares with one of
    // its neighbours in sorted order: forward for starts, backward for ends.
    QList<int> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        // One past the shared part is the first character that differs: "page-one" and "page-two"
        // share 5, so both need a head of 6. Equal names, or a name that begins another, get a
        // count above their own length, which elided() takes as impossible to meet.
        const int shared = sharedStart(names[order[i]], names[order[i + 1]]) + 1;
        ends[order[i]].head = std::max(ends[order[i]].head, shared);
        ends[order[i + 1]].head = std::max(ends[order[i + 1]].head, shared);
    }
    QStringList backwards;
    backwards.reserve(names.size());
    for (const QString &name : names)
        backwards.append(reversed(name));
    // The order still holds each index once, so it is sorted again without being refilled.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return backwards[a] < backwards[b]; });
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        const int shared = sharedEnd(names[order[i]], names[order[i + 1]]) + 1;
        ends[order[i]].tail = std::max(ends[order[i]].tail, shared);
        ends[order[i + 1]].tail = std::max(ends[order[i + 1]].tail, shared);
    }
    return ends;
}

QString elided(const QString &name, Ends ends, int width, const std::function<int(const QString &)> &measure)
{
    if (measure(name) <= width)
        return name;
    const int length = int(name.size());
    const auto fits = [&](int head, int tail) { return measure(cut(name, head, tail)) <= width; };
    // As much as fits, split evenly.
    int kept = length - 1;
    // The odd character goes to the head: 7 kept gives 4 and 3. At 0 only the ellipsis is left,
    // even if that is wider than asked.
    while (kept > 0 && !fits((kept + 1) / 2, kept / 2))
        --kept;
    const int evenHead = (kept + 1) / 2, evenTail = kept / 2;
    // Either end reaching its count is enough to tell the name apart.
    if (evenTail >= ends.tail || evenHead >= ends.head)
        return cut(name, evenHead, evenTail);
    // Enough of the end, then of the start, with as much of the other as fits.
    if (ends.tail < length && fits(0, ends.tail)) {
        int head = 0;
        // Stopping short of the full length leaves at least one character for the ellipsis to
        // replace.
        while (head + 1 + ends.tail < length && fits(head + 1, ends.tail))
            ++head;
        return cut(name, head, ends.tail);
    }
    if (ends.head < length && fits(ends.head, 0)) {
        int tail = 0;
        while (ends.head + tail + 1 < length && fits(ends.head, tail + 1))
            ++tail;
        return cut(name, ends.head, tail);
    }
    // Neither distinguishing end fits, so the result may look like another name's.
    return cut(name, evenHead, evenTail);
}

} // namespace DistinctNames
