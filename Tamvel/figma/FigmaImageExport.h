#pragma once

#include "figma/FigmaAPIClient.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

// Renders of frames as PNG pictures: their addresses from Figma, then the
// pictures themselves in the temporary folder.

// "1.0", "2.0", "0.5": the shortest form that reads back, always with a fraction.
QString figmaScaleText(double scale);

// Node id to picture address; nodes Figma rendered nothing for are missing.
// Throws FigmaAPIError or FigmaDecodingError.
QCoro::Task<QHash<QString, QUrl>> fetchFigmaImageURLs(QString fileKey, QStringList ids, QString accessToken,
                                                      double scale, bool allowRetry,
                                                      FigmaPauses *pauses = &realFigmaPauses());

// Every character that is not a letter, mark or digit becomes one "-", then
// the name is cut on a character boundary so that the file name stays within
// the file system's 255 bytes.
QString figmaSanitizedFrameName(const QString &frameName);

// Writes the picture (fetched without the token) to
// "tamvel-figma-<name>-<UUID>.png" in the temporary folder. Throws FigmaAPIError.
QCoro::Task<QUrl> downloadFigmaFrameImage(QUrl imageURL, QString frameName);
