#include "publish/git/GitCommandRunner.h"

#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"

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

QStringList &locationsForTesting()
{
    static QStringList paths;
    return paths;
}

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

} // namespace

namespace GitCommandRunner {

QStringList gitLocations()
{
    if (!locationsForTesting().isEmpty())
        return locationsForTesting();
    // Where the user's PATH finds it, as a shell would; the usual places when PATH lacks it.
    QStringList locations;
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("git")); !onPath.isEmpty())
        locations.append(onPath);
    return locations + QStringList{QStringLiteral("/usr/bin/git"), QStringLiteral("/usr/local/bin/git")};
}

QString locateGitExecutable()
{
    for (const QString &path : gitLocations()) {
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
    // A refused token must fail at once, never wait on a prompt nobody sees.
    base.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    base.insert(QStringLiteral("GIT_ASKPASS"), QString());
    base.insert(QStringLiteral("SSH_ASKPASS"), QString());

    QList<std::pair<QString, QString>> entries;
    // An empty value clears the helpers, which could prompt or hand git another account's password.
    entries.append({QStringLiteral("credential.helper"), QString()});
    if (credentials)
        entries.append({QStringLiteral("http.extraHeader"), authorizationHeader(*credentials)});

    bool countOk = false;
    int first = base.value(QStringLiteral("GIT_CONFIG_COUNT")).toInt(&countOk);
    if (!countOk || first < 0)
        first = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        base.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(first + i), entries[i].first);
        base.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(first + i), entries[i].second);
    }
    base.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(first + entries.size()));
    return base;
}

QCoro::Task<QString> run(QStringList arguments, QString currentDirectory, std::optional<GitCredentials> credentials)
{
    const QString git = locateGitExecutable();

    auto process = std::make_unique<QProcess>();
    process->setProgram(git);
    process->setArguments(arguments);
    if (!currentDirectory.isEmpty())
        process->setWorkingDirectory(currentDirectory);
    process->setProcessEnvironment(gitEnvironment(QProcessEnvironment::systemEnvironment(), credentials));
    process->setStandardInputFile(QProcess::nullDevice());
    ProcessEnd end(*process);
    process->start();
    if (!end.ended && process->state() != QProcess::NotRunning) {
        auto done = qCoro(&end, &ProcessEnd::done);
        co_await done;
    }
    if (process->error() == QProcess::FailedToStart)
        throw GitHubError::commandFailed(process->errorString());

    const QString output = decodedTrimmed(process->readAllStandardOutput());
    const QString errors = decodedTrimmed(process->readAllStandardError());
    const bool succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (succeeded)
        co_return output;

    QString message = !errors.isEmpty() ? errors : output;
    if (message.isEmpty())
        message = QStringLiteral("git exited with status %1.").arg(process->exitCode());
    throw GitHubError::commandFailed(gitPushAccessHelp(maskGitCredentials(message, credentials)));
}

bool isGitHubRepositoryURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(trimmed);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    return url.host().compare(GitHubHosts::webHost(), Qt::CaseInsensitive) == 0;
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

QCoro::Task<std::optional<QString>> lookUpRemoteDefaultBranch(QString folder, GitCredentials credentials)
{
    QString output;
    try {
        auto listing = run({QStringLiteral("ls-remote"), QStringLiteral("--symref"), QStringLiteral("origin"), QStringLiteral("HEAD")},
                           folder, credentials);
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

QString gitPushAccessHelp(const QString &text)
{
    if (!text.contains(QLatin1String("write access to repository not granted"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String("403")))
        return text;
    return text
           + QStringLiteral("\n\nThis means the signed-in GitHub account or token doesn't have push access to this exact repository. "
                            "Check that: you're signed in as the account that owns (or is a collaborator on) this repo, the "
                            "repository URL is correct, and if you pasted a personal access token by hand, it has the \"repo\" "
                            "scope (classic) or \"Contents: Read and write\" (fine-grained) for this repository. If you signed in "
                            "with Sign In with GitHub, try signing out and back in to refresh the authorization.");
}

void setGitLocationsForTesting(const QStringList &paths)
{
    locationsForTesting() = paths;
}

} // namespace GitCommandRunner

#include "GitCommandRunner.moc"
