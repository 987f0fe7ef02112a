// Figures are ratios measured in the same run: the commit, and a reply's
// change through the open project's change sets (its checks, upkeep, commit
// and install, the window's thread watched), against plain atomic writes of
// the same bytes; and each page or script check at 1 MB against the same
// check at 100 KB (10 means linear).
#include "workspace/FileChangeSetCommit.h"
#include "workspace/ModelOutputGuards.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/SharedChromeSync.h"
#include "workspace/WorkspaceChangeSets.h"
#include "../../tests/support/TestReferenceDate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "BenchSupport.h"
#include "TemplateShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <tuple>
#include <fcntl.h>
#include <unistd.h>


namespace {

constexpr int commitFiles = 1000;

QString pagePath(int i)
{
    return QStringLiteral("pages%1/page%2.html").arg(i % 20).arg(i);
}

QString siteHeader()
{
    QString nav;
    for (int i = 0; i < 8; ++i)
        nav += QStringLiteral("<a href=\"page%1.html\" class=\"nav-link%2\">Page %1</a>").arg(i).arg(i == 0 ? " active" : "");
    return QStringLiteral("<header><nav>") + nav + QStringLiteral("</nav></header>");
}

// A page of about `bytes` characters; without closing tags it ends mid-document.
QString makePage(qsizetype bytes, bool closed, int variant = 0)
{
    QString body;
    body.reserve(bytes + 1024);
    for (int n = 0; body.size() < bytes; ++n)
        body += QStringLiteral("<section id=\"s%1\"><h2>Section %1.%2</h2><p>Lorem ipsum dolor sit amet, consectetur "
                               "adipiscing elit <a href=\"page%3.html\">more</a>.</p></section>\n")
                    .arg(n)
                    .arg(variant)
                    .arg(n % 50);
    const QString head = QStringLiteral("<!doctype html><html><head><title>t</title></head><body>");
    if (!closed)
        return head + QStringLiteral("<header><nav><a href=\"index.html\" class=\"active\">Home") + body;
    return head + siteHeader() + body + QStringLiteral("<footer>© 2023</footer></body></html>");
}

using Stopwatch = std::chrono::steady_clock;

double secondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// The commit of a change set rewriting every file of a 1,000-file project.
class Commits
{
public:
    Commits()
    {
        for (int i = 0; i < commitFiles; ++i) {
            QDir().mkpath(QFileInfo(m_dir.filePath(pagePath(i))).absolutePath());
            QFile file(m_dir.filePath(pagePath(i)));
            file.open(QIODevice::WriteOnly);
            file.write(TemplateShapes::page(i).toUtf8());
        }
        m_project = openProjectDirectory(m_dir.path());
        for (int i = 0; i < commitFiles; ++i)
            m_operations.append({pagePath(i), TemplateShapes::page(i, 1), std::nullopt});
    }

    // Seconds of one commit, or a negative number when it failed.
    double run()
    {
        const auto start = Stopwatch::now();
        const FileCommitResult result =
            commitFileChangeSet(m_operations, m_dir.path(), m_project->files, m_project->fileContents);
        const double seconds = secondsSince(start);
        return result.errors.isEmpty() ? seconds : -1;
    }

private:
    QTemporaryDir m_dir;
    std::optional<OpenDirectoryResult> m_project;
    AIFileOperations m_operations;
};

// A reply's change of 1,000 pages, the way the window makes it: through the
// open project's change sets (origin chatReply, so the site-wide upkeep runs
// too), with the window's thread watched by a timer. The project holds those
// pages alone, or 10,000 files: more pages, stylesheets, scripts and
// pictures; or 100,001, most of them the small modules of vendored
// libraries (a package folder the project lists; node_modules it skips).
// Pages, stylesheets and pictures have the sizes and shapes of published
// templates' (TemplateShapes).
class ReplyChanges
{
public:
    // `changed` pages of `projectFiles`; `asReply` writes them as a chat
    // reply does, else as one edit of the chat's (an element's or a short
    // answer's change set).
    explicit ReplyChanges(int projectFiles, int changed = commitFiles, bool asReply = true)
        : m_changed(changed)
        , m_asReply(asReply)
    {
        const auto write = [this](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(m_dir.filePath(path)).absolutePath());
            QFile file(m_dir.filePath(path));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        };
        const int pages = std::max(commitFiles, changed);
        for (int i = 0; i < pages; ++i)
            write(pagePath(i), TemplateShapes::page(i).toUtf8());
        const bool package = projectFiles > 20 * commitFiles;
        for (int i = pages; i < projectFiles; ++i) {
            if (package && i % 25) {
                // Vendored libraries' modules: many small scripts, a few folders deep.
                write(QStringLiteral("vendor/pkg%1/lib/%2/module%3.js").arg(i % 400).arg(i % 7).arg(i),
                      QByteArray("'use strict';\nmodule.exports = function (a, b) { return a + b; };\n").repeated(4 + i % 40));
                continue;
            }
            switch (i % 10) {
            case 0: write(QStringLiteral("css/part%1.css").arg(i), TemplateShapes::stylesheet(i)); break;
            case 1: write(QStringLiteral("js/part%1.js").arg(i), QByteArray("export const a = 1;\n").repeated(60)); break;
            case 2: case 3: case 4:
                write(QStringLiteral("img/%1/picture%2.%3").arg(i % 50).arg(i).arg(i % 3 ? "jpg" : "png"),
                      TemplateShapes::picture(i));
                break;
            default: write(QStringLiteral("archive%1/old%2.html").arg(i % 40).arg(i), TemplateShapes::page(i).toUtf8());
            }
        }
        m_workspace.applyLoadedProject(openProjectDirectory(m_dir.path()));
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longestStall = std::max(m_longestStall, m_sinceTick.restart()); });
    }

    // Seconds of one change, or a negative number when it failed.
    double run()
    {
        AIFileOperations operations;
        ++m_round;
        for (int i = 0; i < m_changed; ++i)
            operations.append({pagePath(i), TemplateShapes::page(i, m_round), std::nullopt});
        m_sinceTick.start();
        m_ticker.start(5);
        const auto start = Stopwatch::now();
        // As the chat writes a reply: into its open set, awaited while the window's loop goes on.
        const QUuid set = m_changeSets.beginFileChangeSet();
        std::optional<ChangeSetWrite> write;
        [](WorkspaceChangeSets &changeSets, QUuid set, AIFileOperations operations, bool asReply,
           std::optional<ChangeSetWrite> &write) -> QCoro::Task<> {
            if (asReply)
                write = co_await changeSets.writeReplyToChangeSet(set, std::move(operations), ChangeSetOrigin::chatReply,
                                                                  QString(), CancelToken());
            else
                write = co_await changeSets.writeToChangeSet(set, std::move(operations), ChangeSetOrigin::chatReply,
                                                             QString());
        }(m_changeSets, set, operations, m_asReply, write);
        while (!write)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_changeSets.finishFileChangeSet(set, std::nullopt);
        const double seconds = secondsSince(start);
        m_longestStall = std::max(m_longestStall, m_sinceTick.elapsed());
        m_ticker.stop();
        return write->notes.isEmpty() ? seconds : -1;
    }
    // The longest the window's thread went without answering its timer, in ms.
    qint64 longestStall() const { return m_longestStall; }
    int projectFiles() const { return int(m_workspace.projectFiles().size()); }
    int changed() const { return m_changed; }
    void resetStall() { m_longestStall = 0; }

private:
    QTemporaryDir m_dir;
    ProjectWorkspace m_workspace{nullptr};
    WorkspaceChangeSets m_changeSets{&m_workspace, unansweredReferenceDate()};
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStall = 0;
    int m_round = 0;
    int m_changed = commitFiles;
    bool m_asReply = true;
};

// The same durability as the commit, done by hand: every file written beside
// its target with its writing-out started, then the data of all synced (on
// eight threads at once, as the commit syncs them), each renamed over its target, every target folder synced after the renames, and
// one record written, synced and renamed into a synced folder. The commit
// adds its backups (links), staging and cleanup to this.
//
// With `keepingOld`, the least an all-or-nothing change of files another
// program may write meanwhile must add to it: each target read whole once
// (what the change replaces is what was judged), and its old file kept under
// a second name (a link) until all are replaced, then removed (on eight
// threads, as the commit removes them). That is the fair floor; the plain
// one stays beside it.
class PlainAtomicWrites
{
public:
    PlainAtomicWrites()
    {
        for (int i = 0; i < commitFiles; ++i) {
            const QString folder = QFileInfo(m_dir.filePath(pagePath(i))).absolutePath();
            QDir().mkpath(folder);
            if (!m_folders.contains(folder))
                m_folders.append(folder);
        }
    }

    double run(bool keepingOld = false)
    {
        const auto syncFolder = [](const QString &folder) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(fd);
            ::close(fd);
        };
        const auto start = Stopwatch::now();
        const auto old = [this](int i) { return QFile::encodeName(m_dir.filePath(pagePath(i)) + QStringLiteral(".old")); };
        for (int i = 0; keepingOld && i < commitFiles; ++i) {
            const QByteArray target = QFile::encodeName(m_dir.filePath(pagePath(i)));
            QFile file(QFile::decodeName(target));
            if (file.open(QIODevice::ReadOnly))
                benchmark::DoNotOptimize(file.readAll());
            benchmark::DoNotOptimize(::link(target.constData(), old(i).constData()));
        }
        for (int i = 0; i < commitFiles; ++i) {
            const QString target = m_dir.filePath(pagePath(i));
            QFile file(target + QStringLiteral(".new"));
            file.open(QIODevice::WriteOnly);
            // Each text turned into bytes, as the commit does.
            file.write(m_texts.at(i).toUtf8());
            file.flush();
            ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            file.close();
        }
        onEightThreads([this](int i) {
            const int fd =
                ::open(QFile::encodeName(m_dir.filePath(pagePath(i)) + ".new").constData(), O_RDONLY | O_CLOEXEC);
            ::fdatasync(fd);
            ::close(fd);
        });
        QFile record(m_dir.filePath(QStringLiteral("record.json.new")));
        record.open(QIODevice::WriteOnly);
        record.write(QByteArray(commitFiles * 40, 'j'));
        record.flush();
        ::fsync(record.handle());
        record.close();
        std::rename(QFile::encodeName(record.fileName()).constData(),
                    QFile::encodeName(m_dir.filePath(QStringLiteral("record.json"))).constData());
        syncFolder(m_dir.path());
        for (int i = 0; i < commitFiles; ++i) {
            const QString target = m_dir.filePath(pagePath(i));
            std::rename(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                        QFile::encodeName(target).constData());
        }
        for (const QString &folder : std::as_const(m_folders))
            syncFolder(folder);
        if (keepingOld)
            onEightThreads([&old](int i) { ::unlink(old(i).constData()); });
        return secondsSince(start);
    }

private:
    static void onEightThreads(const std::function<void(int)> &work)
    {
        QList<int> indexes(commitFiles);
        std::iota(indexes.begin(), indexes.end(), 0);
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QtConcurrent::blockingMap(&pool, indexes, work);
    }

    QTemporaryDir m_dir;
    QStringList m_folders;
    // The pages as the reply rows write them.
    const QStringList m_texts = [] {
        QStringList texts;
        for (int i = 0; i < commitFiles; ++i)
            texts << TemplateShapes::page(i, 1);
        return texts;
    }();
};

void BM_Guards(benchmark::State &state)
{
    const bool closed = state.range(1) != 0;
    const QString current = makePage(state.range(0), closed, 0);
    const QString next = makePage(state.range(0), closed, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ModelOutputGuards::guardAIFileWrite(QStringLiteral("index.html"), next, current, QString()));
}

// A module of about `bytes` characters: imports, classes with private members
// and static blocks, async functions, top-level await; cut short it ends inside
// a class, the way a truncated reply does.
QString makeModule(qsizetype bytes, bool closed)
{
    QString text = QStringLiteral("import { format } from './format.js';\nimport * as store from './store.js';\n");
    text.reserve(bytes + 1024);
    for (int n = 0; text.size() < bytes; ++n)
        text += QStringLiteral("export class Widget%1 {\n  #count = 0;\n  static #made = 0;\n  static { Widget%1.#made = %1; }\n"
                               "  get value() { return this.#count; }\n"
                               "  #bump(step = 1) { this.#count += step ?? 1; return this; }\n"
                               "  increment() { Widget%1.#made++; return this.#bump(); }\n"
                               "  static is(o) { return #count in o; }\n}\n"
                               "export async function load%1(url) {\n  const { items = [], ...rest } = await (await fetch(url)).json();\n"
                               "  return items.map((item, i) => ({ ...item, i, label: `${format(item?.name ?? '')} ${i}` }));\n}\n")
                    .arg(n);
    if (!closed)
        return text + QStringLiteral("export class Cut {\n  #count = 0;\n  get value() { return this.#count");
    return text + QStringLiteral("export const data = await load0('/data.json');\nstore.save(data);\n");
}

void BM_ScriptGuard(benchmark::State &state)
{
    const bool closed = state.range(1) != 0;
    const QString current = makeModule(state.range(0), true);
    const QString next = makeModule(state.range(0), closed);
    for (auto _ : state)
        benchmark::DoNotOptimize(ModelOutputGuards::guardAIFileWrite(QStringLiteral("js/app.js"), next, current, QString()));
}

void BM_SharedChrome(benchmark::State &state)
{
    const bool closed = state.range(1) != 0;
    TarnProjectFile other;
    other.id = QUuid::createUuid();
    other.name = other.path = QStringLiteral("page3.html");
    other.sampleCode = makePage(state.range(0), closed, 2);
    const AIFileOperations operations = {{QStringLiteral("index.html"), makePage(state.range(0), closed, 1), std::nullopt}};
    for (auto _ : state)
        benchmark::DoNotOptimize(syncSharedHeaderFooter(operations, {other}, {}));
}

} // namespace

BENCHMARK(BM_Guards)->Args({100000, 1})->Args({1000000, 1})->Args({100000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGuard)->Args({100000, 1})->Args({1000000, 1})->Args({100000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedChrome)->Args({100000, 1})->Args({1000000, 1})->Args({100000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Commits commits;
    PlainAtomicWrites plain;
    // Each run of the measured side between its two floors, the order turned every second round.
    const auto interleaved = [&](const std::function<double()> &measured, BenchSupport::Pairs &plainPairs,
                                 BenchSupport::Pairs &fairPairs) {
        for (int i = 0; i < 9; ++i) {
            double seconds = 0, plainFloor = 0, fairFloor = 0;
            if (i % 2) {
                plainFloor = plain.run();
                fairFloor = plain.run(true);
                seconds = measured();
            } else {
                seconds = measured();
                fairFloor = plain.run(true);
                plainFloor = plain.run();
            }
            plainPairs.add(seconds, plainFloor);
            fairPairs.add(seconds, fairFloor);
        }
    };
    bool failed = false;
    BenchSupport::Pairs pairs, fairPairs;
    interleaved(
        [&] {
            const double seconds = commits.run();
            failed |= seconds < 0;
            return seconds;
        },
        pairs, fairPairs);
    struct ReplyRow
    {
        ReplyChanges changes;
        bool failed = false;
        BenchSupport::Pairs pairs, fairPairs;
    };
    ReplyRow replyRows[] = {{ReplyChanges(commitFiles)}, {ReplyChanges(10 * commitFiles)}};
    for (ReplyRow &row : replyRows)
        interleaved(
            [&] {
                const double seconds = row.changes.run();
                row.failed |= seconds < 0;
                return seconds;
            },
            row.pairs, row.fairPairs);
    // A change set of 50 pages, as the chat writes an element's edit or a
    // short answer, in a project of 1,001 and of 100,001 files, in turn: the
    // large project's against the small one's, and the window's longest stall.
    constexpr int fewPages = 50;
    ReplyChanges smallProject(commitFiles + 1, fewPages, false), largeProject(100 * commitFiles + 1, fewPages, false);
    BenchSupport::Pairs fewPairs;
    bool fewFailed = false;
    std::vector<double> smallStalls, largeStalls;
    for (int i = 0; i < 9; ++i) {
        double small = 0, large = 0;
        if (i % 2) {
            small = smallProject.run();
            large = largeProject.run();
        } else {
            large = largeProject.run();
            small = smallProject.run();
        }
        smallStalls.push_back(double(smallProject.longestStall()));
        largeStalls.push_back(double(largeProject.longestStall()));
        smallProject.resetStall();
        largeProject.resetStall();
        fewFailed |= small < 0 || large < 0;
        fewPairs.add(large, small);
    }
    std::printf("a change set of %d pages in a %d-file project %.1f ms, in a %d-file project %.1f ms: %.2fx, median of "
                "%d interleaved pairs (aim: as in the small project); the window's longest stall median %.0f ms, worst "
                "%.0f ms (small project %.0f ms) (aim < 50)%s; %s\n",
                fewPages, largeProject.projectFiles(), fewPairs.measuredMedian() * 1000, smallProject.projectFiles(),
                fewPairs.floorMedian() * 1000, fewPairs.ratio(), fewPairs.count(), BenchSupport::median(largeStalls),
                *std::max_element(largeStalls.begin(), largeStalls.end()), BenchSupport::median(smallStalls),
                fewFailed ? "; A CHANGE FAILED" : "", BenchSupport::machineLoad().c_str());
    // A reply of 8,000 pages: the window's longest stall and the whole wait.
    ReplyChanges manyPages(8 * commitFiles, 8 * commitFiles);
    std::vector<double> manyStalls, manyWaits;
    bool manyFailed = false;
    for (int i = 0; i < 3; ++i) {
        const double seconds = manyPages.run();
        manyFailed |= seconds < 0;
        manyWaits.push_back(seconds * 1000);
        manyStalls.push_back(double(manyPages.longestStall()));
        manyPages.resetStall();
    }
    std::printf("a reply of %d pages: the whole wait median %.0f ms; the window's longest stall median %.0f ms, worst "
                "%.0f ms (aim < 50)%s; %s\n",
                manyPages.changed(), BenchSupport::median(manyWaits), BenchSupport::median(manyStalls),
                *std::max_element(manyStalls.begin(), manyStalls.end()), manyFailed ? "; A CHANGE FAILED" : "",
                BenchSupport::machineLoad().c_str());
    return BenchSupport::runBenchmarks(argc, argv, [&](const BenchSupport::Medians &m) {
        std::printf("commit of %d files %.1f ms, plain atomic writes with the same syncs %.1f ms: %.2fx, median of %d "
                    "interleaved pairs (aim <= 1.2)%s\n  against the fair floor (each target also read once and its "
                    "old file kept by a link until all are replaced) %.1f ms: %.2fx\n",
                    commitFiles, pairs.measuredMedian() * 1000, pairs.floorMedian() * 1000, pairs.ratio(),
                    pairs.count(), failed ? "; A COMMIT FAILED" : "", fairPairs.floorMedian() * 1000, fairPairs.ratio());
        for (const ReplyRow &row : replyRows)
            std::printf("a reply's change of %d pages in a %d-file project through the window's change sets %.1f ms, "
                        "plain atomic writes %.1f ms: %.2fx, median of %d interleaved pairs (aim <= 1.2); the window's "
                        "thread at most %lld ms without answering (aim: never frozen)%s\n  against the fair floor %.1f ms: "
                        "%.2fx\n",
                        commitFiles, row.changes.projectFiles(), row.pairs.measuredMedian() * 1000,
                        row.pairs.floorMedian() * 1000, row.pairs.ratio(), row.pairs.count(),
                        static_cast<long long>(row.changes.longestStall()), row.failed ? "; A CHANGE FAILED" : "",
                        row.fairPairs.floorMedian() * 1000, row.fairPairs.ratio());
        // Whole: a closed page or a whole module; cut: no closing tag, or a module cut short.
        for (const auto &[name, whole, cut] : {std::tuple{"BM_Guards", "closed page", "no closing tag"},
                                               std::tuple{"BM_ScriptGuard", "whole module", "cut short"},
                                               std::tuple{"BM_SharedChrome", "closed page", "no closing tag"}}) {
            const std::string n(name);
            std::printf("%s %s %.1f ms at 1 MB, %.1f ms at 100 KB: %.2f; %s %.1f / %.1f ms: %.2f; 10 is linear\n",
                        name, whole, m[n + "/1000000/1"], m[n + "/100000/1"], m.ratio(n + "/1000000/1", n + "/100000/1"),
                        cut, m[n + "/1000000/0"], m[n + "/100000/0"], m.ratio(n + "/1000000/0", n + "/100000/0"));
        }
        std::printf("the guard call on a closed 1 MB page: %.1f ms (aim < 30)\n", m["BM_Guards/1000000/1"]);
        std::printf("the guard call on a 1 MB module script: %.1f ms, cut short %.1f ms (aim < 60)\n",
                    m["BM_ScriptGuard/1000000/1"], m["BM_ScriptGuard/1000000/0"]);
    });
}
