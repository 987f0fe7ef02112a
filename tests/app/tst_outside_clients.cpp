// Every client of the outside world against one peer that never stops
// sending: a byte now and then, or one-byte chunks as fast as loopback
// takes them while the window's thread is busy. Each ends, saying so, within
// the bounds its request carries; the test shrinks those bounds through the
// request watcher so that it waits for endings, not for the real bounds.
#include "figma/FigmaAPIClient.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "models/OllamaModelInstaller.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"
#include "platform/UpdateChecker.h"
#include "preview/RemoteImageCache.h"
#include "properties/PropertiesImageLoader.h"

#include "support/AwaitTask.h"
#include "support/FixedMachine.h"
#include "support/HostilePeer.h"
#include "support/QStringPrinting.h"
#include "support/ScopedSetting.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class NoPauses final : public SystemClock
{
public:
    QCoro::Task<void> pause(std::chrono::milliseconds, CancelToken) override { co_return; }
};

template<typename Run>
QString failureOf(Run &&run)
{
    try {
        run();
    } catch (const OllamaModelInstallerError &error) {
        return error.description();
    } catch (const FigmaAPIError &error) {
        return error.description();
    } catch (const HttpError &error) {
        return error.description();
    }
    return QStringLiteral("(no failure)");
}

struct Client
{
    const char *name;
    // Starts the client against the peer and waits for its end: what it
    // said, or how it ended where it says nothing.
    std::function<QString(HostilePeer &peer)> run;
    // What it says when its reply takes too long, and when it is too large;
    // empty: it only ends.
    QString tookTooLong;
    QString tooLarge;
};

QList<Client> clients()
{
    const auto scan = [](HostilePeer &) {
        FixedMachine machine{64.0, 40.0};
        ModelDiscoveryController controller;
        controller.setMachine(&machine);
        controller.setHomeFolder(QDir::tempPath() + QStringLiteral("/tamvel-no-home"));
        awaitTask(controller.performLocalModelScan());
        return controller.isScanning() ? QStringLiteral("still scanning") : QStringLiteral("ended");
    };
    const auto install = [](HostilePeer &) {
        return failureOf([] { awaitTask(OllamaModelInstaller::pullOllamaModel(QStringLiteral("slow:7b"), {})); });
    };
    const auto updates = [](HostilePeer &) {
        UpdateChecker checker(QStringLiteral("1.0"));
        std::optional<UpdateCheckResult> result;
        QObject::connect(&checker, &UpdateChecker::checkFinished, [&](const UpdateCheckResult &r) { result = r; });
        checker.checkForUpdates();
        if (!waitUntil([&] { return result.has_value(); }))
            return QStringLiteral("still checking");
        return result->errorText;
    };
    const auto webPicture = [](HostilePeer &peer) {
        PropertiesImageLoader loader;
        const QUrl url = peer.url(QStringLiteral("/picture.png"));
        QSignalSpy finished(&loader, &PropertiesImageLoader::finished);
        loader.image(url, {40, 40});
        if (!finished.wait(kLastResortWaitMs))
            return QStringLiteral("still loading");
        return loader.image(url, {40, 40}).state == PropertiesImageLoader::State::failed ? QStringLiteral("failed")
                                                                                         : QStringLiteral("loaded");
    };
    const auto previewImage = [](HostilePeer &peer) {
        CanvasPreviewBuilder::RemoteImageCache cache;
        const QString address = peer.url(QStringLiteral("/photo.jpg")).toString();
        cache.prefetchRemoteImages({address});
        if (!waitUntil([&] { return cache.entry(address).has_value(); }))
            return QStringLiteral("still fetching");
        return cache.entry(address)->has_value() ? QStringLiteral("kept") : QStringLiteral("failed");
    };
    const auto figmaFile = [](HostilePeer &) {
        NoPauses pauses;
        return failureOf([&] { awaitTask(fetchFigmaFile("KEY", "figma-token", 2, &pauses)); });
    };
    const QString waited = QStringLiteral("took longer than the 300 milliseconds Tamvel waits for it, so it stopped.");
    const QString larger = QStringLiteral("sent a reply larger than Tamvel reads (256 KB), so it stopped.");
    return {
        {"the local model scan", scan, "ended", "ended"},
        // The pull's own line bound comes first: a progress line is short.
        {"a model install", install, "Ollama " + waited + " The model isn't installed.",
         "Ollama sent a progress line longer than Tamvel reads (16 KB) while pulling slow:7b, so the download stopped "
         "and the model isn't installed."},
        {"Check for Updates…", updates, "The update information could not be read. Try again later. The update server " + waited,
         "The update information could not be read. Try again later. The update server sent a reply larger than "
         "Tamvel reads (64 KB), so it stopped."},
        {"the Properties panel's web picture", webPicture, "failed", "failed"},
        {"the preview's remote image", previewImage, "failed", "failed"},
        {"a Figma file", figmaFile, "Figma " + waited, "Figma " + larger},
    };
}

class OutsideClientsTest : public ::testing::Test
{
protected:
    void point(HostilePeer &peer)
    {
        ollama.emplace(OllamaClient::baseURLKey, peer.url(QString()).toString());
        feed.emplace(UpdateChecker::feedUrlKey, peer.url(QStringLiteral("/feed.json")).toString());
        figma.emplace(QStringLiteral("TamvelFigmaAPIURL"), peer.url(QStringLiteral("/v1")).toString());
    }
    void TearDown() override { Http::setRequestWatcher({}); }

    std::optional<ScopedSetting> ollama, feed, figma;
};

} // namespace

// A byte every few milliseconds never lets a request fall silent: each
// client's own total bound ends it, and every request has one.
TEST_F(OutsideClientsTest, ATrickleEndsWithinEachClientsTotalBound)
{
    HostilePeer peer(HostilePeer::Reply::trickle);
    ASSERT_TRUE(peer.isListening());
    point(peer);
    QStringList unbounded;
    Http::setRequestWatcher([&](HttpRequest &request) {
        if (request.totalTimeout <= 0ms)
            unbounded << request.url.toString();
        request.totalTimeout = 300ms;
    });
    for (const Client &client : clients()) {
        SCOPED_TRACE(client.name);
        EXPECT_EQ(client.run(peer), client.tookTooLong);
    }
    EXPECT_TRUE(unbounded.isEmpty()) << unbounded.join(u' ').toStdString();
}

// The one the person waits for in the list of models: Stop ends the install
// at once, whatever its bound, and nothing is said as a failure.
TEST_F(OutsideClientsTest, StopEndsATricklingInstall)
{
    HostilePeer peer(HostilePeer::Reply::trickle);
    ASSERT_TRUE(peer.isListening());
    point(peer);
    FixedMachine machine{64.0, 40.0};
    ModelDiscoveryController controller;
    controller.setMachine(&machine);
    controller.setHomeFolder(QDir::tempPath() + QStringLiteral("/tamvel-no-home"));
    const LocalModelCatalogEntry entry = LocalModelCatalogEntry::catalog().first();
    controller.beginOllamaModelInstall(entry);
    ASSERT_TRUE(controller.activeInstallModelID());
    ASSERT_TRUE(waitUntil([&] { return peer.lastAnswer() > 0; }));
    controller.stopOllamaModelInstall();
    ASSERT_TRUE(waitUntil([&] { return !controller.activeInstallModelID(); }));
    EXPECT_FALSE(controller.modelActionErrorMessage());
    EXPECT_TRUE(waitUntil([&] { return peer.lastAnswerGone(); }));
}

// One-byte chunks as fast as loopback takes them, while the window's thread
// is busy between its turns: the bound of each client's requests (shrunk
// here, so that a few hundred KB of chunks do) holds in memory, too.
TEST_F(OutsideClientsTest, OneByteChunksStayNearEachClientsBound)
{
    HostilePeer peer(HostilePeer::Reply::tinyChunks);
    ASSERT_TRUE(peer.isListening());
    point(peer);
    Http::setRequestWatcher([](HttpRequest &request) {
        request.maxResponseBytes = std::min<qsizetype>(request.maxResponseBytes, 256 * 1024);
        request.totalTimeout = 0ms; // the bound in bytes ends it, not time
    });
    for (const Client &client : clients()) {
        SCOPED_TRACE(client.name);
        BusyWindowThread busy(peer);
        QString said;
        const long grown = PeakMemory::growthKiB([&] { said = client.run(peer); });
        EXPECT_EQ(said, client.tooLarge);
        EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
    }
}
