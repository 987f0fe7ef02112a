// The figure is a ratio measured in the same run: opening a generated project
// of 10,000 files (nested folders, mixed sizes, some binary files) into the
// project state, against plain reads of the bytes of the files that the scan
// reads, on as many threads as the open reads on, held in memory as an open
// project holds its texts.
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

void BM_ReadFileBytes(benchmark::State &state)
{
    const QStringList &files = project().textFiles;
    // The open's reader threads: at most four.
    QThreadPool pool;
    pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
    for (auto _ : state) {
        // Held in memory, as a project's texts are.
        QList<QByteArray> contents(files.size());
        QtConcurrent::blockingMap(&pool, contents, [&](QByteArray &bytes) {
            const QString &path = files.at(&bytes - contents.data());
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat info {};
            bytes.resize(::fstat(fd, &info) == 0 ? qsizetype(info.st_size) : 0);
            qsizetype filled = 0;
            for (ssize_t got; filled < bytes.size() && (got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled))) > 0;)
                filled += got;
            bytes.truncate(filled);
            ::close(fd);
        });
        benchmark::DoNotOptimize(contents);
    }
}

void BM_OpenProject(benchmark::State &state)
{
    const QString root = project().dir.path();
    ProjectWorkspace workspace(nullptr);
    for (auto _ : state) {
        QCoro::waitFor(workspace.loadProjectDirectoryAsync(root));
        if (workspace.projectFiles().size() != fileCount)
            state.SkipWithError("the scan did not list every file");
    }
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

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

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
    const int status = BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &medians) {
        const std::string open = "BM_OpenProject/iterations:4/real_time", read = "BM_ReadFileBytes/iterations:4/real_time";
        std::printf("open of a %d-file project %.0f ms, plain reads of its text files on the same threads %.0f ms: "
                    "%.2f (aim: 1.00 or less)\n",
                    fileCount, medians[open], medians[read], medians.ratio(open, read));
    });
    generated.reset();
    return status;
}
