// The properties panel over the real page: the preview's web view shows a
// page, the person's click in it picks an element, and the panel (over the
// preview, as in the main window) shows it. Runs on a display (scripts/bench
// starts Xvfb and a window manager), as a person's desktop draws it.
// A slider drag on the panel's largest tab: each step hands the controller a
// new value (commit-now false), which the page checks before the panel takes
// it, as every drag step does; the step ends once the panel shows the value
// and has painted. The figure is how many steps per second the panel absorbs
// (a drag reports about 60 per second), beside the floor: as many bare round
// trips to the same page, in the same script world, each painted the same way.
// A pick: a click on another element of the page, up to the panel showing it
// painted, beside the same floor.
// Then a report that only moves the selected element (the page scrolled or
// reflowed) against one that moves it and changes something else of it. Both
// go through the rows; what a move costs is the moved card drawn again.
// Every pair of sides runs in turn, the figures are medians of the pairs.
// The web view draws through the renderer the application picks for this
// display: where OpenGL is drawn by the processor, Qt Quick's software one,
// else every repaint of the panel composes the whole window through OpenGL.
#include "preview/ui/CanvasLivePreview.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertyRelevance.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "app/ui/SceneGraphChoice.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "../../tests/support/TestReferenceDate.h"

#include "BenchSupport.h"
#include "../app/EventLoopWait.h"
#include "../../tests/preview/PreviewTestProject.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Stopwatch = std::chrono::steady_clock;

// A section to which nearly the whole catalogue applies, and another element to pick.
const QByteArray kPage = R"HTML(<!doctype html><html><head><style>
body { margin: 0; font-family: sans-serif; }
#hero { display: flex; position: relative; width: 400px; height: 200px; margin: 40px;
        background-color: rgb(240, 230, 210); font-size: 16px; border-top: 1px solid rgb(200, 200, 200); }
#other { margin: 20px 40px; padding: 8px; font-size: 21px; letter-spacing: 2px; line-height: 30px;
         color: rgb(10, 20, 30); }
</style></head><body>
<section id="hero"><p>Fresh bread daily</p></section>
<p id="other">Open every morning from seven</p>
</body></html>)HTML";

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_properties_panel: %s\n", what);
    std::exit(1);
}

PropertyGroup largestGroup(const PropertiesElementSelection &selection)
{
    PropertyGroup largest;
    for (const PropertyGroup &group : PropertyRelevance::relevantPropertyGroups(selection))
        if (group.properties.size() > largest.properties.size())
            largest = group;
    return largest;
}

// The definition a slider of that tab edits, else a number or length.
PropertyDefinition draggedDefinition(const PropertyGroup &group)
{
    using Kind = PropertyControlKind::Kind;
    for (const Kind kind : {Kind::slider, Kind::number, Kind::length})
        for (const PropertyDefinition &definition : group.properties)
            if (definition.control.kind == kind)
                return definition;
    return group.properties.first();
}

// The value a drag reaches at a step: within the control's range, in its unit.
QString dragValue(const PropertyDefinition &definition, int step)
{
    const PropertyControlKind &control = definition.control;
    if (control.kind == PropertyControlKind::Kind::length)
        return QString::number(1 + step % 200) + QStringLiteral("px");
    const double low = control.minimum.value_or(0), high = control.maximum.value_or(low + 200);
    const int steps = std::max(1, int((high - low) / control.step));
    return QString::number(low + (step % (steps + 1)) * control.step) + control.unit;
}

struct Setup
{
    Setup()
    {
        project.add(QStringLiteral("index.html"), kPage);
        workspace.setProjectFiles(project.files);
        controller.project().setShownPageFileID(project.files[0].id);
        preview.setPropertiesController(&controller, PropertiesPageScript::propertiesSetupScript());
        overlay = new PropertiesOverlay(&controller);
        preview.setPropertiesOverlay(overlay);
        preview.resize(1000, 800);
        workspace.applyLoadedProject(OpenDirectoryResult{project.root(), project.files, project.contents, {}});
        workspace.setSelectedFile(std::nullopt);
        preview.show();
        // On a display, the window is mapped before anything is timed.
        if (!waitUntil([&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }, 20000))
            fail("the preview's window never showed");
        if (!waitUntil([&] { return world(QStringLiteral("typeof window.__tamvelPropsSetEnabled === 'function'")).toBool(); },
                       30000))
            fail("the page never loaded its properties script");
        controller.setPropertiesInspectorEnabled(true);
        if (!waitUntil([&] { return world(QStringLiteral("window.__tamvelPropsEnabled === true")).toBool(); }, 20000))
            fail("the page never turned the inspector on");
        pick(QStringLiteral("hero"));
        group = largestGroup(*controller.selection());
        dragged = draggedDefinition(group);
        controller.viewState().selectTab(group.id);
        PropertiesPanelView *panel = overlay->panel();
        // The drag starts once the panel has come in.
        if (!waitUntil([&] { return panel && !panel->graphicsEffect(); }, 10000))
            fail("the panel never came in");
        panel->scrollToRow(dragged.cssProperty);
        waitUntil([] { return false; }, 200);
        liveRows = panel->findChildren<PropertyDefinitionRow *>().size();
    }

    QWebEnginePage *page() { return preview.webView().page(); }
    // A script's value in the properties script world, waited for.
    QVariant world(const QString &script)
    {
        QVariant result;
        bool done = false;
        page()->runJavaScript(script, PropertiesPageScript::scriptWorldId, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; }, 10000);
        return result;
    }
    // The middle of an element, in the web view's input widget.
    QPoint centreOf(const QString &id)
    {
        const QVariantMap box = world(QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                     ".getBoundingClientRect();return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                                          .arg(id))
                                    .toMap();
        return QPoint(int(box.value(QStringLiteral("x")).toDouble()), int(box.value(QStringLiteral("y")).toDouble()));
    }
    // A person's click on the element, up to the panel showing it, painted.
    void pick(const QString &id)
    {
        const QPoint at = id == QLatin1String("hero") ? heroCentre : otherCentre;
        QTest::mouseClick(preview.webView().focusProxy(), Qt::LeftButton, {}, at.isNull() ? centreOf(id) : at);
        if (!waitUntil([&] { return controller.selection() && controller.selection()->elementID == id; }, 10000))
            fail("a click in the page picked nothing");
        QApplication::processEvents();
    }
    // A bare round trip to the page, as the panel's own goes (a script in its
    // world, its value handed back); with `drawn`, then that widget drawn
    // again, as a step's row or a pick's panel is.
    void roundTrip(QWidget *drawn = nullptr)
    {
        bool answered = false;
        page()->runJavaScript(QStringLiteral("0"), PropertiesPageScript::scriptWorldId,
                              [&](const QVariant &) { answered = true; });
        if (!waitUntil([&] { return answered; }, 10000))
            fail("the page never answered");
        if (drawn)
            drawn->update();
        QApplication::processEvents();
    }
    // One drag step: a new value, taken once the page has checked it; with
    // `drawn`, the panel shows it painted before the next step.
    void dragStep(bool drawn)
    {
        const QString value = dragValue(dragged, step++);
        controller.styleEdits().applyValues({{dragged.cssProperty, value}}, false);
        if (!waitUntil([&] { return controller.currentPropertyValue(dragged.cssProperty) == value; }, 10000))
            fail("the panel never took a dragged value");
        if (drawn)
            QApplication::processEvents();
    }
    // The dragged value's row, drawn in the panel's list.
    QWidget *draggedRow() const { return overlay->panel()->findChild<PropertyDefinitionRow *>(); }

    // Nothing is written: scheduled flushes never run.
    struct NeverRuns : SystemClock
    {
        std::function<void()> after(std::chrono::milliseconds, QObject *, std::function<void()>) override
        {
            return [] {};
        }
    };
    NeverRuns neverRuns;
    SystemClock clock;
    PreviewTestProject project;
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    PropertiesController controller{&workspace, &changeSets, neverRuns};
    CanvasLivePreview preview{workspace, clock};
    PropertiesOverlay *overlay = nullptr;
    PropertyGroup group;
    PropertyDefinition dragged;
    qsizetype liveRows = 0;
    int step = 0;
    QPoint heroCentre, otherCentre;
};

Setup *setup = nullptr;

double secondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// Microseconds per step of a run of `count` steps.
double microsecondsPer(int count, const std::function<void()> &step)
{
    const auto start = Stopwatch::now();
    for (int i = 0; i < count; ++i)
        step();
    return secondsSince(start) * 1e6 / count;
}

constexpr int reportsPerRun = 50;

// Microseconds per report of a run of reports of the selected element at new
// places, each shown before the next; with `changed`, each also carries other
// text, so every row re-reads the controller.
double reportMicroseconds(bool changed)
{
    PropertiesElementSelection selection = *setup->controller.selection();
    const PropertiesElementSelection original = selection;
    const auto start = Stopwatch::now();
    for (int step = 0; step < reportsPerRun; ++step) {
        selection.rect.y = original.rect.y + step;
        if (changed)
            selection.text = original.text + QString::number(step);
        setup->controller.handlePropertiesSelection(selection);
        QApplication::processEvents();
    }
    const double seconds = secondsSince(start);
    // Back where it started, shown, outside the timed run.
    setup->controller.handlePropertiesSelection(original);
    QApplication::processEvents();
    return seconds * 1e6 / reportsPerRun;
}

} // namespace

int main(int argc, char **argv)
{
    // The page's round trip and the drawing are what is measured: a display it needs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        fail("runs on a display (QT_QPA_PLATFORM=xcb); ./scripts/bench runs it on Xvfb");
    QApplication app(argc, argv);
    SceneGraphChoice::chooseForRenderer();
    Setup shared;
    setup = &shared;
    shared.heroCentre = shared.centreOf(QStringLiteral("hero"));
    shared.otherCentre = shared.centreOf(QStringLiteral("other"));
    return BenchSupport::runBenchmarks(argc, argv, [&shared](const BenchSupport::Medians &) {
        constexpr int stepsPerRun = 50, picksPerRun = 6, pairs = 21;
        const auto perSecond = [](double microseconds) { return microseconds > 0 ? 1e6 / microseconds : 0.0; };
        // Warm: the first steps and picks load what the later ones reuse.
        microsecondsPer(stepsPerRun, [] { setup->dragStep(true); });
        const BenchSupport::Pairs drawn = BenchSupport::runPairs(
            pairs, [] { return microsecondsPer(stepsPerRun, [] { setup->dragStep(true); }); },
            [] { return microsecondsPer(stepsPerRun, [] { setup->roundTrip(setup->draggedRow()); }); });
        std::printf("slider drag on the \"%s\" tab (%lld rows, %lld of them live, dragging %s), each step waiting for"
                    " the page's check of its value:\n",
                    qPrintable(shared.group.title), static_cast<long long>(shared.group.properties.size()),
                    static_cast<long long>(shared.liveRows), qPrintable(shared.dragged.cssProperty));
        std::printf("  each step painted before the next: %.0f steps a second, %.0f us a step; floor, a bare round trip"
                    " to the page and the dragged row drawn again: %.0f us (%.0f a second); step / floor %.2f\n",
                    perSecond(drawn.measuredMedian()), drawn.measuredMedian(), drawn.floorMedian(),
                    perSecond(drawn.floorMedian()), drawn.ratio());
        // A drag hands on values faster than frames are drawn; the panel
        // draws what it has whenever the event loop gets to it.
        const BenchSupport::Pairs absorbed = BenchSupport::runPairs(
            pairs, [] { return microsecondsPer(stepsPerRun, [] { setup->dragStep(false); }); },
            [] { return microsecondsPer(stepsPerRun, [] { setup->roundTrip(); }); });
        const double absorbedPerSecond = perSecond(absorbed.measuredMedian());
        std::printf("  steps back to back, the panel painting as it goes: %.0f steps a second absorbed, %.0f us a step"
                    " (aim: well above 60 a second, %s); floor, bare round trips: %.0f us; step / floor %.2f\n",
                    absorbedPerSecond, absorbed.measuredMedian(), absorbedPerSecond >= 120 ? "keeps up" : "falls behind",
                    absorbed.floorMedian(), absorbed.ratio());

        const auto picks = [] {
            return microsecondsPer(picksPerRun, [] {
                const bool onHero = setup->controller.selection()->elementID == QLatin1String("hero");
                setup->pick(onHero ? QStringLiteral("other") : QStringLiteral("hero"));
            });
        };
        picks();
        const BenchSupport::Pairs pick = BenchSupport::runPairs(
            pairs, picks, [] { return microsecondsPer(picksPerRun, [] { setup->roundTrip(setup->overlay->panel()); }); });
        std::printf("another element picked by a click in the page, up to the panel showing it painted: %.0f us;"
                    " floor, a bare round trip to the page and the panel drawn again whole: %.0f us; pick / floor %.2f\n",
                    pick.measuredMedian(), pick.floorMedian(), pick.ratio());
        if (shared.controller.selection()->elementID != QLatin1String("hero"))
            shared.pick(QStringLiteral("hero"));

        const BenchSupport::Pairs reports = BenchSupport::runPairs(
            pairs, [] { return reportMicroseconds(false); }, [] { return reportMicroseconds(true); });
        std::printf("element report that only moves it: %.1f us; one that also changes it: %.1f us; move / change"
                    " %.2f (no move-only path: it saved nothing beside the moved card's repaint)\n",
                    reports.measuredMedian(), reports.floorMedian(), reports.ratio());
        std::printf("medians of %d interleaved pairs (%d steps, %d picks, %d reports a run) on %s, web view drawn by"
                    " Qt Quick's %s renderer; %s\n",
                    pairs, stepsPerRun, picksPerRun, reportsPerRun, qPrintable(QGuiApplication::platformName()),
                    QQuickWindow::sceneGraphBackend() == QLatin1String("software") ? "software" : "OpenGL",
                    BenchSupport::machineLoad().c_str());
    });
}
