#pragma once

// git peers for tests: bare repositories on disk, reached either over
// file:// or through `git http-backend` behind a TestHttpServer that insists
// on one authorisation header. For file:// the GitHub addresses are sent to
// them by a git of the test's own, which hands git url.<base>.insteadOf on
// its command line (the runner passes none of git's variables on), so the
// code under test keeps using https://github.com/… ; over HTTP the server
// stands in for GitHub's web address itself (GitHubAddresses), since git
// sends the token only there.
#include "publish/git/GitCommandRunner.h"
#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubHosts.h"
#include "platform/Settings.h"
#include "support/TestHttpServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gittest {

// Runs git in folder and returns its standard output; fails the test on a non-zero exit.
inline QString git(const QString &folder, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.waitForFinished(-1);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// git on the application's own git directory for a project folder and a repository.
inline QString ownGit(const QString &project, const QString &repository, const QStringList &arguments, int *exitCode = nullptr)
{
    return git(project, QStringList{QStringLiteral("--git-dir=") + GitDirectories::workTreeFor(project, repository).gitDirectory} + arguments,
               exitCode);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The same for a path as the file system spells it, bytes that need not be
// UTF-8 (Qt's own file names can't hold them); "-> target" makes a link.
inline void writeNativeFile(const QByteArray &path, const QByteArray &bytes)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    if (bytes.startsWith("-> ")) {
        [[maybe_unused]] const int linked = ::symlink(bytes.mid(3).constData(), path.constData());
        return;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
    }
}

// Removes a folder and everything in it, names that aren't UTF-8 too (Qt's
// own removal never sees them).
inline void removeNativeTree(const QByteArray &path)
{
    ::nftw(path.constData(), [](const char *entry, const struct stat *, int, struct FTW *) { return ::remove(entry); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

// A temporary folder that goes whole, whatever names it holds.
class NativeTemporaryDir : public QTemporaryDir
{
public:
    ~NativeTemporaryDir() { removeNativeTree(QFile::encodeName(path())); }
};

// GitHub's web and API addresses in the settings, for as long as it lives
// (an empty one leaves GitHub's own).
class GitHubAddresses
{
public:
    GitHubAddresses(const QUrl &web, const QUrl &api) { point(web, api); }
    ~GitHubAddresses() { point({}, {}); }

    void point(const QUrl &web, const QUrl &api)
    {
        for (const auto &[key, url] : {std::pair{GitHubHosts::webURLKey, web}, std::pair{GitHubHosts::apiURLKey, api}}) {
            if (url.isEmpty())
                Settings::remove(key);
            else
                Settings::setValue(key, url.toString());
        }
    }
};

// A home without any git identity or configuration, and GitHub's web
// address sent elsewhere, for as long as it lives.
class GitEnvironment
{
public:
    explicit GitEnvironment(const QString &githubBase = QStringLiteral("https://github.com/"))
    {
        for (const char *name : {"HOME", "PATH", "GIT_CONFIG_NOSYSTEM", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL", "EMAIL"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL", "EMAIL"})
            qunsetenv(name);
        m_githubBase = githubBase;
    }
    ~GitEnvironment()
    {
        for (const auto &[name, value, wasSet] : m_saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

    // Addresses under the GitHub base go to a file:// folder instead, by a
    // git that allows that transport on its command line, first on PATH.
    void redirectGitHubToFolder(const QString &folder)
    {
        const QString bin = QDir(m_home.path()).filePath(QStringLiteral("redirecting"));
        const QString script = QDir(bin).filePath(QStringLiteral("git"));
        writeFile(script, "#!/bin/sh\nexec /usr/bin/git -c protocol.file.allow=always -c 'url.file://" + folder.toUtf8()
                              + "/.insteadOf=" + m_githubBase.toUtf8() + "' \"$@\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    }

    QString home() const { return m_home.path(); }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_home;
    QString m_githubBase;
    QList<Saved> m_saved;
};

// An empty bare repository at root/relative ("owner/site.git").
inline QString makeBareRepository(const QString &root, const QString &relative, const QString &branch = QStringLiteral("main"))
{
    const QString path = QDir(root).filePath(relative);
    QDir().mkpath(path);
    git(path, {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q"), QStringLiteral("-b"), branch});
    // Pushes over HTTP need this without an authenticated web server in front.
    git(path, {QStringLiteral("config"), QStringLiteral("http.receivepack"), QStringLiteral("true")});
    return path;
}

// Gives the bare repository a first commit holding one README, as GitHub does for a new repository.
inline void seedWithReadme(const QString &bare, const QByteArray &readme, const QString &branch = QStringLiteral("main"))
{
    QTemporaryDir work;
    const QString w = work.path();
    git(w, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), branch});
    writeFile(QDir(w).filePath(QStringLiteral("README.md")), readme);
    git(w, {QStringLiteral("add"), QStringLiteral("README.md")});
    git(w, {QStringLiteral("-c"), QStringLiteral("user.name=Seed"), QStringLiteral("-c"), QStringLiteral("user.email=seed@example.com"),
            QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Initial commit")});
    git(w, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("file://") + bare, QStringLiteral("HEAD:") + branch});
}

// A commit made on GitHub's side (through the web page, say) on top of the
// branch, writing each file; a link is given as "-> target".
inline void commitOnGitHub(const QString &bare, const QList<std::pair<QByteArray, QByteArray>> &files,
                           const QString &branch = QStringLiteral("main"))
{
    NativeTemporaryDir work;
    const QString w = work.path();
    git(w, {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("file://") + bare, QStringLiteral(".")});
    if (git(w, {QStringLiteral("branch"), QStringLiteral("--show-current")}) != branch)
        git(w, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), branch});
    for (const auto &[path, bytes] : files)
        writeNativeFile(QFile::encodeName(w) + '/' + path, bytes);
    git(w, {QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral(".")});
    git(w, {QStringLiteral("-c"), QStringLiteral("user.name=Web"), QStringLiteral("-c"), QStringLiteral("user.email=web@example.com"),
            QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Edited on GitHub")});
    git(w, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:") + branch});
}

// The files of the branch's newest commit in the bare repository.
inline QStringList filesAt(const QString &bare, const QString &branch = QStringLiteral("main"))
{
    QStringList files = git(bare, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), branch})
                            .split(u'\n', Qt::SkipEmptyParts);
    files.sort();
    return files;
}

// The same as git spells them, bytes that need not be UTF-8.
inline QByteArrayList nativeFilesAt(const QString &bare, const QString &branch = QStringLiteral("main"))
{
    QProcess process;
    process.setWorkingDirectory(bare);
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"),
                                                   QStringLiteral("--name-only"), branch});
    process.waitForFinished(-1);
    QByteArrayList files = process.readAllStandardOutput().split('\0');
    files.removeAll(QByteArray());
    std::sort(files.begin(), files.end());
    return files;
}

// `git http-backend` for every repository under root, answering only requests
// that carry the expected Authorization header; others get 401.
class GitHttpBackend
{
public:
    GitHttpBackend(TestHttpServer &server, QString root, QByteArray authorization)
        : m_server(server)
        , m_root(std::move(root))
        , m_authorization(std::move(authorization))
    {
    }

    // Routes the three smart-HTTP paths of root/relative ("owner/site.git").
    void serve(const QString &relative)
    {
        const QByteArray base = '/' + relative.toUtf8();
        const auto handler = [this](const TestHttpRequest &request) { return answer(request); };
        m_server.setHandler("GET", base + "/info/refs", handler);
        m_server.setHandler("POST", base + "/git-upload-pack", handler);
        m_server.setHandler("POST", base + "/git-receive-pack", handler);
    }

    int authorized = 0;
    int refused = 0;

private:
    TestHttpReply answer(const TestHttpRequest &request)
    {
        if (request.header("Authorization") != m_authorization) {
            ++refused;
            TestHttpReply reply = TestHttpReply::text(401, "Unauthorized\n");
            reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"GitHub\""));
            return reply;
        }
        ++authorized;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIT_PROJECT_ROOT"), m_root);
        env.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
        env.insert(QStringLiteral("REQUEST_METHOD"), QString::fromLatin1(request.method));
        env.insert(QStringLiteral("PATH_INFO"), QString::fromUtf8(request.path));
        env.insert(QStringLiteral("QUERY_STRING"), QString::fromUtf8(request.query));
        env.insert(QStringLiteral("CONTENT_TYPE"), QString::fromLatin1(request.header("Content-Type")));
        env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.body.size()));
        env.insert(QStringLiteral("REMOTE_USER"), QStringLiteral("tester"));
        env.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
        if (const QByteArray encoding = request.header("Content-Encoding"); !encoding.isEmpty())
            env.insert(QStringLiteral("HTTP_CONTENT_ENCODING"), QString::fromLatin1(encoding));
        if (const QByteArray protocol = request.header("Git-Protocol"); !protocol.isEmpty())
            env.insert(QStringLiteral("GIT_PROTOCOL"), QString::fromLatin1(protocol));
        QProcess backend;
        backend.setProcessEnvironment(env);
        backend.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("http-backend")});
        backend.write(request.body);
        backend.closeWriteChannel();
        backend.waitForFinished(-1);
        const QByteArray output = backend.readAllStandardOutput();

        qsizetype headEnd = output.indexOf("\r\n\r\n");
        qsizetype bodyStart = headEnd + 4;
        if (headEnd < 0) {
            headEnd = output.indexOf("\n\n");
            bodyStart = headEnd + 2;
        }
        TestHttpReply reply;
        for (const QByteArray &line : output.left(headEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Status", Qt::CaseInsensitive) == 0)
                reply.status = value.left(3).toInt();
            else
                reply.headers.append({name, value});
        }
        reply.pieces = {{headEnd < 0 ? QByteArray() : output.mid(bodyStart), 0}};
        return reply;
    }

    TestHttpServer &m_server;
    QString m_root;
    QByteArray m_authorization;
};

} // namespace gittest
