#pragma once

#include <QString>

// The main window's resizable panes: stored widths and split, and the
// clamping that each drag movement applies. Widths are read as stored and
// clamped only when a drag writes them.
namespace MainscreenLayout {

inline const QString treeWidthKey = QStringLiteral("TamvelDirectoryPanelWidth");
inline const QString chatWidthKey = QStringLiteral("TamvelChatPanelWidth");
inline const QString previewRatioKey = QStringLiteral("TamvelPreviewHeightRatio");

inline constexpr double defaultTreeWidth = 175, minTreeWidth = 145, maxTreeWidth = 280;
inline constexpr double defaultChatWidth = 280, minChatWidth = 235, maxChatWidth = 440;
inline constexpr double defaultPreviewRatio = 0.6, minPreviewShare = 0.3, maxPreviewShare = 0.78;

double treeWidth();
double chatWidth();
double previewHeightRatio();

// One drag movement; dx is positive to the right. Stores and returns the new width.
double resizeTreePane(double dx);
double resizeChatPane(double dx);

struct PreviewSplit
{
    double minimum = 0;
    double maximum = 0;
    double height = 0; // the stored ratio × h, brought into [minimum, maximum]
};
PreviewSplit previewSplit(double columnHeight);
// One drag movement of the split; dy is positive downwards. Stores and returns the new ratio.
double resizePreviewSplit(double columnHeight, double minimum, double maximum, double dy);

} // namespace MainscreenLayout
