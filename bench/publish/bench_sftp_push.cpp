// A push over SFTP, as the server pane starts it (the form filled in, Push,
// the activity log written line by line), to a loopback sshd of its own,
// against `scp -r` of the same folder to the same server and account: the
// same bytes, one connection each, the sign-in included on both sides. Two
// sites: one shaped like a real one (pages, stylesheets, scripts, pictures
// and fonts, from a few hundred bytes to a few megabytes) and 1,000 pages of
// 400 bytes in 10 folders; and the pull of the real site back, against
// `scp -r` the other way. The two sides run in turn, in pairs, the remote (or
// local) folder removed before each; each figure is the median of the pairs'
// ratios.
// sshd runs in a mount namespace of its own (tests/support/ServerPeers.h),
// which needs root.
#include "support/ServerPeers.h"

#include "publish/server/FTPConnectionController.h"
#include "workspace/ProjectContext.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include "BenchSupport.h"
#include "TransferSite.h"

#include <cstdio>
#include <functional>
#include <tuple>

namespace {

struct TrustingPrompt : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

// A pull goes into the folder the bench names, empty each time.
struct Panels : ServerTransferPanels
{
    QCoro::Task<std::optional<QString>> chooseDownloadFolder() override { co_return pullFolder; }
    QCoro::Task<bool> confirmPullIntoFolderWithFiles(QString) override { co_return false; }
    QString pullFolder;
};

int countFiles(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int pairs = [&] {
        for (int i = 1; i < argc; ++i)
            if (qstrncmp(argv[i], "--pairs=", 8) == 0)
                return std::max(1, atoi(argv[i] + 8));
        return 9;
    }();
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason()) {
        std::printf("sftp push: skipped, %s\n", qPrintable(*reason));
        return 0;
    }
    peers::SshServer server;
    if (!server.start()) {
        std::printf("sftp push: sshd did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    QTemporaryDir dir;
    const QString realSite = dir.filePath(QStringLiteral("bakery"));
    const QString smallPages = dir.filePath(QStringLiteral("pages"));
    const int realSiteFiles = TransferSite::makeRealSite(realSite);
    const int smallPageFiles = TransferSite::makeSmallPages(smallPages, 1000);
    QString project;
    int fileCount = 0;
    const QString remote = QDir(server.home).filePath(QStringLiteral("site"));

    // scp reads the password from a program of its own, as a desktop's askpass.
    const QString askpass = dir.filePath(QStringLiteral("askpass"));
    peers::writeFile(askpass, "#!/bin/sh\necho '" + server.password.toUtf8() + "'\n", QFile::ReadOwner | QFile::ExeOwner);
    const QString scpKnownHosts = dir.filePath(QStringLiteral("scp_known_hosts"));

    ProjectContext context;
    Panels panels;
    panels.pullFolder = dir.filePath(QStringLiteral("pulled"));
    ServerTransferSetup setup;
    setup.knownHostsFile = dir.filePath(QStringLiteral("known_hosts.json"));
    FTPConnectionController pane(&panels, std::make_shared<TrustingPrompt>(), context, setup);
    pane.setTransferProtocol(ServerTransferProtocol::sftp);
    pane.setHost(QStringLiteral("127.0.0.1"));
    pane.setPort(QString::number(server.port));
    pane.setUsername(server.user);
    pane.setPassword(server.password);
    pane.setRemotePath(QStringLiteral("site"));

    bool failed = false;
    const auto check = [&](const char *side) {
        if (countFiles(remote) != fileCount) {
            std::printf("%s: %d of %d files on the server\n", side, countFiles(remote), fileCount);
            failed = true;
        }
    };
    // The application's own event loop, which sleeps until an event comes.
    const auto transfer = [&](const std::function<void()> &start, const char *side) {
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QObject::connect(&pane.activity(), &PublishActivity::changed, &loop, [&] {
            if (!pane.activity().isBusy())
                loop.quit();
        });
        start();
        if (pane.activity().isBusy())
            loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (const std::optional<QString> error = pane.activity().errorMessage()) {
            std::printf("%s failed: %s\n", side, qPrintable(*error));
            failed = true;
        }
        return seconds;
    };
    const auto push = [&] {
        QDir(remote).removeRecursively();
        const double seconds = transfer([&] { pane.pushProject(); }, "push");
        check("push");
        return seconds;
    };
    const auto pull = [&] {
        QDir(panels.pullFolder).removeRecursively();
        const double seconds = transfer([&] { pane.pullIntoNewProject(); }, "pull");
        if (countFiles(panels.pullFolder) != fileCount) {
            std::printf("pull: %d of %d files arrived\n", countFiles(panels.pullFolder), fileCount);
            failed = true;
        }
        return seconds;
    };
    const auto runScp = [&](const QStringList &from, const QString &to) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        const QStringList arguments = QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
                                                  QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                                                  QStringLiteral("UserKnownHostsFile=") + scpKnownHosts, QStringLiteral("-o"),
                                                  QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-P"),
                                                  QString::number(server.port)}
                                      + from + QStringList{to};
        process.start(QStringLiteral("scp"), arguments);
        process.waitForFinished(-1);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (process.exitCode() != 0) {
            std::printf("scp -r failed with status %d\n", process.exitCode());
            failed = true;
        }
        return seconds;
    };
    const auto scp = [&] {
        QDir(remote).removeRecursively();
        const double seconds = runScp({project}, server.user + QStringLiteral("@127.0.0.1:site"));
        check("scp -r");
        return seconds;
    };
    const auto scpBack = [&] {
        QDir(panels.pullFolder).removeRecursively();
        const double seconds = runScp({server.user + QStringLiteral("@127.0.0.1:site")}, panels.pullFolder);
        if (countFiles(panels.pullFolder) != fileCount) {
            std::printf("scp -r back: %d of %d files arrived\n", countFiles(panels.pullFolder), fileCount);
            failed = true;
        }
        return seconds;
    };
    for (const auto &[name, folder, count] : {std::tuple{"a real site's", realSite, realSiteFiles},
                                              std::tuple{"1,000 small pages'", smallPages, smallPageFiles}}) {
        project = folder;
        fileCount = count;
        context.setProjectRootURL(QUrl::fromLocalFile(project));
        // One of each first, so that the host key is known to both and neither pays for the first connection's caches alone.
        push();
        scp();
        const BenchSupport::Pairs result = BenchSupport::runPairs(pairs, push, scp);
        std::printf("SFTP push of %s %d files through the server pane, against scp -r: %s (aim <= 1.2x)\n", name, fileCount,
                    BenchSupport::describe(result).c_str());
        std::printf("%s\n", BenchSupport::machineLoad().c_str());
        if (project != realSite)
            continue;
        // The site as pushed, pulled back.
        push();
        pull();
        scpBack();
        const BenchSupport::Pairs back = BenchSupport::runPairs(pairs, pull, scpBack);
        std::printf("SFTP pull of %s %d files through the server pane, against scp -r: %s\n", name, fileCount,
                    BenchSupport::describe(back).c_str());
        std::printf("%s\n", BenchSupport::machineLoad().c_str());
    }
    return failed ? 1 : 0;
}
