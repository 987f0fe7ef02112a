// The Netlify, Vercel and Cloudflare Pages deploy clients against local
// servers that speak each provider's API, with the waits between polls
// answered at once.
#include "platform/HttpConnectivity.h"
#include "platform/Settings.h"
#include "publish/ZipTool.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/VercelDeployClient.h"
#include "HostingClientFixture.h"
#include "support/AwaitTask.h"
#include "support/PeakMemory.h"
#include "support/QStringPrinting.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

// --- Netlify ---------------------------------------------------------------

TEST_F(HostingClientTest, NetlifyProductionAndDraftDeploys)
{
    // The site name in the settings below, "  My Site!! 2024 ", has to become my-site-2024 for
    // this path to match: the outer spaces go, letters turn lower case, and each run of other
    // characters turns into one hyphen. The id in the reply names the site in the upload's path,
    // and ssl_url becomes the address a production deploy reports.
    server.setReply("GET", "/api/v1/sites/my-site-2024.netlify.app",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs},
                                                          {u"name"_qs, u"my-site-2024"_qs},
                                                          {u"ssl_url"_qs, u"https://my-site-2024.netlify.app"_qs}}));
    QByteArray uploaded;
    QByteArray uploadTarget;
    // Both captures are by reference and overwritten by each upload, so after the draft deploy
    // further down they hold the draft's request. The id d1 in the reply is what sends the client
    // on to the polling path.
    server.setHandler("POST", "/api/v1/sites/site-1/deploys", [&](const TestHttpRequest &request) {
        uploaded = request.body;
        uploadTarget = request.target;
        return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"uploading"_qs}});
    });
    // Polls one and two answer processing and the third answers ready, so a deploy takes three
    // polls as long as the counter starts at 0.
    int polls = 0;
    server.setHandler("GET", "/api/v1/deploys/d1", [&](const TestHttpRequest &) {
        ++polls;
        if (polls < 3)
            return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"processing"_qs}});
        return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"ready"_qs},
                                                     {u"deploy_ssl_url"_qs, u"https://0123abcd--my-site-2024.netlify.app"_qs}});
    });

    HostingDeploySettings settings{u"  My Site!! 2024 "_qs, QString(), QString(), u"main"_qs, true};
    const HostingDeployResult production = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
    // A production deploy reports the site's own address. The address of this one build,
    // deploy_ssl_url, shows up in the last log line instead.
    EXPECT_EQ(production.siteURL, QUrl(u"https://my-site-2024.netlify.app"_qs));
    EXPECT_EQ(production.summary, u"Published 2 files to my-site-2024 on Netlify."_qs);
    EXPECT_EQ(uploadTarget, "/api/v1/sites/site-1/deploys");
    // The last request is the final poll, so this shows that the token and the user agent go with
    // the polls and not just with the first lookup.
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer tok");
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "Tamvel/1.0 (Linux)");
    // One pause for each of the three polls, the first included: the client waits before it asks.
    EXPECT_EQ(pauses.count, 3);
    const QStringList logged = lines();
    EXPECT_EQ(logged.first(), u"Looking for the my-site-2024 site on Netlify…"_qs);
    EXPECT_TRUE(logged.contains(u"Found the existing site."_qs));
    // The word in brackets is the state from the provider's reply, here processing. A reply
    // without a state shows as queued, as the slow deploy test relies on.
    EXPECT_TRUE(logged.contains(u"Still processing (processing)…"_qs));
    EXPECT_TRUE(logged.contains(u"Deploy is live."_qs));
    EXPECT_EQ(logged.last(), u"This exact build is also at https://0123abcd--my-site-2024.netlify.app"_qs);

    // The archive sent is the bundle: read back with the real unzip.
    QFile zip(dir.filePath(u"sent.zip"_qs));
    // The file has to be closed before unzip opens it, or the last bytes might still sit in Qt's
    // write buffer.
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(uploaded);
    zip.close();
    QProcess unzip;
    // The -Z1 option prints entry names alone, one to a line. The expected list holds paths
    // relative to the project's root and has no entry for the css folder itself.
    unzip.start(u"/usr/bin/unzip"_qs, {u"-Z1"_qs, zip.fileName()});
    unzip.waitForFinished(-1);
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"css/site.css"_qs, u"index.html"_qs}));

    // Back to 0 so that the draft passes through processing as well. Left at 3, the next poll
    // would be the fourth and get ready at once.
    polls = 0;
    // The same settings with production off differ in two places: the upload's target gains
    // ?draft=true, and the result carries the build's own address, since the site's main address
    // still shows the earlier deploy.
    settings.isProduction = false;
    const HostingDeployResult draft = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
    EXPECT_EQ(uploadTarget, "/api/v1/sites/site-1/deploys?draft=true");
    EXPECT_EQ(draft.siteURL, QUrl(u"https://0123abcd--my-site-2024.netlify.app"_qs));
    EXPECT_TRUE(draft.summary.startsWith(u"Uploaded 2 files as a Netlify draft deploy."_qs));
    EXPECT_EQ(QDir(dir.filePath(u"tmp"_qs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "the zip's folder is gone after the deploy";
}

namespace {

// The bundle and the run are taken by value, so they live in the coroutine's frame while it is
// suspended. The caller owns ended and done and must keep both alive until done is true. An
// exception other than HostingDeployError skips the last line, so done stays false and the
// caller's wait runs out.
QCoro::Task<void> publishToNetlify(ProjectDeployBundle files, HostingRun run, std::optional<HostingDeployError> &ended, bool &done)
{
    try {
        auto deploying = NetlifyDeployClient::deployToNetlify(std::move(files), u"tok"_qs,
                                                              {u"my-site"_qs, QString(), QString(), u"main"_qs, true}, run);
        co_await deploying;
    } catch (const HostingDeployError &error) {
        ended = error;
    }
    done = true;
}

} // namespace

// A stop while the site is packed ends the zip tool: nothing is uploaded, no
// archive stays behind, and the stopped run's lines go nowhere.
TEST_F(HostingClientTest, AStopReachesNetlifysPackaging)
{
    // The site is found, so the run gets as far as packaging. The upload below has a good reply
    // ready too, which means that only the stop can keep it from being requested.
    server.setReply("GET", "/api/v1/sites/my-site.netlify.app",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs}, {u"name"_qs, u"my-site"_qs}}));
    server.setReply("POST", "/api/v1/sites/site-1/deploys", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}}));
    // A zip tool first on the search path that doesn't end on its own, and says who it is once it runs.
    const QString pidFile = dir.filePath(u"zip.pid"_qs);
    QDir().mkpath(dir.filePath(u"bin"_qs));
    const QString tool = dir.filePath(u"bin/zip"_qs);
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The number is written to a .part file and then renamed, so once zip.pid exists it is
    // complete and can't be read half written. The exec makes sleep take over the shell's process
    // and keep its number: without it sleep would be a child, and the recorded number would belong
    // to the shell alone. The 30 seconds bound how long it lingers if the stop doesn't work.
    script.write((u"#!/bin/sh\necho $$ > '"_qs + pidFile + u".part' && mv '"_qs + pidFile + u".part' '"_qs + pidFile
                  + u"'\nexec sleep 30\n"_qs)
                     .toUtf8());
    script.close();
    // A search of PATH skips files that can't be executed, so without the owner's execute
    // permission the real zip would be found instead.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front of the old value rather than replacing it, because the script
    // itself still needs mv and sleep from the usual folders.
    qputenv("PATH", QFile::encodeName(dir.filePath(u"bin"_qs)) + ':' + path);
    // The guard holds its own copy of the old PATH and puts it back on every way out, including
    // the early return of a failed ASSERT, so later tests in this process find the real zip again.
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
    // Checked before anything is published: with the real zip, packaging would end by itself and
    // there would be nothing to stop.
    ASSERT_EQ(ZipTool::locate(), tool);

    // Declared ahead of the task that holds references to them. Locals are destroyed in reverse
    // order, so both outlive it.
    std::optional<HostingDeployError> ended;
    bool done = false;
    // A QCoro task starts running at the call and comes back here at its first suspension. It must
    // be kept in a variable, and the event loop has to turn for it to get any further.
    QCoro::Task<void> publishing = publishToNetlify(bundle(), run, ended, done);
    // Waiting this way keeps the event loop running, which the publish needs for its network
    // replies and for starting the tool. Once the file is there, the tool is known to be running
    // and the stop lands in the middle of packaging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pidFile); }, kLastResortWaitMs));
    QFile pidText(pidFile);
    ASSERT_TRUE(pidText.open(QIODevice::ReadOnly));
    const pid_t zip = pid_t(pidText.readAll().trimmed().toInt());
    // An unreadable number turns into 0, and kill with process 0 addresses the test's own process
    // group. That would succeed below and be mistaken for a tool that is still alive.
    ASSERT_GT(zip, 0);
    EXPECT_TRUE(lines().last().startsWith(u"Packaging 2 files"_qs));

    // The order matters: the line is appended after the stop, and the check further down that the
    // last line is still the packaging one shows that it was dropped.
    run.cancel.cancel();
    run.append(u"A line after the stop"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kLastResortWaitMs)) << "the stop reaches the zip tool";
    // Without a value here the publish ended normally, and reading the error's kind below would be
    // undefined.
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind(), HostingDeployError::Kind::cancelled);
    // Signal 0 delivers nothing and just tests whether the process exists. A process that has
    // ended but hasn't been waited for still counts as existing, so this also needs the tool to
    // have been reaped.
    EXPECT_NE(::kill(zip, 0), 0) << "the zip tool is gone";
    EXPECT_TRUE(requestsTo("/api/v1/sites/site-1/deploys").isEmpty());
    EXPECT_TRUE(lines().last().startsWith(u"Packaging 2 files"_qs)) << lines().join(u'|').toStdString();
    EXPECT_EQ(QDir(dir.filePath(u"tmp"_qs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "no half-made archive stays behind";
}

TEST_F(HostingClientTest, NetlifyCreatesAMissingSiteAndSaysWhyItCannot)
{
    // The lookup of blog.netlify.app gets no reply of its own in this test, so the list decides
    // whether the site exists. It offers Blog, while the name from the settings has become blog.
    server.setReply("GET", "/api/v1/sites", TestHttpReply::json(200, QJsonArray{QJsonObject{{u"name"_qs, u"Blog"_qs}, {u"id"_qs, u"x"_qs}}}));
    server.setHandler("POST", "/api/v1/sites", [](const TestHttpRequest &request) {
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and so can't be used
        // in a handler that has to return a reply.
        EXPECT_EQ(request.json().toObject(), (QJsonObject{{u"name"_qs, u"blog"_qs}}));
        return TestHttpReply::json(201, QJsonObject{{u"id"_qs, u"new-site"_qs}, {u"name"_qs, u"blog"_qs}});
    });
    server.setReply("POST", "/api/v1/sites/new-site/deploys", TestHttpReply::json(200, QJsonObject{}));
    const HostingDeploySettings settings{u"Blog"_qs, QString(), QString(), u"main"_qs, true};
    const HostingDeployResult result = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
    EXPECT_EQ(result.siteURL, QUrl(u"https://blog.netlify.app"_qs)) << "a letter-case match is no match; the new site's address";
    EXPECT_TRUE(lines().contains(u"Created blog.netlify.app"_qs));
    EXPECT_EQ(pauses.count, 0) << "no deploy id, no polling";

    const struct
    {
        const char *name;
        // The status of the site list, which comes first. Anything but 200 in this table ends the
        // publish there, so the rows with 401 and 500 have 0 as a create status that is never
        // reached.
        int listStatus;
        int createStatus;
        // The whole text the user sees. The 500 and 400 rows end in the provider's own words, down
        // from the list and bad name from the creation, while 401 and 422 have fixed sentences
        // that leave them out.
        QString message;
    } failures[] = {
        {"rejected token", 401, 0, u"Netlify rejected the access token. Reconnect your account or paste a new token."_qs},
        {"server error", 500, 0, u"Couldn't reach Netlify (HTTP 500). down"_qs},
        {"name taken", 200, 422,
         u"Netlify already has a site called “blog” owned by someone else. Site names are global on Netlify — pick a different one."_qs},
        {"creation refused", 200, 400, u"Couldn't create the Netlify site (HTTP 400). bad name"_qs},
    };
    for (const auto &f : failures) {
        // A 200 carries an empty list, meaning no such site, which leads on to the creation. Both
        // branches are wrapped in QJsonValue because the two sides of a conditional need a common
        // type, and an array and an object have none.
        server.setReply("GET", "/api/v1/sites", TestHttpReply::json(f.listStatus, f.listStatus == 200 ? QJsonValue(QJsonArray{}) : QJsonValue(QJsonObject{{u"message"_qs, u"down"_qs}})));
        server.setReply("POST", "/api/v1/sites", TestHttpReply::json(f.createStatus, QJsonObject{{u"message"_qs, u"bad name"_qs}}));
        EXPECT_EQ(hostingError([&] { awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); }).message(),
                  f.message)
            << f.name;
    }

    // Now the name matches exactly but the entry has no id to deploy to. The client reports the
    // odd reply rather than creating a second site.
    server.setReply("GET", "/api/v1/sites", TestHttpReply::json(200, QJsonArray{QJsonObject{{u"name"_qs, u"blog"_qs}}}));
    EXPECT_EQ(hostingError([&] { awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); }).message(),
              u"Unexpected response from the hosting provider: Netlify site lookup"_qs);
    // The name !! has no usable characters and comes out empty. The unchanged count of requests
    // shows that it is turned down before the provider hears anything.
    const int before = int(server.requests().size());
    EXPECT_EQ(hostingError([&] {
                  awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, {u"!!"_qs, {}, {}, u"main"_qs, true}, run));
              }).message(),
              u"Enter a site name before publishing."_qs);
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(HostingClientTest, NetlifyBuildErrorsAndSlowDeploys)
{
    server.setReply("GET", "/api/v1/sites/s.netlify.app", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"s1"_qs}, {u"name"_qs, u"s"_qs}}));
    server.setReply("POST", "/api/v1/sites/s1/deploys", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d"_qs}}));
    // A state of error ends the polling at once, and the provider's error_message becomes the
    // whole message without any wording around it.
    server.setReply("GET", "/api/v1/deploys/d", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d"_qs}, {u"state"_qs, u"error"_qs}, {u"error_message"_qs, u"Build failed"_qs}}));
    const HostingDeploySettings settings{u"s"_qs, QString(), QString(), u"main"_qs, true};
    EXPECT_EQ(hostingError([&] { awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); }).message(),
              u"Build failed"_qs);

    // No state at all is neither ready nor an error, so the client keeps asking until its polls
    // run out.
    server.setReply("GET", "/api/v1/deploys/d", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d"_qs}}));
    // The failed deploy above has already paused for its poll, and that would add to the 40
    // counted below.
    pauses.count = 0;
    const HostingDeployResult slow = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
    EXPECT_EQ(pauses.count, 40);
    const QStringList logged = lines();
    // Ten lines for 40 polls: progress is logged for one poll in four, so a long wait doesn't
    // flood the log.
    EXPECT_EQ(logged.count(u"Still processing (queued)…"_qs), 10);
    EXPECT_EQ(logged.last(), u"Netlify is taking a while — the deploy will finish on its own."_qs);
    EXPECT_EQ(slow.siteURL, QUrl(u"https://s.netlify.app"_qs));
}

TEST_F(HostingClientTest, NetlifySiteList)
{
    // Three entries, each lacking something. The one without a name is dropped, the one without an
    // id uses its name as the id, and the one without a url has no address. The result is sorted
    // by name, so Alpha comes ahead of beta although the reply has them the other way round.
    server.setReply("GET", "/api/v1/sites",
                    TestHttpReply::json(200, QJsonArray{QJsonObject{{u"name"_qs, u"beta"_qs}, {u"url"_qs, u"http://beta.x.app"_qs}},
                                                        QJsonObject{{u"name"_qs, u"Alpha"_qs}, {u"id"_qs, u"a1"_qs}},
                                                        QJsonObject{{u"id"_qs, u"nameless"_qs}}}));
    const QList<HostingSite> sites = awaitTask(NetlifyDeployClient::listNetlifySites(u"tok"_qs));
    EXPECT_EQ(server.lastRequest().target, "/api/v1/sites?per_page=100");
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0], (HostingSite{u"a1"_qs, u"Alpha"_qs, std::nullopt}));
    EXPECT_EQ(sites[1], (HostingSite{u"beta"_qs, u"beta"_qs, u"http://beta.x.app"_qs}));
    // The part before the double hyphen is taken off when it is a deploy id, here 24 hexadecimal
    // digits. In the second call xyz is no such id, so there is no site address to derive and the
    // result is empty.
    EXPECT_EQ(NetlifyDeployClient::netlifySiteURLFromDeployURL(QUrl(u"https://0123456789abcdef01234567--s.netlify.app"_qs)),
              u"https://s.netlify.app"_qs);
    EXPECT_EQ(NetlifyDeployClient::netlifySiteURLFromDeployURL(QUrl(u"https://xyz--s.netlify.app"_qs)), std::nullopt);
}

// --- Vercel ----------------------------------------------------------------

TEST_F(HostingClientTest, VercelDeploysForATeamAndForOnePerson)
{
    // These 23 files and the two the project already has make the 25 expected below. Each holds
    // its own number as text, so no two of them share a digest, and counting distinct digests
    // counts files.
    for (int i = 0; i < 23; ++i)
        write(QStringLiteral("img/%1.txt").arg(i, 2, 10, QChar(u'0')), QByteArray::number(i));
    QSet<QByteArray> digests;
    // Each file travels as a raw body, with its SHA-1 in hexadecimal in the x-vercel-digest
    // header. The handler recomputes the hash from the bytes received, so a body that doesn't fit
    // its header fails here.
    server.setHandler("POST", "/v2/files", [&](const TestHttpRequest &request) {
        EXPECT_EQ(QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex(), request.header("x-vercel-digest"));
        digests.insert(request.header("x-vercel-digest"));
        return TestHttpReply::json(200, QJsonObject{});
    });
    // Replaced as a whole by each creation request, so a field missing from the second deploy
    // can't be left over from the first.
    QJsonObject created;
    server.setHandler("POST", "/v13/deployments", [&](const TestHttpRequest &request) {
        created = request.json().toObject();
        return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"url"_qs, u"site-abc123.vercel.app"_qs}});
    });
    int polls = 0;
    // Three polls answer BUILDING and the fourth READY, the one that also carries the aliases. Of
    // the three, just one is logged, as counted below.
    server.setHandler("GET", "/v13/deployments/dpl_1", [&](const TestHttpRequest &) {
        ++polls;
        if (polls < 4)
            return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"BUILDING"_qs}});
        return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"READY"_qs},
                                                     {u"url"_qs, u"site-abc123.vercel.app"_qs},
                                                     {u"alias"_qs, QJsonArray{u"site-long-alias-team.vercel.app"_qs, u"site.vercel.app"_qs}}});
    });

    // The spaces around the team are trimmed and the rest is percent-encoded: team/a&b becomes
    // team%2Fa%26b. Sent as it is, the & would end the parameter and start another one named b.
    const HostingDeploySettings team{u"Site"_qs, u" team/a&b "_qs, QString(), u"main"_qs, true};
    const HostingDeployResult result = awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, team, run));
    EXPECT_EQ(result.siteURL, QUrl(u"https://site.vercel.app"_qs)) << "the shortest alias";
    EXPECT_EQ(result.summary, u"Deployed 25 files to site on Vercel."_qs);
    EXPECT_EQ(digests.size(), 25);
    EXPECT_EQ(requestsTo("/v2/files").first().query, "teamId=team%2Fa%26b") << "the team id is one encoded value";
    EXPECT_EQ(requestsTo("/v13/deployments").first().query, "forceNew=1&teamId=team%2Fa%26b");
    EXPECT_EQ(created.value(u"target"_qs).toString(), u"production"_qs);
    EXPECT_EQ(created.value(u"files"_qs).toArray().size(), 25);
    // QJsonValue tells null from missing: a key that isn't there is undefined, and isNull is false
    // for it. So this passes only if framework is sent, and sent as null.
    EXPECT_TRUE(created.value(u"projectSettings"_qs).toObject().value(u"framework"_qs).isNull());
    const QStringList logged = lines();
    // Progress is logged after every tenth file and once more at the end: 10, 20 and 25 of 25.
    EXPECT_EQ(logged.filter(u"Uploaded "_qs), (QStringList{u"Uploaded 10 of 25 files…"_qs, u"Uploaded 20 of 25 files…"_qs,
                                                           u"Uploaded 25 of 25 files…"_qs}));
    EXPECT_EQ(logged.count(u"Vercel is building (building)…"_qs), 1);
    EXPECT_TRUE(logged.contains(u"Deployment is live."_qs));
    EXPECT_EQ(logged.last(), u"This exact build is also at https://site-abc123.vercel.app"_qs);

    // Past the limit of 4 in the handler, so the preview's first poll already gets READY.
    polls = 10;
    const HostingDeploySettings personal{u"Site"_qs, QString(), QString(), u"main"_qs, false};
    const HostingDeployResult preview = awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, personal, run));
    // The reply still lists aliases, but a preview ignores them and reports the address of the
    // build itself.
    EXPECT_EQ(preview.siteURL, QUrl(u"https://site-abc123.vercel.app"_qs));
    EXPECT_TRUE(requestsTo("/v2/files").last().query.isEmpty());
    EXPECT_EQ(requestsTo("/v13/deployments").last().query, "forceNew=1");
    // A preview is marked by leaving target out, not by another value for it.
    EXPECT_FALSE(created.contains(u"target"_qs));
}

TEST_F(HostingClientTest, VercelFailuresAreFailures)
{
    server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
    server.setReply("POST", "/v13/deployments", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d"_qs}, {u"url"_qs, u"d.vercel.app"_qs}}));
    const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};
    // The two states differ in letter case on purpose: they are compared without regard to case,
    // and the message has them in lower case, so ERROR reads as error.
    for (const char *state : {"ERROR", "canceled"}) {
        server.setReply("GET", "/v13/deployments/d", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d"_qs}, {u"readyState"_qs, QString::fromLatin1(state)}}));
        const HostingDeployError error =
            hostingError([&] { awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run)); });
        EXPECT_EQ(error.message(), QStringLiteral("Vercel reported the deployment as %1.").arg(QString::fromLatin1(state).toLower()))
            << "a build that failed is never reported as deployed";
    }

    const struct
    {
        const char *name;
        // Uploads come before the creation, so a refused upload ends the publish and the create
        // status in that row plays no part.
        int uploadStatus;
        int createStatus;
        // The start of the expected message. Status 403 means a rejected token when an upload gets
        // it, but a deployment that couldn't be created when the creation does. The refused upload
        // names css/site.css, the first file of the bundle to go up.
        QString message;
    } failures[] = {
        {"rejected token", 403, 200, u"Vercel rejected the access token."_qs},
        {"upload refused", 500, 200, u"Couldn't upload css/site.css to Vercel (HTTP 500). slow down"_qs},
        {"rate limited", 429, 200,
         u"Vercel is turning requests away for now, because too many came in a short time (HTTP 429). Wait a few minutes, then try again."_qs},
        {"creation refused", 200, 403, u"Vercel couldn't create the deployment (HTTP 403). slow down"_qs},
    };
    for (const auto &f : failures) {
        // The upload's error has its message inside an error object, while the creation's has it
        // at the top level. The client reads both shapes, and slow down has to turn up in the
        // message either way.
        server.setReply("POST", "/v2/files", TestHttpReply::json(f.uploadStatus, QJsonObject{{u"error"_qs, QJsonObject{{u"message"_qs, u"slow down"_qs}}}}));
        server.setReply("POST", "/v13/deployments", TestHttpReply::json(f.createStatus, QJsonObject{{u"message"_qs, u"slow down"_qs}}));
        EXPECT_TRUE(hostingError([&] { awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run)); })
                        .message()
                        .startsWith(f.message))
            << f.name;
    }

    // A stopped publish stops before the next upload.
    run.cancel.cancel();
    // Uploads would succeed again, so nothing but the stop can end this run. The run stays
    // cancelled from here on, which is why this part comes last in the test.
    server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
    const int before = int(requestsTo("/v2/files").size());
    EXPECT_EQ(hostingError([&] { awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run)); }).kind(),
              HostingDeployError::Kind::cancelled);
    EXPECT_EQ(requestsTo("/v2/files").size(), before);
}

TEST_F(HostingClientTest, VercelProjectList)
{
    server.setReply("GET", "/v9/projects",
                    TestHttpReply::json(200, QJsonObject{{u"projects"_qs,
                                                          QJsonArray{QJsonObject{{u"name"_qs, u"beta"_qs}},
                                                                     QJsonObject{{u"name"_qs, u"Alpha"_qs},
                                                                                 {u"id"_qs, u"prj_1"_qs},
                                                                                 {u"targets"_qs, QJsonObject{{u"production"_qs, QJsonObject{{u"alias"_qs, QJsonArray{u"alpha.vercel.app"_qs}}}}}}}}}}));
    const QList<HostingSite> projects = awaitTask(VercelDeployClient::listVercelProjects(u"tok"_qs, u"team_1"_qs));
    EXPECT_EQ(server.lastRequest().query, "limit=100&teamId=team_1");
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0], (HostingSite{u"prj_1"_qs, u"Alpha"_qs, u"https://alpha.vercel.app"_qs}));
    EXPECT_EQ(projects[1], (HostingSite{u"beta"_qs, u"beta"_qs, std::nullopt}));
    // Here error is a plain string instead of an object, a third shape whose text still has to
    // reach the message.
    server.setReply("GET", "/v9/projects", TestHttpReply::json(500, QJsonObject{{u"error"_qs, u"down"_qs}}));
    EXPECT_EQ(hostingError([&] { awaitTask(VercelDeployClient::listVercelProjects(u"tok"_qs, QString())); }).message(),
              u"Couldn't list your Vercel projects (HTTP 500). down"_qs);
}

// --- Cloudflare Pages ----------------------------------------------------------

TEST_F(HostingClientTest, CloudflarePagesUploadsOnlyWhatItLacks)
{
    // This server remembers between deploys what it has been sent, and the test leans on that: the
    // three deploys below must run in this order against the same object.
    CloudflareStandIn cloudflare;
    cloudflare.install(server);
    const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};

    const HostingDeployResult first = awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
    EXPECT_EQ(first.siteURL, QUrl(u"https://site.pages.dev"_qs));
    EXPECT_EQ(cloudflare.creations, 1);
    // Both files go up in a single request.
    EXPECT_EQ(cloudflare.batchSizes, QList<int>{2});
    // The manifest is an ordinary form field, without a filename, and its value is a JSON object
    // whose keys are paths with a leading slash.
    EXPECT_TRUE(cloudflare.manifestBody.contains("Content-Disposition: form-data; name=\"manifest\"\r\n\r\n{"));
    EXPECT_TRUE(cloudflare.manifestBody.contains("\"/index.html\":"));
    EXPECT_TRUE(cloudflare.manifestBody.contains("name=\"branch\"\r\n\r\nmain\r\n"));
    // The account's id has a space in it, which appears as %20 in the path. Had it gone in
    // unencoded, this lookup would find no request and last would be called on an empty list.
    EXPECT_TRUE(requestsTo("/client/v4/accounts/acc%201/pages/projects/site/deployments")
                    .last()
                    .header("Content-Type")
                    .startsWith("multipart/form-data; boundary=TamvelBoundary-"));
    QStringList logged = lines();
    EXPECT_TRUE(logged.contains(u"Finding your Cloudflare account…"_qs));
    EXPECT_TRUE(logged.contains(u"Creating the site Pages project…"_qs));
    EXPECT_TRUE(logged.contains(u"Uploading 2 new or changed files…"_qs));
    EXPECT_TRUE(logged.contains(u"This exact build is also at https://abc123.site.pages.dev"_qs));

    // The same site again: nothing to upload.
    const int uploadsBefore = int(requestsTo("/client/v4/pages/assets/upload").size());
    awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
    // The total number of upload requests hasn't moved, so the second deploy sent no file
    // contents, though it still made a deployment.
    EXPECT_EQ(requestsTo("/client/v4/pages/assets/upload").size(), uploadsBefore);
    // Counted over both deploys together, so just one of the two sent its hashes this way.
    EXPECT_EQ(requestsTo("/client/v4/pages/assets/upsert-hashes").size(), 1);
    EXPECT_EQ(lines().count(u"Every file is already on Cloudflare — nothing to upload."_qs), 1);

    // 450 new files go up in batches of at most 200.
    for (int i = 0; i < 450; ++i)
        write(QStringLiteral("pages/%1.html").arg(i), QByteArray::number(i));
    // The sizes add up from deploy to deploy, and without this the list would still begin with the
    // 2 from the first one.
    cloudflare.batchSizes.clear();
    awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
    // 450 splits into 200, 200 and 50. The two older files are in the bundle as well but are
    // already there, so they count neither here nor in the 450 of 450 logged.
    EXPECT_EQ(cloudflare.batchSizes, (QList<int>{200, 200, 50}));
    logged = lines();
    EXPECT_TRUE(logged.contains(u"Uploaded 450 of 450 files…"_qs));
}

TEST_F(HostingClientTest, CloudflarePagesKeepsNoDeploymentAddressThatIsNoWebPage)
{
    CloudflareStandIn cloudflare;
    cloudflare.install(server);
    const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};
    for (const QString &environment : {u"preview"_qs, u"production"_qs}) {
        for (const char *address : {"javascript:alert(document.cookie)", "file:///home/me/payload.desktop",
                                    "smb://files.example.com/share", "https://abc123.site.pages.dev"}) {
            cloudflare.environment = environment;
            cloudflare.deploymentURL = QString::fromLatin1(address);
            // The log carries on through all eight rounds. Looking from this index on keeps a line
            // from an earlier round from answering for this one.
            const qsizetype before = lines().size();
            const HostingDeployResult result
                = awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
            // Of the four addresses just the https one counts as a web page. The javascript, file
            // and smb ones must reach neither the result nor the log.
            const bool web = cloudflare.deploymentURL.startsWith(u"https:"_qs);
            // A preview shows its own address when that is a web page, otherwise the project's.
            const bool own = web && environment == u"preview";
            EXPECT_EQ(result.siteURL, QUrl(own ? cloudflare.deploymentURL : u"https://site.pages.dev"_qs)) << address;
            // The address is logged when it is a web page and isn't already the result. So https
            // under production is logged beside the project's address, https under preview is the
            // result and isn't logged, and the other three are left out under both.
            EXPECT_EQ(lines().mid(before).join(u'\n').contains(cloudflare.deploymentURL), web && !own) << address;
        }
    }
}

TEST_F(HostingClientTest, CloudflarePagesAssetsLimitsAndErrors)
{
    // The bundle merely names the file, which is written on the next line. It has to exist by the
    // time the assets are prepared, because that is when its contents are read.
    const ProjectDeployBundle one{QUrl::fromLocalFile(root), {{u"a.css"_qs, QUrl::fromLocalFile(root + u"/a.css"_qs), 3}}};
    write(u"a.css"_qs, "abc");
    const QList<CloudflarePagesDeployClient::PreparedAsset> assets = CloudflarePagesDeployClient::prepareCloudflareAssets(one);
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].manifestPath, u"/a.css"_qs);
    // The hash covers the Base64 form of the contents followed by the extension without its dot:
    // abc becomes YWJj, then css is added. Of the SHA-256 in hexadecimal the first 32 digits are
    // kept. A different recipe would give other names to files that were uploaded before.
    EXPECT_EQ(assets[0].hash, QString::fromLatin1(QCryptographicHash::hash("YWJjcss", QCryptographicHash::Sha256).toHex().left(32)));
    EXPECT_EQ(assets[0].contentType, u"text/css; charset=utf-8"_qs);

    // One byte over the limit, the smallest size that has to be refused.
    write(u"big.bin"_qs, QByteArray(CloudflarePagesDeployClient::fileSizeLimit + 1, 'x'));
    // The bundle gives the size as 0, yet the file is refused with its real size in the message,
    // so the check goes by the file on disk and not by the listed number.
    const ProjectDeployBundle big{QUrl::fromLocalFile(root), {{u"big.bin"_qs, QUrl::fromLocalFile(root + u"/big.bin"_qs), 0}}};
    EXPECT_EQ(hostingError([&] { CloudflarePagesDeployClient::prepareCloudflareAssets(big); }).message(),
              u"big.bin is 26.2 MB, above Cloudflare Pages' 25 MB per-file limit."_qs);

    // The project name is cut to 58 characters, so a name of 70 loses its last 12.
    EXPECT_EQ(CloudflarePagesDeployClient::cloudflareProjectSlug(QString(70, u'a')).size(), 58);

    server.setReply("GET", "/client/v4/accounts", TestHttpReply::json(403, QJsonObject{}));
    // No account id is set, so the client has to look one up, and the refusal comes back as a
    // message about the account id rather than a bare status.
    const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};
    EXPECT_TRUE(hostingError([&] {
                    awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
                }).message().startsWith(u"Tamvel couldn't look up your Cloudflare Account ID"_qs));

    // With the account given, the lookup refused above is skipped. A 403 for the project doesn't
    // end the publish either: the client goes on to create it, and the 409 from that, with the
    // first entry of errors, is what gets reported.
    server.setReply("GET", "/client/v4/accounts/acc/pages/projects/site", TestHttpReply::json(403, QJsonObject{}));
    server.setReply("POST", "/client/v4/accounts/acc/pages/projects", TestHttpReply::json(409, QJsonObject{{u"errors"_qs, QJsonArray{QJsonObject{{u"message"_qs, u"exists"_qs}}}}}));
    const HostingDeploySettings withAccount{u"Site"_qs, u"acc"_qs, QString(), u"main"_qs, true};
    EXPECT_EQ(hostingError([&] {
                  awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, withAccount, run));
              }).message(),
              u"Couldn't create the Cloudflare Pages project (HTTP 409). exists"_qs);
}

TEST_F(HostingClientTest, CloudflarePagesProjectList)
{
    server.setReply("GET", "/client/v4/accounts/acc/pages/projects",
                    TestHttpReply::json(200, QJsonObject{{u"success"_qs, true},
                                                         {u"result"_qs, QJsonArray{QJsonObject{{u"name"_qs, u"beta"_qs}, {u"subdomain"_qs, u"beta.pages.dev"_qs}},
                                                                                   QJsonObject{{u"name"_qs, u"Alpha"_qs}, {u"id"_qs, u"p1"_qs}}}}}));
    // The spaces around acc are trimmed, or the path wouldn't match the reply set above.
    const QList<HostingSite> projects = awaitTask(CloudflarePagesDeployClient::listCloudflarePagesProjects(u"tok"_qs, u" acc "_qs));
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0], (HostingSite{u"p1"_qs, u"Alpha"_qs, std::nullopt}));
    EXPECT_EQ(projects[1], (HostingSite{u"beta"_qs, u"beta"_qs, u"https://beta.pages.dev"_qs}));
}

// --- Every provider request -----------------------------------------------

namespace {

// Stands in for the system's view of the network with a switch that is the same for every address.
// Setting the switch tells nobody: a test must also emit connectivityChanged to wake a request
// that is waiting.
class FakeConnectivity final : public HttpConnectivity
{
public:
    bool offline = false;
    bool isUnreachable(const QUrl &) const override { return offline; }
};

} // namespace

TEST_F(HostingClientTest, ARequestEndsWithinTheWholeRequestLimitAndWaitsOutAnOfflineSpell)
{
    // Declared first because the request's limits hold a plain pointer to it, so it has to outlive
    // both requests below.
    FakeConnectivity network;
    const HostingRequest request{"GET", server.url(u"/api/v1/sites"_qs), u"tok"_qs, {}, {}, {std::chrono::milliseconds(400), &network}};

    // A reply that never pauses long but never ends in time: one limit for it all.
    server.setReply("GET", "/api/v1/sites", TestHttpReply::streamed(QList<QByteArray>(40, "["), 50, "application/json"));
    const HostingDeployError slow = hostingError([&] { awaitTask(sendHostingRequest(request, std::nullopt, {})); });
    // Running out of time is reported as unreachable, the same kind as a network failure, and not
    // as a refused reply.
    EXPECT_EQ(slow.kind(), HostingDeployError::Kind::unreachable);
    EXPECT_EQ(slow.message(), u"The hosting provider didn't answer in time. Check your internet connection, then try again."_qs);

    // Offline: nothing is sent; the network's return lets the request through.
    // The spell counts to the whole request's time, so this one has the time
    // the app gives a request.
    HostingRequest waiting = request;
    waiting.limits.wholeRequest = HostingTransferLimits{}.wholeRequest;
    server.setReply("GET", "/api/v1/sites", TestHttpReply::json(200, QJsonArray{}));
    network.offline = true;
    const qsizetype sent = server.requests().size();
    // The timer fires while awaitTask below runs the event loop, and first checks that nothing has
    // gone out in those 150 ms. With network as its context it is dropped if the test ends early,
    // so it can't touch locals that are gone.
    QTimer::singleShot(150, &network, [&] {
        EXPECT_EQ(server.requests().size(), sent);
        // Switched before the signal goes out: a request that asks again on the signal would
        // otherwise still hear offline and go on waiting.
        network.offline = false;
        emit network.connectivityChanged();
    });
    EXPECT_EQ(awaitTask(sendHostingRequest(waiting, std::nullopt, {})).status, 200);
}

// --- Replies past their bounds, and deploys that don't finish ---------------

namespace {

// Builds a reply that repeats the piece for as long as the client reads. Its end is marked by
// closing the connection, so no length is announced and the client can find out that it is too
// long only by counting what arrives.
TestHttpReply endless(const QByteArray &piece)
{
    TestHttpReply reply;
    reply.framing = TestHttpReply::Framing::closeDelimited;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.endlessPiece = piece;
    return reply;
}

} // namespace

// A gigantic body, one nested without end and a redirect to another origin:
// each ends the publish with what happened, within the bounds, having held
// no more than about the bound of the provider's bytes.
TEST_F(HostingClientTest, RepliesPastTheirBoundsEndWithWhatHappened)
{
    // A second server on this machine has another port, and that alone makes it another origin.
    TestHttpServer elsewhere;
    TestHttpReply redirect = TestHttpReply::text(302, "moved");
    redirect.headers << std::pair{QByteArray("Location"), elsewhere.url(u"/api/v1/sites"_qs).toEncoded()};
    const HostingDeploySettings settings{u"my-site"_qs, QString(), QString(), u"main"_qs, true};
    // Each row isolates one bound. Blanks are valid before any JSON value, so the first body can't
    // be turned away as malformed early on. The nested one is well formed and just 10,000 bytes
    // long, so its depth is the only thing wrong with it.
    const struct
    {
        const char *name;
        QByteArray method, path;
        TestHttpReply reply;
        const char *sentenceStart;
        // Last and false by default, so the Netlify rows can leave it out.
        bool cloudflare = false;
    } cases[] = {
        {"a body without end", "GET", "/api/v1/sites/my-site.netlify.app", endless(QByteArray(65536, ' ')),
         "The hosting provider sent a reply larger than Tamvel reads (16.0 MB), so it stopped."},
        {"an accounts list without end", "GET", "/client/v4/accounts", endless("{\"id\":\"acc\",\"name\":\"x\"},"),
         "The hosting provider sent a reply larger than Tamvel reads (16.0 MB), so it stopped.", true},
        {"nested without end", "GET", "/api/v1/sites/my-site.netlify.app",
         TestHttpReply::text(200, QByteArray(5000, '[') + QByteArray(5000, ']'), "application/json"),
         "The hosting provider sent a reply nested deeper than Tamvel reads, so it stopped."},
        {"sent on to another origin", "GET", "/api/v1/sites/my-site.netlify.app", redirect,
         "The hosting provider sent the request on to another address, where Tamvel doesn't send your token, so it stopped."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.method, c.path, c.reply);
        // The peak only ever rises by itself. Without the reset, a high mark from an earlier case
        // would hide whatever this one uses.
        ASSERT_TRUE(PeakMemory::reset());
        const long before = PeakMemory::peakKiB();
        const HostingDeployError error = hostingError([&] {
            // The settings name no account, so the Cloudflare publish begins by asking for the
            // accounts list, the path this row makes endless.
            if (c.cloudflare)
                awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run));
            else
                awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
        });
        const long grown = PeakMemory::peakKiB() - before;
        // The allowance is 96 MiB in KiB, several times the 16 MB a reply may hold, which leaves
        // room for buffers and parsing but not for a body that is read without a bound.
        EXPECT_LT(grown, 96 * 1024) << "peak resident memory grew by " << grown << " KiB";
        EXPECT_EQ(error.kind(), HostingDeployError::Kind::refusedReply);
        EXPECT_TRUE(error.message().startsWith(QString::fromUtf8(c.sentenceStart))) << error.message().toStdString();
    }
    // The second server saw no request at all, so the redirect was refused before it was followed
    // and not after.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token went nowhere else";
}

// Polls that run out before the provider says the deploy is ready: the
// files went up, and the result says they aren't live yet.
TEST_F(HostingClientTest, ADeployThatNeverTurnsReadyIsNotPublished)
{
    server.setReply("GET", "/api/v1/sites/my-site.netlify.app",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs}, {u"name"_qs, u"my-site"_qs},
                                                          {u"ssl_url"_qs, u"https://my-site.netlify.app"_qs}}));
    server.setReply("POST", "/api/v1/sites/site-1/deploys", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"uploading"_qs}}));
    // This reply stays the same for each poll, so the deploy never gets to ready or to an error.
    server.setReply("GET", "/api/v1/deploys/d1", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"processing"_qs}}));
    const HostingDeploySettings settings{u"my-site"_qs, QString(), QString(), u"main"_qs, true};
    const HostingDeployResult netlify = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run));
    // Running out of polls is no exception: a result comes back as usual, and finished is what
    // tells it from a live deploy. Callers have to look at it before they call the site published.
    EXPECT_FALSE(netlify.finished);
    EXPECT_EQ(netlify.summary, u"Uploaded 2 files to my-site on Netlify. It wasn't ready when Tamvel stopped waiting, so it isn't "
                               "live yet: check the deploy on Netlify in a few minutes, or publish again."_qs);
    EXPECT_EQ(lines().last(), u"Netlify is taking a while — the deploy will finish on its own."_qs);
    // The polls stop after 40 requests, the same bound as the 40 pauses in the slow deploy test.
    EXPECT_EQ(requestsTo("/api/v1/deploys/d1").size(), 40);

    server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
    server.setReply("POST", "/v13/deployments", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"url"_qs, u"site-1.vercel.app"_qs}}));
    // The same for Vercel, where the state is in readyState. BUILDING is neither READY nor a
    // failure, so this publish also ends by running out of polls.
    server.setReply("GET", "/v13/deployments/dpl_1", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"BUILDING"_qs}}));
    const HostingDeployResult vercel = awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run));
    EXPECT_FALSE(vercel.finished);
    EXPECT_TRUE(vercel.summary.startsWith(u"Uploaded 2 files to my-site on Vercel. The deployment wasn't ready"_qs)) << vercel.summary.toStdString();
}
