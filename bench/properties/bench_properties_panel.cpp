// A slider drag on the panel's largest tab: each step hands the controller a
// new value (commit-now false), and the panel must show it (the live row under
// the pointer takes the value, the drawn rows whose look changed are drawn
// anew) and repaint before the next step. The tab is scrolled so the dragged
// row is on screen, as it is under the pointer. The figure is how many steps
// per second the panel absorbs; a drag reports about 60 per second.
// Then another element picked (the card stays where it is, its rows show new
// values), and a report that only moves the selected element (the page
// scrolled or reflowed) against one that moves it and changes something else
// of it: runs of each in turn, the ratio the median of the pairs'. Both go
// through the rows; what a move costs is the moved card drawn again.
// scripts/bench runs it on Xvfb with a window manager, so the drawing reaches
// a display.
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "properties/PropertyRelevance.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

// An element to which nearly the whole catalogue applies.
PropertiesElementSelection richSelection()
{
    PropertiesElementSelection s;
    s.handle = "sp-1";
    s.tag = "section";
    s.elementID = "hero";
    s.text = "Fresh bread daily";
    s.isEditableText = true;
    s.rect = {40, 40, 400, 200};
    s.parentDisplay = "flex";
    s.computedStyles = {{"display", "flex"},          {"position", "relative"}, {"width", "400px"},
                        {"height", "200px"},          {"opacity", "1"},         {"background-color", "rgb(240, 230, 210)"},
                        {"font-size", "16px"},        {"border-top-width", "1px"}};
    return s;
}

PropertyGroup largestGroup(const PropertiesElementSelection &selection)
{
    PropertyGroup largest;
    for (const PropertyGroup &group : PropertyRelevance::relevantPropertyGroups(selection))
        if (group.properties.size() > largest.properties.size())
            largest = group;
    return largest;
}

// The property a slider of that tab edits, else a number or length.
QString draggedProperty(const PropertyGroup &group)
{
    using Kind = PropertyControlKind::Kind;
    for (const Kind kind : {Kind::slider, Kind::number, Kind::length})
        for (const PropertyDefinition &definition : group.properties)
            if (definition.control.kind == kind)
                return definition.cssProperty;
    return group.properties.first().cssProperty;
}

struct Setup
{
    Setup()
    {
        controller.setPropertiesInspectorEnabled(true);
        controller.handlePropertiesSelection(richSelection());
        group = largestGroup(*controller.selection());
        property = draggedProperty(group);
        controller.viewState().selectTab(group.id);
        window.resize(1000, 800);
        overlay = new PropertiesOverlay(&controller, &window);
        overlay->resize(window.size());
        window.show();
        // On a display, the window is mapped before anything is timed.
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        PropertiesPanelView *panel = overlay->panel();
        // The drag starts once the panel has come in.
        while (panel->graphicsEffect())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        panel->scrollToRow(property);
        QApplication::processEvents();
        QApplication::processEvents();
        liveRows = panel->findChildren<PropertyDefinitionRow *>().size();
    }

    // Nothing is written: scheduled flushes never run.
    struct NeverRuns : PropertiesWorkScheduler
    {
        std::function<void()> schedule(std::chrono::milliseconds, std::function<void()>) override { return [] {}; }
    } neverRuns;
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace};
    PropertiesController controller{&workspace, &changeSets, nullptr, &neverRuns};
    QWidget window;
    PropertiesOverlay *overlay = nullptr;
    PropertyGroup group;
    QString property;
    qsizetype liveRows = 0;
};

Setup *setup = nullptr;

void BM_SliderDragOnLargestTab(benchmark::State &state)
{
    int step = 0;
    for (auto _ : state) {
        const QString value = QString::number(1 + (step++ % 200)) + QStringLiteral("px");
        setup->controller.styleEdits().applyValues({{setup->property, value}}, false);
        // Posted updates, layout and painting run here, as in one frame.
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

using Clock = std::chrono::steady_clock;
constexpr int reportsPerRun = 50;

// Microseconds per report of a run of reports of the selected element at new
// places, each shown before the next; with `changed`, each also carries other
// text, so every row re-reads the controller.
double reportMicroseconds(bool changed)
{
    PropertiesElementSelection selection = *setup->controller.selection();
    const QString text = selection.text;
    const auto start = Clock::now();
    for (int step = 0; step < reportsPerRun; ++step) {
        selection.rect.y = 40 + step;
        if (changed)
            selection.text = text + QString::number(step);
        setup->controller.handlePropertiesSelection(selection);
        QApplication::processEvents();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Back where it started, shown, outside the timed run.
    selection.rect.y = 40;
    selection.text = text;
    setup->controller.handlePropertiesSelection(selection);
    QApplication::processEvents();
    return seconds * 1e6 / reportsPerRun;
}

// Another element is picked, every value of it different: each row in view shows new values.
void BM_OtherElementPicked(benchmark::State &state)
{
    PropertiesElementSelection first = *setup->controller.selection();
    PropertiesElementSelection second = first;
    second.handle = "sp-2";
    second.elementID = "other";
    for (auto it = second.computedStyles.begin(); it != second.computedStyles.end(); ++it)
        it.value() = it.value().endsWith(QStringLiteral("px")) ? QStringLiteral("7px") : it.value();
    second.computedStyles.insert(QStringLiteral("font-size"), QStringLiteral("21px"));
    second.computedStyles.insert(QStringLiteral("column-count"), QStringLiteral("3"));
    second.computedStyles.insert(QStringLiteral("letter-spacing"), QStringLiteral("2px"));
    second.computedStyles.insert(QStringLiteral("line-height"), QStringLiteral("30px"));
    second.computedStyles.insert(QStringLiteral("color"), QStringLiteral("rgb(10, 20, 30)"));
    int step = 0;
    for (auto _ : state) {
        setup->controller.handlePropertiesSelection(step++ % 2 ? first : second);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_OtherElementPicked)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SliderDragOnLargestTab)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup shared;
    setup = &shared;
    return BenchSupport::runBenchmarks(argc, argv, [&shared](const BenchSupport::Medians &m) {
        const double microseconds = m["BM_SliderDragOnLargestTab/min_time:1.000/real_time"];
        const double perSecond = microseconds > 0 ? 1e6 / microseconds : 0;
        std::printf("slider drag on the \"%s\" tab (%lld rows, %lld of them live, dragging %s): %.0f updates per second"
                    " absorbed (aim: 60, %s)\n",
                    qPrintable(shared.group.title), static_cast<long long>(shared.group.properties.size()),
                    static_cast<long long>(shared.liveRows), qPrintable(shared.property), perSecond,
                    perSecond >= 60 ? "keeps up" : "falls behind");
        std::printf("another element picked: %.1f us (the rows in view drawn anew with its values)\n",
                    m["BM_OtherElementPicked/min_time:1.000/real_time"]);
        const BenchSupport::Pairs pairs = BenchSupport::runPairs(
            21, [] { return reportMicroseconds(false); }, [] { return reportMicroseconds(true); });
        std::printf("element report that only moves it: %.1f us; one that also changes it: %.1f us; move / change"
                    " %.2f (no move-only path: it saved nothing beside the moved card's repaint), medians of %d"
                    " interleaved pairs of %d reports on %s; %s\n",
                    pairs.measuredMedian(), pairs.floorMedian(), pairs.ratio(), pairs.count(), reportsPerRun,
                    qPrintable(QGuiApplication::platformName()), BenchSupport::machineLoad().c_str());
    });
}
