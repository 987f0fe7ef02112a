// Selector usage reports for the selectors of 10 rules over 50 pages, and one
// project-wide literal replacement over 10,000 files; each prints its
// size-doubling ratio (100 / 50 pages, 10,000 / 5,000 files), 2 being linear.
#include "agent/DirectTextReplacement.h"
#include "markup/SelectorUsage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString pageMarkup(int n)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<!-- page %1 -->\n").arg(n);
    for (int i = 0; i < 60; ++i)
        page += QStringLiteral("  <div class=\"card card-%1 big\" id=\"item-%2-%1\"><p class=\"lead\">Item %1 café</p></div>\n")
                    .arg(i)
                    .arg(n);
    return page + QStringLiteral("</body>\n</html>\n");
}

const QStringList &selectors()
{
    static const QStringList list{".card",       ".big",          "#item-3-7", ".lead",   ".card-12:hover",
                                  "#main .card", ".missing",      "nav a",     ".card-59", ".big.card"};
    return list;
}

SelectorUsageAnalyzer::MarkupSources pages(int count)
{
    SelectorUsageAnalyzer::MarkupSources sources;
    for (int n = 0; n < count; ++n)
        sources.append({QStringLiteral("page-%1.html").arg(n), pageMarkup(n)});
    return sources;
}

// The 10 rules' selectors over range(0) pages.
void BM_SelectorUsage(benchmark::State &state)
{
    const auto sources = pages(int(state.range(0)));
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString &selector : selectors()) {
            if (const auto report = SelectorUsageAnalyzer::selectorUsageReport(selector, sources))
                total += report->elementCount;
        }
        benchmark::DoNotOptimize(total);
    }
}

QList<TarnProjectFile> projectOf(int count)
{
    QList<TarnProjectFile> files;
    for (int n = 0; n < count; ++n) {
        const bool page = n % 4 == 0;
        const QString path = page ? QStringLiteral("pages/p%1.html").arg(n) : QStringLiteral("src/m%1.js").arg(n);
        const QString text = page ? QString(pageMarkup(n)).replace(QStringLiteral("</body>"), QStringLiteral("<h1>Welcome home</h1>\n</body>"))
                                  : QStringLiteral("export const value%1 = %1; // module body\n").arg(n).repeated(20);
        files.append({QUuid::createUuid(), path.section(u'/', -1), path,
                      page ? TarnProjectLanguage::html : TarnProjectLanguage::javascript, text});
    }
    return files;
}

// One project-wide literal replacement over range(0) files.
void BM_DirectReplacement(benchmark::State &state)
{
    const auto files = projectOf(int(state.range(0)));
    for (auto _ : state) {
        const auto result = DirectTextReplacement::applyDirectTextReplacement(
            QStringLiteral("Change \u201CWelcome home\u201D to \u201CHello there\u201D"), files, {}, std::nullopt);
        if (!result)
            state.SkipWithError("the replacement found nothing");
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

BENCHMARK(BM_SelectorUsage)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectReplacement)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        std::printf("selector usage, 10 rules over 100 / 50 pages: %.2f (2 is linear)\n",
                    m.ratio("BM_SelectorUsage/100", "BM_SelectorUsage/50"));
        std::printf("literal replacement over 10000 / 5000 files: %.2f (2 is linear)\n",
                    m.ratio("BM_DirectReplacement/10000/iterations:3", "BM_DirectReplacement/5000/iterations:3"));
    });
}
