#include "app/MainscreenLayout.h"

#include "platform/Settings.h"

#include <cmath>

namespace MainscreenLayout {

namespace {
double storedDouble(const QString &key, double fallback)
{
    bool ok = false;
    const double value = Settings::value(key).toDouble(&ok);
    // A hand-edited value that is no finite positive number reads as the default.
    return ok && std::isfinite(value) && value > 0 ? value : fallback;
}

double clampDrag(double value, double minimum, double maximum)
{
    if (value <= minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}
} // namespace

double treeWidth() { return storedDouble(treeWidthKey, defaultTreeWidth); }
double chatWidth() { return storedDouble(chatWidthKey, defaultChatWidth); }
double previewHeightRatio() { return storedDouble(previewRatioKey, defaultPreviewRatio); }

double resizeTreePane(double dx)
{
    const double width = clampDrag(treeWidth() + dx, minTreeWidth, maxTreeWidth);
    Settings::setValue(treeWidthKey, width);
    return width;
}

double resizeChatPane(double dx)
{
    // The chat pane lies right of its handle: dragging left widens it.
    const double width = clampDrag(chatWidth() - dx, minChatWidth, maxChatWidth);
    Settings::setValue(chatWidthKey, width);
    return width;
}

PreviewSplit previewSplit(double columnHeight)
{
    PreviewSplit split;
    split.minimum = minPreviewShare * columnHeight;
    split.maximum = maxPreviewShare * columnHeight;
    double height = previewHeightRatio() * columnHeight;
    if (height < split.minimum)
        height = split.minimum;
    if (height > split.maximum)
        height = split.maximum;
    split.height = height;
    return split;
}

double resizePreviewSplit(double columnHeight, double minimum, double maximum, double dy)
{
    if (columnHeight <= 0)
        return previewHeightRatio();
    const double height = clampDrag(columnHeight * previewHeightRatio() + dy, minimum, maximum);
    const double ratio = height / columnHeight;
    Settings::setValue(previewRatioKey, ratio);
    return ratio;
}

} // namespace MainscreenLayout
