#include "publish/git/GitCommandRunner.h"

#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <QCoro/QCoroSignal>

#include <memory>

namespace {

const QString kAuthorizationMarker = QStringLiteral("Authorization: Basic ");
const QString kHidden = QStringLiteral("[hidden]");
constexpr qsizetype kShortestMaskedToken = 8;

// Output that is not UTF-8 counts as no output.
QString decodedTrimmed(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text.trimmed();
}

// Fires once when the process has ended or could not be started.
class ProcessEnd : public QObject
{
    Q_OBJECT
public:
    explicit ProcessEnd(QProcess &process)
    {
        connect(&process, &QProcess::finished, this, &ProcessEnd::end);
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end();
        });
    }
    bool ended = false;

signals:
    void done();

private:
    void end()
    {
        if (ended)
            return;
        ended = true;
        emit done();
    }
};

// A refused token must fail at once, never wait on a prompt, an editor or a
// pager nobody sees.
void quieten(QProcessEnvironment &environment)
{
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_ASKPASS"), QString());
    environment.insert(QStringLiteral("SSH_ASKPASS"), QString());
    environment.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    environment.insert(QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("true"));
    environment.insert(QStringLiteral("GIT_MERGE_AUTOEDIT"), QStringLiteral("no"));
    environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    // Git's words are read: untranslated, whatever the user's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
}

struct Outcome
{
    QString startError; // set when git could not be started
    bool succeeded = false;
    int exitCode = 0;
    QByteArray output;
    QByteArray errors;
};

QCoro::Task<Outcome> launch(QString program, QStringList arguments, QString workingDirectory, QProcessEnvironment environment,
                            QByteArray input = {})
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    process->setProcessEnvironment(environment);
    if (input.isEmpty())
        process->setStandardInputFile(QProcess::nullDevice());
    ProcessEnd end(*process);
    process->start();
    if (!input.isEmpty() && process->state() != QProcess::NotRunning) {
        process->write(input);
        process->closeWriteChannel();
    }
    if (!end.ended && process->state() != QProcess::NotRunning) {
        auto done = qCoro(&end, &ProcessEnd::done);
        co_await done;
    }
    Outcome outcome;
    if (process->error() == QProcess::FailedToStart) {
        outcome.startError = process->errorString();
        co_return outcome;
    }
    outcome.output = process->readAllStandardOutput();
    outcome.errors = process->readAllStandardError();
    outcome.exitCode = process->exitCode();
    outcome.succeeded = process->exitStatus() == QProcess::NormalExit && outcome.exitCode == 0;
    co_return outcome;
}

// The same on a thread without an event loop, standard output to the sink.
Outcome launchHere(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                   const QProcessEnvironment &environment, const QByteArray &input, GitCommandRunner::GitOutputSink &sink)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    Outcome outcome;
    if (!process.waitForStarted(-1)) {
        outcome.startError = process.errorString();
        return outcome;
    }
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Waiting also writes the input and drains the error output as they go.
    while (process.waitForReadyRead(-1) || process.bytesAvailable() > 0)
        sink.receive(process.readAllStandardOutput());
    process.waitForFinished(-1);
    sink.receive(process.readAllStandardOutput());
    outcome.errors = process.readAllStandardError();
    outcome.exitCode = process.exitCode();
    outcome.succeeded = process.exitStatus() == QProcess::NormalExit && outcome.exitCode == 0;
    return outcome;
}

// Git's own variables (a repository, a work tree, an index, objects,
// configuration, programs to run) would override what the runner decides;
// those that only say where the user's configuration is are kept when
// `keepConfigurationFiles`.
void clearGitVariables(QProcessEnvironment &environment, bool keepConfigurationFiles)
{
    static const QStringList configurationFiles{QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("GIT_CONFIG_SYSTEM"),
                                                QStringLiteral("GIT_CONFIG_NOSYSTEM")};
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("GIT_")) && !(keepConfigurationFiles && configurationFiles.contains(name)))
            environment.remove(name);
    }
}

// Neither the system's nor the user's git configuration, no prompt, no
// editor, no pager: what git does is decided by the arguments and by the
// entries the runner adds.
void isolate(QProcessEnvironment &environment)
{
    clearGitVariables(environment, false);
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    quieten(environment);
}

} // namespace

namespace GitCommandRunner {

QStringList gitLocations()
{
    // Where the user's PATH finds it, as a shell would; the usual places when PATH lacks it.
    QStringList locations;
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("git")); !onPath.isEmpty())
        locations.append(onPath);
    return locations + QStringList{QStringLiteral("/usr/bin/git"), QStringLiteral("/usr/local/bin/git")};
}

QString locateGitExecutable(const QStringList &locations)
{
    for (const QString &path : locations) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    throw GitHubError::gitNotFound();
}

QString authorizationHeader(const GitCredentials &credentials)
{
    const QByteArray pair = (credentials.username + u':' + credentials.token).toUtf8();
    return kAuthorizationMarker + QString::fromLatin1(pair.toBase64());
}

QProcessEnvironment gitEnvironment(QProcessEnvironment base, const std::optional<GitCredentials> &credentials)
{
    isolate(base);

    const QUrl web = GitHubHosts::webURL();
    QList<std::pair<QString, QString>> entries;
    // An empty value clears the helpers, which could prompt or hand git another account's password.
    entries.append({QStringLiteral("credential.helper"), QString()});
    entries.append({QStringLiteral("core.hooksPath"), QStringLiteral("/dev/null")});
    entries.append({QStringLiteral("core.fsmonitor"), QStringLiteral("false")});
    // A project's .gitmodules is read only to visit its submodules, and one
    // git can't parse (an "update = !command") stops every fetch.
    entries.append({QStringLiteral("fetch.recurseSubmodules"), QStringLiteral("false")});
    entries.append({QStringLiteral("push.recurseSubmodules"), QStringLiteral("no")});
    entries.append({QStringLiteral("submodule.recurse"), QStringLiteral("false")});
    // No transport that runs a command or reads local paths; GitHub speaks https.
    entries.append({QStringLiteral("protocol.allow"), QStringLiteral("never")});
    entries.append({QStringLiteral("protocol.https.allow"), QStringLiteral("always")});
    if (web.scheme() == u"http")
        entries.append({QStringLiteral("protocol.http.allow"), QStringLiteral("always")});
    // Scoped to GitHub's address: a request to any other host, wherever git
    // was sent, carries no header.
    if (credentials) {
        QUrl scope = web.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
        scope.setPath(QStringLiteral("/"));
        entries.append({QStringLiteral("http.") + scope.toString(QUrl::FullyEncoded) + QStringLiteral(".extraHeader"),
                        authorizationHeader(*credentials)});
    }

    for (qsizetype i = 0; i < entries.size(); ++i) {
        base.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), entries[i].first);
        base.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), entries[i].second);
    }
    base.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(entries.size()));
    return base;
}

namespace {

// The located git, the arguments and the environment of a run on `where`.
struct Launch
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

Launch prepare(QStringList arguments, const GitWorkTree &where, const std::optional<GitCredentials> &credentials)
{
    Launch launch{locateGitExecutable(), std::move(arguments),
                  gitEnvironment(QProcessEnvironment::systemEnvironment(), credentials)};
    if (!where.isEmpty()) {
        launch.arguments = QStringList{QStringLiteral("--git-dir=") + where.gitDirectory, QStringLiteral("--work-tree=") + where.folder}
            + launch.arguments;
        if (!where.indexFile.isEmpty())
            launch.environment.insert(QStringLiteral("GIT_INDEX_FILE"), where.indexFile);
    }
    return launch;
}

GitRunResult resultOf(Outcome outcome, const std::optional<GitCredentials> &credentials)
{
    if (!outcome.startError.isNull())
        throw GitHubError::commandFailed(outcome.startError);
    GitRunResult result;
    result.exitCode = outcome.succeeded ? 0 : (outcome.exitCode == 0 ? -1 : outcome.exitCode);
    result.output = maskGitCredentials(decodedTrimmed(outcome.output), credentials);
    result.errors = maskGitCredentials(decodedTrimmed(outcome.errors), credentials);
    result.bytes = std::move(outcome.output);
    return result;
}

} // namespace

QCoro::Task<GitRunResult> runForResult(QStringList arguments, GitWorkTree where, std::optional<GitCredentials> credentials,
                                       QByteArray input)
{
    const Launch launching = prepare(std::move(arguments), where, credentials);
    auto running = launch(launching.program, launching.arguments, where.folder, launching.environment, std::move(input));
    Outcome outcome = co_await running;
    co_return resultOf(std::move(outcome), credentials);
}

GitRunResult runOnWorker(QStringList arguments, GitWorkTree where, QByteArray input, GitOutputSink &sink)
{
    const Launch launching = prepare(std::move(arguments), where, std::nullopt);
    return resultOf(launchHere(launching.program, launching.arguments, where.folder, launching.environment, input, sink), std::nullopt);
}

QCoro::Task<QString> run(QStringList arguments, GitWorkTree where, std::optional<GitCredentials> credentials)
{
    auto running = runForResult(std::move(arguments), std::move(where), std::move(credentials));
    const GitRunResult result = co_await running;
    if (result.exitCode != 0)
        throw result.failure();
    co_return result.output;
}

QCoro::Task<QByteArray> runWithNames(QStringList arguments, GitWorkTree where, QByteArray input)
{
    auto running = runForResult(std::move(arguments), std::move(where), std::nullopt, std::move(input));
    GitRunResult result = co_await running;
    if (result.exitCode != 0)
        throw result.failure();
    co_return std::move(result.bytes);
}

QList<QByteArray> splitNames(const QByteArray &list)
{
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    return names;
}

QByteArray joinNames(const QList<QByteArray> &names)
{
    QByteArray list;
    for (const QByteArray &name : names)
        list += name + '\0';
    return list;
}

namespace {

// What git reads for the identity outside any repository, in a form that
// changes whenever any of it does: the configuration variables, the files
// and their bytes. None where that isn't sure: a git whose system file
// isn't where its folder says, a file that includes others.
std::optional<QByteArray> identitySources(const QString &git, const QProcessEnvironment &environment)
{
    QByteArray key = QFile::encodeName(git) + '\0';
    for (const char *name : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM", "HOME", "XDG_CONFIG_HOME"})
        key += name + ('=' + environment.value(QString::fromLatin1(name)).toUtf8()) + '\0';
    QStringList files;
    if (environment.contains(QStringLiteral("GIT_CONFIG_SYSTEM"))) {
        files << environment.value(QStringLiteral("GIT_CONFIG_SYSTEM"));
    } else if (!environment.contains(QStringLiteral("GIT_CONFIG_NOSYSTEM"))) {
        // Git keeps its system file under the prefix it was installed in.
        const QFileInfo program(QFileInfo(git).canonicalFilePath());
        const QString bin = program.absolutePath();
        if (!bin.endsWith(QLatin1String("/bin")))
            return std::nullopt;
        const QString prefix = bin.chopped(4);
        files << (prefix == QLatin1String("/usr") ? QStringLiteral("/etc/gitconfig") : prefix + QStringLiteral("/etc/gitconfig"));
    }
    if (environment.contains(QStringLiteral("GIT_CONFIG_GLOBAL"))) {
        files << environment.value(QStringLiteral("GIT_CONFIG_GLOBAL"));
    } else {
        const QString home = environment.value(QStringLiteral("HOME"));
        const QString xdg = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        files << (xdg.isEmpty() ? home + QStringLiteral("/.config") : xdg) + QStringLiteral("/git/config")
              << home + QStringLiteral("/.gitconfig");
    }
    for (const QString &path : std::as_const(files)) {
        key += QFile::encodeName(path) + '\0';
        QFile file(path);
        if (!file.exists()) {
            key += "none\0";
            continue;
        }
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        if (bytes.toLower().contains("include"))
            return std::nullopt;
        key += QByteArray::number(bytes.size()) + '\0' + bytes;
    }
    return key;
}

} // namespace

QCoro::Task<GitIdentity> lookUpMachineIdentity()
{
    GitIdentity identity;
    QString git;
    try {
        git = locateGitExecutable();
    } catch (const GitHubError &) {
        co_return identity;
    }
    // No repository at all: only the system's and the user's configuration answer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    clearGitVariables(environment, true);
    quieten(environment);
    // Asked of git once for what its files say; again when any of them changes.
    struct Answer
    {
        QByteArray sources;
        GitIdentity identity;
    };
    static std::optional<Answer> lastAnswer;
    const std::optional<QByteArray> sources = identitySources(git, environment);
    if (sources && lastAnswer && lastAnswer->sources == *sources)
        co_return lastAnswer->identity;
    auto launching = launch(git, {QStringLiteral("--git-dir=/dev/null"), QStringLiteral("config"), QStringLiteral("--null"),
                                  QStringLiteral("--get-regexp"), QStringLiteral("^user\\.(name|email)$")},
                            QString(), environment);
    const Outcome outcome = co_await launching;
    if (!outcome.succeeded)
        co_return identity;
    // "key\nvalue\0" per entry; the last one of a key wins, as in git.
    for (const QByteArray &entry : outcome.output.split('\0')) {
        const qsizetype newline = entry.indexOf('\n');
        if (newline < 0)
            continue;
        const QByteArray key = entry.left(newline);
        const QString value = decodedTrimmed(entry.mid(newline + 1));
        if (key == "user.name")
            identity.name = value;
        else if (key == "user.email")
            identity.email = value;
    }
    // Read again: the files may have changed while git read them.
    if (sources && identitySources(git, environment) == sources)
        lastAnswer = Answer{*sources, identity};
    co_return identity;
}

bool isGitHubRepositoryURL(const QString &text)
{
    const QUrl web = GitHubHosts::webURL();
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(web.scheme() + QStringLiteral("://")))
        return false;
    const QUrl url(trimmed);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    return url.host().compare(web.host(), Qt::CaseInsensitive) == 0 && url.port(443) == web.port(443);
}

std::optional<QString> defaultBranchFromSymref(const QString &output)
{
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("ref:")))
            continue;
        const QString firstField = line.split(u'\t', Qt::SkipEmptyParts).value(0);
        for (const QString &word : firstField.split(u' ', Qt::SkipEmptyParts)) {
            if (word.startsWith(QLatin1String("refs/heads/")))
                return word.mid(int(qstrlen("refs/heads/")));
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> lookUpRemoteDefaultBranch(GitWorkTree where, GitCredentials credentials)
{
    QString output;
    try {
        auto listing = run({QStringLiteral("ls-remote"), QStringLiteral("--symref"), QStringLiteral("origin"), QStringLiteral("HEAD")},
                           where, credentials);
        output = co_await listing;
    } catch (const GitHubError &) {
        co_return std::nullopt;
    }
    co_return defaultBranchFromSymref(output);
}

QString maskGitCredentials(const QString &text)
{
    QString masked = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype marker = masked.indexOf(kAuthorizationMarker, from);
        if (marker < 0)
            return masked;
        const qsizetype start = marker + kAuthorizationMarker.size();
        qsizetype end = start;
        while (end < masked.size() && !masked.at(end).isSpace())
            ++end;
        masked.replace(start, end - start, kHidden);
        from = start + kHidden.size();
    }
}

QString maskGitCredentials(const QString &text, const std::optional<GitCredentials> &credentials)
{
    QString masked = maskGitCredentials(text);
    if (!credentials)
        return masked;
    const QString headerValue = authorizationHeader(*credentials).mid(kAuthorizationMarker.size());
    masked.replace(headerValue, kHidden);
    // A text too short to be any real token would mask ordinary words of the message.
    if (credentials->token.size() >= kShortestMaskedToken)
        masked.replace(credentials->token, kHidden);
    return masked;
}

} // namespace GitCommandRunner

GitHubError GitCommandRunner::GitRunResult::failure() const
{
    QString message = !errors.isEmpty() ? errors : output;
    if (message.isEmpty())
        message = QStringLiteral("git exited with status %1.").arg(exitCode);
    return GitHubError::fromGitOutput(message);
}

#include "GitCommandRunner.moc"
