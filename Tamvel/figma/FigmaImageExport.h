#pragma once

#include "figma/FigmaAPIClient.h"

#include <QHash>
#include <QHostAddress>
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
                                                      Clock *clock);

// Every character that is not a letter, mark or digit becomes one "-", then
// the name is cut on a character boundary so that the file name stays within
// the file system's 255 bytes.
QString figmaSanitizedFrameName(const QString &frameName);

// A picture address in Figma's reply is outside input. It is fetched (without
// the token) only over https from a host whose every address is public: never
// this computer, a private network or a link-local address such as a cloud's
// metadata service; each redirect is checked the same way. The one exception
// is the loopback stand-in a test named as Figma's API address. Returns the
// body of the 2xx reply, at most figmaPictureBytes; throws FigmaAPIError
// exportFailed.
QCoro::Task<QByteArray> fetchFigmaPicture(QUrl address);
// A frame's picture at scale 1: a few tens of MB for the largest frame.
inline constexpr qsizetype figmaPictureBytes = qsizetype(48) << 20;
// Whether an address may serve a picture: not loopback, link-local, private
// (RFC 1918, shared, unique local), benchmarking, protocol-assignment,
// multicast, broadcast or unspecified. An IPv6 address that carries an IPv4
// one (mapped, translated, compatible, NAT64, 6to4) is judged by that one,
// and NAT64's local-use prefix is never public.
bool isPublicAddress(const QHostAddress &address);

// Writes the picture (fetchFigmaPicture) to "tamvel-figma-<name>-<UUID>.png"
// in a new folder of the person's alone in the temporary folder. Throws
// FigmaAPIError.
QCoro::Task<QUrl> downloadFigmaFrameImage(QUrl imageURL, QString frameName);
