#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace CanvasPreviewBuilder {

// Images a page loads from the web (an img's http or https source), fetched
// in the background on the main thread and carried into later documents as
// data: URIs. A build never waits for the network. Safe on any thread; a
// fetch that ends after the cache is gone is dropped.
class RemoteImageCache
{
public:
    RemoteImageCache();
    ~RemoteImageCache();
    RemoteImageCache(const RemoteImageCache &) = delete;
    RemoteImageCache &operator=(const RemoteImageCache &) = delete;

    // The img sources already fetched become their data: URIs; the others
    // stay as they are and are fetched.
    QString rewriteRemoteImageSources(QString html);
    void prefetchRemoteImages(const QStringList &addresses);
    void storeRemoteImage(const QString &address, const std::optional<QString> &dataURI);
    // The entry of an address: none when never fetched; an entry holding
    // none when the fetch failed.
    std::optional<std::optional<QString>> entry(const QString &address) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace CanvasPreviewBuilder
