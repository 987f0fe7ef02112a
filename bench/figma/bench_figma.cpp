// The figure is a ratio measured in the same run: decoding a 5 MB nodes reply
// of ten frames (five levels deep) into the model and summarising every frame,
// against QJsonDocument parsing the same bytes and nothing more, the two
// run in turn.
#include "figma/FigmaFrameSummary.h"
#include "figma/FigmaModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Builds one synthetic reply in memory, then times two consumers of the same bytes. makeNode
// recurses to produce each frame's tree, and nodesReply wraps ten of those trees as documents
// keyed by id, serialises them and keeps the result until the process ends. main fetches that
// reply before the timing starts, so generating it counts for neither side, and then hands both
// consumers to runPairs as closures. Each consumer passes a result to DoNotOptimize so that its
// work can't be discarded.
QJsonObject makeNode(const QString &id, int depth, int &counter)
{
    // Braced initialisers run left to right, so the increment in the name comes before the colour
    // reads counter: the first node is "Layer 1" with red 1/7.
    QJsonObject node{{"id", id}, {"name", "Layer " + QString::number(++counter)}, {"type", depth == 5 ? "TEXT" : "FRAME"},
                     {"absoluteBoundingBox", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1440.5}, {"height", 900.25}}},
                     {"fills", QJsonArray{QJsonObject{{"type", "SOLID"}, {"color", QJsonObject{{"r", (counter % 7) / 7.0}, {"g", 0.4}, {"b", 0.8}, {"a", 1}}}}}}};
    if (depth == 5) {
        node.insert("characters", "Some words of copy for the page, long enough that a real landing page would carry it.");
        node.insert("style", QJsonObject{{"fontFamily", "Inter"}, {"fontWeight", 400 + 100 * (counter % 4)}, {"fontSize", 14 + counter % 6}});
        return node;
    }
    node.insert("layoutMode", depth % 2 ? "HORIZONTAL" : "VERTICAL");
    node.insert("itemSpacing", 16);
    node.insert("paddingTop", 24);
    node.insert("paddingLeft", 24);
    QJsonArray children;
    for (int i = 0; i < 4; ++i)
        children.append(makeNode(id + "-" + QString::number(i), depth + 1, counter));
    node.insert("children", children);
    return node;
}

// About 5 MB: ten frames, each with four children per level down to depth 5.
const QByteArray &nodesReply()
{
    static const QByteArray reply = [] {
        QJsonObject nodes;
        // One counter runs through all ten frames, so layer names don't repeat: 1 + 4 + 16 + 64 +
        // 256 + 1024 = 1365 nodes a frame, 13650 in total.
        int counter = 0;
        for (int f = 0; f < 10; ++f) {
            const QString id = "1:" + QString::number(f);
            nodes.insert(id, QJsonObject{{"document", makeNode(id, 0, counter)}});
        }
        QByteArray bytes = QJsonDocument(QJsonObject{{"nodes", nodes}}).toJson(QJsonDocument::Compact);
        return bytes;
    }();
    return reply;
}

void decodeAndSummarise(const QByteArray &reply)
{
    const QHash<QString, FigmaNode> nodes = decodeFigmaNodesResponse(reply);
    // The lengths are summed so that every frame's summary feeds the value kept below.
    qsizetype length = 0;
    for (const FigmaNode &frame : nodes)
        length += summarizeFigmaFrame(frame).size();
    benchmark::DoNotOptimize(length);
}

void plainParse(const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    benchmark::DoNotOptimize(document.isObject());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray &reply = nodesReply();
    std::printf("nodes reply: %.1f MB; %s\n", reply.size() / 1e6, BenchSupport::machineLoad().c_str());
    const BenchSupport::Pairs pairs = BenchSupport::runPairs(
        9, [&] { return BenchSupport::meanSeconds(1, [&] { decodeAndSummarise(reply); }); },
        [&] { return BenchSupport::meanSeconds(1, [&] { plainParse(reply); }); });
    std::printf("decode + summarise 10 frames, against a plain QJsonDocument parse of the same bytes: %s; %s\n",
                BenchSupport::describe(pairs).c_str(), BenchSupport::machineLoad().c_str());
}
