// BM_TreeSort_5000 reports ratio_5000_to_500: grouping, sorting and order
// synchronisation of 5,000 files divided by the same for 500 (n log n gives
// about 13; a comparison that searched lists would give about 100).
// BM_CleanUpCSS_2MB and BM_CleanUpJS_2MB report ratio_to_scan: one format of
// 2 MB of minified text divided by one plain pass over its characters.
#include "editor/CodeCleanup.h"
#include "editor/DirectoryGrouping.h"
#include "editor/DirectoryOrder.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QList<TarnProjectFile> projectOf(int count)
{
    QList<TarnProjectFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        TarnProjectFile file;
        file.id = QUuid::createUuid();
        file.name = QStringLiteral("page%1.html").arg((i * 7919) % count);
        file.path = QStringLiteral("section%1/%2").arg(i % (count / 20)).arg(file.name);
        file.language = i % 3 ? TarnProjectLanguage::html : TarnProjectLanguage::other;
        files.append(file);
    }
    return files;
}

double sortSeconds(const QList<TarnProjectFile> &files)
{
    const auto start = Clock::now();
    DirectoryPanelSavedOrder order;
    DirectoryOrder::synchronize(order, files);
    // Half the saved positions known, half new: both comparison paths run.
    for (QStringList &paths : order.filePathsByFolder)
        paths = paths.mid(0, paths.size() / 2);
    const QList<DirectoryGroup> groups = DirectoryGrouping::buildDirectoryGroups(files, {}, {}, order);
    benchmark::DoNotOptimize(groups.size());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TreeSort_5000(benchmark::State &state)
{
    static const QList<TarnProjectFile> small = projectOf(500);
    static const QList<TarnProjectFile> large = projectOf(5000);
    double bestSmall = 1e9;
    for (int i = 0; i < 20; ++i)
        bestSmall = std::min(bestSmall, sortSeconds(small));
    double best = 1e9;
    for (auto _ : state) {
        const double seconds = sortSeconds(large);
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_5000_to_500"] = best / bestSmall;
}

QString minifiedCSS(qsizetype size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral(".card-%1 .title,.card-%1:hover>a{color:#afbbf2;background:url(data:image/png;base64,iVBOR%1=) "
                               "no-repeat;font:600 14px/1.4 Inter,sans-serif}@media (max-width:600px){.card-%1{display:none}}")
                    .arg(i);
    return text;
}

QString minifiedJS(qsizetype size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("function f%1(a,b){if(a>b){return `${a};{x}`}else{const s='a;b{';for(let i=0;i<b;i++){a+=i/2}"
                               "return a.replace(/[{;}]/g,\"\")}}")
                    .arg(i);
    return text;
}

double scanSeconds(const QString &text)
{
    const auto start = Clock::now();
    qsizetype braces = 0;
    for (const QChar c : text)
        braces += c == u'{';
    benchmark::DoNotOptimize(braces);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template<typename Format>
void runCleanUp(benchmark::State &state, const QString &text, Format format)
{
    double baseline = 1e9;
    for (int i = 0; i < 5; ++i)
        baseline = std::min(baseline, scanSeconds(text));
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QString out = format(text);
        benchmark::DoNotOptimize(out.size());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_scan"] = best / baseline;
    state.counters["MB_per_s"] = double(text.size()) / (1024.0 * 1024.0) / best;
}

void BM_CleanUpCSS_2MB(benchmark::State &state)
{
    static const QString text = minifiedCSS(2 * 1024 * 1024);
    runCleanUp(state, text, CodeCleanup::formatCSS);
}

void BM_CleanUpJS_2MB(benchmark::State &state)
{
    // Minified scripts are one line, so they are split as well as re-indented.
    static const QString text = minifiedJS(2 * 1024 * 1024);
    runCleanUp(state, text, CodeCleanup::reindentBracketedCode);
}

} // namespace

BENCHMARK(BM_TreeSort_5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CleanUpCSS_2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CleanUpJS_2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
