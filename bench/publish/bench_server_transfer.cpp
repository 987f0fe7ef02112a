// Pushing a project to the loopback FTP server (pyftpdlib): time per file for
// 1,000 small files, against one control round trip (MKD of a new folder)
// measured in the same run; the process's peak memory around the upload and
// download of one 200 MB file, which both stream; and around a pull from a
// server that never stops talking (a listing, a line, a reply without end).
#include "support/HostileFtpServer.h"
#include "support/ServerPeers.h"

#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include "BenchSupport.h"

#include <cstdio>

namespace {


// Runs a task to its end on this thread's event loop; false when it failed.
bool run(QCoro::Task<> task)
{
    bool done = false;
    bool ok = true;
    auto wrapper = [&](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (const std::exception &error) {
            std::printf("failed: %s\n", error.what());
            ok = false;
        }
        done = true;
    };
    QCoro::Task<> running = wrapper(std::move(task));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return ok;
}

QCoro::Task<> roundTrips(FTPCredentials credentials, int count)
{
    FTPClient client;
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    for (int i = 0; i < count; ++i) {
        QCoro::Task<> made = client.makeDirectory(QStringLiteral("site/trip%1").arg(i));
        co_await made;
    }
    client.disconnect();
}

QCoro::Task<> bigFile(FTPCredentials credentials, QString local, QString back)
{
    FTPClient client;
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    QCoro::Task<> up = client.uploadFile(local, QStringLiteral("big.bin"));
    co_await up;
    QString error;
    const std::unique_ptr<PullFolder> folder = PullFolder::open(back, &error);
    if (!folder)
        throw FTPError::fileSystem(error);
    const std::unique_ptr<PullFile> file = folder->createFile(QStringLiteral("big.bin"), QStringLiteral("big.bin"), &error);
    if (!file)
        throw FTPError::fileSystem(error);
    QCoro::Task<> down = client.downloadFile(QStringLiteral("big.bin"), *file);
    co_await down;
    if (const std::optional<QString> failed = file->commit())
        throw FTPError::fileSystem(*failed);
    client.disconnect();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    peers::FtpServer server;
    if (!server.start()) {
        std::printf("server transfer: pyftpdlib did not start\n");
        return 1;
    }
    const FTPCredentials credentials{QStringLiteral("127.0.0.1"), server.port, server.user, server.password,
                                     QStringLiteral("/site")};
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    constexpr int fileCount = 1000;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = QStringLiteral("%1/pages%2/page%3.html").arg(project).arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<!doctype html><p>" + QByteArray(400, 'x') + "</p>");
    }

    std::vector<double> pushes;
    std::vector<double> trips;
    for (int repetition = 0; repetition < 5; ++repetition) {
        QDir(server.path(QStringLiteral("site"))).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        if (!run(pushProjectOverFTP(credentials, project, [](const QString &) {})))
            return 1;
        pushes.push_back(clock.nsecsElapsed() / 1e6 / fileCount);
        clock.restart();
        constexpr int tripCount = 200;
        if (!run(roundTrips(credentials, tripCount)))
            return 1;
        trips.push_back(clock.nsecsElapsed() / 1e6 / tripCount);
    }
    std::sort(pushes.begin(), pushes.end());
    std::sort(trips.begin(), trips.end());
    std::printf("FTP push of %d small files: %.2f ms per file, one control round trip %.3f ms, ratio %.1f\n", fileCount,
                pushes[2], trips[2], pushes[2] / trips[2]);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());

    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'b');
        for (int i = 0; i < 200; ++i)
            file.write(block);
    }
    const long before = BenchSupport::peakResidentKiB();
    QElapsedTimer clock;
    clock.start();
    if (!run(bigFile(credentials, big, dir.filePath(QStringLiteral("back")))))
        return 1;
    std::printf("200 MB up and down over FTP in %.1f s; peak resident memory %.1f MiB before, %.1f MiB after\n",
                clock.nsecsElapsed() / 1e9, before / 1024.0, BenchSupport::peakResidentKiB() / 1024.0);

    using Flood = peers::HostileFtpServer::Flood;
    for (const auto &[flood, name] : {std::pair{Flood::listing, "listing"}, {Flood::line, "line"}, {Flood::reply, "reply"}}) {
        peers::HostileFtpServer hostile(flood);
        QTemporaryDir into;
        BenchSupport::resetPeakResident();
        const long start = BenchSupport::peakResidentKiB();
        clock.restart();
        const auto pull = [](quint16 port, QString folder) -> QCoro::Task<> {
            FTPClient client;
            QCoro::Task<> connecting = client.connect({QStringLiteral("127.0.0.1"), port, QStringLiteral("a"), QStringLiteral("b"), {}});
            co_await connecting;
            QCoro::Task<> pulling = downloadFolderOverFTP(client, QString(), folder, [](const QString &) {});
            co_await pulling;
        };
        const bool ended = !run(pull(hostile.port(), into.path()));
        std::printf("pull from an endless %s: %s after %.1f s and %.0f MB sent; peak resident memory %.1f MiB before, %.1f MiB after\n",
                    name, ended ? "ended" : "went through", clock.nsecsElapsed() / 1e9, hostile.sent() / 1e6, start / 1024.0,
                    BenchSupport::peakResidentKiB() / 1024.0);
    }
    return 0;
}
