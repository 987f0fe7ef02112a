// Building the preview document of a generated project, against the floor of
// reading and Base64-encoding the same referenced bytes in the same run.
#include "preview/CanvasPreviewBuilder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

struct GeneratedProject
{
    QTemporaryDir dir;
    QList<TarnProjectFile> files;
    QStringList imagePaths;

    // 1,000 files: `images` pictures of 1 MB referenced by a 300 KB page, the rest small files.
    explicit GeneratedProject(int images)
    {
        QDir root(dir.path());
        QByteArray page = "<!doctype html><html><head><title>Bench</title></head><body>\n";
        for (int i = 0; i < images; ++i) {
            const QString path = QStringLiteral("img/photo%1.png").arg(i);
            QByteArray bytes(1024 * 1024, Qt::Uninitialized);
            QRandomGenerator(uint(i)).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            write(path, bytes);
            imagePaths.append(root.filePath(path));
            page += "<img src=\"" + path.toUtf8() + "\" alt=\"photo\">\n";
        }
        for (int i = files.size() + 1; i < 1000; ++i)
            write(QStringLiteral("data/folder%1/note%2.txt").arg(i % 40).arg(i), QByteArray("note ") + QByteArray::number(i));
        while (page.size() < 300 * 1024)
            page += "<p class=\"copy\">Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\n";
        page += "</body></html>";
        write(QStringLiteral("index.html"), page, TarnProjectLanguage::html);
    }

    void write(const QString &path, const QByteArray &bytes, TarnProjectLanguage language = TarnProjectLanguage::other)
    {
        const QString full = dir.filePath(path);
        QDir().mkpath(full.section(u'/', 0, -2));
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        files.append({QUuid::createUuid(), path.section(u'/', -1), path, language,
                      language == TarnProjectLanguage::html ? QString::fromUtf8(bytes) : QString()});
    }
};

double baselineSeconds(const QStringList &paths)
{
    const auto start = std::chrono::steady_clock::now();
    qsizetype total = 0;
    for (const QString &path : paths) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        total += file.readAll().toBase64().size();
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildPreviewDocument(benchmark::State &state)
{
    GeneratedProject project(int(state.range(0)));
    double build = 0, baseline = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = CanvasPreviewBuilder::buildPreviewDocument(project.dir.path(), project.files, std::nullopt, {},
                                                                 std::nullopt);
        build += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result.html.size());
        state.PauseTiming();
        baseline += baselineSeconds(project.imagePaths);
        state.ResumeTiming();
    }
    state.counters["ratio_to_read_and_encode"] = build / baseline;
    state.counters["references"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_BuildPreviewDocument)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
