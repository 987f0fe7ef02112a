#include "publish/git/GitHubConnectionModel.h"

#include "platform/AppNotifications.h"
#include "platform/DesktopServices.h"
#include "platform/HttpError.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitHubRepositoryClone.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QPointer>
#include <QStringListModel>

namespace {

// Spaces, tabs and the other space separators; line breaks count as text.
bool hasTextBetweenBlanks(const QString &text)
{
    for (const QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return true;
    }
    return false;
}

QString describe(const std::exception &error)
{
    if (const auto *git = dynamic_cast<const GitHubError *>(&error))
        return git->description();
    if (const auto *signIn = dynamic_cast<const GitHubDeviceAuthError *>(&error))
        return signIn->description();
    if (const auto *http = dynamic_cast<const HttpError *>(&error))
        return http->isTimedOut() ? QStringLiteral("GitHub didn't answer in time. Check your internet connection, then try again.")
                                  : QStringLiteral("Tamvel couldn't reach GitHub. Check your internet connection, then try again.");
    return QString::fromUtf8(error.what());
}

} // namespace

// The three jobs. Each holds the model weakly: a pane closed while a job
// runs does not stop it, and the writes that come after are dropped.
struct GitHubConnectionJobs
{
    static QCoro::Task<void> runGitHubSignIn(QPointer<GitHubConnectionModel> model)
    {
        GitHubSignInClock &clock = model->m_clock;
        std::optional<QString> failure;
        try {
            auto request = GitHubDeviceSignIn::requestGitHubDeviceCode();
            const GitHubDeviceCodeResponse reply = co_await request;
            if (!model)
                co_return;
            model->presentGitHubDeviceCode(reply);
            auto poll = GitHubDeviceSignIn::pollGitHubDeviceToken(reply.deviceCode, reply.interval, reply.expiresIn, clock);
            const QString token = co_await poll;
            auto lookUp = GitHubDeviceSignIn::fetchGitHubLogin(token);
            const QString login = co_await lookUp;
            if (model)
                model->completeGitHubSignIn(login, token);
        } catch (const std::exception &error) {
            failure = describe(error);
        }
        if (failure && model)
            model->failGitHubSignIn(*failure);
    }

    static GitProgressLog logOf(QPointer<GitHubConnectionModel> model)
    {
        return [model](const QString &line) {
            if (model)
                model->appendGitHubLog(line);
        };
    }

    // A repository is saved once a push or pull to it went through: a refused
    // sign-in or a wrong address leaves no entry.
    static void remember(const QPointer<GitHubConnectionModel> &model, SavedGitHubConnection entry, const QString &token)
    {
        if (const std::optional<SavedGitHubConnection> same = SavedGitHubConnections::matchingSavedConnection(
                SavedGitHubConnections::loadSavedGitHubConnections(), entry.repositoryURL))
            entry.id = same->id;
        SavedGitHubConnections::saveGitHubConnection(entry, token);
        if (model)
            model->m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
    }

    static QCoro::Task<void> runGitHubPush(QPointer<GitHubConnectionModel> model, GitHubRepositoryCredentials credentials,
                                           QString folder, SavedGitHubConnection entry)
    {
        const QString message = model->m_commitMessage;
        std::optional<QString> failure;
        try {
            auto push = GitHubPushPipeline::pushProjectToGitHub(credentials, folder, message, logOf(model));
            co_await push;
        } catch (const std::exception &error) {
            failure = describe(error);
        }
        if (!failure)
            remember(model, entry, credentials.token);
        if (model)
            model->finishTransfer(failure);
    }

    static QCoro::Task<void> runGitHubPull(QPointer<GitHubConnectionModel> model, GitHubRepositoryCredentials credentials,
                                           QString destination, SavedGitHubConnection entry)
    {
        std::optional<QString> failure;
        try {
            auto clone = GitHubRepositoryClone::cloneGitHubRepository(credentials, destination, logOf(model));
            co_await clone;
        } catch (const std::exception &error) {
            failure = describe(error);
        }
        if (!failure)
            remember(model, entry, credentials.token);
        if (model)
            model->finishTransfer(failure);
        if (!failure)
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(destination));
    }
};

GitHubConnectionModel::GitHubConnectionModel(GitHubSignInClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_log(new QStringListModel(this))
{
    connect(&ProjectContext::shared(), &ProjectContext::projectRootURLChanged, this, &GitHubConnectionModel::changed);
}

QStringList GitHubConnectionModel::logLines() const
{
    return m_log->stringList();
}

bool GitHubConnectionModel::hasRepositoryDetails() const
{
    return hasTextBetweenBlanks(m_repositoryURL) && hasTextBetweenBlanks(m_username) && hasTextBetweenBlanks(m_personalAccessToken);
}

std::optional<GitHubRepositoryCredentials> GitHubConnectionModel::repositoryCredentials() const
{
    if (!hasRepositoryDetails())
        return std::nullopt;
    return GitHubRepositoryCredentials{m_repositoryURL, m_username, m_personalAccessToken};
}

bool GitHubConnectionModel::hasOpenProject() const
{
    return ProjectContext::shared().projectRootURL().isLocalFile();
}

void GitHubConnectionModel::setConnectionName(const QString &text)
{
    m_connectionName = text;
    emit changed();
}

void GitHubConnectionModel::setRepositoryURL(const QString &text)
{
    m_repositoryURL = text;
    emit changed();
}

void GitHubConnectionModel::setUsername(const QString &text)
{
    m_username = text;
    emit changed();
}

void GitHubConnectionModel::setCommitMessage(const QString &text)
{
    m_commitMessage = text;
    emit changed();
}

void GitHubConnectionModel::setRememberInKeychain(bool remember)
{
    m_rememberInKeychain = remember;
    emit changed();
}

void GitHubConnectionModel::personalAccessTokenChanged(const QString &text)
{
    m_personalAccessToken = text;
    if (!m_lastAutoFilledToken || *m_lastAutoFilledToken != text)
        m_tokenSource = GitHubTokenSource::none;
    emit changed();
}

void GitHubConnectionModel::restoreGitHubSignIn()
{
    m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
    emit changed();
    if (m_signedInAs)
        return;
    const QVariant login = Settings::value(signedInLoginKey);
    if (!login.isValid())
        return;
    const std::optional<QString> token = readKeychainSecret(signInTokenAccount);
    if (!token || token->isEmpty())
        return;
    m_username = login.toString();
    m_personalAccessToken = *token;
    m_signedInAs = login.toString();
    m_tokenSource = GitHubTokenSource::signIn;
    m_lastAutoFilledToken = *token;
    emit changed();
}

void GitHubConnectionModel::startGitHubSignIn()
{
    m_isAuthorizing = true;
    m_errorMessage.reset();
    m_authStatusMessage.reset();
    m_deviceCodeInfo.reset();
    emit changed();
    GitHubConnectionJobs::runGitHubSignIn(QPointer(this));
}

void GitHubConnectionModel::presentGitHubDeviceCode(const GitHubDeviceCodeResponse &reply)
{
    m_deviceCodeInfo = reply;
    emit userCodeReadyToCopy(reply.userCode);
    const QUrl page(reply.verificationURI, QUrl::StrictMode);
    if (page.isValid() && !page.scheme().isEmpty())
        DesktopServices::openUrl(page);
    m_authStatusMessage = QStringLiteral("Approve access in your browser to finish signing in.");
    emit changed();
}

void GitHubConnectionModel::completeGitHubSignIn(const QString &login, const QString &token)
{
    m_username = login;
    m_personalAccessToken = token;
    m_signedInAs = login;
    m_isAuthorizing = false;
    m_deviceCodeInfo.reset();
    m_tokenSource = GitHubTokenSource::signIn;
    m_lastAutoFilledToken = token;
    if (saveKeychainSecret(token, signInTokenAccount)) {
        Settings::setValue(signedInLoginKey, login);
        m_authStatusMessage.reset();
    } else {
        Settings::remove(signedInLoginKey);
        m_authStatusMessage = QStringLiteral("Signed in for this session, but Tamvel couldn't save this to the keyring, so "
                                             "you'll need to sign in again next launch.");
    }
    emit changed();
}

void GitHubConnectionModel::failGitHubSignIn(const QString &description)
{
    m_isAuthorizing = false;
    m_deviceCodeInfo.reset();
    m_authStatusMessage.reset();
    m_errorMessage = description;
    emit changed();
}

void GitHubConnectionModel::signOutOfGitHub()
{
    m_signedInAs.reset();
    m_username.clear();
    m_personalAccessToken.clear();
    m_tokenSource = GitHubTokenSource::none;
    m_lastAutoFilledToken.reset();
    m_authStatusMessage.reset();
    Settings::remove(signedInLoginKey);
    deleteKeychainSecret(signInTokenAccount);
    emit changed();
}

void GitHubConnectionModel::applySavedGitHubConnection(const SavedGitHubConnection &entry)
{
    m_connectionName = entry.name;
    m_repositoryURL = entry.repositoryURL;
    m_username = entry.username;
    m_rememberInKeychain = entry.rememberInKeychain;
    const QString token = entry.rememberInKeychain
                              ? readKeychainSecret(SavedGitHubConnections::keychainAccount(entry.id)).value_or(QString())
                              : QString();
    m_personalAccessToken = token;
    if (!token.isEmpty()) {
        m_tokenSource = GitHubTokenSource::savedConnection;
        m_lastAutoFilledToken = token;
    } else {
        m_tokenSource = GitHubTokenSource::none;
        m_lastAutoFilledToken.reset();
    }
    emit changed();
}

void GitHubConnectionModel::removeSavedGitHubConnection(const SavedGitHubConnection &entry)
{
    SavedGitHubConnections::deleteSavedGitHubConnection(entry.id);
    m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
    emit changed();
}

void GitHubConnectionModel::clearPersonalAccessToken()
{
    m_personalAccessToken.clear();
    m_tokenSource = GitHubTokenSource::none;
    m_lastAutoFilledToken.reset();
    emit changed();
}

SavedGitHubConnection GitHubConnectionModel::connectionRecord(const GitHubRepositoryCredentials &credentials) const
{
    return {QUuid::createUuid(), m_connectionName, credentials.repositoryURL, credentials.username, m_rememberInKeychain};
}

void GitHubConnectionModel::pushToGitHub()
{
    const QUrl project = ProjectContext::shared().projectRootURL();
    if (!project.isLocalFile())
        return;
    const std::optional<GitHubRepositoryCredentials> credentials = repositoryCredentials();
    if (!credentials)
        return;
    m_isBusy = true;
    m_errorMessage.reset();
    m_log->removeRows(0, m_log->rowCount());
    emit changed();
    GitHubConnectionJobs::runGitHubPush(QPointer(this), *credentials, project.toLocalFile(), connectionRecord(*credentials));
}

QString GitHubConnectionModel::pullDestination(const QString &parentFolder) const
{
    return QDir(parentFolder).filePath(GitHubRepositoryClone::cloneFolderName(m_repositoryURL));
}

void GitHubConnectionModel::pullIntoNewProject(const QString &parentFolder)
{
    const std::optional<GitHubRepositoryCredentials> credentials = repositoryCredentials();
    if (!credentials || parentFolder.isEmpty())
        return;
    const QString destination = pullDestination(parentFolder);
    m_isBusy = true;
    m_errorMessage.reset();
    m_log->removeRows(0, m_log->rowCount());
    emit changed();
    GitHubConnectionJobs::runGitHubPull(QPointer(this), *credentials, destination, connectionRecord(*credentials));
}

void GitHubConnectionModel::openGitHubTokenSettings()
{
    const QUrl page = ServiceAddress::appendingPath(GitHubHosts::webURL(), QStringLiteral("settings/tokens"));
    if (page.isValid())
        DesktopServices::openUrl(page);
}

void GitHubConnectionModel::appendGitHubLog(const QString &line)
{
    const int row = m_log->rowCount();
    m_log->insertRows(row, 1);
    m_log->setData(m_log->index(row), line);
    emit changed();
}

void GitHubConnectionModel::finishTransfer(const std::optional<QString> &error)
{
    m_isBusy = false;
    if (error)
        m_errorMessage = *error;
    emit changed();
}
