// The workspace's part of a save, on a bare workspace with no window, no
// editor and nothing listening: saving a project of 1,000, 10,000 and 50,000
// files (a fifth of them pages of the sizes templates have, TemplateShapes) after
// one of them was typed into — from the save's start to its end — against a
// plain, synced write of that one file's bytes, the two in turn. It is not
// the person's Ctrl+S (bench_app_save times that), so it holds no aim; it
// shows what the workspace itself adds to the write. Before the timing, the
// files whose time moved in one such save are counted: the save writes the
// one file that differs and nothing else. The ratio's growth from the
// smallest project to the largest is given as an exponent: 0 is flat.
#include "workspace/ProjectWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"
#include "TemplateShapes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fileCounts[] = {1000, 10000, 50000};

QString pathOf(int i)
{
    return QStringLiteral("section%1/group%2/%3%4").arg(i % 7).arg(i % 31).arg(i % 5 ? "script" : "page").arg(i)
        + (i % 5 ? QStringLiteral(".js") : QStringLiteral(".html"));
}

const QString typedPath = pathOf(505);

struct Project
{
    QTemporaryDir dir;
    ProjectWorkspace workspace{nullptr};
    int edits = 0;
    // The list as the window's preview holds it, shared with the workspace's.
    QList<TarnProjectFile> previewsList;
};

std::unique_ptr<Project> openProject(int fileCount)
{
    auto opened = std::make_unique<Project>();
    for (int i = 0; i < fileCount; ++i) {
        const QString path = opened->dir.path() + u'/' + pathOf(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A page in five, the rest a site's small scripts and data.
        if (file.open(QIODevice::WriteOnly))
            file.write(i % 5 ? QByteArray("export const item = (n) => n * 2 + 1; // caf\xC3\xA9\n").repeated(10 + i % 30)
                             : TemplateShapes::page(i).toUtf8());
    }
    ::sync();
    QCoro::waitFor(opened->workspace.loadProjectDirectoryAsync(opened->dir.path()));
    return opened;
}

// Types a new text into the one file, as the editor does.
void typeIntoOneFile(Project &p)
{
    for (const TarnProjectFile &file : p.workspace.projectFiles()) {
        if (file.path == typedPath) {
            p.workspace.handleFileSelected(file);
            p.workspace.setEditorText(QStringLiteral("<h1>Edit %1</h1>\n").arg(++p.edits) + file.sampleCode);
            p.previewsList = p.workspace.projectFiles();
            return;
        }
    }
    qFatal("no file %s to type into", qPrintable(typedPath));
}

qint64 modifiedNs(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

QHash<QString, qint64> times(const QString &root)
{
    QHash<QString, qint64> result;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result.insert(path, modifiedNs(path));
    }
    return result;
}

using Stopwatch = std::chrono::steady_clock;

// Seconds of one synced write of the typed file's bytes (the mean of five):
// plainly over the file, or, as a file is kept wholly old or wholly new,
// into a new file beside it renamed over it.
double syncedWriteOfOneFile(Project &p, bool throughRename)
{
    const QByteArray bytes = p.workspace.textForFile(*p.workspace.selectedFile()).toUtf8();
    const QByteArray path = QFile::encodeName(p.dir.path() + QStringLiteral("/section5/group12/plain-write.html"));
    const QByteArray written = throughRename ? path + ".new" : path;
    const double seconds = BenchSupport::meanSeconds(5, [&] {
        const int fd = ::open(written.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
        ::fsync(fd);
        ::close(fd);
        if (throughRename)
            ::rename(written.constData(), path.constData());
    });
    QFile::remove(QFile::decodeName(path));
    return seconds;
}

// Seconds of one save after typing into the one file (the mean of five; the
// typing is not timed), or a negative number when a save failed.
double saveWithOneFileTyped(Project &p)
{
    double seconds = 0;
    for (int i = 0; i < 5; ++i) {
        typeIntoOneFile(p);
        const auto start = Stopwatch::now();
        const ProjectWorkspace::SaveOutcome outcome = QCoro::waitFor(p.workspace.saveProject());
        seconds += std::chrono::duration<double>(Stopwatch::now() - start).count();
        if (outcome != ProjectWorkspace::SaveOutcome::saved)
            return -1;
    }
    return seconds / 5;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.kelvoran.Tamvel.*=false"));
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    bool failed = false;
    std::vector<double> ratios;
    for (const int fileCount : fileCounts) {
        const std::unique_ptr<Project> opened = openProject(fileCount);
        Project &p = *opened;
        {
            typeIntoOneFile(p);
            const QHash<QString, qint64> before = times(p.dir.path());
            ::usleep(20000); // a rewrite shows in the times
            QCoro::waitFor(p.workspace.saveProject());
            const QHash<QString, qint64> after = times(p.dir.path());
            QStringList written;
            for (auto it = after.begin(); it != after.end(); ++it) {
                if (before.value(it.key()) != it.value())
                    written << QDir(p.dir.path()).relativeFilePath(it.key());
            }
            std::printf("one save after typing into %s wrote %lld of %d files: %s (aim: that file alone)\n",
                        qPrintable(typedPath), static_cast<long long>(written.size()), fileCount,
                        qPrintable(written.join(QStringLiteral(", "))));
        }
        const auto save = [&] {
            const double seconds = saveWithOneFileTyped(p);
            failed |= seconds < 0;
            return seconds;
        };
        const BenchSupport::Pairs plain = BenchSupport::runPairs(21, save, [&] { return syncedWriteOfOneFile(p, false); });
        std::printf("the workspace's own save of a %d-file project with one file typed into (no window, no editor; the "
                    "person's Ctrl+S is bench_app_save), against a plain synced write of that file: %s\n",
                    fileCount, BenchSupport::describe(plain).c_str());
        const BenchSupport::Pairs renamed = BenchSupport::runPairs(21, save, [&] { return syncedWriteOfOneFile(p, true); });
        std::printf("  against the same write into a new file renamed over it: %s%s; %s\n",
                    BenchSupport::describe(renamed).c_str(), failed ? "; A SAVE FAILED" : "",
                    BenchSupport::machineLoad().c_str());
        ratios.push_back(plain.ratio());
    }
    const double growth = std::log(ratios.back() / ratios.front())
        / std::log(double(fileCounts[std::size(fileCounts) - 1]) / double(fileCounts[0]));
    std::printf("the save's ratio from %d to %d files grows as the file count to the power %.2f (aim: near 0)\n",
                fileCounts[0], fileCounts[std::size(fileCounts) - 1], growth);
    return failed ? 1 : 0;
}
