// The CSS rule editor on a framework-like stylesheet of 500 KB (and 50 KB for
// the size ratio), and a text edit of a page's <body> of 1 MB (and 100 KB).
// Each prints its 10x-size ratio, 10 being linear, and the rule editor its
// ratio to one plain pass over the same text (find the selector and copy the
// text), the least any edit of the file must do.
#include "properties/PropertiesCssRuleEditor.h"
#include "properties/PropertiesMarkupWriter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Utility classes, grouped selectors, comments, quoted content, data URLs and
// breakpoint blocks, repeated until the text reaches the size.
QString frameworkStylesheet(qsizetype size)
{
    QString css = QStringLiteral("/*! utility framework, generated */\n@charset \"utf-8\";\n"
                                 "*, ::before, ::after { box-sizing: border-box; border: 0 solid; }\n");
    const QStringList colors{"red", "blue", "green", "amber", "slate"};
    for (int n = 0; css.size() < size; ++n) {
        const QString color = colors.at(n % colors.size());
        css += QStringLiteral(".p-%1 { padding: %2rem; }\n.m-%1 { margin: %2rem; }\n").arg(n).arg(n * 0.25);
        css += QStringLiteral(".text-%1-%2 { --tw-text-opacity: 1; color: rgb(%2 %3 %4 / var(--tw-text-opacity)); }\n")
                   .arg(color).arg(n % 255).arg((n * 7) % 255).arg((n * 13) % 255);
        css += QStringLiteral(".btn-%1:hover, .btn-%1:focus-visible { background: url(\"data:image/svg+xml;base64,PHN2Zz4=\"); }\n")
                   .arg(n);
        css += QStringLiteral(".icon-%1::before { content: \"\\f%1;{\"; } /* glyph %1 */\n").arg(n, 3, 10, QLatin1Char('0'));
        if (n % 20 == 19) {
            css += QStringLiteral("@media (max-width: 640px) {\n");
            for (int k = n - 19; k <= n; ++k)
                css += QStringLiteral("  .sm\\:p-%1 { padding: %2rem; }\n").arg(k).arg(k * 0.25);
            css += QStringLiteral("}\n");
        }
    }
    // The element's own rules stand last, the worst place for a scan.
    return css + QStringLiteral(".hero-title { font-size: 2rem; color: #111; }\n"
                                "@media (max-width: 640px) {\n  .hero-title { font-size: 1.5rem; }\n}\n");
}

const QString &stylesheet(qsizetype kilobytes)
{
    static QMap<qsizetype, QString> sheets;
    if (!sheets.contains(kilobytes))
        sheets.insert(kilobytes, frameworkStylesheet(kilobytes * 1024));
    return sheets[kilobytes];
}

// One flush's rule edits: the rule at top level, the rule in its breakpoint
// block, and a new state rule appended.
void BM_RuleEditor(benchmark::State &state)
{
    const QString &css = stylesheet(state.range(0));
    const PropertiesCSSRuleEditor::Declarations set{{"color", "#c00"}, {"letter-spacing", "0.02em"}};
    const QString mobile = QStringLiteral("@media (max-width: 640px)");
    for (auto _ : state) {
        QString text = PropertiesCSSRuleEditor::upsertRule(set, {"font-size"}, QStringLiteral(".hero-title"), {}, css);
        text = PropertiesCSSRuleEditor::upsertRule(set, {}, QStringLiteral(".hero-title"), mobile, text);
        text = PropertiesCSSRuleEditor::upsertRule(set, {}, QStringLiteral(".hero-title:hover"), {}, text);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * css.size() * 2);
}

// The baseline: three passes that find the selector and copy the text.
void BM_RuleEditorBaseline(benchmark::State &state)
{
    const QString &css = stylesheet(state.range(0));
    for (auto _ : state) {
        QString text = css;
        for (int pass = 0; pass < 3; ++pass) {
            const qsizetype at = text.indexOf(QStringLiteral(".hero-title"));
            QString next;
            next.reserve(text.size());
            next.append(QStringView(text).first(at));
            next.append(QStringView(text).sliced(at));
            text = std::move(next);
        }
        benchmark::DoNotOptimize(text);
    }
}

// A page whose <body> holds about the given size: sections of nested
// elements, comments and direct text runs between them.
QString pageWithBody(qsizetype size)
{
    QString body;
    for (int n = 0; body.size() < size; ++n) {
        body += QStringLiteral("\n  Intro text %1 &amp; more\n  <section class=\"s-%1\">\n"
                               "    <!-- section %1 --><h2>Heading %1</h2>\n"
                               "    <div class=\"card\"><p>Card <b>%1</b> text with a <a href=\"#x%1\">link</a>.</p>"
                               "<img src=\"img/%1.png\" alt=\"\"><br></div>\n  </section>")
                    .arg(n);
    }
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>Big</title></head>\n<body class=\"page\">")
           + body + QStringLiteral("\n</body>\n</html>\n");
}

const QString &bigPage(qsizetype kilobytes)
{
    static QMap<qsizetype, QString> pages;
    if (!pages.contains(kilobytes))
        pages.insert(kilobytes, pageWithBody(kilobytes * 1024));
    return pages[kilobytes];
}

// Locate the body, replace its direct text, put the content back.
void BM_BodyTextEdit(benchmark::State &state)
{
    const QString &page = bigPage(state.range(0));
    for (auto _ : state) {
        const auto span = PropertiesMarkupWriter::elementSpan(QStringLiteral("<body"), 0, page);
        if (!span) {
            state.SkipWithError("the body was not found");
            break;
        }
        const QString inner = page.sliced(span->innerRange.start, span->innerRange.end - span->innerRange.start);
        const QString content = PropertiesMarkupWriter::replacingDirectText(QStringLiteral("Welcome"), inner);
        QString result = page.first(span->innerRange.start) + content + page.sliced(span->innerRange.end);
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

BENCHMARK(BM_RuleEditor)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleEditorBaseline)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyTextEdit)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        std::printf("rule editor, three edits of a 500 KB stylesheet: %.2f ms\n", m["BM_RuleEditor/500"]);
        std::printf("rule editor 500 KB / 50 KB: %.2f (10 is linear)\n", m.ratio("BM_RuleEditor/500", "BM_RuleEditor/50"));
        std::printf("rule editor / three find-and-copy passes, 500 KB: %.2f\n",
                    m.ratio("BM_RuleEditor/500", "BM_RuleEditorBaseline/500"));
        std::printf("body text edit, 1 MB body: %.2f ms\n", m["BM_BodyTextEdit/1024"]);
        std::printf("body text edit 1 MB / 100 KB (size ratio 10.24): %.2f (10.24 is linear)\n",
                    m.ratio("BM_BodyTextEdit/1024", "BM_BodyTextEdit/100"));
    });
}
