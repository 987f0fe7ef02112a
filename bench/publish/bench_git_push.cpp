// A push of a 1,000-file site to a loopback stand-in for GitHub (git
// http-backend behind a small HTTP server on its own thread), as the GitHub
// pane starts it (the three fields filled in, Push, the activity log), against
// plain git doing the same by hand in a copy of the site: `init`, `add -A`,
// `commit`, `push` the first time; `add -A`, `commit`, `push` once one file
// changed. Each side pushes to a repository of its own on the same server
// with the same token; the two run in turn, in pairs, and each figure is the
// median of the pairs' ratios.
#include "GeneratedSite.h"
#include "support/GitTestRepos.h"
#include "support/TestHttpServer.h"

#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubConnectionModel.h"
#include "workspace/ProjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include "BenchSupport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <condition_variable>

namespace {

constexpr int fileCount = 1000;
const QString owner = QStringLiteral("hazel");
const QString token = QStringLiteral("ghp_BenchToken0123456789");

// The server answers on a thread of its own, so that neither side's waits
// share a thread with it.
class ServerThread : public QThread
{
public:
    explicit ServerThread(QString root)
        : m_root(std::move(root))
    {
    }
    ~ServerThread() override
    {
        quit();
        wait();
    }

    QUrl startServing(const QStringList &repositories)
    {
        m_repositories = repositories;
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_url.isEmpty(); });
        return m_url;
    }

protected:
    void run() override
    {
        TestHttpServer server;
        gittest::GitHttpBackend backend(server, m_root, "Basic " + (owner + u':' + token).toUtf8().toBase64());
        for (const QString &repository : m_repositories)
            backend.serve(repository);
        {
            const std::lock_guard lock(m_mutex);
            m_url = server.url();
        }
        m_ready.notify_all();
        exec();
    }

private:
    QString m_root;
    QStringList m_repositories;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QUrl m_url;
};

// Plain git in the folder, as a person types it; false when it failed.
bool plainGit(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::printf("git %s failed with status %d\n", qPrintable(arguments.join(u' ')), process.exitCode());
        return false;
    }
    return true;
}

void changeOneFile(const QString &project, int round)
{
    QFile file(QDir(project).filePath(QStringLiteral("index.html")));
    if (file.open(QIODevice::Append))
        file.write("<!-- edit " + QByteArray::number(round) + " -->\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int pairs = 7;
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--pairs=", 8) == 0)
            pairs = std::max(1, atoi(argv[i] + 8));
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    gittest::GitEnvironment environment;
    QTemporaryDir dir;
    const QString remotes = dir.filePath(QStringLiteral("remotes"));
    const QString toolSite = dir.filePath(QStringLiteral("tool/site")), plainSite = dir.filePath(QStringLiteral("plain/site"));
    GeneratedSite::make(toolSite, QStringLiteral("Bakery"), fileCount);
    GeneratedSite::make(plainSite, QStringLiteral("Bakery"), fileCount);
    const QString toolRepository = owner + QStringLiteral("/tool.git"), plainRepository = owner + QStringLiteral("/plain.git");
    ServerThread server(remotes);
    const QUrl base = server.startServing({toolRepository, plainRepository});
    gittest::GitHubAddresses addresses(base, QUrl());
    const QString toolAddress = base.resolved(QUrl(toolRepository)).toString();
    const QString plainAddress = base.resolved(QUrl(plainRepository)).toString();
    const QStringList plainIdentity{QStringLiteral("-c"), QStringLiteral("user.name=Hazel"), QStringLiteral("-c"),
                                    QStringLiteral("user.email=hazel@example.com")};
    const QString header = QStringLiteral("http.extraHeader=Authorization: Basic ")
                           + QString::fromLatin1((owner + u':' + token).toUtf8().toBase64());

    ProjectContext context;
    context.setProjectRootURL(QUrl::fromLocalFile(toolSite));
    SystemClock systemClock;
    GitHubConnectionModel pane(context, systemClock);
    pane.setRepositoryURL(toolAddress);
    pane.setUsername(owner);
    pane.personalAccessTokenChanged(token);

    bool failed = false;
    const auto push = [&] {
        QEventLoop loop;
        QObject::connect(&pane.activity(), &PublishActivity::changed, &loop, [&] {
            if (!pane.activity().isBusy())
                loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        pane.pushToGitHub();
        if (pane.activity().isBusy())
            loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (const std::optional<QString> error = pane.activity().errorMessage()) {
            std::printf("push failed: %s\n", qPrintable(*error));
            failed = true;
        }
        return seconds;
    };
    const auto plainPush = [&](bool first) {
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        if (first)
            ok = ok && plainGit(plainSite, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        ok = ok && plainGit(plainSite, {QStringLiteral("add"), QStringLiteral("-A")});
        ok = ok && plainGit(plainSite, plainIdentity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                                                    QStringLiteral("Update from Tamvel")});
        ok = ok && plainGit(plainSite, {QStringLiteral("-c"), header, QStringLiteral("push"), QStringLiteral("-q"), plainAddress,
                                        QStringLiteral("HEAD:main")});
        failed |= !ok;
        return clock.nsecsElapsed() / 1e9;
    };
    // A first push starts from an empty repository on the server and none here.
    const auto fresh = [&](const QString &repository) {
        QDir(QDir(remotes).filePath(repository)).removeRecursively();
        gittest::makeBareRepository(remotes, repository);
        if (repository == toolRepository)
            GitDirectories::startAfresh(GitDirectories::workTreeFor(toolSite, toolAddress));
        else
            QDir(QDir(plainSite).filePath(QStringLiteral(".git"))).removeRecursively();
    };
    int round = 0;
    const BenchSupport::Pairs first = BenchSupport::runPairs(
        pairs,
        [&] {
            fresh(toolRepository);
            return push();
        },
        [&] {
            fresh(plainRepository);
            return plainPush(true);
        });
    const BenchSupport::Pairs changed = BenchSupport::runPairs(
        pairs,
        [&] {
            changeOneFile(toolSite, ++round);
            return push();
        },
        [&] {
            changeOneFile(plainSite, ++round);
            return plainPush(false);
        });
    std::printf("git push of a %d-file site through the GitHub pane, the first: %s (aim <= 1.2x)\n", fileCount,
                BenchSupport::describe(first).c_str());
    std::printf("git push with one file changed: %s (aim <= 1.2x)\n", BenchSupport::describe(changed).c_str());
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failed ? 1 : 0;
}
