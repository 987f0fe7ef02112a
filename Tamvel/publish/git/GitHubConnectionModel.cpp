/*
 * Holds what a GitHub pane shows and edits, and runs its sign-in, push and pull as coroutines that
 * may outlive it. Setters and jobs change the fields and emit changed(), which also passes on
 * changes of the project and of m_activity. The token can be typed, come from a sign-in or be read
 * from the keyring. m_tokenRead counts these changes, and a keyring reply that finds another count
 * is dropped. A push or pull takes a copy of the fields at its start, reports through m_activity
 * and, when it succeeds, saves the repository.
 */
#include "publish/git/GitHubConnectionModel.h"

#include "platform/KeyringAccounts.h"
#include "platform/AppNotifications.h"
#include "platform/DesktopServices.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitHubRepositoryClone.h"
#include "publish/hosting/HostingRequests.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QPointer>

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

} // namespace

// The three jobs. Each holds the model weakly: a pane closed while a job
// runs does not stop it, and the writes that come after are dropped.
struct GitHubConnectionJobs
{
    // Asks for a device code, shows it, polls until a token comes, then looks up the login the
    // token belongs to. The model may be deleted during any co_await, so the weak pointer is
    // tested after each one before it is used. An exception at any step ends in failGitHubSignIn.
    static QCoro::Task<void> runGitHubSignIn(QPointer<GitHubConnectionModel> model)
    {
        Clock &clock = model->m_clock;
        const QString clientID = model->m_clientID;
        // The model's own: cancelled when it goes, which stops the polling.
        const CancelToken cancel = model->m_signInCancel;
        std::optional<PublishFailure> failure;
        try {
            auto request = GitHubDeviceSignIn::requestGitHubDeviceCode(clientID);
            const GitHubDeviceCodeResponse reply = co_await request;
            if (!model)
                co_return;
            model->presentGitHubDeviceCode(reply);
            auto poll
                = GitHubDeviceSignIn::pollGitHubDeviceToken(clientID, reply.deviceCode, reply.interval, reply.expiresIn, clock, cancel);
            const QString token = co_await poll;
            if (!model)
                co_return;
            auto lookUp = GitHubDeviceSignIn::fetchGitHubLogin(token);
            const QString login = co_await lookUp;
            if (model)
                model->completeGitHubSignIn(login, token);
        } catch (...) {
            failure = PublishFailure(std::current_exception());
        }
        if (failure && model)
            model->failGitHubSignIn(std::move(*failure));
    }

    // The returned function keeps its own weak pointer, so lines that arrive after the model is
    // gone are dropped. It appends directly, without queueing, so it must be called on the model's
    // thread.
    static GitProgressLog logOf(QPointer<GitHubConnectionModel> model)
    {
        return [model](const QString &line) {
            if (model)
                model->m_activity.append(line);
        };
    }

    // A repository is saved once a push or pull to it went through: a refused
    // sign-in or a wrong address leaves no entry. The keyring's part goes on
    // by itself; a token it didn't take is told in the pane.
    static QCoro::Task<void> remember(QPointer<GitHubConnectionModel> model, SavedGitHubConnection entry, QString token)
    {
        // connectionRecord makes a new id every time. Taking over the id already saved for this
        // address matters because readSavedToken finds the token in the keyring by that id.
        if (const std::optional<SavedGitHubConnection> same = SavedGitHubConnections::matchingSavedConnection(
                SavedGitHubConnections::loadSavedGitHubConnections(), entry.repositoryURL))
            entry.id = same->id;
        // A QCoro task runs at once up to its first wait, so the list read next holds whatever the
        // save has written by then. It is read again once the keyring has answered.
        auto saving = SavedGitHubConnections::saveGitHubConnection(entry, token);
        if (model)
            model->m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
        const bool remembered = co_await saving;
        if (!model)
            co_return;
        model->m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
        if (!remembered)
            model->m_keyringNotice = QStringLiteral("The keyring didn't take the token (its prompt was cancelled, or it isn't "
                                                    "available), so this repository is saved without it: you'll paste it "
                                                    "again next time.");
        emit model->changed();
    }

    static QCoro::Task<void> runGitHubPush(QPointer<GitHubConnectionModel> model, GitHubRepositoryCredentials credentials,
                                           QString folder, SavedGitHubConnection entry)
    {
        // Read before the first wait, while the model is sure to exist; later edits of the message
        // don't reach this push.
        const QString message = model->m_commitMessage;
        std::optional<PublishFailure> failure;
        try {
            auto push = GitHubPushPipeline::pushProjectToGitHub(credentials, folder, message, logOf(model));
            co_await push;
        } catch (...) {
            failure = PublishFailure(std::current_exception());
        }
        // Not awaited: the transfer can be shown as finished while the keyring's prompt is still
        // open. It runs even when the pane has closed, so the repository is saved all the same.
        if (!failure)
            remember(model, entry, credentials.token);
        if (model)
            model->finishTransfer(std::move(failure));
    }

    static QCoro::Task<void> runGitHubPull(QPointer<GitHubConnectionModel> model, GitHubRepositoryCredentials credentials,
                                           QString destination, SavedGitHubConnection entry)
    {
        std::optional<PublishFailure> failure;
        try {
            auto clone = GitHubRepositoryClone::cloneGitHubRepository(credentials, destination, logOf(model));
            co_await clone;
        } catch (...) {
            failure = PublishFailure(std::current_exception());
        }
        // Kept apart because failure is moved away below, while the outcome is needed once more
        // after that.
        const bool pulled = !failure;
        if (pulled)
            remember(model, entry, credentials.token);
        if (model)
            model->finishTransfer(std::move(failure));
        // Posted whether or not the model still exists, so a finished pull is announced even if
        // its pane was closed meanwhile.
        if (pulled)
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(destination));
    }
};

GitHubConnectionModel::GitHubConnectionModel(ProjectContext &project, Clock &clock, QString clientID, QObject *parent)
    : QObject(parent)
    , m_project(project)
    , m_clock(clock)
    , m_clientID(std::move(clientID))
{
    // hasOpenProject() depends on the project's root, so a change of root has to reach those who
    // listen to this model.
    connect(&m_project, &ProjectContext::projectRootURLChanged, this, &GitHubConnectionModel::changed);
    connect(&m_activity, &PublishActivity::changed, this, &GitHubConnectionModel::changed);
}

GitHubConnectionModel::~GitHubConnectionModel()
{
    m_signInCancel.cancel();
}

bool GitHubConnectionModel::hasRepositoryDetails() const
{
    return hasTextBetweenBlanks(m_repositoryURL) && hasTextBetweenBlanks(m_username) && hasTextBetweenBlanks(m_personalAccessToken);
}

std::optional<GitHubRepositoryCredentials> GitHubConnectionModel::repositoryCredentials() const
{
    if (!hasRepositoryDetails())
        return std::nullopt;
    // The values go on as typed, with any blanks around them; the test above only makes sure that
    // none is blank.
    return GitHubRepositoryCredentials{m_repositoryURL, m_username, m_personalAccessToken};
}

bool GitHubConnectionModel::hasOpenProject() const
{
    // An empty URL, as with no project open, isn't a local file either.
    return m_project.projectRootURL().isLocalFile();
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
    // A token typed now wins over one still on its way from the keyring.
    ++m_tokenRead;
    m_tokenReading = false;
    m_personalAccessToken = text;
    // A view may report back the text that useToken has just filled in; the source must survive
    // that. With "abc" filled in, a report of "abc" keeps the source, while "abcd" sets it to
    // none, and going back to "abc" doesn't restore it.
    if (!m_lastAutoFilledToken || *m_lastAutoFilledToken != text)
        m_tokenSource = GitHubTokenSource::none;
    emit changed();
}

void GitHubConnectionModel::restoreGitHubSignIn()
{
    m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
    emit changed();
    // The saved login is the sign that the keyring holds a token. Without it the keyring isn't
    // asked at all, so nobody meets a prompt for a sign-in never made.
    if (m_signedInAs || !Settings::value(signedInLoginKey).isValid())
        return;
    m_tokenReading = true;
    // If the count goes from 4 to 5, this read carries 5. A token typed before the reply makes it
    // 6, and the reply is dropped.
    readStoredSignIn(++m_tokenRead);
}

QCoro::Task<void> GitHubConnectionModel::readStoredSignIn(quint64 read)
{
    QPointer<GitHubConnectionModel> self(this);
    auto reading = readKeychainSecretAsync(KeyringAccounts::gitHubDeviceToken);
    const std::optional<QString> token = co_await reading;
    // Signed in, out, or another token filled meanwhile: this one is no longer wanted.
    if (!self || self->m_tokenRead != read)
        co_return;
    self->m_tokenReading = false;
    const QVariant login = Settings::value(signedInLoginKey);
    // The login is looked up after the wait, so a setting removed meanwhile counts. When the token
    // is missing the setting stays, and a later restore tries again.
    if (self->m_signedInAs || !token || token->isEmpty() || !login.isValid()) {
        emit self->changed();
        co_return;
    }
    self->m_username = login.toString();
    self->m_signedInAs = login.toString();
    self->useToken(*token, GitHubTokenSource::signIn);
}

// Fills in a token that wasn't typed and remembers it, so that personalAccessTokenChanged can tell
// it from typing. An empty token has no source whatever the caller passes, which lets
// readSavedToken hand over a missing one without a test of its own.
void GitHubConnectionModel::useToken(const QString &token, GitHubTokenSource source)
{
    m_personalAccessToken = token;
    if (token.isEmpty()) {
        m_tokenSource = GitHubTokenSource::none;
        m_lastAutoFilledToken.reset();
    } else {
        m_tokenSource = source;
        m_lastAutoFilledToken = token;
    }
    emit changed();
}

void GitHubConnectionModel::startGitHubSignIn()
{
    // The state is cleared before the job starts, because the job runs at once up to its first
    // wait; cleared afterwards, a failure from that stretch would be lost.
    m_isAuthorizing = true;
    m_activity.setFailure(std::nullopt);
    m_authStatusMessage.reset();
    m_deviceCodeInfo.reset();
    emit changed();
    GitHubConnectionJobs::runGitHubSignIn(QPointer(this));
}

void GitHubConnectionModel::presentGitHubDeviceCode(const GitHubDeviceCodeResponse &reply)
{
    m_deviceCodeInfo = reply;
    // Sent before the browser opens, so a listener can have the code ready when the page asks for
    // it.
    emit userCodeReadyToCopy(reply.userCode);
    // The reply is outside input: only a web page is opened, as for every address a provider names.
    const QUrl page(reply.verificationURI, QUrl::StrictMode);
    // A page that isn't opened doesn't end the sign-in: the code is still shown and the polling
    // goes on.
    if (HostingText::isOpenableSiteURL(page))
        DesktopServices::openUrl(page);
    m_authStatusMessage = QStringLiteral("Approve access in your browser to finish signing in.");
    emit changed();
}

void GitHubConnectionModel::completeGitHubSignIn(const QString &login, const QString &token)
{
    // A keyring read still under way would otherwise put an older token over this one.
    ++m_tokenRead;
    m_tokenReading = false;
    m_username = login;
    m_personalAccessToken = token;
    m_signedInAs = login;
    m_isAuthorizing = false;
    m_deviceCodeInfo.reset();
    m_tokenSource = GitHubTokenSource::signIn;
    m_lastAutoFilledToken = token;
    m_authStatusMessage.reset();
    emit changed();
    // The session counts as signed in before the keyring has answered; a failed save only costs
    // the next launch its sign-in.
    keepGitHubSignIn(login, token);
}

QCoro::Task<void> GitHubConnectionModel::keepGitHubSignIn(QString login, QString token)
{
    QPointer<GitHubConnectionModel> self(this);
    auto saving = saveKeychainSecretAsync(token, KeyringAccounts::gitHubDeviceToken);
    const bool saved = co_await saving;
    // Signed out since: the sign-out's removal of the token follows this save.
    if (!self || self->m_signedInAs != login)
        co_return;
    if (saved) {
        // Written only once the token is in the keyring, because restoreGitHubSignIn relies on the
        // two being there together.
        Settings::setValue(signedInLoginKey, login);
    } else {
        // An earlier sign-in may have left its login here; kept, it would be restored next time as
        // if this save had worked.
        Settings::remove(signedInLoginKey);
        self->m_authStatusMessage = QStringLiteral("Signed in for this session, but Tamvel couldn't save this to the keyring, "
                                                   "so you'll need to sign in again next launch.");
        emit self->changed();
    }
}

void GitHubConnectionModel::failGitHubSignIn(PublishFailure failure)
{
    m_isAuthorizing = false;
    m_deviceCodeInfo.reset();
    m_authStatusMessage.reset();
    // Set last: changed() of m_activity is passed on as the model's own, and a listener then finds
    // the sign-in fields already cleared.
    m_activity.setFailure(std::move(failure));
}

void GitHubConnectionModel::signOutOfGitHub()
{
    // Clears the user name and token wherever they came from, typed ones too, but leaves the
    // repository address and the saved connections.
    ++m_tokenRead;
    m_tokenReading = false;
    m_signedInAs.reset();
    m_username.clear();
    m_personalAccessToken.clear();
    m_tokenSource = GitHubTokenSource::none;
    m_lastAutoFilledToken.reset();
    m_authStatusMessage.reset();
    // The setting goes at once while the keyring's removal isn't awaited; without the setting the
    // next launch doesn't look for the token, even if it is still there.
    Settings::remove(signedInLoginKey);
    deleteKeychainSecretAsync(KeyringAccounts::gitHubDeviceToken);
    emit changed();
}

void GitHubConnectionModel::applySavedGitHubConnection(const SavedGitHubConnection &entry)
{
    m_connectionName = entry.name;
    m_repositoryURL = entry.repositoryURL;
    m_username = entry.username;
    m_rememberInKeychain = entry.rememberInKeychain;
    // The count and m_tokenReading are set before useToken, which emits changed(), so listeners
    // see the reading as begun. The old token is emptied at once: otherwise it would stand beside
    // another repository's address until the keyring answers.
    const quint64 read = ++m_tokenRead;
    m_tokenReading = entry.rememberInKeychain;
    useToken(QString(), GitHubTokenSource::none);
    if (entry.rememberInKeychain)
        readSavedToken(read, entry.id);
}

QCoro::Task<void> GitHubConnectionModel::readSavedToken(quint64 read, QUuid id)
{
    QPointer<GitHubConnectionModel> self(this);
    auto reading = readKeychainSecretAsync(KeyringAccounts::savedRepositoryToken(id));
    const std::optional<QString> token = co_await reading;
    if (!self || self->m_tokenRead != read)
        co_return;
    self->m_tokenReading = false;
    // A token that isn't in the keyring leaves the field empty with no source, to be pasted again.
    self->useToken(token.value_or(QString()), GitHubTokenSource::savedConnection);
}

void GitHubConnectionModel::removeSavedGitHubConnection(const SavedGitHubConnection &entry)
{
    SavedGitHubConnections::deleteSavedGitHubConnection(entry.id);
    // Only the list changes; fields already filled from the entry keep their text.
    m_savedConnections = SavedGitHubConnections::loadSavedGitHubConnections();
    emit changed();
}

void GitHubConnectionModel::clearPersonalAccessToken()
{
    // Empties the field and drops any read under way, but m_signedInAs and the keyring keep the
    // sign-in.
    ++m_tokenRead;
    m_tokenReading = false;
    m_personalAccessToken.clear();
    m_tokenSource = GitHubTokenSource::none;
    m_lastAutoFilledToken.reset();
    emit changed();
}

SavedGitHubConnection GitHubConnectionModel::connectionRecord(const GitHubRepositoryCredentials &credentials) const
{
    // The id is provisional until remember has looked for an entry with the same address. The name
    // and the wish to remember are those at the start of the transfer.
    return {QUuid::createUuid(), m_connectionName, credentials.repositoryURL, credentials.username, m_rememberInKeychain};
}

void GitHubConnectionModel::pushToGitHub()
{
    const QUrl project = m_project.projectRootURL();
    if (!project.isLocalFile())
        return;
    const std::optional<GitHubRepositoryCredentials> credentials = repositoryCredentials();
    if (!credentials)
        return;
    // Comes before the job, which may log or even finish before runGitHubPush returns.
    startTransfer();
    GitHubConnectionJobs::runGitHubPush(QPointer(this), *credentials, project.toLocalFile(), connectionRecord(*credentials));
}

QString GitHubConnectionModel::pullDestination(const QString &parentFolder) const
{
    // Only works out the path; nothing is made or checked on disk. An empty parent would mean the
    // current folder, which is why pullIntoNewProject refuses one first.
    return QDir(parentFolder).filePath(GitHubRepositoryClone::cloneFolderName(m_repositoryURL));
}

void GitHubConnectionModel::pullIntoNewProject(const QString &parentFolder)
{
    const std::optional<GitHubRepositoryCredentials> credentials = repositoryCredentials();
    if (!credentials || parentFolder.isEmpty())
        return;
    const QString destination = pullDestination(parentFolder);
    startTransfer();
    GitHubConnectionJobs::runGitHubPull(QPointer(this), *credentials, destination, connectionRecord(*credentials));
}

void GitHubConnectionModel::openGitHubTokenSettings()
{
    const QUrl page = ServiceAddress::appendingPath(GitHubHosts::webURL(), QStringLiteral("settings/tokens"));
    if (page.isValid())
        DesktopServices::openUrl(page);
}

void GitHubConnectionModel::startTransfer()
{
    // The notice is cleared here and not in finishTransfer, because remember starts before that
    // call and may already have set a new one.
    m_keyringNotice.reset();
    m_activity.start();
}

void GitHubConnectionModel::finishTransfer(std::optional<PublishFailure> failure)
{
    m_activity.finish(std::move(failure));
}
