#include "platform/TextUtil.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace TextUtil {

qsizetype graphemeCount(QStringView text)
{
    // Below U+0300 nothing joins a character but CR with LF: each is its own
    // cluster, so most pages are counted without the boundary finder.
    qsizetype joined = 0;
    bool simple = true;
    const QChar *data = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x300) {
            simple = false;
            break;
        }
        joined += c == u'\n' && i > 0 && data[i - 1] == u'\r';
    }
    if (simple)
        return text.size() - joined;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        position = next;
        ++count;
    }
    return text.left(position);
}

bool equalNormalized(const QString &a, const QString &b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

int naturalCompare(QStringView a, QStringView b)
{
    const qsizetype n = a.size(), m = b.size();
    // What the two start with alike (the folders of two paths) is passed at
    // the pace of a memory compare: the comparison starts where they differ,
    // or at the start of the run of digits that place falls in.
    const QChar *pa = a.constData(), *pb = b.constData();
    qsizetype common = std::mismatch(pa, pa + std::min(n, m), pb).first - pa;
    while (common > 0 && a.at(common - 1).isDigit())
        --common;
    qsizetype i = common, j = common;
    while (i < n && j < m) {
        const QChar ca = a.at(i), cb = b.at(j);
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype si = i, sj = j;
            while (si < n && a.at(si) == u'0')
                ++si;
            while (sj < m && b.at(sj) == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < n && a.at(ei).isDigit())
                ++ei;
            while (ej < m && b.at(ej).isDigit())
                ++ej;
            const qsizetype la = ei - si, lb = ej - sj;
            if (la != lb)
                return la < lb ? -1 : 1;
            for (qsizetype k = 0; k < la; ++k) {
                const int d = a.at(si + k).digitValue() - b.at(sj + k).digitValue();
                if (d)
                    return d < 0 ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        // Plain ASCII folds to lower case as the full comparison does, at a
        // fraction of its cost: sorting a large project's paths makes a great many.
        if (ca.unicode() < 0x80 && cb.unicode() < 0x80) {
            const auto fold = [](char16_t u) { return u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : int(u); };
            const int fa = fold(ca.unicode()), fb = fold(cb.unicode());
            if (fa != fb)
                return fa < fb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const int c = QStringView(&ca, 1).compare(QStringView(&cb, 1), Qt::CaseInsensitive);
        if (c)
            return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < n || j < m)
        return i < n ? 1 : -1;
    // Equal ignoring case and leading zeros: fall back to a stable full comparison.
    const int c = a.compare(b, Qt::CaseInsensitive);
    if (c)
        return c < 0 ? -1 : 1;
    const int exact = a.compare(b);
    return exact < 0 ? -1 : (exact == 0 ? 0 : 1);
}

namespace {
bool isTrimmable(QChar c, bool newlines)
{
    if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85)
        || c == QChar(0x0B) || c == QChar(0x0C))
        return newlines;
    return c.isSpace();
}

QString trimmed(const QString &text, bool newlines)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isTrimmable(text.at(start), newlines))
        ++start;
    while (end > start && isTrimmable(text.at(end - 1), newlines))
        --end;
    return text.mid(start, end - start);
}
} // namespace

QString trimmedWhitespaceAndNewlines(const QString &text) { return trimmed(text, true); }
QString trimmedWhitespace(const QString &text) { return trimmed(text, false); }

QString trimmedBlanksAndTabs(QStringView text) { return trimmedBlanksAndTabsView(text).toString(); }

bool isGraphemeBoundary(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    // Cheap exits: plain characters on both sides always split.
    const QChar before = text.at(position - 1);
    const QChar after = text.at(position);
    if (before.unicode() < 0x300 && after.unicode() < 0x300 && !(before == u'\r' && after == u'\n'))
        return true;
    constexpr qsizetype window = 24;
    const qsizetype left = std::max<qsizetype>(0, position - window);
    const QString piece = text.mid(left, 2 * window);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    finder.setPosition(position - left);
    return finder.isAtBoundary();
}

QList<qsizetype> occurrencePositions(const QString &text, const QString &needle,
                                     const QList<std::pair<qsizetype, qsizetype>> &comments, qsizetype limit)
{
    QList<qsizetype> positions;
    if (needle.isEmpty() || limit == 0)
        return positions;
    qsizetype comment = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            break;
        while (comment < comments.size() && comments.at(comment).second <= at)
            ++comment;
        if (comment < comments.size() && comments.at(comment).first <= at) {
            from = comments.at(comment).second;
            continue;
        }
        if (!isGraphemeBoundary(text, at) || !isGraphemeBoundary(text, at + needle.size())) {
            from = at + 1;
            continue;
        }
        positions.append(at);
        if (limit > 0 && positions.size() >= limit)
            break;
        from = at + needle.size();
    }
    return positions;
}

QString spokenDuration(std::chrono::milliseconds duration)
{
    const auto say = [](qint64 count, const char *unit) {
        return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
    };
    const qint64 ms = duration.count();
    if (ms >= 2 * 3600'000)
        return say((ms + 1800'000) / 3600'000, "hour");
    if (ms >= 2 * 60'000)
        return say((ms + 30'000) / 60'000, "minute");
    if (ms >= 1000)
        return say((ms + 500) / 1000, "second");
    return say(ms, "millisecond");
}

} // namespace TextUtil
