#pragma once

#include "figma/FigmaModel.h"

#include <QString>
#include <QStringList>

// A plain-text note on a frame's auto-layout, type styles and solid colours,
// for the AI beside the frame's picture. Pure.
QString summarizeFigmaFrame(const FigmaNode &frame);

// Its parts.
struct FigmaLayoutCollection
{
    QStringList layoutLines;
    QStringList typography;
    QStringList colors;
};
void collectFigmaLayout(const FigmaNode &node, int depth, FigmaLayoutCollection &into);
QString figmaFrameSizeText(const FigmaRect &rect);
QString figmaPaddingText(const FigmaNode &node);
QString figmaFontWeightName(std::optional<double> weight);
QString figmaHexColor(const FigmaColor &color);
