/*
 * Keeps two small stores in the settings as JSON: the recently opened Figma files and the
 * addresses of rendered frame pictures. Each change loads the whole store, alters it in memory and
 * writes it back whole, and each store is cut to a maximum size when something is added. Loading
 * is all or nothing, so one malformed entry makes the store read as empty. The caller passes in
 * the current time, which stamps new entries and decides whether a stored address is still fresh.
 */
#include "figma/FigmaStores.h"

#include "figma/FigmaImageExport.h"
#include "platform/StoredDate.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// Separates a missing or wrongly typed value from an empty string, which is accepted as text.
std::optional<QString> requiredText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

namespace FigmaRecentFiles {

QList<FigmaRecentFile> loadRecentFigmaFiles()
{
    const std::optional<QJsonDocument> document = Settings::jsonValue(settingsKey);
    if (!document || !document->isArray())
        return {};
    QList<FigmaRecentFile> files;
    for (const QJsonValue &element : document->array()) {
        // toObject() gives an empty object for any other type, so the lookups below just find
        // nothing; the isObject() test then refuses the entry.
        const QJsonObject object = element.toObject();
        const std::optional<QString> key = requiredText(object, "fileKey");
        const std::optional<QString> name = requiredText(object, "name");
        const QJsonValue date = object.value(QLatin1String("lastOpenedAt"));
        const QJsonValue thumbnail = object.value(QLatin1String("thumbnailURLString"));
        // The thumbnail is optional: missing and null are both accepted, but a number or an object
        // there voids the list.
        const bool thumbnailOK = thumbnail.isUndefined() || thumbnail.isNull() || thumbnail.isString();
        if (!element.isObject() || !key || !name || !date.isDouble() || !thumbnailOK)
            return {};
        files.append({*key, *name, thumbnail.isString() ? std::optional<QString>(thumbnail.toString()) : std::nullopt,
                      StoredDate::fromSecondsSince2001(date.toDouble())});
    }
    // Newest first whatever the stored order was. The stable sort leaves files with equal times in
    // their stored order.
    std::stable_sort(files.begin(), files.end(),
                     [](const FigmaRecentFile &a, const FigmaRecentFile &b) { return a.lastOpenedAt > b.lastOpenedAt; });
    return files;
}

void saveRecentFigmaFiles(const QList<FigmaRecentFile> &files)
{
    QJsonArray array;
    for (const FigmaRecentFile &file : files) {
        QJsonObject object{{QStringLiteral("fileKey"), file.fileKey},
                           {QStringLiteral("name"), file.name},
                           {QStringLiteral("lastOpenedAt"), StoredDate::secondsSince2001(file.lastOpenedAt)}};
        // A missing thumbnail is left out rather than written as null; the loader reads both the
        // same way.
        if (file.thumbnailURLString)
            object.insert(QStringLiteral("thumbnailURLString"), *file.thumbnailURLString);
        array.append(object);
    }
    Settings::setJsonValue(settingsKey, QJsonDocument(array));
}

void recordRecentFigmaFile(const QString &fileKey, const QString &name, const std::optional<QString> &thumbnailURLString,
                           const QDateTime &now)
{
    QList<FigmaRecentFile> files = loadRecentFigmaFiles();
    // Removing before prepending keeps one entry per file key: reopening a file moves it to the
    // front with its new name, thumbnail and time.
    files.removeIf([&](const FigmaRecentFile &file) { return file.fileKey == fileKey; });
    files.prepend({fileKey, name, thumbnailURLString, now});
    // The loaded list is sorted newest first, so cutting the end drops the files opened longest
    // ago.
    if (files.size() > maximumCount)
        files.resize(maximumCount);
    saveRecentFigmaFiles(files);
}

void removeRecentFigmaFile(const QString &fileKey)
{
    QList<FigmaRecentFile> files = loadRecentFigmaFiles();
    files.removeIf([&](const FigmaRecentFile &file) { return file.fileKey == fileKey; });
    saveRecentFigmaFiles(files);
}

} // namespace FigmaRecentFiles

namespace FigmaImageURLCache {

// File, node and scale together make the key, so the same frame rendered at another scale has an
// entry of its own. File abc and node 1:2 give abc|1:2| followed by the scale's text.
QString cacheKey(const QString &fileKey, const QString &nodeId, double scale)
{
    return fileKey + u'|' + nodeId + u'|' + figmaScaleText(scale);
}

QHash<QString, Entry> loadFigmaImageURLCache()
{
    const std::optional<QJsonDocument> document = Settings::jsonValue(settingsKey);
    if (!document || !document->isObject())
        return {};
    QHash<QString, Entry> cache;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const std::optional<QString> url = requiredText(entry, "urlString");
        const QJsonValue date = entry.value(QLatin1String("cachedAt"));
        // As in the recent files, one bad entry discards the whole cache. The cost is small, since
        // the addresses can be rendered again.
        if (!it.value().isObject() || !url || !date.isDouble())
            return {};
        cache.insert(it.key(), {*url, StoredDate::fromSecondsSince2001(date.toDouble())});
    }
    return cache;
}

void saveFigmaImageURLCache(const QHash<QString, Entry> &cache)
{
    QJsonObject object;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        object.insert(it.key(), QJsonObject{{QStringLiteral("urlString"), it.value().urlString},
                                            {QStringLiteral("cachedAt"), StoredDate::secondsSince2001(it.value().cachedAt)}});
    Settings::setJsonValue(settingsKey, QJsonDocument(object));
}

void storeFigmaImageURLs(const QHash<QString, QUrl> &addresses, const QString &fileKey, double scale, const QDateTime &now)
{
    // Nothing to add, so the settings aren't read or rewritten.
    if (addresses.isEmpty())
        return;
    QHash<QString, Entry> cache = loadFigmaImageURLCache();
    // An address for a key already present replaces the old one and restarts its lifetime.
    for (auto it = addresses.begin(); it != addresses.end(); ++it)
        cache.insert(cacheKey(fileKey, it.key(), scale), {it.value().toString(QUrl::FullyEncoded), now});
    // A hash has no order, so the entries are copied to a list, sorted newest first, cut to the
    // limit and put back. With one entry too many, the one with the oldest cachedAt goes.
    if (cache.size() > maximumEntries) {
        QList<std::pair<QString, Entry>> entries;
        for (auto it = cache.begin(); it != cache.end(); ++it)
            entries.append({it.key(), it.value()});
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return a.second.cachedAt > b.second.cachedAt; });
        entries.resize(maximumEntries);
        cache.clear();
        for (const auto &[key, entry] : entries)
            cache.insert(key, entry);
    }
    saveFigmaImageURLCache(cache);
}

namespace {

std::optional<QUrl> freshAddress(const QHash<QString, Entry> &cache, const QString &key, const QDateTime &now)
{
    const auto found = cache.constFind(key);
    if (found == cache.constEnd())
        return std::nullopt;
    // Ages are compared in milliseconds, and an entry exactly lifetimeSeconds old already counts
    // as expired. It isn't deleted here; it stays until a new address replaces it or the size
    // limit pushes it out.
    if (found->cachedAt.msecsTo(now) >= lifetimeSeconds * 1000)
        return std::nullopt;
    // Stored text is parsed again strictly, and one without a scheme is treated like a missing
    // entry, so the caller renders a new address.
    const QUrl url(found->urlString, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QUrl> cachedFigmaImageURL(const QString &fileKey, const QString &nodeId, double scale, const QDateTime &now)
{
    // Reads and parses the whole cache for a single lookup; cachedFigmaImageURLs does that once
    // for a list of nodes.
    return freshAddress(loadFigmaImageURLCache(), cacheKey(fileKey, nodeId, scale), now);
}

QHash<QString, QUrl> cachedFigmaImageURLs(const QString &fileKey, const QStringList &nodeIds, double scale,
                                          const QDateTime &now)
{
    const QHash<QString, Entry> cache = loadFigmaImageURLCache();
    QHash<QString, QUrl> found;
    if (cache.isEmpty())
        return found;
    // Nodes without a fresh address are simply absent from the result, and a repeated id gives one
    // entry.
    for (const QString &id : nodeIds)
        if (const std::optional<QUrl> url = freshAddress(cache, cacheKey(fileKey, id, scale), now))
            found.insert(id, *url);
    return found;
}

} // namespace FigmaImageURLCache
