// The rendered-pages PDF of a 20-page site with a stylesheet and an image on
// every page, each page two captures long. Time per page is given against
// the fixed waits every page costs (2.6 s), measured in the same run; peak
// memory is this process's high-water mark, before and after, and the PDF's
// size. One run: each takes about a minute, mostly in the fixed waits.
#include "publish/ui/RenderPreviewExporter.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"

#include <cstdio>

namespace {

// Sets how many pages makeSite writes and also divides the total time in main, so the per-page
// figure follows a change here.
constexpr int pageCount = 20;


// Makes the parent folders first, because QFile won't create them: img/hero.png needs img under
// the root.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Puts each file both on disk under root and in the returned list, under the same relative path.
// The result is 22 entries: the image, the stylesheet and 20 pages.
QList<TarnProjectFile> makeSite(const QString &root)
{
    QList<TarnProjectFile> files;
    // The display name is the part after the last slash: css/site.css gives site.css, and
    // index.html stays whole.
    auto add = [&](const QString &path, const QByteArray &bytes, TarnProjectLanguage language) {
        write(root + u'/' + path, bytes);
        files.append({QUuid::createUuid(), path.section(u'/', -1), path, language, QString::fromUtf8(bytes)});
    };
    QImage image(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to tell it from.
    image.save(&buffer, "PNG");
    add(QStringLiteral("img/hero.png"), png, TarnProjectLanguage::other);
    add(QStringLiteral("css/site.css"),
        "body{margin:0;font:18px/1.5 sans-serif;color:#222} header{background:#2b3a67;color:#fff;padding:40px}"
        "section{padding:40px;min-height:600px} section:nth-child(odd){background:#f2efe8} img{max-width:100%}",
        TarnProjectLanguage::css);
    for (int i = 0; i < pageCount; ++i) {
        QByteArray body;
        // A section takes at least 680 px, 600 of minimum height plus 40 of padding above and
        // below, so three give 2,040 px before the header is added.
        for (int s = 0; s < 3; ++s)
            body += "<section><h2>Section " + QByteArray::number(s) + "</h2><p>" + QByteArray(600, 'x')
                    + "</p><img src=\"img/hero.png\"></section>";
        const QString name = i == 0 ? QStringLiteral("index.html") : QStringLiteral("page%1.html").arg(i);
        add(name,
            "<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head><body><header><h1>Page "
                + QByteArray::number(i) + "</h1></header>" + body + "</body></html>",
            TarnProjectLanguage::html);
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the web engine starts, since it reads its flags from the environment
    // then.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("site"));
    const QList<TarnProjectFile> files = makeSite(root);
    const long before = BenchSupport::peakResidentKiB();

    // The floor every page pays: the settle wait and the snapshot delay.
    const RenderPreviewTiming timing;
    QElapsedTimer baselineClock;
    baselineClock.start();
    bool waited = false;
    // The wait is run, not just added up, so the floor includes the timer's own lateness and the
    // event loop's cost.
    QTimer::singleShot(timing.settleMs + timing.snapshotDelayMs, [&] { waited = true; });
    while (!waited)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double floorMs = baselineClock.nsecsElapsed() / 1e6;

    QElapsedTimer clock;
    clock.start();
    // Empty until the callback runs, so it serves as both the finished flag and the outcome. The
    // loop below tests it first, which also covers a callback that ran before the call returned.
    std::optional<RenderPreviewExportResult> result;
    const SystemClock systemClock;
    RenderPreviewExporter::exportRenderPreviewPDF(files, root, {}, {}, systemClock,
                                                  [&](const RenderPreviewExportResult &r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    if (result->error != RenderPreviewExportResult::Error::none) {
        std::printf("render preview PDF: export failed (%d)\n", int(result->error));
        return 1;
    }
    // Work done once for the whole document is shared among the pages too. A total of 60,000 ms
    // gives 3,000 ms per page, a ratio of 1.15 over a 2,600 ms floor.
    const double perPage = totalMs / pageCount;
    std::printf("render preview PDF, %d pages: %.0f ms per page, fixed waits %.0f ms, ratio %.2f\n", pageCount, perPage,
                floorMs, perPage / floorMs);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    // The web engine's renderer processes are separate, so their memory isn't in these figures.
    std::printf("peak resident memory of the application process: %.1f MiB before, %.1f MiB after; PDF %.1f MiB\n",
                before / 1024.0, BenchSupport::peakResidentKiB() / 1024.0, QFileInfo(result->pdfPath).size() / 1048576.0);
    return 0;
}
