/*
 * Keeps what the hosting pane shows and carries out its actions, reporting changes through
 * changed(). Connection reads, sign-in, token saving and site listing are coroutines that hold the
 * pane by QPointer and check it after a wait, since the pane may close meanwhile. load() fills the
 * settings and also arms the reaction to a project change. Typed edits alter only m_settings;
 * choosing a site saves them, and publishing hands them to the deploy service.
 */
#include "publish/hosting/HostingPaneController.h"

#include "account/ErrorDescription.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "publish/hosting/HostingProviders.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/SiteDeployService.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

QString folderSiteName(const QUrl &project)
{
    // cleanPath() drops a trailing slash, which would leave fileName() empty. A folder "My Site"
    // gives "my-site", and two blanks in a row give two dashes.
    QString name = QFileInfo(QDir::cleanPath(project.toLocalFile())).fileName().toLower();
    for (QChar &c : name)
        if (c.isSpace())
            c = u'-';
    return name;
}

} // namespace

HostingPaneController::HostingPaneController(HostingProviderClient &client, const HostingStores &stores, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_tokens(stores.tokens)
    , m_sites(stores.sites)
    , m_signIn(stores.signIn)
    , m_session(stores.session)
    , m_project(stores.project)
    , m_service(new SiteDeployService(client, stores.tokens, stores.sites, stores.session, stores.clock, this))
{
    connect(&m_tokens, &HostingTokens::revisionChanged, this, &HostingPaneController::readConnection);
    connect(&m_sites, &HostingSiteSettings::changed, this, &HostingPaneController::changed);
    connect(&activity(), &PublishActivity::changed, this, &HostingPaneController::changed);
    connect(m_service, &SiteDeployService::resultChanged, this, &HostingPaneController::changed);
    connect(&m_project, &ProjectContext::projectRootURLChanged, this, [this] {
        // Before the first load() there is nothing to refresh, and loading again for the same
        // project would throw away unsaved edits.
        if (!m_loaded || m_project.projectRootURL() == m_loadedProject)
            return;
        // The deploy state belongs to the project left behind and is reset before the new settings
        // come in.
        m_service->resetDeployState();
        load();
    });
    readConnection();
}

HostingProvider HostingPaneController::provider() const
{
    return m_client.provider();
}

PublishActivity &HostingPaneController::activity() const
{
    return m_service->activity();
}

std::optional<QUrl> HostingPaneController::project() const
{
    const QUrl root = m_project.projectRootURL();
    return root.isEmpty() ? std::nullopt : std::optional(root);
}

void HostingPaneController::load()
{
    m_loaded = true;
    m_loadedProject = m_project.projectRootURL();
    m_settings = m_sites.loadHostingSettings(provider(), project());
    // A name is suggested only when none is saved, the provider wants it and a project is open; it
    // isn't saved here.
    if (m_client.siteName(m_settings).isEmpty() && m_client.texts().namesSiteAfterFolder && project())
        m_client.setSiteName(m_settings, folderSiteName(*project()));
    if (m_settings.branch.isEmpty())
        m_settings.branch = QStringLiteral("main");
    emit settingsReplaced();
    if (m_client.texts().offersBrowserSignIn)
        checkOAuthAvailability();
    emit changed();
}

QCoro::Task<void> HostingPaneController::readConnection()
{
    QPointer<HostingPaneController> self(this);
    // Token changes can start reads that overlap. If read 1 ends after read 2 has begun, 1 no
    // longer equals m_connectionRead and its older answer is dropped.
    const quint64 read = ++m_connectionRead;
    auto reading = m_tokens.readConnection(provider());
    const HostingConnection connection = co_await reading;
    if (!self || read != self->m_connectionRead)
        co_return;
    self->m_connection = connection;
    emit self->changed();
}

QCoro::Task<void> HostingPaneController::checkOAuthAvailability()
{
    QPointer<HostingPaneController> self(this);
    bool available = false;
    try {
        // The settings themselves aren't needed here: getting them without an exception is the
        // answer, and a failure just leaves browser sign-in unoffered.
        auto asking = m_signIn.oauthProviderConfig(provider(), m_session);
        co_await asking;
        available = true;
    } catch (const std::exception &) {
    }
    if (self) {
        self->m_oauthAvailable = available;
        emit self->changed();
    }
}

bool HostingPaneController::offersBrowserSignIn() const
{
    return m_client.texts().offersBrowserSignIn && m_oauthAvailable;
}

void HostingPaneController::startBrowserSignIn()
{
    m_isSigningIn = true;
    m_signInMessage.reset();
    emit changed();
    // The pane is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while a capture would die with the lambda at the end of this statement. The dropped
    // task runs on by itself.
    [](QPointer<HostingPaneController> self) -> QCoro::Task<void> {
        // A sign-in the person finished is kept even when the pane has closed meanwhile.
        QPointer<HostingTokens> tokens(&self->m_tokens);
        // Read before the wait, as self may be null when the token is saved.
        const HostingProvider provider = self->provider();
        try {
            auto signingIn = self->m_signIn.signInWithBrowser(provider, self->m_session);
            const OAuthTokenSet signedIn = co_await signingIn;
            if (tokens) {
                auto saving = tokens->saveOAuthTokenSet(signedIn, provider);
                co_await saving;
            }
        } catch (const HostingDeployError &error) {
            if (self && error.kind() != HostingDeployError::Kind::cancelled)
                self->m_signInMessage = error.message();
        } catch (...) {
            // Whatever broke, the sign-in ends and says so.
            if (self)
                self->m_signInMessage = describeError(std::current_exception());
        }
        // Success, failure and cancellation all come through here, so the pane can't stay stuck in
        // signing in.
        if (self) {
            self->m_isSigningIn = false;
            emit self->changed();
        }
    }(this);
}

void HostingPaneController::saveToken(const QString &token)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(token);
    if (trimmed.isEmpty())
        return;
    [](QPointer<HostingPaneController> self, QString token) -> QCoro::Task<void> {
        // A QCoro task starts at once, so self is alive up to the first wait and is checked only
        // after it.
        auto saving = self->m_tokens.savePastedToken(token, self->provider());
        const bool saved = co_await saving;
        if (!self)
            co_return;
        if (saved) {
            self->m_signInMessage.reset();
            emit self->pastedTokenSaved();
        } else {
            self->m_signInMessage = QStringLiteral("Tamvel couldn't save that token to your keyring. Check the keyring's "
                                                   "permissions in Passwords and Keys and try again.");
        }
        emit self->changed();
    }(this, trimmed);
}

void HostingPaneController::disconnectProvider()
{
    m_signInMessage.reset();
    // The connection shown isn't touched here; it changes only through readConnection(), when the
    // tokens report a new revision.
    m_tokens.disconnectHostingProvider(provider());
    emit changed();
}

// settingsReplaced() isn't emitted, because it would make the fields show their text anew during
// typing.
void HostingPaneController::setSetting(QString HostingDeploySettings::*setting, const QString &text)
{
    m_settings.*setting = text;
    emit changed();
}

void HostingPaneController::setProduction(bool production)
{
    m_settings.isProduction = production;
    emit changed();
}

QString HostingPaneController::siteName() const
{
    return m_client.siteName(m_settings);
}

std::optional<std::pair<QString, QString>> HostingPaneController::predictedSiteAddress() const
{
    return m_client.predictedSiteAddress(m_settings);
}

void HostingPaneController::loadHostingSites()
{
    // One load at a time; the flag is cleared again on success and failure alike.
    if (m_isLoadingSites)
        return;
    m_isLoadingSites = true;
    m_siteLoadError.reset();
    emit changed();
    [](QPointer<HostingPaneController> self) -> QCoro::Task<void> {
        HostingProviderClient &client = self->m_client;
        std::optional<QList<HostingSite>> sites;
        std::optional<QString> failure;
        try {
            auto resolving = self->m_tokens.resolveAccessToken(client.provider(), self->m_session);
            const QString token = co_await resolving;
            // m_settings is read only after this check, so the list uses the settings as they
            // stand once the token has arrived.
            if (!self)
                co_return;
            auto listing = client.listSites(token, self->m_settings);
            sites = co_await listing;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        if (!self)
            co_return;
        if (sites) {
            self->m_availableSites = *sites;
            // An empty list is no failure but still gets a sentence, such as "No existing
            // repositories found on this account."
            if (sites->isEmpty())
                self->m_siteLoadError = QStringLiteral("No existing %1 found on this account.").arg(client.texts().sitesNoun);
        } else {
            self->m_siteLoadError = failure;
        }
        self->m_isLoadingSites = false;
        emit self->changed();
    }(this);
}

void HostingPaneController::chooseHostingSite(const QString &name)
{
    m_client.setSiteName(m_settings, name);
    m_sites.saveHostingSettings(m_settings, provider(), project());
    emit settingsReplaced();
    emit changed();
}

bool HostingPaneController::canPublish() const
{
    return !m_service->isDeploying() && isConnected() && project() && !TextUtil::trimmedWhitespaceAndNewlines(siteName()).isEmpty();
}

void HostingPaneController::startPublishing()
{
    m_service->startDeploy(m_settings, project());
}

void HostingPaneController::stopPublishing()
{
    m_service->cancelDeploy();
}

std::optional<QString> HostingPaneController::hint() const
{
    // The missing project is named before the missing account, so one step is asked for at a time.
    if (!project())
        return QStringLiteral("Open a project first, then publish it.");
    if (!isConnected())
        return QStringLiteral("Connect your %1 account above to publish.").arg(hostingProviderDisplayName(provider()));
    return std::nullopt;
}

std::optional<QString> HostingPaneController::credentialLine() const
{
    if (!m_connection.tokenSource)
        return std::nullopt;
    return QStringLiteral("Publishing with ") + *m_connection.tokenSource + u'.';
}

std::optional<QString> HostingPaneController::replacedSiteOwnerName() const
{
    const std::optional<QUrl> owner = m_sites.siteOwnerProjectURL(siteName(), provider());
    const std::optional<QUrl> mine = project();
    if (!owner || !mine)
        return std::nullopt;
    // Cleaned paths are compared, so "/work/site/" and "/work/site" are one project and raise no
    // warning.
    const QString ownerPath = QDir::cleanPath(owner->toLocalFile());
    if (ownerPath == QDir::cleanPath(mine->toLocalFile()))
        return std::nullopt;
    return QFileInfo(ownerPath).fileName();
}

std::optional<std::pair<QUrl, bool>> HostingPaneController::lastPublishedSite() const
{
    // An unfinished deploy's address isn't live yet, so a saved address is given instead, marked
    // false as not from this run.
    if (m_service->result() && m_service->result()->siteURL && m_service->result()->finished)
        return std::pair{*m_service->result()->siteURL, true};
    if (const std::optional<QUrl> saved = m_sites.lastDeployURL(provider(), project()))
        return std::pair{*saved, false};
    return std::nullopt;
}
