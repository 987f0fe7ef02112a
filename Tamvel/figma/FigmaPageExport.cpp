/*
 * Turns the chosen frames into pictures with text summaries, one batch at a time. For each batch
 * exportFigmaPages reads the node trees, finds a picture address per frame from the thumbnails,
 * the stored addresses or a new render, then downloads the pictures. Addresses from new renders go
 * back into FigmaImageURLCache for later exports. Pages come out in the order of the batches,
 * without the frames that got no address.
 */
#include "figma/FigmaPageExport.h"

#include "figma/FigmaFrameSummary.h"
#include "figma/FigmaImageExport.h"
#include "figma/FigmaStores.h"

namespace {

// Part of the cache key as well as the render request, so lookups, stores and renders have to use
// the same value or stored addresses are never found.
constexpr double renderScale = 1.0;

} // namespace

// 23 frames give batches of 10, 10 and 3, since mid() stops at the end of the list; an empty
// choice gives no batches.
QList<QList<FigmaFrameOption>> figmaExportBatches(const QList<FigmaFrameOption> &chosen)
{
    QList<QList<FigmaFrameOption>> batches;
    for (qsizetype start = 0; start < chosen.size(); start += figmaFramesPerBatch)
        batches.append(chosen.mid(start, figmaFramesPerBatch));
    return batches;
}

QString figmaExportRangeText(int processedBefore, int batchSize, int total)
{
    // Counts from one for the reader: 20 processed before a batch of 3 out of 23 reads 21–23 of
    // 23. The min keeps the upper end within the total.
    return QString::number(processedBefore + 1) + QChar(0x2013) + QString::number(std::min(processedBefore + batchSize, total))
        + QStringLiteral(" of ") + QString::number(total);
}

QCoro::Task<QList<FigmaImportedPage>> exportFigmaPages(QList<QList<FigmaFrameOption>> batches, int total,
                                                       QString fileKey, QHash<QString, QString> thumbnails,
                                                       FigmaTokenSource *tokens, FigmaExportProgress *progress,
                                                       Clock *clock)
{
    // One token serves the whole export; it isn't asked for again between batches.
    auto asking = tokens->validFigmaAccessToken();
    const QString token = co_await asking;
    QList<FigmaImportedPage> pages;
    int processed = 0;
    for (const QList<FigmaFrameOption> &batch : std::as_const(batches)) {
        const QString range = figmaExportRangeText(processed, int(batch.size()), total);
        // Advanced after the range text is made and counts frames tried, so skipped frames don't
        // shift the later ranges.
        processed += int(batch.size());
        progress->setExportProgressLabel(QStringLiteral("Reading page structure (") + range + QStringLiteral(")\u2026"));
        QStringList ids;
        for (const FigmaFrameOption &frame : batch)
            ids << frame.id;
        auto reading = fetchFigmaNodes(fileKey, ids, token, clock);
        const QHash<QString, FigmaNode> nodes = co_await reading;

        QHash<QString, QUrl> known;
        QStringList missing;
        for (const FigmaFrameOption &frame : batch) {
            // A thumbnail wins over a stored address, and only frames with neither are rendered.
            // An address without a scheme can't be downloaded, so it falls through to the next
            // source.
            const QUrl thumbnail(thumbnails.value(frame.id), QUrl::StrictMode);
            if (thumbnails.contains(frame.id) && thumbnail.isValid() && !thumbnail.scheme().isEmpty())
                known.insert(frame.id, thumbnail);
            else if (const std::optional<QUrl> cached = FigmaImageURLCache::cachedFigmaImageURL(fileKey, frame.id, renderScale, clock->now()))
                known.insert(frame.id, *cached);
            else
                missing << frame.id;
        }
        if (!missing.isEmpty()) {
            progress->setExportProgressLabel(QStringLiteral("Exporting page previews (") + range + QStringLiteral(")\u2026"));
            auto rendering = fetchFigmaImageURLs(fileKey, missing, token, renderScale, true, clock);
            const QHash<QString, QUrl> rendered = co_await rendering;
            FigmaImageURLCache::storeFigmaImageURLs(rendered, fileKey, renderScale, clock->now());
            known.insert(rendered);
        }

        progress->setExportProgressLabel(QStringLiteral("Downloading page previews (") + range + QStringLiteral(")\u2026"));
        for (const FigmaFrameOption &frame : batch) {
            // The render may return no address for a frame; that frame is left out while the rest
            // go on.
            if (!known.contains(frame.id))
                continue;
            std::optional<QUrl> file;
            try {
                auto downloading = downloadFigmaFrameImage(known.value(frame.id), frame.name);
                file = co_await downloading;
            } catch (...) {
                // The address may have expired: one fresh render, then once more.
            }
            // The retry stands outside the handler because C++ forbids co_await inside a catch
            // block; an empty file carries the failure here.
            if (!file) {
                auto rendering = fetchFigmaImageURLs(fileKey, {frame.id}, token, renderScale, true, clock);
                const QHash<QString, QUrl> fresh = co_await rendering;
                // Overwrites the address that just failed, so the next export doesn't pick it from
                // the cache again.
                FigmaImageURLCache::storeFigmaImageURLs(fresh, fileKey, renderScale, clock->now());
                if (!fresh.contains(frame.id))
                    continue;
                auto again = downloadFigmaFrameImage(fresh.value(frame.id), frame.name);
                file = co_await again;
            }
            const auto node = nodes.constFind(frame.id);
            // A frame missing from the nodes reply still becomes a page, with only its name as the
            // summary.
            pages.append({frame.name, *file,
                          node != nodes.constEnd() ? summarizeFigmaFrame(*node) : QStringLiteral("Frame: ") + frame.name});
        }
    }
    if (pages.isEmpty())
        throw FigmaAPIError::exportFailed(QStringLiteral("None of the selected pages could be exported."));
    co_return pages;
}

