#include "models/CloudProviderSettings.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "support/WaitUntil.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QStringList ids(const QList<LocalAIModel> &models)
{
    QStringList out;
    for (const LocalAIModel &m : models)
        out << m.id;
    return out;
}

QJsonObject tag(const char *name, const char *size)
{
    return QJsonObject{{"name", name}, {"size", 1}, {"details", QJsonObject{{"parameter_size", size}}}};
}

class ControllerTest : public ::testing::Test, public ModelDiscoveryMachine
{
protected:
    void SetUp() override
    {
        Settings::remove(ModelDiscoveryController::permissionAskedKey);
        Settings::remove(ModelDiscoveryController::permissionGrantedKey);
        Settings::setValue(OllamaClient::baseURLKey, server.url().toString());
        controller.setHomeFolder(home.path());
        controller.setMachine(this);
    }
    double physicalMemoryGiB() const override { return 32; }
    double availableMemoryGiB() const override { return 100; }
    void revealFolder(const QString &folder) override { revealed << folder; }
    void TearDown() override { Settings::remove(OllamaClient::baseURLKey); }

    void serveOllama()
    {
        server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.9.0"}}));
        server.setReply("GET", "/api/tags",
                        TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{tag("qwen2.5-coder:7b", "7.6B"),
                                                                                  tag("qwen3:14b", "14.8B")}}}));
        server.setReply("GET", "/api/ps",
                        TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{QJsonObject{{"name", "qwen3:14b"}}}}}));
    }

    void grant()
    {
        Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
        Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    }

    TestHttpServer server;
    QTemporaryDir home;
    ModelDiscoveryController controller;
    QStringList revealed;
};

} // namespace

TEST_F(ControllerTest, AsksOnceAndScansNothingWithoutPermission)
{
    serveOllama();
    controller.scanLocalModels();
    EXPECT_TRUE(controller.showPermissionSheet());
    controller.declineModelDiscoveryPermission();
    EXPECT_FALSE(controller.showPermissionSheet());
    EXPECT_TRUE(Settings::boolValue(ModelDiscoveryController::permissionAskedKey, false));
    EXPECT_FALSE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, true));

    controller.scanLocalModels();
    QCoro::waitFor(controller.performLocalModelScan());
    EXPECT_FALSE(controller.showPermissionSheet());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(controller.discoveredModels().isEmpty());
}

TEST_F(ControllerTest, GrantScansServerThenFoldersAndFindsTheLoadedModel)
{
    serveOllama();
    touch(home.filePath(QStringLiteral(".cache/lm-studio/models/org/qwen3-14b.gguf")));
    controller.scanLocalModels();
    controller.grantModelDiscoveryPermission();
    EXPECT_TRUE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false));
    EXPECT_FALSE(controller.showPermissionSheet());
    ASSERT_TRUE(waitUntil([&] { return !controller.isScanning() && !controller.discoveredModels().isEmpty(); }));

    EXPECT_EQ(ids(controller.discoveredModels()),
              (QStringList{"ollama:qwen2.5-coder:7b", "ollama:qwen3:14b", "lmstudio:qwen3-14b"}));
    EXPECT_EQ(controller.discoveredModels().at(1).parameterSizeLabel, QStringLiteral("14.8B"));
    EXPECT_EQ(controller.loadedLocalModelID(), QStringLiteral("ollama:qwen3:14b"));
    EXPECT_FALSE(controller.showManualLocationPrompt());

    // With models listed, asking again does nothing.
    const qsizetype before = server.requests().size();
    controller.scanLocalModels();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ControllerTest, WithoutServerFallsBackToDiskAndOffersAFolder)
{
    grant();
    server.setReply("GET", "/api/version", TestHttpReply::text(404, ""));
    touch(home.filePath(QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/llama3/latest")));
    QCoro::waitFor(controller.performLocalModelScan());
    EXPECT_EQ(ids(controller.discoveredModels()), (QStringList{"ollama-fs:llama3"}));
    EXPECT_FALSE(controller.loadedLocalModelID());

    QTemporaryDir emptyHome;
    controller.setHomeFolder(emptyHome.path());
    QCoro::waitFor(controller.performLocalModelScan());
    EXPECT_TRUE(controller.discoveredModels().isEmpty());
    EXPECT_TRUE(controller.showManualLocationPrompt());

    QTemporaryDir custom;
    QCoro::waitFor(controller.scanCustomModelFolder(custom.path()));
    EXPECT_TRUE(controller.showManualLocationPrompt());
    touch(custom.filePath(QStringLiteral("nested/mine-7b.gguf")));
    QCoro::waitFor(controller.scanCustomModelFolder(custom.path()));
    EXPECT_EQ(ids(controller.discoveredModels()), (QStringList{"custom:mine-7b"}));
    EXPECT_FALSE(controller.showManualLocationPrompt());
}

TEST_F(ControllerTest, InstallReportsProgressThenRescans)
{
    grant();
    serveOllama();
    server.setReply("POST", "/api/pull",
                    TestHttpReply::streamed({R"({"status":"pulling manifest"})"
                                             "\n",
                                             R"({"status":"downloading","completed":25,"total":100})"
                                             "\n",
                                             R"({"status":"verifying","completed":5,"total":0})"
                                             "\n",
                                             R"({"status":"success"})"
                                             "\n"},
                                            30));
    struct Snapshot { std::optional<QString> text; std::optional<double> fraction; };
    QList<Snapshot> seen;
    QObject::connect(&controller, &ModelDiscoveryController::changed, &controller, [&] {
        if (controller.activeInstallModelID())
            seen.append({controller.activeInstallProgressText(), controller.activeInstallFraction()});
    });

    const LocalModelCatalogEntry entry = LocalModelCatalogEntry::catalog().first();
    controller.beginOllamaModelInstall(entry);
    EXPECT_EQ(controller.activeInstallModelID(), entry.id);
    EXPECT_EQ(controller.activeInstallProgressText(), QStringLiteral("Starting…"));
    controller.beginOllamaModelInstall(LocalModelCatalogEntry::catalog().at(1)); // ignored while one runs
    EXPECT_EQ(controller.activeInstallModelID(), entry.id);

    ASSERT_TRUE(waitUntil([&] { return !controller.activeInstallModelID() && !controller.discoveredModels().isEmpty(); }));
    EXPECT_FALSE(controller.activeInstallProgressText());
    EXPECT_FALSE(controller.modelActionErrorMessage());
    EXPECT_EQ(server.requests().at(0).json().toObject(), (QJsonObject{{"name", "qwen2.5-coder:3b"}}));

    QStringList texts;
    for (const Snapshot &s : seen)
        texts << s.text.value_or(QStringLiteral("-"));
    EXPECT_EQ(texts, (QStringList{"Starting…", "pulling manifest", "downloading", "verifying", "success"}));
    EXPECT_FALSE(seen.at(1).fraction);
    EXPECT_DOUBLE_EQ(seen.at(2).fraction.value_or(-1), 0.25);
    EXPECT_FALSE(seen.at(3).fraction); // a total of 0 is indeterminate, not 0
}

TEST_F(ControllerTest, InstallAndDeleteFailuresBecomeMessages)
{
    grant();
    server.setReply("POST", "/api/pull", TestHttpReply::text(404, "not found"));
    controller.beginOllamaModelInstall(LocalModelCatalogEntry::catalog().first());
    ASSERT_TRUE(waitUntil([&] { return !controller.activeInstallModelID(); }));
    EXPECT_EQ(controller.modelActionErrorMessage(),
              QStringLiteral("Couldn't install Qwen 2.5 Coder 3B. Make sure Ollama is running. (Ollama returned an "
                             "unexpected response while pulling qwen2.5-coder:3b.)"));

    server.setReply("DELETE", "/api/delete", TestHttpReply::text(404, R"({"error":"model not found"})"));
    const LocalAIModel model{QStringLiteral("ollama:gone:1b"), QStringLiteral("gone:1b"), LocalAIModelSource::ollama,
                             std::nullopt, LocalAIModelTier::compact};
    QCoro::waitFor(controller.deleteInstalledModel(model));
    EXPECT_EQ(controller.modelActionErrorMessage(),
              QStringLiteral("Couldn't delete gone:1b. (Ollama couldn't delete gone:1b: {\"error\":\"model not found\"})"));

    // A successful delete rescans and leaves the earlier message in place.
    serveOllama();
    server.setReply("DELETE", "/api/delete", TestHttpReply::text(200, ""));
    QCoro::waitFor(controller.deleteInstalledModel(model));
    ASSERT_TRUE(waitUntil([&] { return controller.discoveredModels().size() == 2; }));
    EXPECT_TRUE(controller.modelActionErrorMessage()->startsWith(QStringLiteral("Couldn't delete gone:1b.")));
}

TEST_F(ControllerTest, OpensTheModelStoreCreatingItFirst)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("not/yet/there"));
    qputenv("OLLAMA_MODELS", folder.toLocal8Bit());
    controller.openOllamaModelsFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(revealed, QStringList{folder});
    EXPECT_FALSE(controller.modelActionErrorMessage());

    touch(root.filePath(QStringLiteral("file")));
    qputenv("OLLAMA_MODELS", root.filePath(QStringLiteral("file/models")).toLocal8Bit());
    controller.openOllamaModelsFolder();
    EXPECT_TRUE(controller.modelActionErrorMessage()->startsWith(QStringLiteral("Couldn't open the Ollama models folder. (")));
    EXPECT_EQ(revealed.size(), 1);
    qunsetenv("OLLAMA_MODELS");
    controller.openOllamaModelsFolder();
    EXPECT_EQ(revealed.last(), home.filePath(QStringLiteral(".ollama/models")));
}

TEST(CloudProviderSettings, KeysModelIDsAndTheChangeNotification)
{
    ModelDiscoveryController controller;
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelCloudAPIKeysChanged, &context,
                                                [&](const QVariant &) { ++posts; });

    EXPECT_TRUE(controller.configuredCloudProviders().isEmpty());
    saveCloudAPIKey(QStringLiteral("  sk-ant-key \n"), CloudAPIProvider::anthropic);
    EXPECT_EQ(readKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic)), QStringLiteral("sk-ant-key"));
    saveCloudAPIKey(QStringLiteral("gm-key"), CloudAPIProvider::google);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(controller.configuredCloudProviders(), (QList<CloudAPIProvider>{CloudAPIProvider::anthropic,
                                                                             CloudAPIProvider::google}));

    // An empty stored value counts as no key.
    saveKeychainSecret(QString(), cloudAPIKeyAccount(CloudAPIProvider::openAI));
    EXPECT_EQ(configuredCloudProviders().size(), 2);

    saveCloudAPIKey(QStringLiteral("   "), CloudAPIProvider::anthropic);
    EXPECT_EQ(posts, 3);
    EXPECT_FALSE(readKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic)));
    EXPECT_EQ(controller.configuredCloudProviders(), QList<CloudAPIProvider>{CloudAPIProvider::google});

    EXPECT_EQ(storedCloudModelID(CloudAPIProvider::google), QStringLiteral("gemini-3.5-flash"));
    saveCloudModelID(QStringLiteral(" gemini-3.1-pro "), CloudAPIProvider::google);
    EXPECT_EQ(storedCloudModelID(CloudAPIProvider::google), QStringLiteral("gemini-3.1-pro"));
    saveCloudModelID(QStringLiteral(""), CloudAPIProvider::google);
    EXPECT_EQ(Settings::value(QStringLiteral("cloud-api-model-google")).toString(), QStringLiteral("gemini-3.5-flash"));
    EXPECT_EQ(posts, 3);

    EXPECT_TRUE(readAutoUsesCloudAPIs());
    writeAutoUsesCloudAPIs(false);
    EXPECT_FALSE(readAutoUsesCloudAPIs());
    Settings::setValue(autoUsesCloudAPIsKey, QStringLiteral("sometimes"));
    EXPECT_TRUE(readAutoUsesCloudAPIs());
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::google));
}

TEST(CloudProviderSettings, KeysAreReadAfterConstructionAndASendNeverMissesThem)
{
    saveKeychainSecret(QStringLiteral("sk-ant-key"), cloudAPIKeyAccount(CloudAPIProvider::anthropic));
    writeAutoUsesCloudAPIs(true);

    // Construction does not wait for the keyring.
    ModelDiscoveryController loading;
    EXPECT_FALSE(loading.cloudProvidersLoaded());
    EXPECT_TRUE(loading.configuredCloudProviders().isEmpty());
    int changes = 0;
    QObject::connect(&loading, &ModelDiscoveryController::changed, [&] { ++changes; });
    QCoro::Task<void> load = loading.loadConfiguredCloudProviders();
    ASSERT_TRUE(waitUntil([&] { return load.isReady(); }));
    EXPECT_TRUE(loading.cloudProvidersLoaded());
    EXPECT_EQ(loading.configuredCloudProviders(), QList<CloudAPIProvider>{CloudAPIProvider::anthropic});
    EXPECT_EQ(changes, 1);

    // A send before the read has answered reads the keys itself.
    ModelDiscoveryController sending;
    const auto chosen = sending.selectAutoModel(QStringLiteral("add a pricing table"), false, false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, ResolvedAIModel::Kind::cloud);
    EXPECT_EQ(chosen->provider, CloudAPIProvider::anthropic);

    // A key saved while the first read is on its way is not lost to it.
    ModelDiscoveryController racing;
    QCoro::Task<void> slowLoad = racing.loadConfiguredCloudProviders();
    saveCloudAPIKey(QStringLiteral("gm-key"), CloudAPIProvider::google);
    ASSERT_TRUE(racing.cloudProvidersLoaded());
    ASSERT_TRUE(waitUntil([&] { return slowLoad.isReady(); }));
    EXPECT_EQ(racing.configuredCloudProviders(),
              (QList<CloudAPIProvider>{CloudAPIProvider::anthropic, CloudAPIProvider::google}));

    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic));
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::google));
}
