#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Process-wide cache of remote images, filled in the background.
namespace CanvasPreviewBuilder {

QString rewriteRemoteImageSources(QString html);
void prefetchRemoteImages(const QStringList &addresses);
void storeRemoteImage(const QString &address, const std::optional<QString> &dataURI);
// The cache entry of an address: none when never fetched; an entry holding
// none when the fetch failed.
std::optional<std::optional<QString>> remoteImageCacheEntry(const QString &address);
bool isRemoteImageInFlight(const QString &address);
void resetRemoteImageCacheForTesting();

} // namespace CanvasPreviewBuilder
