#pragma once

// What the tests of the Netlify, Vercel and Cloudflare Pages deploy clients
// share: a project of two pages and a secret, one local server standing in
// for every provider's API, the run's log and its waits answered at once,
// and Cloudflare's asset store and deployments.
#include "platform/Settings.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingRequests.h"
#include "HostingTestSupport.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class HostingClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The base paths differ (/api/v1/, / and /client/v4/), which keeps the providers' requests
        // apart on one server.
        Settings::setValue(u"TamvelHostingNetlifyAPIURL"_qs, server.url(u"/api/v1/"_qs).toString());
        Settings::setValue(u"TamvelHostingVercelAPIURL"_qs, server.url(u"/"_qs).toString());
        Settings::setValue(u"TamvelHostingCloudflareAPIURL"_qs, server.url(u"/client/v4/"_qs).toString());
        root = dir.filePath(u"site"_qs);
        write(u"index.html"_qs, "<h1>Hello</h1>");
        write(u"css/site.css"_qs, "h1{color:red}");
        write(u".env"_qs, "API_KEY=secret");
        // The run only points to the log and the pauses. Both are declared before it, so they are
        // destroyed after it.
        run.log = &log;
        run.clock = &pauses;
        // The deploy's temporary folders land here, where no other test makes any.
        QDir().mkpath(dir.filePath(u"tmp"_qs));
        // The variable holds for the whole process, and the folder has to exist before anything is
        // created in it.
        qputenv("TMPDIR", dir.filePath(u"tmp"_qs).toLocal8Bit());
    }
    // The folder disappears with the fixture, so later tests must not inherit a path to it.
    void TearDown() override { qunsetenv("TMPDIR"); }

    void write(const QString &path, const QByteArray &bytes)
    {
        // Opening a file for writing does not create its folders, so css/ has to be made before
        // css/site.css.
        QDir().mkpath(QFileInfo(root + u'/' + path).absolutePath());
        QFile file(root + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    ProjectDeployBundle bundle() { return DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(root)); }

    // Pending events run first, so that lines reaching the log through the event loop are
    // included.
    QStringList lines()
    {
        QCoreApplication::processEvents();
        return log.lines();
    }

    // Compares the path alone, so a GET and a POST to the same path both count, in the order the
    // server recorded them.
    QList<TestHttpRequest> requestsTo(const QByteArray &path) const
    {
        QList<TestHttpRequest> matching;
        for (const TestHttpRequest &request : server.requests())
            if (request.path == path)
                matching << request;
        return matching;
    }

    QTemporaryDir dir;
    QString root;
    TestHttpServer server;
    PublishLogModel log;
    InstantPauses pauses;
    HostingRun run;
};

// The asset store of one account: remembers every key it was sent.
struct CloudflareStandIn
{
    QSet<QString> stored;
    // One entry for each upload request, holding the number of assets in it, which shows how the
    // client split them.
    QList<int> batchSizes;
    int creations = 0;
    QByteArray manifestBody;
    QString deploymentURL = u"https://abc123.site.pages.dev"_qs;
    QString environment = u"production"_qs;
    // The deployment's latest stage as each poll finds it, the last one again and again.
    QList<std::pair<QString, QString>> stages{{u"build"_qs, u"active"_qs}, {u"deploy"_qs, u"success"_qs}};
    int polls = 0;

    // The address and environment are read on each call, so a test can change them even after
    // install().
    QJsonObject deployment(const QString &stage, const QString &status, const QString &id = u"dep1"_qs) const
    {
        return QJsonObject{{u"id"_qs, id},
                           {u"url"_qs, deploymentURL},
                           {u"environment"_qs, environment},
                           {u"latest_stage"_qs, QJsonObject{{u"name"_qs, stage}, {u"status"_qs, status}}}};
    }

    // The handlers capture this object's address, so it must stay in place and alive for as long
    // as the server may call them.
    void install(TestHttpServer &server)
    {
        auto ok = [](const QJsonValue &result) {
            return TestHttpReply::json(200, QJsonObject{{u"success"_qs, true}, {u"result"_qs, result}});
        };
        // The space in the id is deliberate to the routes below: they answer only when the client
        // encodes it as acc%201.
        server.setReply("GET", "/client/v4/accounts", ok(QJsonArray{QJsonObject{{u"id"_qs, u"acc 1"_qs}}}));
        // The project is unknown (404) until the POST below has counted a creation, and found from
        // then on.
        server.setHandler("GET", "/client/v4/accounts/acc%201/pages/projects/site", [this](const TestHttpRequest &) {
            return creations > 0 ? TestHttpReply::json(200, QJsonObject{}) : TestHttpReply::json(404, QJsonObject{});
        });
        server.setHandler("POST", "/client/v4/accounts/acc%201/pages/projects", [this, ok](const TestHttpRequest &request) {
            EXPECT_EQ(request.json().toObject().value(u"production_branch"_qs).toString(), u"main"_qs);
            ++creations;
            return ok(QJsonObject{});
        });
        server.setReply("GET", "/client/v4/accounts/acc%201/pages/projects/site/upload-token", ok(QJsonObject{{u"jwt"_qs, u"upload-jwt"_qs}}));
        server.setHandler("POST", "/client/v4/pages/assets/check-missing", [this](const TestHttpRequest &request) {
            EXPECT_EQ(request.header("Authorization"), "Bearer upload-jwt");
            QJsonArray missing;
            // Keeps the order of the request and returns only unknown keys; with "a" stored,
            // asking for "a" and "b" gives "b".
            for (const QJsonValue &key : request.json().toObject().value(u"hashes"_qs).toArray())
                if (!stored.contains(key.toString()))
                    missing.append(key);
            return TestHttpReply::json(200, QJsonObject{{u"result"_qs, missing}});
        });
        server.setHandler("POST", "/client/v4/pages/assets/upload", [this](const TestHttpRequest &request) {
            const QJsonArray items = request.json().toArray();
            batchSizes << int(items.size());
            for (const QJsonValue &item : items)
                stored.insert(item.toObject().value(u"key"_qs).toString());
            return TestHttpReply::json(200, QJsonObject{{u"success"_qs, true}});
        });
        server.setReply("POST", "/client/v4/pages/assets/upsert-hashes", TestHttpReply::json(200, QJsonObject{}));
        server.setHandler("POST", "/client/v4/accounts/acc%201/pages/projects/site/deployments",
                          [this, ok](const TestHttpRequest &request) {
                              manifestBody = request.body;
                              // Every new deployment goes through the stages from the first one
                              // again.
                              polls = 0;
                              return ok(deployment(u"queued"_qs, u"active"_qs));
                          });
        server.setHandler("GET", "/client/v4/accounts/acc%201/pages/projects/site/deployments/dep1", [this, ok](const TestHttpRequest &) {
            // With two stages, polls 0, 1 and 2 read entries 0, 1 and 1. The list must hold at
            // least one stage, since the last index is its size minus one.
            const auto &[stage, status] = stages.at(std::min<qsizetype>(polls++, stages.size() - 1));
            return ok(deployment(stage, status));
        });
    }
};
