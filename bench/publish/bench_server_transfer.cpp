// Pushing a project to the loopback FTP server (pyftpdlib): a site shaped like
// a real one (pages, stylesheets, scripts, pictures and fonts, from a few
// hundred bytes to a few megabytes) and 1,000 small files, each against
// `lftp`'s `mirror -R` of the same folder to the same server in pairs, and the
// time per small file against one control round trip (MKD of a new folder)
// measured in the same run; the process's peak memory around the upload and
// download of one 200 MB file, which both stream; and around a pull from a
// server that never stops talking (a listing, a line, a reply without end).
#include "support/HostileFtpServer.h"
#include "support/ServerPeers.h"

#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include "BenchSupport.h"
#include "TransferSite.h"

#include <cstdio>
#include <tuple>

namespace {


// Runs a task to its end on this thread's event loop, which sleeps between
// events as the application's does; false when it failed.
bool run(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    bool ok = true;
    // The coroutine uses this lambda's captures after it suspends, so the lambda has to outlive
    // the loop below. The task is taken by value so that the coroutine's frame owns it.
    auto wrapper = [&](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (const std::exception &error) {
            std::printf("failed: %s\n", error.what());
            ok = false;
        }
        // Reached after success and after a caught exception alike, so a failed task also ends the
        // loop.
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = wrapper(std::move(task));
    // A task can finish without suspending, inside the wrapper call. Its quit() then came before
    // the loop ran and had no effect, so exec() would wait with nothing left to end it.
    if (!done)
        loop.exec();
    return ok;
}

// lftp's mirror of the folder up to the server, signed in from a script file
// of its own (the password on no command line); seconds, or none when it failed.
std::optional<double> mirrorWithLftp(const peers::FtpServer &server, const QString &project, const QString &scriptFile)
{
    // cmd:fail-exit makes lftp stop with a non-zero status at the first failed command, which the
    // check below relies on. Only the owner may read the file, as it holds the password.
    peers::writeFile(scriptFile,
                     QStringLiteral("set cmd:fail-exit yes\nset ftp:passive-mode on\nset net:max-retries 1\n"
                                    "open -u %1,%2 -p %3 127.0.0.1\nmirror -R --no-perms %4 site\nquit\n")
                         .arg(server.user, server.password)
                         .arg(server.port)
                         .arg(project)
                         .toUtf8(),
                     QFile::ReadOwner | QFile::WriteOwner);
    QProcess lftp;
    // With no input to read, lftp can't stop to wait for an answer. Its errors still reach the
    // terminal.
    lftp.setStandardInputFile(QProcess::nullDevice());
    lftp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lftp.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // Started before the process, so lftp's launch and sign-in count in its time.
    clock.start();
    lftp.start(QStringLiteral("lftp"), {QStringLiteral("-f"), scriptFile});
    lftp.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (lftp.exitStatus() != QProcess::NormalExit || lftp.exitCode() != 0) {
        std::printf("lftp failed with status %d\n", lftp.exitCode());
        return std::nullopt;
    }
    return seconds;
}

// Makes the folders one after another, each reply awaited before the next command, so the time
// divided by count is close to one round trip. The single sign-in is spread over all of them. The
// names are the same on every call, so the caller empties the trips folder first.
QCoro::Task<> roundTrips(FTPCredentials credentials, int count)
{
    FTPClient client;
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    for (int i = 0; i < count; ++i) {
        QCoro::Task<> made = client.makeDirectory(QStringLiteral("trips/trip%1").arg(i));
        co_await made;
    }
    client.disconnect();
}

// Sends the file up and fetches it back over one connection. The parameters are copies because the
// coroutine's frame must keep them across its suspensions. Local file errors are thrown as
// FTPError, so that run() reports them like transfer errors.
QCoro::Task<> bigFile(FTPCredentials credentials, QString local, QString back)
{
    FTPClient client;
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    QCoro::Task<UploadResult> up = client.uploadFile(local, QStringLiteral("big.bin"));
    co_await up;
    const auto folder = PullFolder::open(back);
    if (!folder)
        throw FTPError::fileSystem(folder.error());
    const auto created = (*folder)->createFile(QStringLiteral("big.bin"), QStringLiteral("big.bin"));
    if (!created)
        throw FTPError::fileSystem(created.error());
    // Only borrowed: created owns the file and stays in the frame until the download and commit
    // are over.
    PullFile *const file = created->get();
    QCoro::Task<> down = client.downloadFile(QStringLiteral("big.bin"), *file);
    co_await down;
    // Committed only once the whole download has been awaited; a failed download throws before
    // this.
    if (const auto committed = file->commit(); !committed)
        throw FTPError::fileSystem(committed.error().sentence);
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
    const QString realSite = dir.filePath(QStringLiteral("bakery"));
    const QString smallPages = dir.filePath(QStringLiteral("pages"));
    const int realSiteFiles = TransferSite::makeRealSite(realSite);
    const int smallPageFiles = TransferSite::makeSmallPages(smallPages, 1000);
    // The push and mirror lambdas read this by reference, so the loop below sets it before running
    // either.
    QString project;

    std::vector<double> trips;
    bool failed = false;
    // The remote folder is removed before the clock starts, so each push begins from nothing and
    // the removal isn't timed. A failure stays recorded in failed while later runs go on.
    const auto push = [&] {
        QDir(server.path(QStringLiteral("site"))).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        failed |= !run(pushProjectOverFTP(credentials, project, [](const QString &) {}));
        return clock.nsecsElapsed() / 1e9;
    };
    const bool hasLftp = !QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty();
    const QString lftpScript = dir.filePath(QStringLiteral("lftp-script"));
    const auto mirror = [&] {
        QDir(server.path(QStringLiteral("site"))).removeRecursively();
        const std::optional<double> seconds = mirrorWithLftp(server, project, lftpScript);
        failed |= !seconds;
        // A failed mirror counts as 0 seconds, and Pairs::ratio leaves out pairs with a zero
        // floor.
        return seconds.value_or(0);
    };
    // Wraps a side so that a round-trip measurement comes just before it, under much the same
    // machine load. Only the side's own time is returned; the trip time goes into trips. The side
    // is captured by copy because the parameter is gone by the time the returned lambda runs.
    const auto tripsThen = [&](const std::function<double()> &side) {
        return [&, side] {
            // Left-over folders would make MKD fail, as the names repeat.
            QDir(server.path(QStringLiteral("trips"))).removeRecursively();
            QDir().mkpath(server.path(QStringLiteral("trips")));
            QElapsedTimer clock;
            clock.start();
            constexpr int tripCount = 200;
            failed |= !run(roundTrips(credentials, tripCount));
            // Nanoseconds to microseconds per trip: 20,000,000 ns over 200 trips is 100 us.
            trips.push_back(clock.nsecsElapsed() / 1e3 / tripCount);
            return side();
        };
    };
    for (const auto &[name, folder, fileCount] : {std::tuple{"a real site's", realSite, realSiteFiles},
                                                  std::tuple{"1,000 small pages'", smallPages, smallPageFiles}}) {
        project = folder;
        // Keeps the round-trip median to the runs of this site.
        trips.clear();
        if (hasLftp) {
            const BenchSupport::Pairs pairs = BenchSupport::runPairs(7, tripsThen(push), mirror);
            std::printf("FTP push of %s %d files, against lftp's mirror -R of the same folder: %s (aim <= 1x)\n", name, fileCount,
                        BenchSupport::describe(pairs).c_str());
            // Seconds to microseconds per file: a 1.5 s push of 1,000 files is 1,500 us each, a
            // ratio of 15 against a 100 us round trip.
            const double perFile = pairs.measuredMedian() * 1e6 / fileCount;
            std::printf("FTP push: %.0f us per file, one control round trip %.0f us, ratio %.1f\n", perFile,
                        BenchSupport::median(trips), perFile / BenchSupport::median(trips));
        } else {
            // Without lftp there is nothing to pair with, so five pushes are timed and set against
            // the round trip alone.
            std::vector<double> pushes;
            for (int repetition = 0; repetition < 5; ++repetition)
                pushes.push_back(tripsThen(push)());
            const double perFile = BenchSupport::median(pushes) * 1e6 / fileCount;
            std::printf("FTP push of %s %d files: %.0f us per file, one control round trip %.0f us, ratio %.1f; lftp isn't "
                        "installed (./scripts/deps.sh --test installs it)\n",
                        name, fileCount, perFile, BenchSupport::median(trips), perFile / BenchSupport::median(trips));
        }
    }
    // Any failed push, mirror or round-trip run ends the bench here, after both sites' figures are
    // printed.
    if (failed)
        return 1;
    std::printf("%s\n", BenchSupport::machineLoad().c_str());

    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'b');
        for (int i = 0; i < 200; ++i)
            file.write(block);
    }
    // This peak already includes the pushes above, so the later figure shows only growth beyond
    // it. Holding the whole file in memory would add about 200 MiB.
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
        // Lowers the mark to the present use, so an earlier, higher peak can't hide what this pull
        // takes.
        BenchSupport::resetPeakResident();
        const long start = BenchSupport::peakResidentKiB();
        clock.restart();
        // Captures nothing and takes its arguments by value, so the coroutine's frame holds all it
        // needs while suspended.
        const auto pull = [](quint16 port, QString folder) -> QCoro::Task<> {
            FTPClient client;
            QCoro::Task<> connecting = client.connect({QStringLiteral("127.0.0.1"), port, QStringLiteral("a"), QStringLiteral("b"), {}});
            co_await connecting;
            QCoro::Task<> pulling = downloadFolderOverFTP(client, QString(), folder, [](const QString &) {});
            co_await pulling;
        };
        // The result is turned round: an error thrown by the pull is what counts as ended, while a
        // normal return is printed as "went through". Neither changes the exit status.
        const bool ended = !run(pull(hostile.port(), into.path()));
        std::printf("pull from an endless %s: %s after %.1f s and %.0f MB sent; peak resident memory %.1f MiB before, %.1f MiB after\n",
                    name, ended ? "ended" : "went through", clock.nsecsElapsed() / 1e9, hostile.sent() / 1e6, start / 1024.0,
                    BenchSupport::peakResidentKiB() / 1024.0);
    }
    return 0;
}
