// The hosting model, its requests' error texts, the deploy bundle read back
// from real folders and zip files, and the credential store over a real keyring.
#include "platform/KeychainStore.h"
#include "platform/KeyringAccounts.h"
#include "platform/Settings.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/server/ServerTransfer.h"
#include "publish/hosting/HostingBackend.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "platform/DesktopServices.h"
#include "platform/WebAuthSession.h"
#include "publish/hosting/HostingRequests.h"
#include "publish/hosting/SiteDeployService.h"
#include "publish/hosting/HostingPaneController.h"
#include "publish/hosting/HostingProviders.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/HostingTokens.h"
#include "HostingTestSupport.h"
#include "support/AwaitTask.h"
#include "support/BrowserStandIn.h"
#include "support/TestClock.h"
#include "support/TestHttpServer.h"

#include "account/ProductChatClient.h"
#include "workspace/ProjectContext.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The waits and the time limits of the publishes.
SystemClock systemClock;


void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList bundlePaths(const ProjectDeployBundle &bundle)
{
    QStringList paths;
    for (const ProjectDeployFile &file : bundle.files)
        paths << file.relativePath;
    return paths;
}

class FakeSession final : public HostingProductSession
{
public:
    std::optional<QString> token = QStringLiteral("product-session");
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        std::optional<QString> copy = token; // co_return would move the member out
        co_return copy;
    }
};

} // namespace

TEST(HostingModel, ProvidersSettingsAndErrorTexts)
{
    EXPECT_EQ(hostingProviderFromRawValue(QStringLiteral("githubPages")), HostingProvider::githubPages);
    EXPECT_EQ(hostingProviderFromRawValue(QStringLiteral("Netlify")), std::nullopt);
    EXPECT_EQ(hostingProviderFromRawValue(QString()), std::nullopt);
    EXPECT_EQ(KeyringAccounts::hostingOAuth(hostingProviderRawValue(HostingProvider::githubPages)), u"hosting-githubPages-oauth"_qs);
    for (HostingProvider provider : allHostingProviders()) {
        EXPECT_EQ(hostingProviderClient(provider).provider(), provider);
        EXPECT_EQ(hostingProviderClient(provider).texts().tokenHelpURL.scheme(), u"https"_qs);
    }

    const HostingDeploySettings settings{u"Site"_qs, u"team"_qs, u"https://x/y"_qs, u"dev"_qs, false};
    EXPECT_EQ(HostingDeploySettings::fromJson(settings.toJson()), settings);
    EXPECT_EQ(HostingDeploySettings::fromJson(R"({"projectName":"a","accountID":"","repositoryURL":"","isProduction":true})"),
              std::nullopt)
        << "a missing branch is no settings, although it has a default";
    EXPECT_EQ(HostingDeploySettings::fromJson(
                  R"({"projectName":1,"accountID":"","repositoryURL":"","branch":"main","isProduction":true})"),
              std::nullopt);

    EXPECT_EQ(HostingDeployError::missingToken(HostingProvider::githubPages).message(),
              u"Connect your GitHub Pages account or paste an access token first."_qs);
    EXPECT_EQ(HostingDeployError::missingField(u"site name"_qs).message(), u"Enter a site name before publishing."_qs);
    EXPECT_EQ(HostingDeployError::api(QString()).message(), QString());
    EXPECT_EQ(HostingDeployError::oauthNotConfigured(HostingProvider::vercel).message(),
              u"Browser sign-in for Vercel isn't available yet. Paste an access token below instead — it works exactly the same."_qs);
}

TEST(HostingRequests, ErrorBodiesReadAsOneLine)
{
    const QByteArray notUtf8(310, char(0xff));
    const struct
    {
        const char *name;
        QByteArray body;
        QString detail;
    } cases[] = {
        {"nested message", R"({"error":{"message":"Not Found","code":4}})", u"Not Found"_qs},
        {"error before description", R"({"error":"invalid_grant","error_description":"expired"})", u"invalid_grant"_qs},
        {"empty strings passed over", R"({"error":"","message":"Bad token"})", u"Bad token"_qs},
        {"errors joined", R"({"success":false,"errors":[{"message":"A"},{"message":"B"}]})", u"A B"_qs},
        {"empty errors: the body", R"(  {"errors":[]}  )", u"{\"errors\":[]}"_qs},
        {"html page", "<html>Bad gateway</html>\n", u"<html>Bad gateway</html>"_qs},
        {"empty body", "", u"No further detail was returned."_qs},
        {"not UTF-8", notUtf8, u"No further detail was returned."_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readHostingErrorBody(c.body), c.detail) << c.name;

    EXPECT_TRUE(hostingResultObject(R"({"success":true,"result":null})", 200, u"Op"_qs).isNull());
    EXPECT_EQ(hostingError([] { hostingResultObject(R"({"success":true})", 200, u"Op"_qs); }).kind(),
              HostingDeployError::Kind::unexpectedResponse);
    EXPECT_EQ(hostingError([] { hostingResultObject(R"({"success":"true","message":"no"})", 200, u"Op"_qs); }).message(),
              u"Op failed. no"_qs);
    EXPECT_EQ(hostingError([] { hostingResultObject("<html>oops</html>", 502, u"Op"_qs); }).message(),
              u"Op failed (HTTP 502). <html>oops</html>"_qs);
}

TEST(HostingRequests, SlugsSizesAndAddresses)
{
    const struct
    {
        QString name;
        QString slug;
    } slugs[] = {{u"  My Site!! 2024 "_qs, u"my-site-2024"_qs}, {u"a--b"_qs, u"a-b"_qs}, {u"a - b"_qs, u"a-b"_qs},
                 {u"Café"_qs, u"café"_qs},                       {u"!!!"_qs, QString()},       {u"---"_qs, QString()}};
    for (const auto &c : slugs)
        EXPECT_EQ(HostingText::siteSlug(c.name), c.slug) << c.name.toStdString();

    EXPECT_EQ(HostingText::fileSize(0), u"0 KB"_qs);
    EXPECT_EQ(HostingText::fileSize(300), u"1 KB"_qs);
    EXPECT_EQ(HostingText::fileSize(2'500'000), u"2.5 MB"_qs);

    EXPECT_EQ(HostingText::firstUsableURL({std::nullopt, u"   "_qs, u"https://localhost"_qs, u" https://a.example.com "_qs}),
              QUrl(u"https://a.example.com"_qs));
    EXPECT_EQ(HostingEndpoints::appendingSegments(QUrl(u"https://api.example.com/v4/"_qs), {u"accounts"_qs, u"a/b c"_qs})
                  .toString(QUrl::FullyEncoded),
              u"https://api.example.com/v4/accounts/a%2Fb%20c"_qs)
        << "an id is one path segment, whatever it holds";

    QList<HostingSite> sites{{u"2"_qs, u"beta"_qs, {}}, {u"1"_qs, u"Alpha"_qs, {}}, {u"3"_qs, u"alpha"_qs, {}}};
    sortHostingSites(sites);
    EXPECT_EQ(sites[0].name, u"Alpha"_qs);
    EXPECT_EQ(sites[1].name, u"alpha"_qs) << "equal names keep their order";
    EXPECT_EQ(sites[2].name, u"beta"_qs);
}

TEST(HostingRequests, ATokenGoesOnlyToTheProvidersOwnHostOrThisComputer)
{
    const struct
    {
        const char *key;
        QUrl (*address)();
        const char *builtIn;
    } endpoints[] = {
        {"TamvelHostingNetlifyAPIURL", &HostingEndpoints::netlifyAPIBaseURL, "https://api.netlify.com/api/v1/"},
        {"TamvelHostingVercelAPIURL", &HostingEndpoints::vercelAPIBase, "https://api.vercel.com/"},
        {"TamvelHostingCloudflareAPIURL", &HostingEndpoints::cloudflareAPIBaseURL, "https://api.cloudflare.com/client/v4/"},
    };
    const struct
    {
        const char *setting;
        const char *used; // nullptr: the build's own address
    } settings[] = {
        {"https://evil.example.com/api/v1/", nullptr},
        {"http://evil.example.com/api/v1/", nullptr},
        {"https://127.0.0.1.evil.example/", nullptr},
        {"http://me@127.0.0.1:8080/", nullptr},
        {"file:///tmp/api/", nullptr},
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/api/v1/"},
        {"https://localhost:8443/", "https://localhost:8443/"},
        {"http://[::1]:9000/", "http://[::1]:9000/"},
    };
    for (const auto &endpoint : endpoints) {
        for (const auto &row : settings) {
            Settings::setValue(QString::fromLatin1(endpoint.key), QString::fromLatin1(row.setting));
            EXPECT_EQ(endpoint.address(), QUrl(QString::fromLatin1(row.used ? row.used : endpoint.builtIn)))
                << endpoint.key << " = " << row.setting;
        }
        Settings::remove(QString::fromLatin1(endpoint.key));
    }
}

TEST(DeployBundle, HoldsExactlyThePublishableFiles)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"site"_qs);
    const struct
    {
        const char *name;
        QStringList files;
        QStringList published;
        const char *keptOut; // the line that names what stayed
    } trees[] = {
        {"secrets, tooling and the project's own zip left out; the site's own dot-files go",
         {u"index.html"_qs, u".env"_qs, u".htaccess"_qs, u"node_modules/a/b.js"_qs, u".well-known/x.txt"_qs,
          u"._index.html"_qs, u"site.zip"_qs},
         {u".htaccess"_qs, u".well-known/x.txt"_qs, u"index.html"_qs},
         "Tamvel kept 2 files and 1 folder out: ._index.html (an editor's or the system's clutter), .env (a credential "
         "file), node_modules/ (tooling no site publishes)."},
        {"at any depth",
         {u"src/.DS_Store"_qs, u"assets/Thumbs.db"_qs, u"docs/.gitignore"_qs, u"docs/site.zip"_qs, u"docs/a.html"_qs,
          u".git/config"_qs, u".tamvel/chats/1.json"_qs, u"css/.nojekyll"_qs},
         {u"css/.nojekyll"_qs, u"docs/a.html"_qs},
         "Tamvel kept 3 files and 2 folders out: .git/ (git's own folder), .tamvel/ (Tamvel's own folder), "
         "assets/Thumbs.db (an editor's or the system's clutter), docs/.gitignore (a repository's own file), "
         "src/.DS_Store (an editor's or the system's clutter)."},
        {"names in any letter case, as some file systems read them",
         {u"Node_Modules/x.js"_qs, u".DS_STORE"_qs, u"Site.zip"_qs},
         {u"Site.zip"_qs},
         "Tamvel kept 1 file and 1 folder out: .DS_STORE (an editor's or the system's clutter), Node_Modules/ "
         "(tooling no site publishes)."},
        {"sorted by code point", {u"index.html"_qs, u"img/x.png"_qs, u"a.css"_qs, u"B.css"_qs},
         {u"B.css"_qs, u"a.css"_qs, u"img/x.png"_qs, u"index.html"_qs}, ""},
        {"control characters in a name", {u"ok.html"_qs, u"bad\nname.html"_qs}, {u"ok.html"_qs}, ""},
    };
    for (const auto &tree : trees) {
        QDir(root).removeRecursively();
        for (const QString &file : tree.files)
            writeFile(root + u'/' + file);
        const ProjectDeployBundle bundle = awaitTask(DeployBundle::collectPublishableFiles(QUrl::fromLocalFile(root)));
        EXPECT_EQ(bundlePaths(bundle), tree.published) << tree.name;
        EXPECT_EQ(bundle.keptOut.line(), QString::fromUtf8(tree.keptOut)) << tree.name;
    }

    // Links are never published, nor anything below a linked folder.
    QDir(root).removeRecursively();
    writeFile(root + u"/index.html"_qs);
    writeFile(dir.filePath(u"outside/secret.txt"_qs));
    QFile::link(dir.filePath(u"outside"_qs), root + u"/linked"_qs);
    QFile::link(dir.filePath(u"outside/secret.txt"_qs), root + u"/secret.txt"_qs);
    const ProjectDeployBundle linked = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(root));
    EXPECT_EQ(bundlePaths(linked), QStringList{u"index.html"_qs});
    EXPECT_EQ(linked.leftOut, (QStringList{skippedLine(u"linked"_qs, TransferSkip::linkInBundle),
                                           skippedLine(u"secret.txt"_qs, TransferSkip::linkInBundle)}));

    QDir(root).removeRecursively();
    writeFile(root + u"/.git/config"_qs);
    EXPECT_EQ(hostingError([&] { DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(root)); }).kind(),
              HostingDeployError::Kind::emptyProject);
    EXPECT_EQ(hostingError([&] { DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(root + u"/.git/config"_qs)); })
                  .kind(),
              HostingDeployError::Kind::noProjectOpen);
}

TEST(DeployBundle, IndexMimeTypesAndTheZipReadBack)
{
    ProjectDeployBundle bundle{QUrl(), {{u"public/index.html"_qs, {}, 1}}};
    EXPECT_FALSE(DeployBundle::hasIndexHTML(bundle));
    bundle.files << ProjectDeployFile{u"INDEX.HTML"_qs, {}, 1};
    EXPECT_TRUE(DeployBundle::hasIndexHTML(bundle));

    EXPECT_EQ(DeployBundle::mimeTypeForExtension(u"HTML"_qs), u"text/html; charset=utf-8"_qs);
    EXPECT_EQ(DeployBundle::mimeTypeForExtension(QString()), u"application/octet-stream"_qs);
    EXPECT_EQ(DeployBundle::mimeTypeForExtension(u"png"_qs), u"image/png"_qs);

    QTemporaryDir dir;
    const QString root = dir.filePath(u"site"_qs);
    writeFile(root + u"/index.html"_qs, "<h1>Hi</h1>");
    writeFile(root + u"/[abc].css"_qs, "a{}");
    writeFile(root + u"/css/*.css"_qs, "b{}");
    writeFile(root + u"/css/a.css"_qs, "c{}");
    writeFile(root + u"/.env"_qs, "API_KEY=1");
    const ProjectDeployBundle collected = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(root));
    const QString zip = DeployBundle::packageSiteZip(collected);
    const QString second = DeployBundle::packageSiteZip(collected);
    EXPECT_NE(QFileInfo(zip).absolutePath(), QFileInfo(second).absolutePath());
    QProcess unzip;
    unzip.start(u"/usr/bin/unzip"_qs, {u"-Z1"_qs, zip});
    unzip.waitForFinished(-1);
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u"[abc].css"_qs, u"css/*.css"_qs, u"css/a.css"_qs, u"index.html"_qs}))
        << "each listed name is taken literally: no pattern pulls in another file";
    DeployBundle::removeDeployZipFolder(zip);
    DeployBundle::removeDeployZipFolder(second);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(zip).absolutePath()));
}

class HostingStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (HostingProvider provider : allHostingProviders()) {
            deleteKeychainSecret(KeyringAccounts::hostingToken(hostingProviderRawValue(provider)));
            deleteKeychainSecret(KeyringAccounts::hostingOAuth(hostingProviderRawValue(provider)));
        }
        deleteKeychainSecret(KeyringAccounts::gitHubDeviceToken);
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString());
    }
    void TearDown() override { Settings::remove(TamvelAIClient::serviceBaseURLKey); }

    OAuthTokenSet expiringIn(int seconds, std::optional<QString> refresh = u"refresh-1"_qs)
    {
        return {u"old-access"_qs, refresh, QDateTime::currentDateTimeUtc().addSecs(seconds), u"me@example.com"_qs};
    }

    TestHttpServer backend;
    FakeSession session;
    HostingSiteSettings sites;
};

TEST_F(HostingStoreTest, PastedTokensSurviveARestartAndTheRightTokenIsPicked)
{
    auto store = std::make_unique<HostingTokens>();
    EXPECT_TRUE(awaitTask(store->savePastedToken(u"  pasted-token \n"_qs, HostingProvider::netlify)));
    auto restarted = std::make_unique<HostingTokens>();
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::hostingToken(u"netlify"_qs)), u"pasted-token"_qs);
    EXPECT_EQ(awaitTask(restarted->resolveAccessToken(HostingProvider::netlify, session)), u"pasted-token"_qs);
    EXPECT_EQ(awaitTask(restarted->readConnection(HostingProvider::netlify)),
              (HostingConnection{std::nullopt, true, u"the token pasted in this panel"_qs}));

    awaitTask(restarted->saveOAuthTokenSet(expiringIn(3600), HostingProvider::netlify));
    EXPECT_EQ(awaitTask(restarted->resolveAccessToken(HostingProvider::netlify, session)), u"old-access"_qs)
        << "a browser sign-in wins over a pasted token";

    EXPECT_EQ(hostingError([&] { awaitTask(restarted->resolveAccessToken(HostingProvider::vercel, session)); }).message(),
              u"Connect your Vercel account or paste an access token first."_qs);
    saveKeychainSecret(u"gh-device"_qs, KeyringAccounts::gitHubDeviceToken);
    EXPECT_EQ(awaitTask(restarted->resolveAccessToken(HostingProvider::githubPages, session)), u"gh-device"_qs);
    EXPECT_TRUE(awaitTask(restarted->readConnection(HostingProvider::githubPages)).tokenSource->startsWith(u"your Sign in with GitHub"_qs));
    EXPECT_EQ(hostingError([&] { awaitTask(restarted->resolveAccessToken(HostingProvider::cloudflarePages, session)); }).kind(),
              HostingDeployError::Kind::missingToken)
        << "only GitHub Pages borrows the GitHub sign-in";

    const int before = restarted->revision();
    awaitTask(restarted->disconnectHostingProvider(HostingProvider::netlify));
    EXPECT_EQ(restarted->revision(), before + 1);
    EXPECT_EQ(awaitTask(restarted->readConnection(HostingProvider::netlify)), HostingConnection{});
    EXPECT_TRUE(awaitTask(restarted->savePastedToken(u"   "_qs, HostingProvider::vercel)));
}

TEST_F(HostingStoreTest, ASignInIsRefreshedAMinuteBeforeItExpires)
{
    backend.setReply("POST", "/api/hosting/oauth/refresh",
                     TestHttpReply::json(200, QJsonObject{{u"access_token"_qs, u"new-access"_qs}, {u"expires_in"_qs, 3600}}));
    auto store = std::make_unique<HostingTokens>();

    awaitTask(store->saveOAuthTokenSet(expiringIn(61), HostingProvider::vercel));
    EXPECT_EQ(awaitTask(store->resolveAccessToken(HostingProvider::vercel, session)), u"old-access"_qs);
    EXPECT_TRUE(backend.requests().isEmpty());

    awaitTask(store->saveOAuthTokenSet(expiringIn(59), HostingProvider::vercel));
    EXPECT_EQ(awaitTask(store->resolveAccessToken(HostingProvider::vercel, session)), u"new-access"_qs);
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.lastRequest().header("Authorization"), "Bearer product-session");
    EXPECT_EQ(backend.lastRequest().json().toObject(),
              (QJsonObject{{u"provider"_qs, u"vercel"_qs}, {u"refresh_token"_qs, u"refresh-1"_qs}}));
    const OAuthTokenSet stored = *awaitTask(store->loadOAuthTokenSet(HostingProvider::vercel));
    EXPECT_EQ(stored.refreshToken, u"refresh-1"_qs) << "a reply without a refresh token keeps the old one";
    EXPECT_EQ(stored.accountLabel, u"me@example.com"_qs);
    EXPECT_GT(*stored.expiresAt, QDateTime::currentDateTimeUtc().addSecs(3000));

    awaitTask(store->saveOAuthTokenSet(expiringIn(-10, std::nullopt), HostingProvider::vercel));
    EXPECT_EQ(awaitTask(store->resolveAccessToken(HostingProvider::vercel, session)), u"old-access"_qs)
        << "without a refresh token the expired one is used as it is";

    awaitTask(store->saveOAuthTokenSet(expiringIn(10), HostingProvider::vercel));
    session.token.reset();
    EXPECT_EQ(hostingError([&] { awaitTask(store->resolveAccessToken(HostingProvider::vercel, session)); }).message(),
              u"Sign in to your Tamvel account first, then connect this platform."_qs);
    EXPECT_EQ(backend.requests().size(), 1) << "signed out, nothing is sent";
}

TEST_F(HostingStoreTest, BackendErrorsBecomeTheirSentence)
{
    const struct
    {
        const char *name;
        TestHttpReply reply;
        QString message;
    } cases[] = {
        {"error string", TestHttpReply::json(400, QJsonObject{{u"error"_qs, u"invalid_grant"_qs}}), u"invalid_grant"_qs},
        {"html page", TestHttpReply::text(502, "<html>Bad gateway</html>", "text/html"), u"<html>Bad gateway</html>"_qs},
        {"empty", TestHttpReply::text(500, ""), u"Sign-in failed."_qs},
    };
    for (const auto &c : cases) {
        backend.setReply("POST", "/api/hosting/oauth/refresh", c.reply);
        const HostingDeployError error = hostingError([&] {
            awaitTask(HostingBackend::postHostingOAuthRequest(session, u"api/hosting/oauth/refresh"_qs, QJsonObject{}));
        });
        EXPECT_EQ(error.kind(), HostingDeployError::Kind::api) << c.name;
        EXPECT_EQ(error.message(), c.message) << c.name;
    }
    // The same request for the sign-in settings: any refusal there means no browser sign-in.
    backend.setReply("GET", "/api/hosting/oauth/config", TestHttpReply::json(400, QJsonObject{{u"error"_qs, u"invalid_grant"_qs}}));
    HostingOAuthSession signIn;
    EXPECT_EQ(hostingError([&] { awaitTask(signIn.oauthProviderConfig(HostingProvider::netlify, session)); }).kind(),
              HostingDeployError::Kind::oauthNotConfigured);
    EXPECT_EQ(backend.lastRequest().header("Authorization"), "Bearer product-session");
    EXPECT_EQ(HostingOAuthTokenResponse::decode(R"({"refresh_token":"r"})"), std::nullopt);
    const auto onlyAccess = HostingOAuthTokenResponse::decode(R"({"access_token":"a"})");
    ASSERT_TRUE(onlyAccess);
    EXPECT_FALSE(onlyAccess->refreshToken || onlyAccess->expiresIn || onlyAccess->accountLabel);
}

TEST_F(HostingStoreTest, EachProjectsSettingsAddressesAndSiteOwnersAreRemembered)
{
    QTemporaryDir dir;
    const QUrl project = QUrl::fromLocalFile(dir.filePath(u"site"_qs));
    const QUrl sameThroughDots = QUrl::fromLocalFile(dir.filePath(u"site/../site/."_qs));
    EXPECT_EQ(HostingSiteSettings::hostingProjectKey(std::nullopt), u"none"_qs);
    EXPECT_EQ(HostingSiteSettings::hostingProjectKey(project).size(), 16);
    EXPECT_EQ(HostingSiteSettings::hostingProjectKey(project), HostingSiteSettings::hostingProjectKey(sameThroughDots));

    EXPECT_EQ(sites.loadHostingSettings(HostingProvider::netlify, project), HostingDeploySettings{});
    const HostingDeploySettings settings{u"My Site"_qs, QString(), QString(), u"main"_qs, false};
    sites.saveHostingSettings(settings, HostingProvider::netlify, project);
    EXPECT_EQ(sites.loadHostingSettings(HostingProvider::netlify, sameThroughDots), settings);
    EXPECT_EQ(sites.loadHostingSettings(HostingProvider::vercel, project), HostingDeploySettings{});

    int changes = 0;
    QObject context;
    QObject::connect(&sites, &HostingSiteSettings::changed, &context, [&] { ++changes; });
    sites.saveLastDeployURL(QUrl(u"https://my-site.example.app"_qs), HostingProvider::netlify, project);
    EXPECT_EQ(Settings::value(HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project)).toString(),
              u"https://my-site.example.app"_qs);
    EXPECT_EQ(sites.lastDeployURL(HostingProvider::netlify, project), QUrl(u"https://my-site.example.app"_qs));

    sites.recordSiteOwner(u" My-Site "_qs, HostingProvider::netlify, project);
    EXPECT_EQ(sites.siteOwnerProjectURL(u"my-site"_qs, HostingProvider::netlify)->toLocalFile(),
              QDir::cleanPath(dir.filePath(u"site"_qs)) + u'/');
    EXPECT_EQ(sites.siteOwnerProjectURL(u"my-site"_qs, HostingProvider::vercel), std::nullopt);
    EXPECT_EQ(sites.siteOwnerProjectURL(u"  "_qs, HostingProvider::netlify), std::nullopt);
    EXPECT_EQ(changes, 2) << "a view showing them reads them again";
}

TEST_F(HostingStoreTest, TokenSetsKeepTheirStoredFormAndStaleSignInsAreDropped)
{
    const OAuthTokenSet tokens{u"a"_qs, std::nullopt, QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC), std::nullopt};
    EXPECT_EQ(QJsonDocument::fromJson(tokens.toJson()).object().value(u"expiresAt"_qs).toDouble(), 60.0)
        << "seconds since the start of 2001";
    EXPECT_EQ(OAuthTokenSet::fromJson(tokens.toJson()), tokens);

    saveKeychainSecret(QString::fromUtf8(tokens.toJson()), KeyringAccounts::hostingOAuth(u"cloudflarePages"_qs));
    saveKeychainSecret(QString::fromUtf8(tokens.toJson()), KeyringAccounts::hostingOAuth(u"netlify"_qs));
    auto store = std::make_unique<HostingTokens>();
    // Dropped off the main thread, once the app asks.
    awaitTask(HostingTokens::dropRetiredSignIns());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readKeychainSecret(KeyringAccounts::hostingOAuth(u"cloudflarePages"_qs)); }, kLastResortWaitMs));
    EXPECT_EQ(awaitTask(store->loadOAuthTokenSet(HostingProvider::netlify)), tokens);
    EXPECT_EQ(store->revision(), 0);
}

TEST_F(HostingStoreTest, BrowserSignInThroughTheBackend)
{
    int configRequests = 0;
    backend.setHandler("GET", "/api/hosting/oauth/config", [&](const TestHttpRequest &) {
        ++configRequests;
        return TestHttpReply::json(200, QJsonObject{{u"netlify"_qs, QJsonObject{{u"client_id"_qs, u"net-client"_qs}}},
                                                     {u"vercel"_qs, QJsonObject{{u"client_id"_qs, u"ver-client"_qs}, {u"scopes"_qs, QString()}}},
                                                     {u"cloudflarePages"_qs, QJsonObject{{u"client_id"_qs, QString()}}}});
    });
    backend.setReply("POST", "/api/hosting/oauth/token",
                     TestHttpReply::json(200, QJsonObject{{u"access_token"_qs, u"signed-in"_qs}, {u"expires_in"_qs, 0},
                                                          {u"account_label"_qs, u"Ada"_qs}}));
    HostingOAuthSession oauth;
    BrowserStandIn browser(QStringLiteral("oauth"));
    browser.callbackQuery = [](const QUrlQuery &page) {
        return u"code=the%20code&state="_qs + page.queryItemValue(u"state"_qs, QUrl::FullyEncoded);
    };

    const OAuthTokenSet netlify = awaitTask(oauth.signInWithBrowser(HostingProvider::netlify, session));
    EXPECT_EQ(netlify, (OAuthTokenSet{u"signed-in"_qs, std::nullopt, std::nullopt, u"Ada"_qs}));
    const QUrlQuery netlifyPage(browser.opened);
    QStringList keys;
    for (const auto &[key, value] : netlifyPage.queryItems())
        keys << key;
    EXPECT_EQ(keys, (QStringList{u"client_id"_qs, u"redirect_uri"_qs, u"response_type"_qs, u"state"_qs}));
    EXPECT_EQ(netlifyPage.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded),
              HostingOAuthSession::redirectAddress(HostingProvider::netlify));
    EXPECT_TRUE(HostingOAuthSession::redirectAddress(HostingProvider::netlify).endsWith(u"/netlify/callback"_qs));
    QJsonObject exchange = backend.lastRequest().json().toObject();
    EXPECT_EQ(exchange.value(u"code"_qs).toString(), u"the code"_qs);
    EXPECT_EQ(exchange.value(u"code_verifier"_qs).toString(), QString());
    EXPECT_EQ(exchange.value(u"redirect_uri"_qs).toString(), HostingOAuthSession::redirectAddress(HostingProvider::netlify));

    awaitTask(oauth.signInWithBrowser(HostingProvider::vercel, session));
    const QUrlQuery vercelPage(browser.opened);
    EXPECT_TRUE(vercelPage.hasQueryItem(u"scope"_qs)) << "an empty scope is still sent";
    EXPECT_EQ(vercelPage.queryItemValue(u"code_challenge_method"_qs), u"S256"_qs);
    EXPECT_EQ(vercelPage.queryItemValue(u"nonce"_qs).size(), 43);
    exchange = backend.lastRequest().json().toObject();
    const QString verifier = exchange.value(u"code_verifier"_qs).toString();
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_EQ(pkceCodeChallenge(verifier), vercelPage.queryItemValue(u"code_challenge"_qs, QUrl::FullyDecoded));

    const int posts = int(backend.requests().size());
    const struct
    {
        const char *name;
        std::function<QString(const QUrlQuery &)> callback;
        QString message;
    } callbacks[] = {
        {"description wins", [](const QUrlQuery &) { return u"error=access_denied&error_description=You%20said%20no"_qs; },
         u"You said no"_qs},
        {"error code", [](const QUrlQuery &) { return u"error=access_denied"_qs; }, u"Netlify sign-in failed: access_denied"_qs},
        {"another state", [](const QUrlQuery &) { return u"code=c&state=forged"_qs; },
         u"Netlify's response didn't match this sign-in attempt. Try again."_qs},
        {"no code", [](const QUrlQuery &page) { return u"state="_qs + page.queryItemValue(u"state"_qs, QUrl::FullyEncoded); },
         u"Netlify didn't return an authorization code."_qs},
    };
    for (const auto &c : callbacks) {
        browser.callbackQuery = c.callback;
        EXPECT_EQ(hostingError([&] { awaitTask(oauth.signInWithBrowser(HostingProvider::netlify, session)); }).message(), c.message)
            << c.name;
    }
    EXPECT_EQ(backend.requests().size(), posts) << "no code goes to the backend unless the callback checks out";
    EXPECT_EQ(configRequests, 2) << "each provider's settings are fetched once a run";

    browser.callbackQuery = [](const QUrlQuery &) { return QString(); };
    EXPECT_EQ(hostingError([&] { awaitTask(oauth.signInWithBrowser(HostingProvider::netlify, session)); }).kind(),
              HostingDeployError::Kind::cancelled);
    EXPECT_EQ(hostingError([&] { awaitTask(oauth.signInWithBrowser(HostingProvider::cloudflarePages, session)); }).kind(),
              HostingDeployError::Kind::oauthNotConfigured);
    HostingOAuthSession fresh;
    EXPECT_EQ(hostingError([&] { awaitTask(fresh.oauthProviderConfig(HostingProvider::cloudflarePages, session)); }).kind(),
              HostingDeployError::Kind::oauthNotConfigured)
        << "an empty client id is no browser sign-in";
    session.token.reset();
    EXPECT_EQ(awaitTask(oauth.oauthProviderConfig(HostingProvider::netlify, session)).clientID, u"net-client"_qs)
        << "a cached entry needs no product session";
    EXPECT_EQ(hostingError([&] { awaitTask(fresh.oauthProviderConfig(HostingProvider::vercel, session)); }).kind(),
              HostingDeployError::Kind::notSignedInToTamvel);

    const QString token = randomURLSafeToken();
    EXPECT_EQ(token.size(), 43);
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{43}$"_qs).match(token).hasMatch());
}

namespace {

// A provider that answers as a test says, and can hold a publish open; it
// says what the app's client of the provider says.
class ScriptedProvider final : public HostingProviderClient
{
public:
    explicit ScriptedProvider(HostingProvider provider)
        : m_provider(provider)
    {
    }
    HostingProvider provider() const override { return m_provider; }
    HostingProviderTexts texts() const override { return hostingProviderClient(m_provider).texts(); }
    QCoro::Task<QList<HostingSite>> listSites(QString accessToken, HostingDeploySettings) override
    {
        token = accessToken;
        if (listBreaks)
            throw std::runtime_error("socket gone");
        co_return QList<HostingSite>(sites); // a copy: the task takes what it returns
    }
    std::optional<std::pair<QString, QString>> predictedSiteAddress(const HostingDeploySettings &settings) const override
    {
        return hostingProviderClient(m_provider).predictedSiteAddress(settings);
    }

    QList<HostingSite> sites;
    bool listBreaks = false;
    std::optional<HostingDeployResult> result;
    std::optional<HostingDeployError> error;
    bool hold = false;
    bool released = false;
    bool honoursStop = false; // a held publish ends once it is stopped
    ProjectDeployBundle seen;
    QString token;

    QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString accessToken, HostingDeploySettings,
                                            HostingRun run) override
    {
        seen = bundle;
        token = accessToken;
        run.append(u"Uploading…"_qs);
        const bool held = hold;
        while (hold && !released && !(honoursStop && run.cancel.isCancelled())) {
            auto pausing = systemClock.pause(std::chrono::milliseconds(5));
            co_await pausing;
        }
        if (honoursStop)
            run.throwIfCancelled();
        if (held)
            run.append(u"Upload done."_qs);
        if (error)
            throw *error;
        co_return *result;
    }

private:
    HostingProvider m_provider;
};

bool waitUntilIdle(SiteDeployService &service)
{
    if (!QTest::qWaitFor([&] { return !service.isDeploying(); }, kLastResortWaitMs))
        return false;
    QCoreApplication::processEvents();
    return !service.isDeploying();
}

// A project of one page with a pasted Netlify token, published through scripted clients.
struct NetlifyPublish
{
    NetlifyPublish(HostingSiteSettings &sites, HostingProductSession &session)
        : service(clients, *store, sites, session, systemClock)
    {
        writeFile(dir.filePath(u"site/index.html"_qs));
        awaitTask(store->savePastedToken(u"tok"_qs, HostingProvider::netlify));
    }

    QTemporaryDir dir;
    const QUrl project = QUrl::fromLocalFile(dir.filePath(u"site"_qs));
    std::unique_ptr<HostingTokens> store = std::make_unique<HostingTokens>();
    ScriptedProvider clients{HostingProvider::netlify};
    SiteDeployService service;
    const HostingDeploySettings settings{u"site"_qs, QString(), QString(), u"main"_qs, true};
};

} // namespace

TEST_F(HostingStoreTest, ADeployRunsThroughItsStepsAndRecordsTheSite)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"My Site"_qs);
    writeFile(root + u"/docs/index.html"_qs);
    const QUrl project = QUrl::fromLocalFile(root);
    auto store = std::make_unique<HostingTokens>();
    ScriptedProvider vercel(HostingProvider::vercel);
    SiteDeployService toVercel(vercel, *store, sites, session, systemClock);
    const HostingDeploySettings settings{u"my-site"_qs, QString(), QString(), u"main"_qs, true};

    // No token: only the sentence and one line; the failure keeps its kind.
    toVercel.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(toVercel));
    EXPECT_EQ(toVercel.activity().errorMessage(), u"Connect your Vercel account or paste an access token first."_qs);
    EXPECT_EQ(toVercel.activity().failure()->as<HostingDeployError>()->kind(), HostingDeployError::Kind::missingToken);
    EXPECT_EQ(toVercel.activity().logLines(), QStringList{u"Deploy stopped."_qs});

    ScriptedProvider clients(HostingProvider::cloudflarePages);
    SiteDeployService service(clients, *store, sites, session, systemClock);
    awaitTask(store->savePastedToken(u"tok"_qs, HostingProvider::cloudflarePages));
    clients.result = HostingDeployResult{std::nullopt, u"Published 1 files."_qs};
    service.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(clients.token, u"tok"_qs);
    EXPECT_EQ(service.activity().errorMessage(), std::nullopt);
    EXPECT_EQ(service.activity().logLines(),
              (QStringList{u"Collecting files from My Site…"_qs,
                           u"Heads up: there's no index.html at the top level, so the site root may 404."_qs,
                           u"Found 1 files (1 KB)."_qs, u"Uploading…"_qs, u"Published 1 files."_qs,
                           u"The deploy finished, but Cloudflare Pages didn't return a site URL. Open your Cloudflare Pages dashboard to find it."_qs}));
    EXPECT_EQ(sites.siteOwnerProjectURL(u"my-site"_qs, HostingProvider::cloudflarePages)->toLocalFile(), root + u'/');
    EXPECT_FALSE(Settings::contains(HostingSiteSettings::lastDeployURLKey(HostingProvider::cloudflarePages, project)));
    EXPECT_EQ(sites.loadHostingSettings(HostingProvider::cloudflarePages, project), settings);

    clients.result = HostingDeployResult{QUrl(u"https://my-site.pages.dev"_qs), u"Done."_qs};
    service.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(service.activity().logLines().last(), u"Live at https://my-site.pages.dev"_qs);
    EXPECT_EQ(Settings::value(HostingSiteSettings::lastDeployURLKey(HostingProvider::cloudflarePages, project)).toString(),
              u"https://my-site.pages.dev"_qs);

    // No project: the earlier run's log stays.
    service.startDeploy(settings, std::nullopt);
    EXPECT_EQ(service.activity().errorMessage(), u"Open a project first, then publish it."_qs);
    EXPECT_EQ(service.activity().logLines().last(), u"Live at https://my-site.pages.dev"_qs);
}

TEST_F(HostingStoreTest, AnAddressThatIsNoWebPageIsNeitherShownNorKept)
{
    NetlifyPublish publish(sites, session);
    auto &[dir, project, store, clients, service, settings] = publish;
    const QString key = HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project);

    const struct
    {
        const char *address;
        bool kept;
    } rows[] = {
        {"javascript://site.netlify.app/%0Aalert(document.cookie)", false},
        {"file:///home/me/Downloads/payload.desktop", false},
        {"smb://files.example.com/share", false},
        {"http://site.example.com/", false},
        {"https://me:pass@site.example.com/", false},
        {"http://127.0.0.1:8080/", true},
        {"https://site.netlify.app/", true},
    };
    for (const auto &row : rows) {
        Settings::remove(key);
        clients.result = HostingDeployResult{QUrl(QString::fromLatin1(row.address)), u"Published."_qs};
        service.startDeploy(settings, project);
        ASSERT_TRUE(waitUntilIdle(service));
        EXPECT_EQ(service.result()->siteURL.has_value(), row.kept) << row.address;
        EXPECT_EQ(Settings::contains(key), row.kept) << row.address;
        EXPECT_EQ(service.activity().logLines().last().startsWith(u"Live at "_qs), row.kept) << row.address;
        EXPECT_EQ(HostingText::isOpenableSiteURL(QUrl(QString::fromLatin1(row.address))), row.kept) << row.address;
    }
}

// A name that isn't UTF-8 stays out of a bundle, which says so; a Pages push
// sends it through git, and says nothing of it.
TEST_F(HostingStoreTest, ANameThatIsntUtf8IsSaidToStayOutOnlyWhereItDoes)
{
    for (const HostingProvider provider : {HostingProvider::netlify, HostingProvider::githubPages}) {
        NetlifyPublish publish(sites, session);
        auto &[dir, project, store, netlify, unused, settings] = publish;
        const QByteArray name = QFile::encodeName(project.toLocalFile()) + "/caf\xe9.html";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ScriptedProvider clients(provider);
        clients.result = HostingDeployResult{std::nullopt, u"Published."_qs};
        awaitTask(store->savePastedToken(u"tok"_qs, provider));
        SiteDeployService service(clients, *store, sites, session, systemClock);
        service.startDeploy(settings, project);
        ASSERT_TRUE(waitUntilIdle(service));
        EXPECT_EQ(service.activity().errorMessage(), std::nullopt);
        EXPECT_EQ(service.activity().logLines().contains(u"Skipped \"caf\\xe9.html\": its name isn't valid UTF-8."_qs),
                  provider != HostingProvider::githubPages)
            << service.activity().logLines().join(u'|').toStdString();
        ::unlink(name.constData());
    }
}

TEST_F(HostingStoreTest, AStoppedDeployEndsAsStoppedAndItsLateResultIsDropped)
{
    NetlifyPublish publish(sites, session);
    auto &[dir, project, store, clients, service, settings] = publish;
    clients.hold = true;
    clients.result = HostingDeployResult{QUrl(u"https://late.netlify.app"_qs), u"Published."_qs};

    service.startDeploy(settings, project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.activity().logLines().contains(u"Uploading…"_qs); }, kLastResortWaitMs));
    service.startDeploy(settings, project);
    EXPECT_TRUE(service.isDeploying()) << "a second start while one runs changes nothing";
    service.cancelDeploy();
    EXPECT_FALSE(service.isDeploying());
    clients.released = true;
    QTest::qWait(50);
    EXPECT_EQ(service.result(), std::nullopt);
    EXPECT_EQ(service.activity().errorMessage(), std::nullopt);
    EXPECT_EQ(service.activity().logLines().last(), u"Cancelled."_qs);
    EXPECT_FALSE(Settings::contains(HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project)));

    // A stopped run that goes on meanwhile writes nothing into the next run's log.
    clients.released = false;
    service.startDeploy(settings, project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.activity().logLines().contains(u"Uploading…"_qs); }, kLastResortWaitMs));
    service.cancelDeploy();
    service.startDeploy(settings, project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.activity().logLines().contains(u"Uploading…"_qs); }, kLastResortWaitMs));
    clients.released = true;
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(service.activity().logLines().count(u"Upload done."_qs), 1) << service.activity().logLines().join(u'|').toStdString();
    EXPECT_EQ(service.activity().logLines().count(u"Uploading…"_qs), 1);

    // A request that fails as cancelled reads as a stop too, not as an error.
    clients.hold = false;
    clients.error = HostingDeployError::cancelled();
    service.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(service.activity().errorMessage(), std::nullopt) << "\"Sign-in was cancelled.\" is for sign-in only";
    EXPECT_FALSE(service.activity().logLines().contains(u"Deploy stopped."_qs));

    clients.error = HostingDeployError::api(u"Build failed"_qs);
    service.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(service.activity().errorMessage(), u"Build failed"_qs);
    EXPECT_EQ(service.activity().logLines().last(), u"Deploy stopped."_qs);

    for (int i = 0; i < 1000; ++i)
        service.activity().append(QString::number(i));
    EXPECT_EQ(service.activity().logLines().size(), 400);
    EXPECT_EQ(service.activity().logLines().first(), u"600"_qs);
}

// A provider that took the files but hadn't finished: nothing is said to be
// live and no address is kept. One that never ends is stopped at the
// publish's limit, with a sentence.
TEST_F(HostingStoreTest, AnUnfinishedDeployIsNotLiveAndOneWithoutEndIsStopped)
{
    NetlifyPublish publish(sites, session);
    auto &[dir, project, store, clients, service, settings] = publish;
    clients.result = HostingDeployResult{QUrl(u"https://my-site.netlify.app"_qs), u"Uploaded 1 files to site on Netlify. It wasn't ready."_qs, false};
    service.startDeploy(settings, project);
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(service.activity().errorMessage(), std::nullopt);
    const QStringList logged = service.activity().logLines();
    EXPECT_EQ(logged.last(), u"Once Netlify has finished, the site will be at https://my-site.netlify.app"_qs);
    EXPECT_TRUE(logged.filter(u"Live at"_qs).isEmpty());
    EXPECT_FALSE(Settings::contains(HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project)));

    // The limit runs on the service's clock: the publish goes on until it is reached, and stops then.
    TestClock clock;
    SiteDeployService limited(clients, *store, sites, session, clock, nullptr, std::chrono::milliseconds(2000));
    clients.hold = true;
    clients.honoursStop = true;
    limited.startDeploy(settings, project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return limited.activity().logLines().contains(u"Uploading…"_qs); }, kLastResortWaitMs));
    clock.advance(1999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(limited.isDeploying());
    clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !limited.isDeploying(); }, kLastResortWaitMs));
    EXPECT_EQ(limited.activity().errorMessage(), u"The publish didn't end within 2 seconds, so Tamvel stopped it. What was "
                                                 "uploaded may already be on Netlify: check there, then publish again."_qs);
    EXPECT_EQ(limited.activity().failure()->as<HostingDeployError>()->kind(), HostingDeployError::Kind::unreachable);
    EXPECT_EQ(limited.activity().logLines().last(), u"Deploy stopped."_qs);
}

// Another project opened while a publish runs: the pane starts clean and
// stays clean, and the publish still ends as its own project's.
TEST_F(HostingStoreTest, APublishGoesOnUnseenWhenAnotherProjectIsShown)
{
    NetlifyPublish publish(sites, session);
    auto &[dir, project, store, clients, service, settings] = publish;
    const QString lastSite = HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project);
    auto forget = qScopeGuard([&] { Settings::remove(lastSite); });
    clients.hold = true;
    clients.result = HostingDeployResult{QUrl(u"https://first.netlify.app"_qs), u"Published."_qs};

    service.startDeploy(settings, project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.activity().logLines().contains(u"Uploading…"_qs); }, kLastResortWaitMs));
    service.resetDeployState();
    EXPECT_FALSE(service.isDeploying());
    clients.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Settings::contains(lastSite); }, kLastResortWaitMs)) << "the publish was dropped";
    QTest::qWait(20);
    EXPECT_EQ(service.activity().logLines(), QStringList()) << service.activity().logLines().join(u'|').toStdString();
    EXPECT_EQ(service.result(), std::nullopt);
    EXPECT_FALSE(service.isDeploying());
    EXPECT_EQ(sites.lastDeployURL(HostingProvider::netlify, project), std::optional(QUrl(u"https://first.netlify.app"_qs)));
}

TEST_F(HostingStoreTest, ThePaneControllerFromAPastedTokenToAPublishedSite)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(u"My Site/index.html"_qs));
    const QUrl project = QUrl::fromLocalFile(dir.filePath(u"My Site"_qs));
    ProjectContext openProject;
    openProject.setProjectRootURL(project);
    HostingTokens tokens;
    HostingOAuthSession signIn;
    const HostingStores stores{tokens, sites, signIn, session, openProject, systemClock};
    ScriptedProvider client(HostingProvider::netlify);
    HostingPaneController pane(client, stores);
    QSignalSpy replaced(&pane, &HostingPaneController::settingsReplaced);
    QSignalSpy tokenSaved(&pane, &HostingPaneController::pastedTokenSaved);
    const auto settle = [&](const std::function<bool()> &done) { return QTest::qWaitFor(done, kLastResortWaitMs); };

    pane.load();
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(pane.siteName(), u"my-site"_qs) << "a new site is named after the project's folder";
    ScriptedProvider pages(HostingProvider::githubPages);
    HostingPaneController pagesPane(pages, stores);
    pagesPane.load();
    EXPECT_EQ(pagesPane.siteName(), QString()) << "a repository address is never guessed";
    EXPECT_EQ(pagesPane.settings().branch, u"main"_qs);
    EXPECT_EQ(pane.predictedSiteAddress()->second, u"my-site.netlify.app"_qs);
    EXPECT_EQ(pane.hint(), u"Connect your Netlify account above to publish."_qs);
    EXPECT_FALSE(pane.canPublish());

    pane.saveToken(u"  \n "_qs);
    pane.saveToken(u"  tok \n"_qs);
    ASSERT_TRUE(settle([&] { return pane.isConnected(); }));
    EXPECT_EQ(tokenSaved.size(), 1) << "a blank paste saves nothing";
    EXPECT_EQ(pane.hint(), std::nullopt);
    EXPECT_EQ(pane.credentialLine(), u"Publishing with the token pasted in this panel."_qs);
    EXPECT_TRUE(pane.canPublish());
    pane.setSetting(&HostingDeploySettings::projectName, u" \n"_qs);
    EXPECT_FALSE(pane.canPublish()) << "a blank site name publishes nowhere";
    pane.setSetting(&HostingDeploySettings::projectName, u"my-site"_qs);

    // Who published to this site name last: this project under another spelling, then another project.
    sites.recordSiteOwner(u"my-site"_qs, HostingProvider::netlify, QUrl::fromLocalFile(dir.filePath(u"old/../My Site/"_qs)));
    EXPECT_EQ(pane.replacedSiteOwnerName(), std::nullopt);
    sites.recordSiteOwner(u"My-Site "_qs, HostingProvider::netlify, QUrl::fromLocalFile(u"/home/bo/Bakery/"_qs));
    EXPECT_EQ(pane.replacedSiteOwnerName(), u"Bakery"_qs);

    // The account's sites: none, a failure of any kind, then one to choose.
    pane.loadHostingSites();
    ASSERT_TRUE(settle([&] { return !pane.isLoadingSites(); }));
    EXPECT_EQ(pane.siteLoadError(), u"No existing sites found on this account."_qs);
    client.listBreaks = true;
    pane.loadHostingSites();
    ASSERT_TRUE(settle([&] { return !pane.isLoadingSites(); }));
    EXPECT_TRUE(pane.siteLoadError()->contains(u"socket gone"_qs)) << "an unexpected failure still ends the loading";
    client.listBreaks = false;
    client.sites = {{u"1"_qs, u"bakery"_qs, u"bakery.netlify.app"_qs}};
    pane.loadHostingSites();
    ASSERT_TRUE(settle([&] { return !pane.isLoadingSites(); }));
    EXPECT_EQ(client.token, u"tok"_qs);
    EXPECT_EQ(pane.availableSites(), client.sites);
    EXPECT_EQ(pane.siteLoadError(), std::nullopt);
    pane.chooseHostingSite(u"bakery"_qs);
    EXPECT_EQ(replaced.size(), 2);
    EXPECT_EQ(sites.loadHostingSettings(HostingProvider::netlify, project).projectName, u"bakery"_qs);

    client.result = HostingDeployResult{QUrl(u"https://bakery.netlify.app"_qs), u"Published."_qs};
    pane.startPublishing();
    ASSERT_TRUE(settle([&] { return !pane.deployService().isDeploying(); }));
    EXPECT_EQ(pane.activity().errorMessage(), std::nullopt);
    EXPECT_EQ(pane.lastPublishedSite(), (std::pair{QUrl(u"https://bakery.netlify.app"_qs), true}));

    pane.disconnectProvider();
    ASSERT_TRUE(settle([&] { return !pane.isConnected(); }));
    EXPECT_FALSE(pane.canPublish());
    Settings::remove(HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project));

    openProject.setProjectRootURL(QUrl());
    EXPECT_EQ(pane.hint(), u"Open a project first, then publish it."_qs);
    EXPECT_EQ(pane.replacedSiteOwnerName(), std::nullopt);
}

TEST(HostingProviders, WhereTheSiteGoes)
{
    const auto predictedSiteAddress = [](HostingProvider provider, const HostingDeploySettings &settings) {
        return hostingProviderClient(provider).predictedSiteAddress(settings);
    };
    const HostingDeploySettings named{u"  My Portfolio! "_qs, QString(), u"https://github.com/Ada/site.git"_qs, u"main"_qs, true};
    EXPECT_EQ(hostingProviderClient(HostingProvider::githubPages).siteName(named), u"https://github.com/Ada/site.git"_qs);
    EXPECT_EQ(hostingProviderClient(HostingProvider::vercel).siteName(named), u"  My Portfolio! "_qs);
    EXPECT_EQ(predictedSiteAddress(HostingProvider::netlify, named)->second, u"my-portfolio.netlify.app"_qs);
    EXPECT_EQ(predictedSiteAddress(HostingProvider::vercel, named)->first, u"Creates the Vercel project"_qs);
    EXPECT_EQ(predictedSiteAddress(HostingProvider::githubPages, named)->second, u"Ada.github.io/site/"_qs);
    EXPECT_EQ(predictedSiteAddress(HostingProvider::cloudflarePages, {QString(70, u'a'), {}, {}, u"main"_qs, true})->second,
              QString(58, u'a') + u".pages.dev"_qs);
    EXPECT_EQ(predictedSiteAddress(HostingProvider::netlify, {u"!!"_qs, {}, {}, u"main"_qs, true}), std::nullopt);

    // A bare name, before the token names its account.
    EXPECT_EQ(predictedSiteAddress(HostingProvider::githubPages, {{}, {}, u"my-site"_qs, u"main"_qs, true})->second,
              u"your-account.github.io/my-site/"_qs);
}
