// A slider drag on the panel's largest tab: each step hands the controller a
// new value (commit-now false), and the panel must show it (the live row under
// the pointer takes the value, the drawn rows whose look changed are drawn
// anew) and repaint before the next step. The tab is scrolled so the dragged
// row is on screen, as it is under the pointer. The figure is how many steps
// per second the panel absorbs; a drag reports about 60 per second.
// Then another element picked, and a report that only moves the selected
// element (the page scrolled or reflowed), against a report that moves it and
// changes something else of it, which every row checks against what it shows.
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "properties/PropertyRelevance.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include "BenchSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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
        QApplication::processEvents();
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

// The element is reported again at a new place, as each frame of a scroll reports it.
void BM_ElementMovedReport(benchmark::State &state)
{
    PropertiesElementSelection selection = *setup->controller.selection();
    int step = 0;
    for (auto _ : state) {
        selection.rect.y = 40 + (step++ % 200);
        setup->controller.handlePropertiesSelection(selection);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

// The element is reported again at a new place with other text: every row re-reads the controller.
void BM_ElementChangedReport(benchmark::State &state)
{
    PropertiesElementSelection selection = *setup->controller.selection();
    const QString text = selection.text;
    int step = 0;
    for (auto _ : state) {
        selection.rect.y = 40 + (step % 200);
        selection.text = text + QString::number(step++ % 200);
        setup->controller.handlePropertiesSelection(selection);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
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
BENCHMARK(BM_ElementMovedReport)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ElementChangedReport)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv)
{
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
        const double moved = m["BM_ElementMovedReport/min_time:1.000/real_time"];
        const double changed = m["BM_ElementChangedReport/min_time:1.000/real_time"];
        std::printf("another element picked: %.1f us (the rows in view drawn anew with its values)\n",
                    m["BM_OtherElementPicked/min_time:1.000/real_time"]);
        std::printf("element report that only moves it: %.1f us (the panel moves, its rows stay); one that also"
                    " changes it, which every row checks against what it shows: %.1f us\n",
                    moved, changed);
    });
}
