// The figure is a ratio measured in the same run: opening a generated project
// of 10,000 files (nested folders, mixed sizes, some binary files) into the
// project state, against the same work done plainly: the folders listed, the
// files that the scan reads read and decoded from UTF-8 on as many threads as
// the open reads on, and held in memory as an open project holds its texts.
// The two run in turn, and the ratio is the median of the pairs'.
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"
#include "ReadFloor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <memory>

namespace {

constexpr int fileCount = 10000;

struct GeneratedProject
{
    QTemporaryDir dir;
    QStringList textFiles; // absolute paths of the files the scan reads
};

// Owned here so its 150 MB leave /tmp when the run ends.
std::unique_ptr<GeneratedProject> generated;

GeneratedProject &project()
{
    if (!generated) {
        generated = std::make_unique<GeneratedProject>();
        GeneratedProject *p = generated.get();
        QRandomGenerator random(20261216);
        const char *extensions[] = {"html", "css", "js", "tsx", "json", "md", "png", "woff2"};
        const QByteArray line = "  <div class=\"card\">Caf\xC3\xA9 \xE2\x80\x94 a line of markup</div>\n";
        for (int i = 0; i < fileCount; ++i) {
            // Three levels of folders, a few dozen files per folder.
            const QString folder = QStringLiteral("section%1/group%2/part%3").arg(i % 7).arg(i % 31).arg(i % 3);
            const char *extension = extensions[random.bounded(8)];
            const QString path = p->dir.path() + QStringLiteral("/%1/file%2.%3").arg(folder).arg(i).arg(QLatin1String(extension));
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Mostly small files, a tenth of them large.
            const int size = random.bounded(10) == 0 ? 40000 + random.bounded(120000) : 200 + random.bounded(6000);
            QByteArray bytes;
            bytes.reserve(size + line.size());
            while (bytes.size() < size)
                bytes += line;
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            if (isTextFileName(QFileInfo(path).fileName()))
                p->textFiles.append(path);
        }
        // Let the written pages reach the disk before anything is timed.
        ::sync();
    }
    return *generated;
}

using Stopwatch = std::chrono::steady_clock;

// Seconds of one open, or a negative number when it missed files.
double openSeconds()
{
    ProjectWorkspace workspace(nullptr);
    const auto start = Stopwatch::now();
    QCoro::waitFor(workspace.loadProjectDirectoryAsync(project().dir.path()));
    const double seconds = std::chrono::duration<double>(Stopwatch::now() - start).count();
    return workspace.projectFiles().size() == fileCount ? seconds : -1;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace


int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.kelvoran.Tamvel.*=false"));
    project();
    // The open's own peak memory against the bytes it reads: the held texts
    // as UTF-16 make 2 of it; more means transient copies.
    qint64 textBytes = 0;
    for (const QString &path : project().textFiles)
        textBytes += QFileInfo(path).size();
    {
        ProjectWorkspace workspace(nullptr);
        BenchSupport::resetPeakResident();
        const long before = residentKiB();
        QCoro::waitFor(workspace.loadProjectDirectoryAsync(project().dir.path()));
        const double grown = double(BenchSupport::peakResidentKiB() - before) * 1024;
        std::printf("peak memory of the open: %.0f MB over %.0f MB of text read, %.2f× the bytes (aim: held texts "
                    "only, about 2)\n",
                    grown / 1e6, textBytes / 1e6, grown / double(textBytes));
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    bool missed = false;
    const BenchSupport::Pairs pairs = BenchSupport::runPairs(
        7,
        [&] {
            const double seconds = openSeconds();
            missed |= seconds < 0;
            return seconds;
        },
        [] { return ReadFloor::readAndDecodeSeconds(project().dir.path()); });
    std::printf("open of a %d-file project %.0f ms, the same folders listed and text files read and decoded on the "
                "same threads %.0f ms: %.2fx, median of %d interleaved pairs (aim: 1.00 or less)%s\n%s\n",
                fileCount, pairs.measuredMedian() * 1000, pairs.floorMedian() * 1000, pairs.ratio(), pairs.count(),
                missed ? "; AN OPEN MISSED FILES" : "", BenchSupport::machineLoad().c_str());
    const int status = missed ? 1 : 0;
    generated.reset();
    return status;
}
