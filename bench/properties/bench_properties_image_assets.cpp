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
#include "../../tests/support/TestReferenceDate.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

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

// Seconds of one run of each side (the mean of five), the two in turn.
BenchSupport::Pairs pairsOf(const std::function<void()> &measured, const std::function<void()> &floor)
{
    return BenchSupport::runPairs(
        15, [&] { return BenchSupport::meanSeconds(5, measured); }, [&] { return BenchSupport::meanSeconds(5, floor); });
}

} // namespace

constexpr int files = 10000;

int main()
{
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    const QList<TarnProjectFile> few = projectOf(files), many = projectOf(5 * files);
    const auto assets = [](const QList<TarnProjectFile> &list) {
        return [&list] { benchmark::DoNotOptimize(ProjectImageFiles::projectImageAssets(list).size()); };
    };
    const auto baseline = [](const QList<TarnProjectFile> &list) {
        return [&list] { benchmark::DoNotOptimize(baselineAssets(list).size()); };
    };
    const BenchSupport::Pairs assetsSize = pairsOf(assets(many), assets(few));
    std::printf("asset list at %d files, against %d files: %s\n", 5 * files, files,
                BenchSupport::describe(assetsSize).c_str());
    const BenchSupport::Pairs baselineSize = pairsOf(baseline(many), baseline(few));
    std::printf("baseline at %d files, against %d files: %s\n", 5 * files, files,
                BenchSupport::describe(baselineSize).c_str());
    std::printf("5 is linear, about 5.9 is n log n\n");
    for (const auto *list : {&few, &many}) {
        const BenchSupport::Pairs pairs = pairsOf(assets(*list), baseline(*list));
        std::printf("asset list against the baseline at %lld files: %s\n", static_cast<long long>(list->size()),
                    BenchSupport::describe(pairs).c_str());
    }
    // What the picker does each time it is drawn while the files stay the
    // same: its cells, from the asset list made when the files last changed.
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    SystemClock clock;
    PropertiesController controller{&workspace, &changeSets, clock};
    workspace.setProjectFiles(many);
    PropertiesImagePickerLogic logic(&controller);
    logic.thumbnails();
    const BenchSupport::Pairs draw =
        pairsOf([&] { benchmark::DoNotOptimize(logic.thumbnails().size()); }, assets(many));
    std::printf("a picker draw at %d unchanged files, against making the asset list: %s\n", 5 * files,
                BenchSupport::describe(draw).c_str());
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
}
