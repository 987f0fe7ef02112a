// The deploy bundle of a 20,000-file site against the same walk (every file's
// size read) and the same zip run done plainly, and the Cloudflare Pages asset
// preparation of 200 MB (read, Base64, SHA-256, on every core) against reading
// the same bytes once (time and peak memory, each side from a fresh peak).
// The project's zip export of a 1,000-file site and of both sites (walked by descriptor into a
// staging the zip tool reads), as the toolbar runs it, against "zip -r" of
// the same folder, and against that after the staging's own floor: a hard
// link of every file made and removed. The two sides of each ratio run in
// turn.
#include "BenchSupport.h"

#include "publish/ProjectZipExporter.h"
#include "publish/ZipTool.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/DeployBundle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QtConcurrent/QtConcurrentMap>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

QTemporaryDir *scratch = nullptr;
QString smallSite;
QString largeSite;
QString thousandSite;

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

void makeSites()
{
    smallSite = scratch->filePath(QStringLiteral("small"));
    for (int i = 0; i < 20'000; ++i)
        write(QStringLiteral("%1/section-%2/page-%3.html").arg(smallSite).arg(i / 200).arg(i), QByteArray(200, 'a' + i % 26));
    // A small site as most are: 1,000 files of a few kilobytes in a few folders.
    thousandSite = scratch->filePath(QStringLiteral("thousand"));
    for (int i = 0; i < 1000; ++i)
        write(QStringLiteral("%1/section-%2/page-%3.html").arg(thousandSite).arg(i / 100).arg(i), QByteArray(2000 + i % 7 * 500, 'a' + i % 26));
    largeSite = scratch->filePath(QStringLiteral("large"));
    QByteArray megabyte(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < megabyte.size(); ++j)
            megabyte[j] = char((i * 131 + j * 7) & 0xff);
        write(QStringLiteral("%1/img/photo-%2.jpg").arg(largeSite).arg(i), megabyte);
    }
}

// The plain walk: every regular file with its size, no link followed.
QStringList plainWalk(const QString &root)
{
    QStringList paths;
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
        paths << it.filePath().mid(root.size() + 1);
    }
    benchmark::DoNotOptimize(total);
    paths.sort();
    return paths;
}

void plainZip(const QString &root, const QStringList &paths)
{
    const QString archive = scratch->filePath(QStringLiteral("plain.zip"));
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(root);
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-nw"), archive,
                                               QStringLiteral("-@")});
    zip.waitForStarted(-1);
    zip.write(paths.join(u'\n').toUtf8() + '\n');
    zip.closeWriteChannel();
    zip.waitForFinished(-1);
}

// What a person would type: the whole folder, recursively.
void zipRecursively(const QString &root)
{
    const QString archive = scratch->filePath(QStringLiteral("recursive.zip"));
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(root);
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"), archive, QStringLiteral(".")});
    zip.waitForFinished(-1);
}

// The export as the toolbar asks for it: on the pool, its result back on this
// thread's event loop, which sleeps meanwhile.
void exportZip(const QString &root)
{
    QEventLoop loop;
    ZipExportResult result;
    bool done = false;
    ProjectZipExporter::exportProjectZip(root, ZipTool::locate(), [&](const ZipExportResult &finished) {
        result = finished;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    if (result.error != ZipExportResult::Error::none)
        std::printf("zip export failed: %s\n", qPrintable(result.message));
    QFile::remove(result.zipPath);
}

// Seconds to the export's archive handed over; its staging, which goes
// after that, is waited for untimed, so that it never slows the floor.
double exportZipSeconds(const QString &root)
{
    const double seconds = BenchSupport::meanSeconds(1, [&] { exportZip(root); });
    const QDir own(root + QStringLiteral("/.tamvel"));
    while (!own.entryList({QStringLiteral("tamvel-zip-staging-*")}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty())
        QThread::msleep(1);
    return seconds;
}

// What the export's safety costs beside the tool: every file of the folder
// hard-linked into a folder of the same tree and removed from it again, the
// folders on as many threads as the export's staging uses.
void linkAndUnlinkEveryFile(const QString &root)
{
    const QString staging = scratch->filePath(QStringLiteral("links"));
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    folders << QString();
    while (it.hasNext())
        folders << it.next().mid(root.size() + 1);
    for (const QString &folder : std::as_const(folders))
        QDir().mkpath(staging + u'/' + folder);
    QtConcurrent::blockingMap(folders, [&](const QString &folder) {
        const QDir source(root + u'/' + folder), target(staging + u'/' + folder);
        const QStringList names = source.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString &name : names)
            benchmark::DoNotOptimize(
                ::link(QFile::encodeName(source.filePath(name)).constData(), QFile::encodeName(target.filePath(name)).constData()));
        for (const QString &name : names)
            ::unlink(QFile::encodeName(target.filePath(name)).constData());
    });
    QDir(staging).removeRecursively();
}

void collectAndZip()
{
    const ProjectDeployBundle bundle = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(smallSite));
    DeployBundle::removeDeployZipFolder(DeployBundle::packageSiteZip(bundle));
}

void readBytesOnce(const ProjectDeployBundle &bundle)
{
    for (const ProjectDeployFile &file : bundle.files) {
        QFile source(file.url.toLocalFile());
        source.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(source.readAll());
    }
}

// Seconds of one run of each side, the two in turn.
BenchSupport::Pairs pairsOf(const std::function<void()> &measured, const std::function<void()> &floor)
{
    return BenchSupport::runPairs(
        7, [&] { return BenchSupport::meanSeconds(1, measured); }, [&] { return BenchSupport::meanSeconds(1, floor); });
}

// The growth of the peak over what the process held before the work.
template<typename Work>
double peakGrowthMiB(Work work)
{
    BenchSupport::resetPeakResident();
    const long before = BenchSupport::peakResidentKiB();
    work();
    return (BenchSupport::peakResidentKiB() - before) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    scratch = &dir;
    makeSites();
    const ProjectDeployBundle large = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(largeSite));
    const double readPeak = peakGrowthMiB([&] { readBytesOnce(large); });
    const double preparePeak = peakGrowthMiB([&] { benchmark::DoNotOptimize(CloudflarePagesDeployClient::prepareCloudflareAssets(large)); });
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    const QUrl small = QUrl::fromLocalFile(smallSite);
    const BenchSupport::Pairs collect = pairsOf(
        [&] { benchmark::DoNotOptimize(DeployBundle::collectPublishableFilesNow(small)); },
        [&] { benchmark::DoNotOptimize(plainWalk(smallSite)); });
    std::printf("deploy bundle of 20,000 files collected, against a plain walk: %s\n", BenchSupport::describe(collect).c_str());
    const BenchSupport::Pairs zip = pairsOf(collectAndZip, [&] { plainZip(smallSite, plainWalk(smallSite)); });
    std::printf("collected and zipped, against the plain walk and the same zip run: %s\n", BenchSupport::describe(zip).c_str());
    for (const auto &[site, label] : {std::pair{thousandSite, "1,000 files"}, std::pair{smallSite, "20,000 files"}, std::pair{largeSite, "200 MB in 200 files"}}) {
        const BenchSupport::Pairs exported = BenchSupport::runPairs(
            7, [&] { return exportZipSeconds(site); }, [&] { return BenchSupport::meanSeconds(1, [&] { zipRecursively(site); }); });
        std::printf("zip export of %s, against zip -r of the folder: %s (aim <= 1.2x)\n", label, BenchSupport::describe(exported).c_str());
        const BenchSupport::Pairs staged = BenchSupport::runPairs(
            7, [&] { return exportZipSeconds(site); },
            [&] {
                return BenchSupport::meanSeconds(1, [&] {
                    linkAndUnlinkEveryFile(site);
                    zipRecursively(site);
                });
            });
        std::printf("  against zip -r after a hard link of every file made and removed: %s\n", BenchSupport::describe(staged).c_str());
    }
    const BenchSupport::Pairs prepare = pairsOf(
        [&] { benchmark::DoNotOptimize(CloudflarePagesDeployClient::prepareCloudflareAssets(large)); },
        [&] { readBytesOnce(large); });
    std::printf("Cloudflare assets of 200 MB prepared, against reading them once: %s\n", BenchSupport::describe(prepare).c_str());
    std::printf("peak memory growth: prepare %.0f MiB (hashed a piece at a time, no file held), read once %.0f MiB\n",
                preparePeak, readPeak);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
}
