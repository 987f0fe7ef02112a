// The preview document of a generated 1,000-file site with 30 MB of pictures:
// the first build against reading, encoding and writing the same bytes into
// one buffer; the rebuild after a one-line edit of the page against the first
// build; serving the pieced document against serving it joined; and the peak
// memory of each build against the document's size.
#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewAssetEncoding.h"
#include "preview/PreviewDocument.h"

#include <QBuffer>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

namespace {

// The time the files are stamped against.
const SystemClock systemClock;

constexpr int pictureCount = 30;

struct GeneratedSite
{
    QTemporaryDir dir;
    QList<TarnProjectFile> files;
    QStringList picturePaths;
    TarnProjectFile page;
    std::chrono::steady_clock::time_point writtenAt;

    // 1,000 files: 30 pictures of 1 MB referenced by a 300 KB page, the rest small notes.
    GeneratedSite()
    {
        QByteArray html = "<!doctype html><html><head><title>Bench</title></head><body>\n<h1>Edition 0</h1>\n";
        for (int i = 0; i < pictureCount; ++i) {
            const QString path = QStringLiteral("img/photo%1.png").arg(i);
            QByteArray bytes(1024 * 1024, Qt::Uninitialized);
            QRandomGenerator(uint(i)).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            write(path, bytes);
            picturePaths.append(dir.filePath(path));
            html += "<img src=\"" + path.toUtf8() + "\" alt=\"photo\">\n";
        }
        for (int i = int(files.size()) + 1; i < 1000; ++i)
            write(QStringLiteral("data/folder%1/note%2.txt").arg(i % 40).arg(i), QByteArray("note ") + QByteArray::number(i));
        while (html.size() < 300 * 1024)
            html += "<p class=\"copy\">Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\n";
        html += "</body></html>";
        page = write(QStringLiteral("index.html"), html, TarnProjectLanguage::html);
        writtenAt = std::chrono::steady_clock::now();
    }

    TarnProjectFile write(const QString &path, const QByteArray &bytes, TarnProjectLanguage language = TarnProjectLanguage::other)
    {
        const QString full = dir.filePath(path);
        QDir().mkpath(full.section(u'/', 0, -2));
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        const TarnProjectFile entry{QUuid::createUuid(), path.section(u'/', -1), path, language,
                                    language == TarnProjectLanguage::html ? QString::fromUtf8(bytes) : QString()};
        files.append(entry);
        return entry;
    }

    // The page as the editor holds it after its heading was edited `edition` times.
    QHash<QUuid, QString> editedContents(int edition) const
    {
        QString text = page.sampleCode;
        text.replace(QStringLiteral("<h1>Edition 0</h1>"), QStringLiteral("<h1>Edition %1</h1>").arg(edition));
        return {{page.id, text}};
    }

    PreviewDocument build(PreviewAssetCache *cache, const QHash<QUuid, QString> &contents) const
    {
        return CanvasPreviewBuilder::buildPreviewDocument(dir.path(), files, std::nullopt, contents, std::nullopt, cache)
            .html;
    }
    PreviewDocument build(PreviewAssetCache *cache, int edition = 0) const { return build(cache, editedContents(edition)); }

    // Pictures written within the cache's racy window are encoded once more;
    // a real site's pictures were not written in the last two seconds.
    void waitUntilSettled() const
    {
        const auto settled = writtenAt + std::chrono::nanoseconds(PreviewAssetCache::racyWindowNs + 100'000'000);
        std::this_thread::sleep_until(settled);
    }
};

GeneratedSite &site()
{
    static GeneratedSite generated; // removed with its folder when the process ends
    return generated;
}

// The floor: every picture read into one reused buffer and its Base64 written
// into one output reserved once, with the same encoder the builder uses.
qsizetype readEncodeAndWrite(const QStringList &paths)
{
    qsizetype total = 0;
    for (const QString &path : paths)
        total += PreviewAssetEncoding::base64Length(QFileInfo(path).size());
    PreviewAssetEncoding::Output out(total);
    QByteArray buffer;
    for (const QString &path : paths)
        PreviewAssetEncoding::appendFileAsBase64(path, out, buffer);
    return out.take().size();
}

void BM_ReadEncodeWrite(benchmark::State &state)
{
    const QStringList paths = site().picturePaths;
    for (auto _ : state)
        benchmark::DoNotOptimize(readEncodeAndWrite(paths));
}

void BM_FirstBuild(benchmark::State &state)
{
    const GeneratedSite &generated = site();
    const QHash<QUuid, QString> contents = generated.editedContents(0);
    for (auto _ : state) {
        PreviewAssetCache cache{systemClock};
        benchmark::DoNotOptimize(generated.build(&cache, contents).size());
    }
}

void BM_RebuildAfterEdit(benchmark::State &state)
{
    const GeneratedSite &generated = site();
    generated.waitUntilSettled();
    PreviewAssetCache cache{systemClock};
    generated.build(&cache);
    int edition = 0;
    for (auto _ : state) {
        // The edit is the editor's work, not the build's.
        state.PauseTiming();
        const QHash<QUuid, QString> contents = generated.editedContents(++edition);
        state.ResumeTiming();
        benchmark::DoNotOptimize(generated.build(&cache, contents).size());
    }
}

// Serving: the web engine reads the document in pieces of 64 KB, from the
// document's own pieces or from one buffer holding the same bytes.
qint64 readThrough(QIODevice &device)
{
    static char chunk[64 * 1024];
    qint64 total = 0;
    for (qint64 n; (n = device.read(chunk, sizeof chunk)) > 0;)
        total += n;
    return total;
}

void BM_ServePieced(benchmark::State &state)
{
    PreviewAssetCache cache{systemClock};
    const PreviewDocument document = site().build(&cache);
    for (auto _ : state) {
        PreviewDocumentReader reader(document);
        reader.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(readThrough(reader));
    }
}

void BM_ServeJoined(benchmark::State &state)
{
    PreviewAssetCache cache{systemClock};
    const QByteArray joined = site().build(&cache).joined();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(joined);
        buffer.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(readThrough(buffer));
    }
}

BENCHMARK(BM_ReadEncodeWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServePieced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServeJoined)->Unit(benchmark::kMillisecond)->Iterations(3);

qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Peak
{
    double megabytes = 0;
    double documentMegabytes = 0;
};

// Peak resident memory added by `work`, measured in a child process whose
// peak is reset just before; `prepare` runs first and is not counted.
Peak measurePeak(const std::function<void(PreviewAssetCache &)> &prepare,
                 const std::function<qsizetype(PreviewAssetCache &)> &work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        PreviewAssetCache cache{systemClock};
        prepare(cache);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // resets the peak to the current resident size
        clear.close();
        const qint64 before = statusKilobytes("VmRSS:");
        const qsizetype documentBytes = work(cache);
        const double result[2] = {double(statusKilobytes("VmHWM:") - before) / 1024.0, double(documentBytes) / 1048576.0};
        const ssize_t written = ::write(pipeEnds[1], result, sizeof result);
        ::_exit(written == sizeof result ? 0 : 1); // no destructors: the folder belongs to the parent
    }
    ::close(pipeEnds[1]);
    double result[2] = {0, 0};
    const ssize_t got = ::read(pipeEnds[0], result, sizeof result);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return got == sizeof result ? Peak{result[0], result[1]} : Peak{};
}

void printMemory()
{
    const GeneratedSite &generated = site();
    generated.waitUntilSettled();
    const Peak first = measurePeak([](PreviewAssetCache &) {},
                                   [&](PreviewAssetCache &cache) { return generated.build(&cache).size(); });
    const Peak rebuild = measurePeak([&](PreviewAssetCache &cache) { generated.build(&cache); },
                                     [&](PreviewAssetCache &cache) { return generated.build(&cache, 1).size(); });
    std::printf("peak memory, first build: %.1f MB for a %.1f MB document (%.2fx)\n", first.megabytes,
                first.documentMegabytes, first.documentMegabytes > 0 ? first.megabytes / first.documentMegabytes : 0);
    std::printf("peak memory, rebuild after an edit: %.1f MB for a %.1f MB document (%.2fx; the cached pictures, "
                "which the new document shares, are held before and not counted)\n",
                rebuild.megabytes, rebuild.documentMegabytes,
                rebuild.documentMegabytes > 0 ? rebuild.megabytes / rebuild.documentMegabytes : 0);
}

} // namespace

int main(int argc, char **argv)
{
    site();
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &medians) {
        const double floor = medians["BM_ReadEncodeWrite/iterations:3"];
        const double first = medians["BM_FirstBuild/iterations:3"];
        const double rebuild = medians["BM_RebuildAfterEdit/iterations:3"];
        std::printf("first build: %.1f ms, reading, encoding and writing the same bytes: %.1f ms, ratio %.2f (aim <= 1.5)\n",
                    first, floor, floor > 0 ? first / floor : 0);
        std::printf("rebuild after a one-line edit: %.1f ms, %.1f %% of the first build (aim < 10 %%)\n", rebuild,
                    first > 0 ? 100.0 * rebuild / first : 0);
        const double pieced = medians["BM_ServePieced/iterations:3"];
        const double joined = medians["BM_ServeJoined/iterations:3"];
        std::printf("serving the document from its pieces: %.1f ms, from one buffer of the same bytes: %.1f ms, "
                    "ratio %.2f\n",
                    pieced, joined, joined > 0 ? pieced / joined : 0);
        printMemory();
    });
}
