// The CSS rule editor on a framework-like stylesheet of 500 KB (and 50 KB for
// the size ratio), and a text edit of a page's <body> of 1 MB (and 100 KB).
// Each prints its 10x-size ratio, 10 being linear, and the rule editor its
// ratio to one plain pass over the same text (find the selector and copy the
// text), the least any edit of the file must do. The two sides of each ratio
// run in turn.
#include "markup/ElementMarkup.h"
#include "properties/PropertiesCSSRuleEditor.h"
#include "properties/PropertiesMarkupWriter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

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
void ruleEdits(const QString &css)
{
    const PropertiesCSSRuleEditor::Declarations set{{"color", "#c00"}, {"letter-spacing", "0.02em"}};
    const QString mobile = QStringLiteral("@media (max-width: 640px)");
    QString text = PropertiesCSSRuleEditor::upsertRule(set, {"font-size"}, QStringLiteral(".hero-title"), {}, css);
    text = PropertiesCSSRuleEditor::upsertRule(set, {}, QStringLiteral(".hero-title"), mobile, text);
    text = PropertiesCSSRuleEditor::upsertRule(set, {}, QStringLiteral(".hero-title:hover"), {}, text);
    benchmark::DoNotOptimize(text);
}

// The baseline: three passes that find the selector and copy the text.
void findAndCopyPasses(const QString &css)
{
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
void bodyTextEdit(const QString &page)
{
    PickedElement body;
    body.place.matchText = QStringLiteral("<body");
    const auto span = PropertiesMarkupWriter::elementSpan(body, page);
    if (!span)
        qFatal("the body was not found");
    const QString inner = page.sliced(span->innerRange.start, span->innerRange.end - span->innerRange.start);
    const QString content = ElementMarkup::replacingDirectText(QStringLiteral("Welcome"), inner);
    QString result = page.first(span->innerRange.start) + content + page.sliced(span->innerRange.end);
    benchmark::DoNotOptimize(result);
}

// Seconds of one run of each side (the mean of five), the two in turn.
BenchSupport::Pairs pairsOf(const std::function<void()> &measured, const std::function<void()> &floor)
{
    return BenchSupport::runPairs(
        15, [&] { return BenchSupport::meanSeconds(5, measured); }, [&] { return BenchSupport::meanSeconds(5, floor); });
}

} // namespace

int main()
{
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    const QString &css = stylesheet(500), &smallCss = stylesheet(50);
    const BenchSupport::Pairs size = pairsOf([&] { ruleEdits(css); }, [&] { ruleEdits(smallCss); });
    std::printf("rule editor, three edits of a 500 KB stylesheet against the same of 50 KB: %s (10 is linear)\n",
                BenchSupport::describe(size).c_str());
    const BenchSupport::Pairs floor = pairsOf([&] { ruleEdits(css); }, [&] { findAndCopyPasses(css); });
    std::printf("rule editor at 500 KB, against three find-and-copy passes: %s\n", BenchSupport::describe(floor).c_str());
    const QString &page = bigPage(1024), &smallPage = bigPage(100);
    const BenchSupport::Pairs body = pairsOf([&] { bodyTextEdit(page); }, [&] { bodyTextEdit(smallPage); });
    std::printf("body text edit, 1 MB body against 100 KB: %s (size ratio 10.24; 10.24 is linear)\n",
                BenchSupport::describe(body).c_str());
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
}
