#pragma once

#include "figma/FigmaAPIClient.h"
#include "figma/FigmaModel.h"
#include "figma/FigmaOAuth.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

// Where the export says which step it is on.
class FigmaExportProgress
{
public:
    virtual ~FigmaExportProgress() = default;
    virtual void setExportProgressLabel(const QString &label) = 0;
};

inline constexpr int figmaFramesPerBatch = 10;

// The chosen frames in groups of ten.
QList<QList<FigmaFrameOption>> figmaExportBatches(const QList<FigmaFrameOption> &chosen);
// "11–20 of 23"
QString figmaExportRangeText(int processedBefore, int batchSize, int total);

// Exports the frames as pictures with their summaries, batch by batch. A
// failed download gets one fresh render and a second try; any other failure
// ends the whole export. Throws the failure (FigmaAPIError when nothing could
// be exported).
QCoro::Task<QList<FigmaImportedPage>> exportFigmaPages(QList<QList<FigmaFrameOption>> batches, int total,
                                                       QString fileKey, QHash<QString, QString> thumbnails,
                                                       FigmaTokenSource *tokens, FigmaExportProgress *progress,
                                                       Clock *clock);

