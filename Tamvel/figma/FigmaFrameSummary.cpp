/*
 * Condenses a frame's node tree into a short text of up to four blocks: the frame and its size,
 * the auto-layout outline, the type styles and the solid colours. One recursive walk fills a
 * shared collection with all three lists, and the summary then cuts each to length and joins the
 * blocks that have content. The small formatters turn sizes, paddings, weights and colours into
 * words, and tolerate values the node lacks.
 */
#include "figma/FigmaFrameSummary.h"

#include <cmath>
#include <limits>

namespace {

// The whole part, truncated toward zero; beyond 64 bits it saturates.
QString whole(double value)
{
    // NaN has no whole part, and casting it to an integer would be undefined.
    if (std::isnan(value))
        return QStringLiteral("0");
    const double truncated = std::trunc(value);
    // The bound sits just under 2^63, about 9.223e18, so whatever passes both tests fits the cast
    // below. Infinities end here too.
    if (truncated >= 9.2e18)
        return QString::number(std::numeric_limits<qint64>::max());
    if (truncated <= -9.2e18)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(static_cast<qint64>(truncated));
}

int channel(double value)
{
    // Maps 0 to 1 onto 0 to 255: 0.5 gives 127.5, rounded to 128, which is 80 in hex.
    return static_cast<int>(std::round(value * 255.0)); // halves away from zero
}

} // namespace

QString figmaFrameSizeText(const FigmaRect &rect)
{
    return whole(rect.width) + u'x' + whole(rect.height);
}

QString figmaPaddingText(const FigmaNode &node)
{
    // Keeps the order top, right, bottom, left. A missing side is left out, not shown as 0: a top
    // of 8 and a left of 16 alone read ", padding 8/16".
    QList<double> present;
    for (const std::optional<double> &side : {node.paddingTop, node.paddingRight, node.paddingBottom, node.paddingLeft})
        if (side)
            present << *side;
    if (present.isEmpty())
        return {};
    // Equal sides shrink to one number: four sides of 16 read ", padding 16".
    if (std::all_of(present.begin(), present.end(), [&](double v) { return v == present.first(); }))
        return QStringLiteral(", padding ") + whole(present.first());
    QStringList parts;
    for (double v : present)
        parts << whole(v);
    return QStringLiteral(", padding ") + parts.join(u'/');
}

QString figmaFontWeightName(std::optional<double> weight)
{
    if (!weight)
        return {};
    // Each test relies on the ones before it, so a weight falls in the band it starts or lies
    // within: 400 is Regular, 650 SemiBold, and 800 or more Black.
    if (*weight < 400)
        return QStringLiteral("Light");
    if (*weight < 500)
        return QStringLiteral("Regular");
    if (*weight < 600)
        return QStringLiteral("Medium");
    if (*weight < 700)
        return QStringLiteral("SemiBold");
    if (*weight < 800)
        return QStringLiteral("Bold");
    return QStringLiteral("Black");
}

QString figmaHexColor(const FigmaColor &color)
{
    return QString::asprintf("#%02X%02X%02X", channel(color.r), channel(color.g), channel(color.b));
}

void collectFigmaLayout(const FigmaNode &node, int depth, FigmaLayoutCollection &into)
{
    // The root is depth 0, so six levels are read; this also bounds the recursion.
    if (depth > 5)
        return;
    if (node.layoutMode && *node.layoutMode != u"NONE") {
        const QString direction = *node.layoutMode == u"HORIZONTAL" ? QStringLiteral("horizontal") : QStringLiteral("vertical");
        const QString gap = node.itemSpacing ? QStringLiteral(", gap ") + whole(*node.itemSpacing) : QString();
        QStringList childNames;
        // Eight names at most, to keep a long list of children from swelling the line; the walk
        // below still visits the others.
        for (qsizetype i = 0; i < node.children.size() && i < 8; ++i)
            childNames << node.children.at(i).name;
        // The line is added before the children are walked, so parents precede their children and
        // two spaces per level show the nesting.
        into.layoutLines << QStringLiteral("  ").repeated(depth) + QStringLiteral("- ") + node.name + QStringLiteral(" (")
                + direction + QStringLiteral(" auto-layout") + gap + figmaPaddingText(node) + QStringLiteral("): ")
                + childNames.join(QStringLiteral(", "));
    }
    if (node.type == u"TEXT" && node.style) {
        const FigmaTextStyle &style = *node.style;
        const QString size = style.fontSize ? whole(*style.fontSize) + QStringLiteral("px") : QString();
        QString entry = style.fontFamily.value_or(QStringLiteral("Unknown")) + u' ' + figmaFontWeightName(style.fontWeight)
            + u' ' + size;
        // Absent parts leave their separating spaces behind: "Inter" without weight or size is
        // "Inter" and two spaces, trimmed here so that it matches other entries of the same style.
        while (!entry.isEmpty() && (entry.front() == u' ' || entry.front() == u'\t'))
            entry.remove(0, 1);
        while (!entry.isEmpty() && (entry.back() == u' ' || entry.back() == u'\t'))
            entry.chop(1);
        if (!entry.isEmpty() && !into.typography.contains(entry))
            into.typography << entry;
    }
    for (const FigmaPaint &paint : node.fills) {
        // A fill that says nothing of its visibility counts as shown. Fills of every node type are
        // gathered, so text colours are included.
        if (paint.visible.value_or(true) && paint.type == u"SOLID" && paint.color) {
            const QString hex = figmaHexColor(*paint.color);
            // The linear search drops repeats while keeping the order of first appearance, which
            // decides what survives the cut in the summary.
            if (!into.colors.contains(hex))
                into.colors << hex;
        }
    }
    for (const FigmaNode &child : node.children)
        collectFigmaLayout(child, depth + 1, into);
}

QString summarizeFigmaFrame(const FigmaNode &frame)
{
    FigmaLayoutCollection collected;
    // The limits of 40 lines, 10 styles and 10 colours apply after the walk, so each list keeps
    // what came first in the tree. Empty lists get no heading.
    collectFigmaLayout(frame, 0, collected);
    QStringList blocks;
    blocks << QStringLiteral("Frame: ") + frame.name + QStringLiteral(" (")
            + (frame.absoluteBoundingBox ? figmaFrameSizeText(*frame.absoluteBoundingBox) : QStringLiteral("unknown size"))
            + u')';
    if (!collected.layoutLines.isEmpty())
        blocks << QStringLiteral("Layout structure:\n") + collected.layoutLines.mid(0, 40).join(u'\n');
    if (!collected.typography.isEmpty())
        blocks << QStringLiteral("Typography used: ") + collected.typography.mid(0, 10).join(QStringLiteral(", "));
    if (!collected.colors.isEmpty())
        blocks << QStringLiteral("Colors used: ") + collected.colors.mid(0, 10).join(QStringLiteral(", "));
    return blocks.join(QStringLiteral("\n\n"));
}
