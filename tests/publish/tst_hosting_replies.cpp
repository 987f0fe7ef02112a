// What the providers' replies say, said as what it is: rate limits with
// the wait they ask for, a site on any page of a list, polls about another
// deployment, sent elsewhere or without end, and Cloudflare Pages waiting
// for its deployment's last stage; against a local server that speaks each
// provider's API.
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/VercelDeployClient.h"
#include "HostingClientFixture.h"
#include "support/AwaitTask.h"
#include "support/QStringPrinting.h"

#include <functional>

// Netlify's site lookup creates no site over it, Cloudflare's account lookup
// blames no permission for it.
TEST_F(HostingClientTest, RateLimitsAreSaidAsRateLimitsWithTheirWait)
{
    const HostingDeploySettings settings{u"Blog"_qs, QString(), QString(), u"main"_qs, true};
    const TestHttpReply limited{429, {{"Retry-After", "120"}}, {{"{\"message\": \"slow down\"}"}}};
    const QString netlify = u"Netlify is turning requests away for now, because too many came in a short time (HTTP 429). It asks "
                            "Tamvel to wait 2 minutes; try again after that."_qs;
    for (const QByteArray &path : {QByteArray("/api/v1/sites/blog.netlify.app"), QByteArray("/api/v1/sites")}) {
        server.setReply("GET", path, limited);
        const HostingDeployError error = hostingError([&] { awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); });
        EXPECT_EQ(error.kind(), HostingDeployError::Kind::rateLimited) << path.toStdString();
        EXPECT_EQ(error.message(), netlify) << path.toStdString();
        EXPECT_EQ(error.retryAfter(), std::chrono::seconds(120));
        const QList<TestHttpRequest> requests = server.requests();
        EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const TestHttpRequest &r) { return r.method == "POST"; }))
            << "no site is created over a rate limit";
    }
    // A date, against the reply's own.
    server.setReply("GET", "/client/v4/accounts",
                    TestHttpReply{429, {{"Retry-After", "Wed, 21 Oct 2026 07:28:30 GMT"}, {"Date", "Wed, 21 Oct 2026 07:28:00 GMT"}}, {{"{}"}}});
    const HostingDeployError cloudflare = hostingError(
        [&] { awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, {u"Site"_qs, {}, {}, u"main"_qs, true}, run)); });
    EXPECT_EQ(cloudflare.message(), u"Cloudflare is turning requests away for now, because too many came in a short time (HTTP 429). It "
                                    "asks Tamvel to wait 30 seconds; try again after that."_qs);
}

// A site Netlify lists past its first hundred is found, not made again.
TEST_F(HostingClientTest, NetlifyFindsASiteOnAnyPageOfItsList)
{
    server.setHandler("GET", "/api/v1/sites", [](const TestHttpRequest &request) {
        QJsonArray sites;
        const bool first = request.query.endsWith("&page=1");
        for (int i = 0; i < (first ? 100 : 3); ++i)
            sites.append(QJsonObject{{u"name"_qs, QStringLiteral("other-%1").arg(i)}, {u"id"_qs, QStringLiteral("o%1").arg(i)}});
        if (!first)
            sites.append(QJsonObject{{u"name"_qs, u"blog"_qs}, {u"id"_qs, u"blog-1"_qs}, {u"ssl_url"_qs, u"https://blog.netlify.app"_qs}});
        return TestHttpReply::json(200, sites);
    });
    server.setReply("POST", "/api/v1/sites/blog-1/deploys", TestHttpReply::json(200, QJsonObject{{u"state"_qs, u"ready"_qs}}));
    const HostingDeployResult result
        = awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, {u"Blog"_qs, {}, {}, u"main"_qs, true}, run));
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(requestsTo("/api/v1/sites").size(), 2);
    EXPECT_TRUE(lines().contains(u"Found the existing site."_qs));
}

// Polls that hear about another deployment, are sent elsewhere, never get a
// whole answer, or are asked to wait: each said as what it is, and nothing
// said live that Tamvel didn't see go live.
TEST_F(HostingClientTest, PollsSayWhatTheyHeard)
{
    const HostingDeploySettings settings{u"my-site"_qs, QString(), QString(), u"main"_qs, true};
    server.setReply("GET", "/api/v1/sites/my-site.netlify.app",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs}, {u"name"_qs, u"my-site"_qs}}));
    server.setReply("POST", "/api/v1/sites/site-1/deploys", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}}));
    server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
    server.setReply("POST", "/v13/deployments", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"url"_qs, u"mine.vercel.app"_qs}}));
    const auto netlify = [&] { return awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); };
    const auto vercel = [&] { return awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run)); };

    // Ready, but another deployment: never taken for this one, nor its address shown.
    server.setReply("GET", "/api/v1/deploys/d1",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d0"_qs}, {u"state"_qs, u"ready"_qs},
                                                         {u"deploy_ssl_url"_qs, u"https://old--my-site.netlify.app"_qs}}));
    server.setReply("GET", "/v13/deployments/dpl_1",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_0"_qs}, {u"readyState"_qs, u"READY"_qs}, {u"url"_qs, u"theirs.vercel.app"_qs}}));
    for (const auto &[name, deploy] : {std::pair{"Netlify", std::function<HostingDeployResult()>(netlify)}, {"Vercel", vercel}}) {
        log.clear();
        const HostingDeployResult result = deploy();
        EXPECT_FALSE(result.finished) << name;
        const QString logged = lines().join(u'\n');
        EXPECT_TRUE(logged.contains(QStringLiteral("%1 answered about another deploy").arg(QLatin1String(name)))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(u"old--my-site"_qs) || logged.contains(u"theirs.vercel.app"_qs)) << logged.toStdString();
    }

    // Sent on to another origin: said, the token goes nowhere else, and polling stops.
    TestHttpServer elsewhere;
    elsewhere.setReply("GET", "/v13/deployments/dpl_1", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"READY"_qs}}));
    server.setReply("GET", "/v13/deployments/dpl_1",
                    TestHttpReply{302, {{"Location", elsewhere.url(u"/v13/deployments/dpl_1"_qs).toEncoded()}}, {}});
    log.clear();
    const int redirectedBefore = int(requestsTo("/v13/deployments/dpl_1").size());
    const HostingDeployResult redirected = vercel();
    EXPECT_FALSE(redirected.finished);
    EXPECT_EQ(requestsTo("/v13/deployments/dpl_1").size(), redirectedBefore + 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_TRUE(lines().contains(u"Tamvel stopped asking Vercel how the deploy is going: The hosting provider sent the request on to "
                                 "another address, where Tamvel doesn't send your token, so it stopped. Try again later; if it keeps "
                                 "happening, the provider's service may have moved."_qs))
        << lines().join(u'\n').toStdString();

    // A reply that never ends: each poll ends within its limit, and three in a row end the polling.
    run.pollRequestLimit = std::chrono::milliseconds(300);
    server.setReply("GET", "/v13/deployments/dpl_1", TestHttpReply::stalled());
    log.clear();
    const int stalledBefore = int(requestsTo("/v13/deployments/dpl_1").size());
    const HostingDeployResult stalled = vercel();
    EXPECT_FALSE(stalled.finished);
    EXPECT_EQ(requestsTo("/v13/deployments/dpl_1").size(), stalledBefore + DeployPoll::silencesInARow);
    EXPECT_TRUE(lines().join(u'\n').contains(u"Tamvel stopped asking Vercel how the deploy is going: "_qs)) << lines().join(u'\n').toStdString();

    // A rate limit asking for a few seconds is waited out, then the poll goes on.
    int asked = 0;
    server.setHandler("GET", "/v13/deployments/dpl_1", [&](const TestHttpRequest &) {
        return ++asked == 1 ? TestHttpReply{429, {{"Retry-After", "5"}}, {{"{}"}}}
                            : TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"readyState"_qs, u"READY"_qs}});
    });
    pauses = InstantPauses();
    EXPECT_TRUE(vercel().finished);
    EXPECT_EQ(pauses.durations, (QList<std::chrono::milliseconds>{std::chrono::milliseconds(3000), std::chrono::milliseconds(5000)}));
}

// Cloudflare Pages is published only once its deployment's last stage went
// well: a failed stage is a failure, one still queued when the polls run out
// isn't live, another deployment's answer says nothing of this one.
TEST_F(HostingClientTest, CloudflarePagesWaitsForItsDeploymentToGoLive)
{
    CloudflareStandIn cloudflare;
    cloudflare.install(server);
    const HostingDeploySettings settings{u"Site"_qs, QString(), QString(), u"main"_qs, true};
    const auto deploy = [&] { return awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, settings, run)); };

    cloudflare.stages = {{u"queued"_qs, u"active"_qs}, {u"build"_qs, u"active"_qs}, {u"deploy"_qs, u"success"_qs}};
    pauses = InstantPauses();
    const HostingDeployResult live = deploy();
    EXPECT_TRUE(live.finished);
    EXPECT_EQ(pauses.count, 3);
    EXPECT_TRUE(live.summary.startsWith(u"Published 2 files to site on Cloudflare Pages."_qs));

    cloudflare.stages = {{u"build"_qs, u"active"_qs}, {u"deploy"_qs, u"failure"_qs}};
    EXPECT_EQ(hostingError(deploy).message(), u"Cloudflare Pages reported the deployment as failed at its deploy stage."_qs);
    cloudflare.stages = {{u"build"_qs, u"canceled"_qs}};
    EXPECT_EQ(hostingError(deploy).message(), u"Cloudflare Pages reported the deployment as canceled."_qs);

    cloudflare.stages = {{u"queued"_qs, u"active"_qs}};
    pauses = InstantPauses();
    log.clear();
    const HostingDeployResult queued = deploy();
    EXPECT_FALSE(queued.finished);
    EXPECT_EQ(pauses.count, 40);
    EXPECT_EQ(queued.summary, u"Uploaded 2 files to site on Cloudflare Pages. The deployment wasn't live when Tamvel stopped waiting, "
                              "so it isn't yet: check it on Cloudflare in a few minutes, or publish again."_qs);
    EXPECT_EQ(lines().count(u"Still deploying (queued)…"_qs), 10);

    server.setReply("GET", "/client/v4/accounts/acc%201/pages/projects/site/deployments/dep1",
                    TestHttpReply::json(200, QJsonObject{{u"success"_qs, true}, {u"result"_qs, cloudflare.deployment(u"deploy"_qs, u"success"_qs, u"dep0"_qs)}}));
    EXPECT_FALSE(deploy().finished);
}

// Polls answered 401 say the token was refused, at the first answer, for every
// provider; a passing fault of the provider's is asked again once, after its
// wait, and a second one stands.
TEST_F(HostingClientTest, ARefusedPollAndAPassingFaultAreSaidAsWhatTheyAre)
{
    const HostingDeploySettings settings{u"my-site"_qs, QString(), QString(), u"main"_qs, true};
    server.setReply("GET", "/api/v1/sites/my-site.netlify.app",
                    TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-1"_qs}, {u"name"_qs, u"my-site"_qs}}));
    server.setReply("POST", "/api/v1/sites/site-1/deploys", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}}));
    server.setReply("POST", "/v2/files", TestHttpReply::json(200, QJsonObject{}));
    server.setReply("POST", "/v13/deployments", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"dpl_1"_qs}, {u"url"_qs, u"mine.vercel.app"_qs}}));
    CloudflareStandIn cloudflare;
    cloudflare.install(server);
    const TestHttpReply refused = TestHttpReply::json(401, QJsonObject{{u"message"_qs, u"Unauthorized"_qs}});
    struct Provider
    {
        QString name;
        QByteArray poll;
        std::function<HostingDeployResult()> deploy;
    };
    const QList<Provider> providers{
        {u"Netlify"_qs, "/api/v1/deploys/d1", [&] { return awaitTask(NetlifyDeployClient::deployToNetlify(bundle(), u"tok"_qs, settings, run)); }},
        {u"Vercel"_qs, "/v13/deployments/dpl_1", [&] { return awaitTask(VercelDeployClient::deployToVercel(bundle(), u"tok"_qs, settings, run)); }},
        {u"Cloudflare"_qs, "/client/v4/accounts/acc%201/pages/projects/site/deployments/dep1",
         [&] { return awaitTask(CloudflarePagesDeployClient::deployToCloudflarePages(bundle(), u"tok"_qs, {u"Site"_qs, {}, {}, u"main"_qs, true}, run)); }},
    };
    for (const Provider &provider : providers) {
        server.setReply("GET", provider.poll, refused);
        const HostingDeployError error = hostingError(provider.deploy);
        EXPECT_EQ(error.kind(), HostingDeployError::Kind::api) << provider.name.toStdString();
        EXPECT_EQ(error.message(), provider.name + u" refused the access token when Tamvel asked how the deploy is going (HTTP "
                                                    "401), so Tamvel can't say whether the site is live. Reconnect the account "
                                                    "or paste a new token, then publish again."_qs);
        EXPECT_EQ(requestsTo(provider.poll).size(), 1) << provider.name.toStdString() << ": a refused token is not asked again";
    }

    // One passing fault: asked again after its wait, and the deploy goes on.
    int creations = 0;
    server.setHandler("POST", "/api/v1/sites/site-1/deploys", [&](const TestHttpRequest &) {
        return ++creations == 1 ? TestHttpReply{502, {}, {{"<html>Bad gateway</html>"}}}
                                : TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}});
    });
    server.setReply("GET", "/api/v1/deploys/d1", TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"ready"_qs}}));
    pauses = InstantPauses();
    log.clear();
    EXPECT_TRUE(providers[0].deploy().finished);
    EXPECT_EQ(creations, 2);
    EXPECT_EQ(pauses.durations.value(0), std::chrono::milliseconds(retryPause));
    EXPECT_TRUE(lines().contains(u"Netlify answered with a fault on its side (HTTP 502); Tamvel asks once more in 3 s…"_qs))
        << lines().join(u'\n').toStdString();

    // A Retry-After names the wait; a second fault ends the deploy as it always did.
    int uploads = 0;
    server.setHandler("POST", "/v2/files", [&](const TestHttpRequest &) {
        ++uploads;
        return TestHttpReply{503, {{"Retry-After", "7"}}, {{"{\"error\": {\"message\": \"Try later\"}}"}}};
    });
    pauses = InstantPauses();
    const HostingDeployError twice = hostingError(providers[1].deploy);
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(pauses.durations, QList<std::chrono::milliseconds>{std::chrono::milliseconds(7000)});
    EXPECT_TRUE(twice.message().contains(u"(HTTP 503)"_qs)) << twice.message().toStdString();
}
