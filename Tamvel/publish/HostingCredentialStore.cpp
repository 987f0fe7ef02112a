/*
 * Keeps hosting credentials in the keychain, and deploy settings, last deploy URLs and site owners
 * in Settings. Each provider has two keychain accounts, one for a browser sign-in's token set and
 * one for a pasted token. resolveAccessToken() tries the token set first, refreshing and saving it
 * again when it is about to expire, then the pasted token, then for GitHub Pages the GitHub
 * session. Project-bound values are filed under a hash of the folder's path. Changes to
 * credentials, site owners and deploy URLs go through bump(), which tells listeners to read again.
 */
#include "publish/HostingCredentialStore.h"

#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingBackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

// Expiry times are stored as seconds from this date, so moving it would shift each expiry already
// saved.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Makes owner lookups blind to case and outer blanks: " My-Site " and "my-site" share one entry.
QString siteKey(const QString &siteName)
{
    return TextUtil::trimmedWhitespaceAndNewlines(siteName).toLower();
}

// Drops a trailing slash and resolves "." and ".." steps, so "/home/me/site/" and "/home/me/site"
// give the same project key and owner path.
QString standardizedPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.toLocalFile());
}

QString siteOwnersKey(HostingProvider provider)
{
    return QStringLiteral("TamvelHostingSiteOwners-") + hostingProviderRawValue(provider);
}

// Absent or holding a value that is not a string: empty.
QJsonObject readSiteOwners(HostingProvider provider)
{
    const std::optional<QJsonDocument> document = Settings::jsonValue(siteOwnersKey(provider));
    if (!document || !document->isObject())
        return {};
    const QJsonObject owners = document->object();
    for (auto it = owners.begin(); it != owners.end(); ++it)
        if (!it.value().isString())
            return {};
    return owners;
}

} // namespace

bool HostingTokenSet::needsRefresh(const QDateTime &now) const
{
    // Counts a token as due a minute early, so it is less likely to run out during a request: at
    // 12:00:00 one ending at 12:01:00 is due, one ending at 12:01:01 is not. A set without an
    // expiry is never due.
    return expiresAt && *expiresAt <= now.addSecs(60);
}

QByteArray HostingTokenSet::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    // Stored as seconds with a fraction: 90500 ms after the reference date becomes 90.5, which
    // fromJson() multiplies back.
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), double(referenceDate().msecsTo(*expiresAt)) / 1000.0);
    if (accountLabel)
        object.insert(QStringLiteral("accountLabel"), *accountLabel);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HostingTokenSet> HostingTokenSet::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonValue access = document.object().value(QStringLiteral("accessToken"));
    if (!document.isObject() || !access.isString())
        return std::nullopt;
    const QJsonObject object = document.object();
    HostingTokenSet tokens{access.toString(), std::nullopt, std::nullopt, std::nullopt};
    // Only the access token is required. An optional field that is missing or of another type
    // stays unset and doesn't fail the whole set.
    if (const QJsonValue v = object.value(QStringLiteral("refreshToken")); v.isString())
        tokens.refreshToken = v.toString();
    if (const QJsonValue v = object.value(QStringLiteral("expiresAt")); v.isDouble())
        tokens.expiresAt = referenceDate().addMSecs(qint64(v.toDouble() * 1000.0));
    if (const QJsonValue v = object.value(QStringLiteral("accountLabel")); v.isString())
        tokens.accountLabel = v.toString();
    return tokens;
}

HostingCredentialStore::HostingCredentialStore()
{
    // Browser sign-in no longer exists for these two: a set left from before is dropped.
    for (HostingProvider provider : {HostingProvider::githubPages, HostingProvider::cloudflarePages}) {
        const std::optional<QString> text = readKeychainSecret(oauthAccount(provider));
        // Text that doesn't parse as a token set is left in the keychain.
        if (text && HostingTokenSet::fromJson(text->toUtf8()))
            deleteKeychainSecret(oauthAccount(provider));
    }
}

HostingCredentialStore &HostingCredentialStore::shared()
{
    // The shared store is never deleted, so its destructor doesn't run at program exit while other
    // objects may still refer to it.
    static HostingCredentialStore *store = new HostingCredentialStore;
    return *store;
}

std::unique_ptr<HostingCredentialStore> HostingCredentialStore::makeForTesting()
{
    return std::unique_ptr<HostingCredentialStore>(new HostingCredentialStore);
}

QString HostingCredentialStore::oauthAccount(HostingProvider provider)
{
    // Netlify gives "hosting-netlify-oauth"; its pasted token sits under "hosting-netlify-token",
    // so saving one leaves the other alone.
    return QStringLiteral("hosting-") + hostingProviderRawValue(provider) + QStringLiteral("-oauth");
}

QString HostingCredentialStore::tokenAccount(HostingProvider provider)
{
    return QStringLiteral("hosting-") + hostingProviderRawValue(provider) + QStringLiteral("-token");
}

void HostingCredentialStore::bump()
{
    // The count goes up before the signal, so a slot that reads it sees the new value.
    ++m_revision;
    emit revisionChanged();
}

std::optional<HostingTokenSet> HostingCredentialStore::loadOAuthTokenSet(HostingProvider provider) const
{
    const std::optional<QString> text = readKeychainSecret(oauthAccount(provider));
    // Text that isn't a valid token set counts as not signed in, and the pasted token then gets
    // its turn.
    return text ? HostingTokenSet::fromJson(text->toUtf8()) : std::nullopt;
}

std::optional<QString> HostingCredentialStore::pastedToken(HostingProvider provider) const
{
    std::optional<QString> token = readKeychainSecret(tokenAccount(provider));
    return token && !token->isEmpty() ? token : std::nullopt;
}

bool HostingCredentialStore::savePastedToken(const QString &token, HostingProvider provider)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(token);
    bool saved = true;
    // Saving blank text is the way to remove a pasted token. That returns true, since only the
    // result of a save is reported.
    if (trimmed.isEmpty())
        deleteKeychainSecret(tokenAccount(provider));
    else
        saved = saveKeychainSecret(trimmed, tokenAccount(provider));
    // Listeners are told after a failed save as well.
    bump();
    return saved;
}

void HostingCredentialStore::saveOAuthTokenSet(const HostingTokenSet &tokens, HostingProvider provider)
{
    saveKeychainSecret(QString::fromUtf8(tokens.toJson()), oauthAccount(provider));
    bump();
}

void HostingCredentialStore::disconnectHostingProvider(HostingProvider provider)
{
    // Only this provider's own two accounts are cleared. For GitHub Pages the GitHub session token
    // stays, so resolveAccessToken() can still return it afterwards.
    deleteKeychainSecret(tokenAccount(provider));
    bump();
    deleteKeychainSecret(oauthAccount(provider));
    bump();
}

std::optional<QString> HostingCredentialStore::tokenSourceDescription(HostingProvider provider) const
{
    // The order has to match resolveAccessToken(): token set, pasted token, then the GitHub
    // session for GitHub Pages. Otherwise the text would name a source other than the one used.
    if (loadOAuthTokenSet(provider))
        return QStringLiteral("the account you signed into here");
    if (pastedToken(provider))
        return QStringLiteral("the token pasted in this panel");
    if (provider == HostingProvider::githubPages) {
        const std::optional<QString> gitHub = readKeychainSecret(gitHubDeviceTokenAccount);
        if (gitHub && !gitHub->isEmpty())
            return QStringLiteral("your Sign in with GitHub session from the Repository tab, because no token is pasted here");
    }
    return std::nullopt;
}

QCoro::Task<QString> HostingCredentialStore::resolveAccessToken(HostingProvider provider, HostingProductSession &session)
{
    if (std::optional<HostingTokenSet> tokens = loadOAuthTokenSet(provider)) {
        // A set that is due but has no refresh token is returned as it stands. If the refresh
        // throws, nothing has been saved yet and the stored set is unchanged.
        if (tokens->needsRefresh(QDateTime::currentDateTimeUtc()) && tokens->refreshToken) {
            auto refreshing = refreshHostingOAuthToken(provider, *tokens->refreshToken, session);
            const HostingTokenSet fresh = co_await refreshing;
            // Starting from the stored set keeps its account label. The expiry is taken from the
            // reply even when that has none.
            HostingTokenSet updated = *tokens;
            updated.accessToken = fresh.accessToken;
            updated.expiresAt = fresh.expiresAt;
            // A reply may leave out the refresh token while the old one stays in use; overwriting
            // it with none would leave nothing to refresh with next time.
            if (fresh.refreshToken)
                updated.refreshToken = fresh.refreshToken;
            saveOAuthTokenSet(updated, provider);
            co_return updated.accessToken;
        }
        co_return tokens->accessToken;
    }
    if (std::optional<QString> pasted = pastedToken(provider))
        co_return *pasted;
    if (provider == HostingProvider::githubPages) {
        const std::optional<QString> gitHub = readKeychainSecret(gitHubDeviceTokenAccount);
        if (gitHub && !gitHub->isEmpty())
            co_return *gitHub;
    }
    // Thrown inside a coroutine, this reaches the caller when it awaits the task.
    throw HostingDeployError::missingToken(provider);
}

// The refresh token is taken by value, so the coroutine owns its copy across the wait. The session
// is a reference and has to outlive the task.
QCoro::Task<HostingTokenSet> HostingCredentialStore::refreshHostingOAuthToken(HostingProvider provider,
                                                                              QString refreshToken,
                                                                              HostingProductSession &session)
{
    const QJsonObject body{{QStringLiteral("provider"), hostingProviderRawValue(provider)},
                           {QStringLiteral("refresh_token"), refreshToken}};
    auto posting = HostingBackend::postHostingOAuthRequest(session, QStringLiteral("api/hosting/oauth/refresh"), body);
    const HostingOAuthTokenResponse response = co_await posting;
    HostingTokenSet tokens{response.accessToken, response.refreshToken, std::nullopt, response.accountLabel};
    // The reply gives a lifetime in seconds: 3600 received at 12:00 sets the expiry to 13:00. A
    // missing, zero or negative one leaves no expiry, and needsRefresh() is then false for this
    // set.
    if (response.expiresIn && *response.expiresIn >= 1)
        tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(*response.expiresIn);
    co_return tokens;
}

QString HostingCredentialStore::hostingProjectKey(const std::optional<QUrl> &project)
{
    // Work without a project shares this one key, so its settings are common to all such calls for
    // a provider.
    if (!project)
        return QStringLiteral("none");
    // Sixteen hex digits are the first 8 bytes of the hash. The key follows the path, so a moved
    // or renamed project folder gets a new one and no longer finds its old settings.
    const QByteArray digest = QCryptographicHash::hash(standardizedPath(*project).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

HostingDeploySettings HostingCredentialStore::loadHostingSettings(HostingProvider provider,
                                                                  const std::optional<QUrl> &project) const
{
    const QString key = QStringLiteral("TamvelHostingSettings-") + hostingProviderRawValue(provider) + u'-'
        + hostingProjectKey(project);
    // The key has to be spelled as in saveHostingSettings(). A value that can't be parsed gives
    // default settings.
    const QByteArray stored = Settings::value(key).toByteArray();
    return HostingDeploySettings::fromJson(stored).value_or(HostingDeploySettings{});
}

void HostingCredentialStore::saveHostingSettings(const HostingDeploySettings &settings, HostingProvider provider,
                                                 const std::optional<QUrl> &project)
{
    // The revision isn't raised here, so listeners to revisionChanged hear nothing of saved
    // settings.
    Settings::setValue(QStringLiteral("TamvelHostingSettings-") + hostingProviderRawValue(provider) + u'-'
                           + hostingProjectKey(project),
                       settings.toJson());
}

QString HostingCredentialStore::lastDeployURLKey(HostingProvider provider, const std::optional<QUrl> &project)
{
    return QStringLiteral("TamvelHostingLastDeployURL-") + hostingProviderRawValue(provider) + u'-'
        + hostingProjectKey(project);
}

void HostingCredentialStore::saveLastDeployURL(const std::optional<QUrl> &siteURL, HostingProvider provider,
                                               const std::optional<QUrl> &project)
{
    // A deploy that reports no URL keeps the one saved before.
    if (!siteURL)
        return;
    Settings::setValue(lastDeployURLKey(provider, project), siteURL->toString(QUrl::FullyEncoded));
    bump();
}

std::optional<QUrl> HostingCredentialStore::siteOwnerProjectURL(const QString &siteName, HostingProvider provider) const
{
    const QString key = siteKey(siteName);
    if (key.isEmpty())
        return std::nullopt;
    const QJsonValue path = readSiteOwners(provider).value(key);
    if (!path.isString())
        return std::nullopt;
    return QUrl::fromLocalFile(path.toString() + u'/');
}

void HostingCredentialStore::recordSiteOwner(const QString &siteName, HostingProvider provider,
                                             const std::optional<QUrl> &project)
{
    const QString key = siteKey(siteName);
    if (key.isEmpty() || !project)
        return;
    QJsonObject owners = readSiteOwners(provider);
    // A site name has one owner per provider, so a later project replaces the earlier one.
    owners.insert(key, standardizedPath(*project));
    Settings::setJsonValue(siteOwnersKey(provider), QJsonDocument(owners));
    bump();
}

QCoro::Task<bool> HostingCredentialStore::hasCredentialAsync(HostingProvider provider)
{
    // Reads the provider's two accounts in turn and stops at the first usable one. The GitHub
    // session isn't counted, so this can be false for GitHub Pages while resolveAccessToken()
    // still returns a token.
    QCoro::Task<std::optional<QString>> readTokens = readKeychainSecretAsync(oauthAccount(provider));
    const std::optional<QString> tokens = co_await readTokens;
    if (tokens && HostingTokenSet::fromJson(tokens->toUtf8()))
        co_return true;
    QCoro::Task<std::optional<QString>> readPasted = readKeychainSecretAsync(tokenAccount(provider));
    const std::optional<QString> pasted = co_await readPasted;
    co_return pasted && !pasted->isEmpty();
}
