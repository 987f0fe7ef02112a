// Each figure is the time at n and at 10n (medians of five repetitions on
// both sides) and their ratio: about 10 for a linear step, about 13 for
// n log n, about 100 for a quadratic one.
// Tree sort: grouping, sorting and order synchronisation of n files.
// Clean Up: one format of n characters of one-line (minified) CSS or script,
// and of CSS with many "//" and unclosed "/*", which once searched the rest
// of the text for each opener.
#include "editor/CodeCleanup.h"
#include "filetree/DirectoryGrouping.h"
#include "filetree/DirectoryOrder.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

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

void sortOnce(const QList<TarnProjectFile> &files)
{
    DirectoryPanelSavedOrder order;
    DirectoryOrder::synchronize(order, files);
    // Half the saved positions known, half new: both comparison paths run.
    for (QStringList &paths : order.filePathsByFolder)
        paths = paths.mid(0, paths.size() / 2);
    const QList<DirectoryGroup> groups = DirectoryGrouping::buildDirectoryGroups(files, {}, {}, order);
    benchmark::DoNotOptimize(groups.size());
}

void BM_TreeSort(benchmark::State &state)
{
    const QList<TarnProjectFile> files = projectOf(int(state.range(0)));
    for (auto _ : state)
        sortOnce(files);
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

// Hand-written CSS on one line with "//" outside comments and "/*" that
// never closes inside values.
QString strayCommentCSS(qsizetype size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral(".row-%1{margin:0 // auto;width:calc(100% - 2px) /* half;color:red}").arg(i);
    return text;
}

void BM_CleanUpCSS(benchmark::State &state)
{
    const QString text = minifiedCSS(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeCleanup::formatCSS(text).size());
}

void BM_CleanUpCSSStrayComments(benchmark::State &state)
{
    const QString text = strayCommentCSS(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeCleanup::formatCSS(text).size());
}

void BM_CleanUpJS(benchmark::State &state)
{
    // Minified scripts are one line, so they are split as well as re-indented.
    const QString text = minifiedJS(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeCleanup::reindentBracketedCode(text).size());
}

} // namespace

constexpr int treeFiles = 500;
constexpr int textSize = 200 * 1000;

BENCHMARK(BM_TreeSort)->Arg(treeFiles)->Arg(10 * treeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CleanUpCSS)->Arg(textSize)->Arg(10 * textSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CleanUpCSSStrayComments)->Arg(textSize)->Arg(10 * textSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CleanUpJS)->Arg(textSize)->Arg(10 * textSize)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        const auto line = [&](const char *name, int n, const char *unit) {
            const std::string small = std::string(name) + "/" + std::to_string(n) + "/real_time";
            const std::string large = std::string(name) + "/" + std::to_string(10 * n) + "/real_time";
            std::printf("%s: %d %s %.3f ms, %d %s %.3f ms, ratio %.2f\n", name, n, unit, m[small], 10 * n, unit,
                        m[large], m.ratio(large, small));
        };
        line("BM_TreeSort", treeFiles, "files");
        line("BM_CleanUpCSS", textSize, "chars");
        line("BM_CleanUpCSSStrayComments", textSize, "chars");
        line("BM_CleanUpJS", textSize, "chars");
        std::printf("10 is linear, about 13 is n log n\n");
    });
}
