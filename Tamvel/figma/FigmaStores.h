#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The recent Figma files and the cache of Figma's picture addresses, both in
// the settings as compact JSON with dates in seconds since 2001-01-01 UTC.
// Storage failures are silent. Main thread.

struct FigmaRecentFile
{
    QString fileKey;
    QString name;
    std::optional<QString> thumbnailURLString;
    QDateTime lastOpenedAt;
    bool operator==(const FigmaRecentFile &) const = default;
};

namespace FigmaRecentFiles {
inline const QString settingsKey = QStringLiteral("TamvelRecentFigmaFiles");
inline constexpr int maximumCount = 12;

// Newest first (stable); a list with one damaged entry reads as empty. The
// times (now) are the clock's.
QList<FigmaRecentFile> loadRecentFigmaFiles();
void saveRecentFigmaFiles(const QList<FigmaRecentFile> &files);
void recordRecentFigmaFile(const QString &fileKey, const QString &name, const std::optional<QString> &thumbnailURLString,
                           const QDateTime &now);
void removeRecentFigmaFile(const QString &fileKey);
} // namespace FigmaRecentFiles

namespace FigmaImageURLCache {
inline const QString settingsKey = QStringLiteral("TamvelFigmaImageURLCache");
inline constexpr int maximumEntries = 600;
inline constexpr qint64 lifetimeSeconds = 14 * 24 * 3600;

struct Entry
{
    QString urlString;
    QDateTime cachedAt;
    bool operator==(const Entry &) const = default;
};

// "<file key>|<node id>|<scale>", the scale as "1.0".
QString cacheKey(const QString &fileKey, const QString &nodeId, double scale);
QHash<QString, Entry> loadFigmaImageURLCache();
void saveFigmaImageURLCache(const QHash<QString, Entry> &cache);
// Keeps the newest 600.
void storeFigmaImageURLs(const QHash<QString, QUrl> &addresses, const QString &fileKey, double scale,
                         const QDateTime &now);
// None when missing, 14 days old or older, or not an address.
std::optional<QUrl> cachedFigmaImageURL(const QString &fileKey, const QString &nodeId, double scale,
                                        const QDateTime &now);
// The same for many nodes with one reading of the cache: node id to address,
// for those that have one.
QHash<QString, QUrl> cachedFigmaImageURLs(const QString &fileKey, const QStringList &nodeIds, double scale,
                                          const QDateTime &now);
} // namespace FigmaImageURLCache
