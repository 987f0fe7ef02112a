// A deploy sends its site from disk, a piece at a time: a large site costs
// the deploy about one piece of memory, its hashing runs off the window's
// thread, and a file that changed after it was hashed never goes up.
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/VercelDeployClient.h"
#include "HostingClientFixture.h"
#include "support/AwaitTask.h"
#include "support/PeakMemory.h"
#include "support/QStringPrinting.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace {

enum class Provider { netlify, vercel, cloudflare };

const char *nameOf(Provider provider)
{
    switch (provider) {
    case Provider::netlify: return "Netlify";
    case Provider::vercel: return "Vercel";
    case Provider::cloudflare: return "Cloudflare Pages";
    }
    return "";
}

const Provider everyProvider[] = {Provider::netlify, Provider::vercel, Provider::cloudflare};

// Bytes that no archive shrinks, the same on every run.
void writeNoise(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QRandomGenerator noise(seed);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += piece.size()) {
        noise.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        ASSERT_EQ(file.write(piece.constData(), std::min<qint64>(piece.size(), size - written)),
                  std::min<qint64>(piece.size(), size - written));
    }
}

} // namespace

class HostingStreamTest : public HostingClientTest
{
protected:
    void installStandIn(Provider provider)
    {
        switch (provider) {
        case Provider::vercel:
            server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
            server.setReply("POST", "/v13/deployments",
                            TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"url"_qs, u"site-1.vercel.app"_qs}}));
            server.setReply("GET", "/v13/deployments/dpl_1",
                            TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"READY"_qs}}));
            break;
        case Provider::cloudflare:
            cloudflare.install(server);
            break;
        case Provider::netlify:
            server.setReply("GET", "/api/v1/sites/site.netlify.app",
                            TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs}, {u"name"_qs, u"site"_qs}}));
            server.setReply("POST", "/api/v1/sites/site-1/deploys",
                            TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"uploading"_qs}}));
            server.setReply("GET", "/api/v1/deploys/d1", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"ready"_qs}}));
            break;
        }
    }

    CloudflareStandIn cloudflare;

    QCoro::Task<HostingDeployResult> deploy(Provider provider)
    {
        const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};
        switch (provider) {
        case Provider::netlify: return NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run);
        case Provider::cloudflare: return CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run);
        case Provider::vercel: break;
        }
        return VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run);
    }

    // The uploads that arrived whole.
    QList<TestHttpRequest> uploads(Provider provider) const
    {
        switch (provider) {
        case Provider::vercel: return requestsTo("/v2/files");
        case Provider::netlify: return requestsTo("/api/v1/sites/site-1/deploys");
        case Provider::cloudflare: return requestsTo("/client/v4/pages/assets/upload");
        }
        return {};
    }

    // How often the provider was asked to publish what went up.
    qsizetype deploymentsAsked(Provider provider) const
    {
        switch (provider) {
        case Provider::vercel: return requestsTo("/v13/deployments").size();
        case Provider::netlify: return uploads(provider).size();
        case Provider::cloudflare: return requestsTo("/client/v4/accounts/acc%201/pages/projects/site/deployments").size();
        }
        return 0;
    }

    // Whether an upload that arrived carries the site's index page: Vercel's
    // carry one file each, the others' the whole site or a batch of it.
    static bool carriesIndex(Provider provider, const TestHttpRequest &upload)
    {
        return provider != Provider::vercel || upload.body.startsWith("<h");
    }
};

TEST_F(HostingStreamTest, ALargeSiteGoesUpFromDiskAndIsHashedOffTheWindowsThread)
{
    constexpr int fileCount = 8;
    constexpr qint64 fileSize = 8 << 20; // 64 MB in all
    QFile::remove(root + u"/index.html"_qs);
    QFile::remove(root + u"/css/site.css"_qs);
    QByteArrayList digests;
    for (int n = 0; n < fileCount; ++n) {
        const QString path = root + QStringLiteral("/media/part-%1.bin").arg(n);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeNoise(path, fileSize, quint32(n + 1));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        sha1.addData(&written);
        digests << sha1.result().toHex();
    }
    // The stand-in keeps no large body either: it would count as the deploy's.
    server.setBodiesKeptUpTo(64 * 1024);
    QMutex lock;
    QSet<QThread *> hashingThreads;
    run.hashed = [&](const QString &) {
        const QMutexLocker locked(&lock);
        hashingThreads.insert(QThread::currentThread());
    };

    for (const Provider provider : everyProvider) {
        SCOPED_TRACE(nameOf(provider));
        installStandIn(provider);
        hashingThreads.clear();
        const qsizetype before = uploads(provider).size();
        HostingDeployResult result;
        const long growth = PeakMemory::growthKiB([&] { result = awaitTask(deploy(provider)); });
        EXPECT_TRUE(result.finished);
        ASSERT_GE(growth, 0);
        EXPECT_LT(growth, 48 * 1024) << "the deploy held about the site, not a piece of it";
        EXPECT_FALSE(hashingThreads.isEmpty());
        EXPECT_FALSE(hashingThreads.contains(QThread::currentThread())) << "hashed on the window's thread";
        EXPECT_TRUE(QDir(dir.filePath(u"tmp"_qs)).isEmpty()) << "what the deploy built on disk is gone";
        const QList<TestHttpRequest> sent = uploads(provider).mid(before);
        if (provider == Provider::vercel) {
            QByteArrayList arrived;
            for (const TestHttpRequest &upload : sent) {
                EXPECT_EQ(upload.bodySha1, upload.header("x-vercel-digest"));
                EXPECT_EQ(upload.bodySize, fileSize);
                arrived << upload.bodySha1;
            }
            std::sort(arrived.begin(), arrived.end());
            std::sort(digests.begin(), digests.end());
            EXPECT_EQ(arrived, digests) << "every file went up whole";
        }
        if (provider == Provider::netlify) {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_GT(sent.first().bodySize, fileCount * fileSize) << "the whole site went up, as one archive";
        }
        if (provider == Provider::cloudflare) {
            qint64 arrived = 0;
            for (const TestHttpRequest &upload : sent)
                arrived += upload.bodySize;
            EXPECT_GT(arrived, fileCount * fileSize / 3 * 4) << "every file went up, as base64";
        }
    }
}

TEST_F(HostingStreamTest, AFileChangedAfterItsHashIsNotSentAndTheDeploySaysSo)
{
    const struct
    {
        const char *name;
        std::function<void(QFile &)> change;
    } changes[] = {
        {"grown", [](QFile &file) { file.seek(file.size()); file.write("<p>more</p>"); }},
        {"shrunk", [](QFile &file) { file.resize(3); }},
        {"rewritten at the same size", [](QFile &file) { file.seek(1); file.write("H"); }},
    };
    for (const Provider provider : everyProvider) {
        for (const auto &change : changes) {
            SCOPED_TRACE(std::string(nameOf(provider)) + ", " + change.name);
            write(u"index.html"_qs, "<h1>Hello</h1>");
            const qsizetype uploadsBefore = uploads(provider).size();
            const qsizetype deploymentsBefore = deploymentsAsked(provider);
            installStandIn(provider);
            // A file the deploy builds from the site (an archive) stands for the site.
            const QString changed = provider == Provider::netlify ? QString() : root + u"/index.html"_qs;
            run.hashed = [&](const QString &name) {
                const bool archive = changed.isEmpty() && name.endsWith(u".zip"_qs);
                if (!archive && name != u"index.html"_qs)
                    return;
                QFile file(archive ? name : changed);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                change.change(file);
            };
            const HostingDeployError error = hostingError([&] { awaitTask(deploy(provider)); });
            const QString named = provider == Provider::netlify ? u"The site's archive"_qs : u"index.html"_qs;
            EXPECT_EQ(error.message(), named + u" changed while Tamvel was publishing it, so it wasn't sent. Publish again to "
                                             "send it as it is now."_qs);
            for (const TestHttpRequest &upload : uploads(provider).mid(uploadsBefore))
                EXPECT_FALSE(carriesIndex(provider, upload)) << "the changed file went up";
            EXPECT_EQ(deploymentsAsked(provider), deploymentsBefore);
            EXPECT_TRUE(QDir(dir.filePath(u"tmp"_qs)).isEmpty());
        }
    }
}
