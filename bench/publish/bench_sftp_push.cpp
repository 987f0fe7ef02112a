// A push of 1,000 small files in 10 folders over SFTP, as the server pane
// starts it (the form filled in, Push, the activity log written line by
// line), to a loopback sshd of its own, against `scp -r` of the same folder
// to the same server and account: the same bytes, one connection each, the
// sign-in included on both sides. The two run in turn, in pairs, the remote
// folder removed before each; the figure is the median of the pairs' ratios.
// sshd runs in a mount namespace of its own (tests/support/ServerPeers.h),
// which needs root.
#include "support/ServerPeers.h"

#include "publish/server/FtpConnectionController.h"
#include "workspace/ProjectContext.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include "BenchSupport.h"

#include <cstdio>

namespace {

constexpr int fileCount = 1000;

struct TrustingPrompt : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

struct NoPanels : ServerTransferPanels
{
    std::optional<QString> chooseDownloadFolder() override { return std::nullopt; }
    bool confirmPullIntoFolderWithFiles(const QString &) override { return false; }
};

void writeProject(const QString &project)
{
    for (int i = 0; i < fileCount; ++i) {
        const QString path = QStringLiteral("%1/pages%2/page%3.html").arg(project).arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("<!doctype html><p>" + QByteArray(400, 'x') + "</p>");
    }
}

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
    const QString project = dir.filePath(QStringLiteral("project"));
    writeProject(project);
    const QString remote = QDir(server.home).filePath(QStringLiteral("site"));

    // scp reads the password from a program of its own, as a desktop's askpass.
    const QString askpass = dir.filePath(QStringLiteral("askpass"));
    peers::writeFile(askpass, "#!/bin/sh\necho '" + server.password.toUtf8() + "'\n", QFile::ReadOwner | QFile::ExeOwner);
    const QString scpKnownHosts = dir.filePath(QStringLiteral("scp_known_hosts"));

    ProjectContext context;
    context.setProjectRootURL(QUrl::fromLocalFile(project));
    NoPanels panels;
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
    const auto push = [&] {
        QDir(remote).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        // The application's own event loop, which sleeps until an event comes.
        QEventLoop loop;
        QObject::connect(&pane.activity(), &PublishActivity::changed, &loop, [&] {
            if (!pane.activity().isBusy())
                loop.quit();
        });
        pane.pushProject();
        if (pane.activity().isBusy())
            loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (const std::optional<QString> error = pane.activity().errorMessage()) {
            std::printf("push failed: %s\n", qPrintable(*error));
            failed = true;
        }
        check("push");
        return seconds;
    };
    const auto scp = [&] {
        QDir(remote).removeRecursively();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral("scp"),
                      {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
                       QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                       QStringLiteral("UserKnownHostsFile=") + scpKnownHosts, QStringLiteral("-o"),
                       QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-P"), QString::number(server.port),
                       project, server.user + QStringLiteral("@127.0.0.1:site")});
        process.waitForFinished(-1);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (process.exitCode() != 0) {
            std::printf("scp -r failed with status %d\n", process.exitCode());
            failed = true;
        }
        check("scp -r");
        return seconds;
    };
    // One of each first, so that the host key is known to both and neither pays for the first connection's caches alone.
    push();
    scp();
    const BenchSupport::Pairs result = BenchSupport::runPairs(pairs, push, scp);
    std::printf("SFTP push of %d small files through the server pane, against scp -r: %s (aim <= 1.2x)\n", fileCount,
                BenchSupport::describe(result).c_str());
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failed ? 1 : 0;
}
