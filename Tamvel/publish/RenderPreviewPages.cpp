/*
 * Chooses and orders the pages to render, then works out how high each is and where its captures
 * start. renderPreviewPages sorts with isRenderedBefore, which settles index pages itself and
 * leaves the rest to compareLikeFileManager. The functions share no state.
 */
#include "publish/RenderPreviewPages.h"

#include <algorithm>
#include <cmath>

namespace RenderPreviewPages {

namespace {

bool isIndexPage(const TarnProjectFile &file)
{
    return file.name.toLower() == QLatin1String("index.html");
}

// Runs of digits compare by value, other runs without letter case.
struct Chunk
{
    QStringView text;
    bool isNumber = false;
};

// Needs at inside text, as text[at] is read unchecked. Each call moves at by one character or
// more, so the caller's loop ends: "page10.html" gives "page", "10", ".html".
Chunk nextChunk(QStringView text, qsizetype &at)
{
    const qsizetype start = at;
    const bool digits = text[at].isDigit();
    while (at < text.size() && text[at].isDigit() == digits)
        ++at;
    return {text.mid(start, at - start), digits};
}

int compareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    // With leading zeros gone the longer run is the larger number, so no conversion can overflow:
    // "10" beats "9" by length.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int compareLikeFileManager(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Chunk x = nextChunk(a, i);
        const Chunk y = nextChunk(b, j);
        int order = 0;
        if (x.isNumber && y.isNumber)
            order = compareNumbers(x.text, y.text);
        else
            order = x.text.compare(y.text, Qt::CaseInsensitive);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Only the name counts, not the depth: "z/index.html" comes before "about.html".
bool isRenderedBefore(const TarnProjectFile &a, const TarnProjectFile &b)
{
    const bool aIndex = isIndexPage(a), bIndex = isIndexPage(b);
    if (aIndex != bIndex)
        return aIndex;
    return compareLikeFileManager(a.path, b.path) < 0;
}

QList<TarnProjectFile> renderPreviewPages(const QList<TarnProjectFile> &files)
{
    QList<TarnProjectFile> pages;
    std::copy_if(files.begin(), files.end(), std::back_inserter(pages),
                 [](const TarnProjectFile &file) { return file.language == TarnProjectLanguage::html; });
    // Paths such as "a01" and "A1" compare equal; the stable sort keeps them in the order given.
    std::stable_sort(pages.begin(), pages.end(), isRenderedBefore);
    return pages;
}

int captureHeight(const QVariant &measured)
{
    const int type = measured.typeId();
    const bool isNumber = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
                          || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
    const double value = isNumber ? measured.toDouble() : 0;
    if (!isNumber || !std::isfinite(value))
        return viewportHeight;
    // Clamped while still a double, since casting one beyond int's range is undefined.
    return int(std::clamp(std::ceil(value), double(minimumHeight), double(maximumHeight)));
}

QList<int> captureOffsets(int pageHeight, int viewport)
{
    QList<int> offsets;
    if (pageHeight <= 0 || viewport <= 0)
        return offsets;
    // Height 2500 and viewport 1024 give 0, 1024 and 1476, the last overlapping the one before; a
    // page shorter than the viewport gives just 0.
    for (int top = 0; top < pageHeight; top += viewport)
        offsets.append(std::min(top, std::max(0, pageHeight - viewport)));
    return offsets;
}

} // namespace RenderPreviewPages
