// The image picker's asset list, made from the whole project file list when
// the files change: filter by extension, then a natural, case-insensitive
// sort; and a draw of the picker while the files stay the same. Figures are medians of five repetitions at n and 5n files; about 5 is
// linear, about 5.9 is n log n. The baseline does the same filtering with a
// plain suffix test and sorts with Qt's case-insensitive comparison, so its
// ratio shows what the natural order costs on top.
#include "properties/ProjectImageFiles.h"
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "properties/PropertiesImagePickerLogic.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// A site of many pages and stylesheets with a third of its files images,
// spread over numbered folders with numbered names in mixed case.
QList<TarnProjectFile> projectOf(int count)
{
    static const char *const extensions[] = {"html", "css", "js", "png", "JPG", "svg", "md", "webp", "json"};
    QList<TarnProjectFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        TarnProjectFile file;
        const int scrambled = int((i * 7919LL) % count);
        file.name = QStringLiteral("%1-%2.%3")
                        .arg(i % 2 ? QStringLiteral("Photo") : QStringLiteral("page"))
                        .arg(scrambled)
                        .arg(QLatin1String(extensions[i % 9]));
        file.path = QStringLiteral("assets/section%1/%2").arg(i % (count / 50)).arg(file.name);
        files.append(file);
    }
    return files;
}

QList<ProjectImageAsset> baselineAssets(const QList<TarnProjectFile> &files)
{
    QList<ProjectImageAsset> assets;
    for (const TarnProjectFile &file : files) {
        const qsizetype dot = file.name.lastIndexOf(u'.');
        if (dot >= 0 && ProjectImageFiles::projectImageExtensions().contains(file.name.mid(dot + 1).toLower()))
            assets.append({file.path, file.name});
    }
    std::stable_sort(assets.begin(), assets.end(), [](const ProjectImageAsset &a, const ProjectImageAsset &b) {
        return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
    });
    return assets;
}

void BM_ImageAssets(benchmark::State &state)
{
    const QList<TarnProjectFile> files = projectOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectImageFiles::projectImageAssets(files).size());
}

void BM_ImageAssetsBaseline(benchmark::State &state)
{
    const QList<TarnProjectFile> files = projectOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineAssets(files).size());
}

// What the picker does each time it is drawn while the files stay the same:
// its cells, from the asset list made when the files last changed.
void BM_PickerDraw(benchmark::State &state)
{
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace};
    PropertiesController controller{&workspace, &changeSets};
    workspace.setProjectFiles(projectOf(int(state.range(0))));
    PropertiesImagePickerLogic logic(&controller);
    logic.thumbnails();
    for (auto _ : state)
        benchmark::DoNotOptimize(logic.thumbnails().size());
}

} // namespace

constexpr int files = 10000;

BENCHMARK(BM_ImageAssets)->Arg(files)->Arg(5 * files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageAssetsBaseline)->Arg(files)->Arg(5 * files)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PickerDraw)->Arg(5 * files)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        const auto name = [](const char *bench, int n) { return std::string(bench) + "/" + std::to_string(n) + "/real_time"; };
        for (const char *bench : {"BM_ImageAssets", "BM_ImageAssetsBaseline"})
            std::printf("%s: %d files %.3f ms, %d files %.3f ms, size ratio %.2f\n", bench, files,
                        m[name(bench, files)], 5 * files, m[name(bench, 5 * files)],
                        m.ratio(name(bench, 5 * files), name(bench, files)));
        std::printf("asset list / baseline: %.2f at %d files, %.2f at %d files\n",
                    m.ratio(name("BM_ImageAssets", files), name("BM_ImageAssetsBaseline", files)), files,
                    m.ratio(name("BM_ImageAssets", 5 * files), name("BM_ImageAssetsBaseline", 5 * files)), 5 * files);
        std::printf("5 is linear, about 5.9 is n log n\n");
        std::printf("a picker draw at %d unchanged files: %.3f ms, against making the asset list %.3f ms\n", 5 * files,
                    m[name("BM_PickerDraw", 5 * files)], m[name("BM_ImageAssets", 5 * files)]);
    });
}
