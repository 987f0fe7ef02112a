// The Figma REST client, the picture export and the page export against a
// local server speaking Figma's REST API; waits before retries are recorded,
// not slept.
#include "figma/FigmaAPIClient.h"
#include "figma/FigmaImageExport.h"
#include "figma/FigmaPageExport.h"
#include "figma/FigmaStores.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/HostilePeer.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pauses end at once and are recorded, in seconds.
class RecordedPauses final : public SystemClock
{
public:
    // In the order the pauses were asked for, so a test can compare the whole series of waits.
    QList<double> waits;
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken) override
    {
        // Divided as a double to keep fractions: 2500 ms is recorded as 2.5.
        waits << double(duration.count()) / 1000.0;
        co_return;
    }
};

// Hands out the same token on each call, so the page export needs no signed-in account.
class FixedToken final : public FigmaTokenSource
{
public:
    QCoro::Task<QString> validFigmaAccessToken() override { co_return QStringLiteral("figma-token"); }
};

// Keeps the whole series of labels and not just the latest, so the order of the export's phases
// can be checked.
class Labels final : public FigmaExportProgress
{
public:
    QStringList labels;
    void setExportProgressLabel(const QString &label) override { labels << label; }
};

// Runs the call and hands back the error it threw, so one expression can check its kind or its
// sentence. An exception of another type is not caught here and fails the test by itself.
template<typename Call>
FigmaAPIError apiError(Call call)
{
    try {
        call();
    } catch (const FigmaAPIError &error) {
        return error;
    }
    // Records the failure and carries on, because GoogleTest's fatal macros cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no FigmaAPIError";
    // Merely fills the return value; the test has already been marked as failed.
    return FigmaAPIError::invalidURL();
}

// A 429 reply with the given headers added to its usual ones. An empty list gives a reply without
// Retry-After.
TestHttpReply tooMany(const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    TestHttpReply reply = TestHttpReply::text(429, "slow down");
    reply.headers += headers;
    return reply;
}

// Just enough of a frame for the client to read. Its 100 by 50 box is where the "(100x50)" in the
// page summary comes from.
QJsonObject frameNode(const QString &id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"type", "FRAME"},
            {"absoluteBoundingBox", QJsonObject{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}}}};
}

class FigmaClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sends the client to the loopback server; the tests that need another address overwrite
        // this setting.
        Settings::setValue("TamvelFigmaAPIURL", server.url("/v1").toString());
        // An image address cached by an earlier test could spare a request that this one expects
        // to see.
        Settings::remove(FigmaImageURLCache::settingsKey);
    }

    // GoogleTest builds a new fixture for each test, so the list of requests starts empty.
    TestHttpServer server;
    RecordedPauses pauses;
};

} // namespace

TEST_F(FigmaClientTest, FileRequestSendsTokenAndDepthAndEncodesTheKey)
{
    // One page with one frame inside, which is why exactly one frame option is expected below.
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, QJsonObject{
        {"name", "Site"}, {"thumbnailUrl", "https://t/x.png"},
        {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"}, {"children", QJsonArray{QJsonObject{
            {"id", "0:1"}, {"name", "Home"}, {"children", QJsonArray{frameNode("1:1", "Hero")}}}}}}}}));
    const FigmaFileResponse file = awaitTask(fetchFigmaFile("KEY", "figma-token", 2, &pauses));
    EXPECT_EQ(file.thumbnailUrl, QStringLiteral("https://t/x.png"));
    EXPECT_EQ(figmaFrameOptions(file).size(), 1);
    const TestHttpRequest request = server.lastRequest();
    EXPECT_EQ(request.query, "depth=2");
    EXPECT_EQ(request.header("Authorization"), "Bearer figma-token");
    // Holds when the header is missing as well as when it is there but does not begin with the
    // app's name.
    EXPECT_TRUE(request.header("User-Agent").isEmpty() || !request.header("User-Agent").startsWith("Tamvel"));

    // A key that would climb out of "files/" stays one segment, or is refused.
    server.setReply("GET", "/v1/files/a%2F..%2Fme%3Fx", TestHttpReply::json(404, QJsonObject{}));
    // The slashes become %2F and the question mark %3F, so the dots never form a path segment and
    // no query begins. The 404 error shows that the request did go out to that one segment.
    EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaFile("a/../me?x", "t", 2, &pauses)); }).kind(),
              FigmaAPIError::Kind::fileNotAccessible);
    EXPECT_EQ(server.lastRequest().path, "/v1/files/a%2F..%2Fme%3Fx");
    // The key ".." has nothing to encode and would remain a step upwards, so it has to be refused
    // before sending. The unchanged count proves that it was.
    const int sent = int(server.requests().size());
    EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaFile("..", "t", 2, &pauses)); }).kind(), FigmaAPIError::Kind::invalidURL);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(FigmaClientTest, TheTokenGoesToFigmaOrALocalStandInOnly)
{
    // Another host is turned down whether it uses http or https, and so is a file address. In each
    // case the client falls back to Figma's public API and reports no error.
    for (const char *elsewhere : {"http://figma.example.org/v1/", "https://figma.example.org/v1/", "file:///tmp/v1/"}) {
        Settings::setValue("TamvelFigmaAPIURL", elsewhere);
        EXPECT_EQ(FigmaEndpoints::figmaAPIBaseURL(), QUrl("https://api.figma.com/v1/")) << elsewhere;
    }
    // Plain http is accepted for the local machine, and the missing slash after "v1" is added.
    Settings::setValue("TamvelFigmaAPIURL", "http://localhost:8123/v1");
    EXPECT_EQ(FigmaEndpoints::figmaAPIBaseURL(), QUrl("http://localhost:8123/v1/"));
}

TEST_F(FigmaClientTest, StatusesBecomeTheirErrors)
{
    // At most 300 bytes of the reply's text are quoted, so 400 letters are cut to 300. In the 502
    // row, 299 letters and a two-byte character make 301 bytes: the cut would split that
    // character, and the sentence names the status instead. An empty body leaves nothing after the
    // colon.
    const struct
    {
        TestHttpReply reply;
        QString text;
    } cases[] = {
        {TestHttpReply::text(401, ""), FigmaAPIError::unauthorized().description()},
        {TestHttpReply::text(403, ""), FigmaAPIError::unauthorized().description()},
        {TestHttpReply::text(404, ""), "Tamvel couldn't find that file. It may not exist, or your Figma account may not have access to it."},
        {TestHttpReply::text(500, QByteArray(400, 'x')), "Couldn't reach Figma: " + QString(300, 'x')},
        {TestHttpReply::text(502, QByteArray(299, 'x') + "\xC3\xA9"), "Couldn't reach Figma: Unexpected error (502)."},
        {TestHttpReply::text(500, ""), "Couldn't reach Figma: "},
    };
    for (const auto &c : cases) {
        // Setting a reply for the same path replaces the one before it, so each row gets its own
        // answer.
        server.setReply("GET", "/v1/files/K", c.reply);
        EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaFile("K", "t", std::nullopt, &pauses)); }).description(), c.text);
    }
    // A successful status is not enough: valid JSON without a document is a decoding error, not
    // one of the API errors above.
    server.setReply("GET", "/v1/files/K", TestHttpReply::json(200, QJsonObject{{"name", "no document"}}));
    EXPECT_THROW(awaitTask(fetchFigmaFile("K", "t", std::nullopt, &pauses)), FigmaDecodingError);
}

TEST_F(FigmaClientTest, RateLimitWaitsRetriesAndExplains)
{
    // Without Retry-After: 2 s, 4 s, then the error.
    server.setReply("GET", "/v1/files/K", tooMany({}));
    FigmaAPIError error = apiError([&] { awaitTask(fetchFigmaFile("K", "t", 2, &pauses)); });
    // The first try and two retries. The last 429 is not followed by a wait, hence two entries in
    // the list below.
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(pauses.waits, (QList<double>{2, 4}));
    EXPECT_EQ(error.description(), "Figma asked Tamvel to slow down. Wait a moment and try again.");

    // Over 30 s: no retry; the plan sentence only for "starter" exactly.
    pauses.waits.clear();
    // 45 s is over the limit, so nothing is waited for, but the figure still reaches the person,
    // rounded up to "about 1 minute".
    server.setReply("GET", "/v1/files/K", tooMany({{"Retry-After", "45"}, {"X-Figma-Plan-Tier", "starter"},
                                                   {"X-Figma-Rate-Limit-Type", "low"}}));
    error = apiError([&] { awaitTask(fetchFigmaFile("K", "t", 2, &pauses)); });
    EXPECT_TRUE(pauses.waits.isEmpty());
    EXPECT_EQ(error.description(), "Figma asked Tamvel to slow down. Figma says you can try again in about 1 minute. "
                                   "This file lives in Figma's free Starter plan, which only allows a handful of imports "
                                   "per month. Moving it to a paid Figma plan raises the limit.");
    // The capital letter is the point: this tier does not match, so the plan sentence stays out.
    server.setReply("GET", "/v1/files/K", tooMany({{"Retry-After", "45"}, {"X-Figma-Plan-Tier", "Starter"}}));
    EXPECT_FALSE(apiError([&] { awaitTask(fetchFigmaFile("K", "t", 2, &pauses)); }).description().contains("Starter plan"));

    // Retry-After 0 waits a second; 2.5 is no whole number but is waited for.
    pauses.waits.clear();
    server.setReply("GET", "/v1/files/K", tooMany({{"Retry-After", "2.5"}}));
    error = apiError([&] { awaitTask(fetchFigmaFile("K", "t", 2, &pauses)); });
    // The same wait before each of the two retries: a given Retry-After replaces the 2 s and 4 s
    // used without one.
    EXPECT_EQ(pauses.waits, (QList<double>{2.5, 2.5}));
    EXPECT_FALSE(error.retryAfterSeconds());

    // Then success on the second try.
    int calls = 0;
    // The first request gets the 429 and later ones the file, so the call has to recover through
    // its own retry.
    server.setHandler("GET", "/v1/files/K", [&](const TestHttpRequest &) {
        return ++calls == 1 ? tooMany({{"Retry-After", "0"}})
                            : TestHttpReply::json(200, QJsonObject{{"name", "N"}, {"document", QJsonObject{{"id", "0"}, {"name", "D"}}}});
    });
    pauses.waits.clear();
    EXPECT_EQ(awaitTask(fetchFigmaFile("K", "t", 2, &pauses)).name, "N");
    // A Retry-After of 0 becomes one second, so the client does not ask again without a pause.
    EXPECT_EQ(pauses.waits, (QList<double>{1}));

    // Each unit is rounded up, so the person is not told to come back too early: 61 s gives 2
    // minutes, while exactly 3600 s stays 1 hour. 90000 s are 25 hours and so give 2 days.
    EXPECT_EQ(figmaRetryWaitText(61), "2 minutes");
    EXPECT_EQ(figmaRetryWaitText(3600), "1 hour");
    EXPECT_EQ(figmaRetryWaitText(3601), "2 hours");
    EXPECT_EQ(figmaRetryWaitText(90000), "2 days");
}

TEST_F(FigmaClientTest, NodesAndImagesEncodeIdsAndSkipEmptyRequests)
{
    // With no ids there is nothing to ask for: both calls return empty, and the request list
    // proves that the server was not contacted.
    EXPECT_TRUE(awaitTask(fetchFigmaNodes("K", {}, "t", &pauses)).isEmpty());
    EXPECT_TRUE(awaitTask(fetchFigmaImageURLs("K", {}, "t", 1, true, &pauses)).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    server.setReply("GET", "/v1/files/K/nodes", TestHttpReply::json(200, QJsonObject{{"nodes", QJsonObject{
        {"1:1", QJsonObject{{"document", frameNode("1:1", "Hero")}}}}}}));
    const auto nodes = awaitTask(fetchFigmaNodes("K", {"1:1", "2:2&x=1"}, "t", &pauses));
    // Two ids were asked for and one came back. The other is simply absent from the result, so
    // callers must expect gaps.
    EXPECT_EQ(nodes.keys(), QStringList{"1:1"});
    // Commas and colons stay readable, but the "&" and "=" inside the second id are encoded.
    // Otherwise "x=1" would reach the server as a parameter of its own.
    EXPECT_EQ(server.lastRequest().query, "ids=1:1,2:2%26x%3D1&depth=5");

    // A null "err" means no error, and a null address means that this one frame was not rendered.
    server.setReply("GET", "/v1/images/K", TestHttpReply::json(200, QJsonObject{
        {"err", QJsonValue::Null}, {"images", QJsonObject{{"1:1", QJsonValue::Null}, {"1:2", "https://img/2.png"}}}}));
    const auto images = awaitTask(fetchFigmaImageURLs("K", {"1:1", "1:2"}, "t", 1, false, &pauses));
    // The frame without an address is left out; it does not appear with an empty URL.
    EXPECT_EQ(images, (QHash<QString, QUrl>{{"1:2", QUrl("https://img/2.png")}}));
    EXPECT_EQ(server.lastRequest().query, "ids=1:1,1:2&format=png&scale=1.0");

    // A text in "err" fails the call even though the same reply carries a usable address.
    server.setReply("GET", "/v1/images/K", TestHttpReply::json(200, QJsonObject{
        {"err", "Render timeout"}, {"images", QJsonObject{{"1:2", "https://img/2.png"}}}}));
    EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaImageURLs("K", {"1:2"}, "t", 1, true, &pauses)); }).description(),
              "Couldn't export images from Figma: Render timeout");

    // Thumbnails don't retry: the first 429 ends the call.
    server.setReply("GET", "/v1/images/K", tooMany({{"Retry-After", "3"}}));
    // The fifth argument is false here, which turns retries off. The 3 s asked for are short
    // enough that a retrying call would have waited.
    EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaImageURLs("K", {"1:2"}, "t", 1, false, &pauses)); }).kind(),
              FigmaAPIError::Kind::rateLimited);
    EXPECT_TRUE(pauses.waits.isEmpty());
}

TEST_F(FigmaClientTest, DownloadWritesAFreshFileWithoutTheToken)
{
    server.setReply("GET", "/render/1.png", TestHttpReply::text(200, "PNGDATA", "image/png"));
    // The same address and name are downloaded twice, to show that the second picture does not
    // overwrite the first.
    const QUrl first = awaitTask(downloadFigmaFrameImage(server.url("/render/1.png"), "Home page"));
    const QUrl second = awaitTask(downloadFigmaFrameImage(server.url("/render/1.png"), "Home page"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.fileName().startsWith("tamvel-figma-Home-page-"));
    // The prefix checked above is 23 characters long. The next 36, the length of a UUID written as
    // text, must contain no lower-case letters.
    EXPECT_TRUE(first.fileName().mid(23, 36) == first.fileName().mid(23, 36).toUpper());
    QFile file(first.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PNGDATA");
    // The picture's address comes from a reply and may belong to another server, so the access
    // token must not travel with it.
    EXPECT_TRUE(server.lastRequest().header("Authorization").isEmpty());
    // A picture of the person's design is theirs alone, whatever the umask: in a folder of its own.
    for (const QUrl &written : {first, second}) {
        const QFileInfo picture(written.toLocalFile());
        const QFileInfo folder(picture.absolutePath());
        // The word struct is needed because stat is also the name of the function called below.
        struct stat file {}, around {};
        ASSERT_EQ(::stat(QFile::encodeName(picture.absoluteFilePath()).constData(), &file), 0);
        ASSERT_EQ(::stat(QFile::encodeName(folder.absoluteFilePath()).constData(), &around), 0);
        // The mask drops the file type and keeps the permission bits with the setuid, setgid and
        // sticky bits. What remains must be read and write for the owner and nothing else.
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        // Entering a folder takes the execute bit, hence 0700 where the file has 0600.
        EXPECT_EQ(around.st_mode & 07777, 0700u);
        // The private folder lies directly in the temporary directory, with no shared folder in
        // between.
        EXPECT_EQ(folder.absolutePath(), QDir(QDir::tempPath()).absolutePath());
        EXPECT_EQ(folder.ownerId(), ::geteuid());
        // The download leaves its folder behind for the caller, so the test clears it away.
        QDir(folder.absoluteFilePath()).removeRecursively();
    }
    EXPECT_NE(QFileInfo(first.toLocalFile()).absolutePath(), QFileInfo(second.toLocalFile()).absolutePath());

    server.setReply("GET", "/render/2.png", TestHttpReply::text(403, ""));
    // A 403 from the picture server is reported as a failed export and not as a sign-in problem,
    // which is what a 403 from the API means.
    EXPECT_EQ(apiError([&] { awaitTask(downloadFigmaFrameImage(server.url("/render/2.png"), "X")); }).description(),
              "Couldn't export images from Figma: The exported image couldn't be downloaded.");
}

TEST_F(FigmaClientTest, PicturesComeOnlyFromPublicAddressesOverHttps)
{
    // Another local server: what Figma's reply must never reach.
    TestHttpServer inside;
    // A reply is waiting here, so a request that got through would succeed and be noticed.
    inside.setReply("GET", "/latest/meta-data", TestHttpReply::text(200, "secret"));
    const QString insidePort = QString::number(inside.port());
    // The list covers this machine by number and by name, a link-local address, a private IPv4
    // address wrapped in IPv6, and two schemes that are not for the web. Using https does not help
    // the ones that point inside.
    for (const QString &address : {QStringLiteral("http://127.0.0.1:%1/latest/meta-data").arg(insidePort),
                                   QStringLiteral("https://127.0.0.1:%1/latest/meta-data").arg(insidePort),
                                   QStringLiteral("https://localhost:%1/latest/meta-data").arg(insidePort),
                                   QStringLiteral("https://169.254.169.254/latest/meta-data"),
                                   QStringLiteral("https://[::ffff:10.0.0.7]/x.png"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("ftp://figma.example.com/x.png")}) {
        EXPECT_EQ(apiError([&] { awaitTask(fetchFigmaPicture(QUrl(address))); }).kind(), FigmaAPIError::Kind::exportFailed)
            << address.toStdString();
    }
    // Nor through the stand-in's redirect.
    TestHttpReply moved = TestHttpReply::text(302, "");
    moved.headers.append({"Location", inside.url("/latest/meta-data").toEncoded()});
    server.setReply("GET", "/render/moved.png", moved);
    EXPECT_EQ(apiError([&] { awaitTask(downloadFigmaFrameImage(server.url("/render/moved.png"), "X")); }).kind(),
              FigmaAPIError::Kind::exportFailed);
    // An error alone could also come after a request had been made; the empty list shows that none
    // arrived, directly or by redirect.
    EXPECT_TRUE(inside.requests().isEmpty());

    // A redirect the stand-in keeps to itself is followed.
    moved.headers = {{"Location", "/render/1.png"}};
    server.setReply("GET", "/render/moved.png", moved);
    server.setReply("GET", "/render/1.png", TestHttpReply::text(200, "PNGDATA", "image/png"));
    // The relative Location leads back to the same server and port, so the picture arrives through
    // the redirect.
    EXPECT_EQ(awaitTask(fetchFigmaPicture(server.url("/render/moved.png"))), "PNGDATA");
}

TEST(FigmaPictures, PublicAddresses)
{
    // Several rows sit on either side of a range's edge: 172.16 is private and 172.32 lies just
    // past that block, as 198.20 does after 198.18 and 198.19. In the IPv6 rows the embedded
    // address is in hex: 808:808 is four bytes of 8 and public, a9fe:a9fe is link-local. The rows
    // starting 64:ff9b:1 are refused even with the public address inside.
    const struct
    {
        const char *address;
        bool isPublic;
    } rows[] = {
        {"8.8.8.8", true},      {"172.32.0.1", true},      {"2606:4700::1111", true}, {"::ffff:8.8.8.8", true},
        {"127.0.0.1", false},   {"::1", false},            {"169.254.169.254", false}, {"fe80::1", false},
        {"10.1.2.3", false},    {"172.16.5.4", false},     {"192.168.1.1", false},    {"100.64.0.1", false},
        {"fd12:3456::1", false}, {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"0.0.0.0", false},
        {"::", false},          {"224.0.0.1", false},      {"255.255.255.255", false},
        // An IPv4 address inside an IPv6 one is judged by itself.
        {"::169.254.169.254", false}, {"::8.8.8.8", true},  {"64:ff9b::a9fe:a9fe", false}, {"64:ff9b::808:808", true},
        {"2002:a9fe:a9fe::1", false}, {"2002:c0a8:101::", false}, {"2002:808:808::1", true},
        {"198.18.0.1", false},  {"198.19.255.254", false}, {"198.20.0.1", true},      {"192.0.0.8", false},
        {"192.0.1.1", true},    {"::ffff:0:a9fe:a9fe", false}, {"::ffff:0:808:808", true}, {"64:ff9b:1::808:808", false},
        {"64:ff9b:1:a9fe:a9fe::", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(row.address))), row.isPublic) << row.address;
}

TEST_F(FigmaClientTest, PageExportInBatchesReusesAddressesAndRetriesADownloadOnce)
{
    QList<FigmaFrameOption> chosen;
    // Twelve frames make two batches, ten and two, so the test crosses a batch boundary.
    for (int i = 1; i <= 12; ++i)
        chosen.append({QString("1:%1").arg(i), QString("Frame %1").arg(i), "Home"});
    server.setHandler("GET", "/v1/files/K/nodes", [](const TestHttpRequest &request) {
        QJsonObject nodes;
        // Decodes the query, keeps the part before the first "&" and drops the four characters of
        // "ids=". From "ids=1:1,1:2&depth=5" that leaves "1:1,1:2".
        const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
        // Frame 3 is left out of the reply on purpose. Its page must still be exported, with a
        // summary that has no size.
        for (const QString &id : ids.split(','))
            if (id != "1:3")
                nodes.insert(id, QJsonObject{{"document", frameNode(id, "Frame " + id.mid(2))}});
        return TestHttpReply::json(200, QJsonObject{{"nodes", nodes}});
    });
    server.setHandler("GET", "/v1/images/K", [this](const TestHttpRequest &request) {
        QJsonObject images;
        const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
        // Frame 5 gets a null address, as for a frame that was not rendered, and its page is the
        // one that drops out of the result.
        for (const QString &id : ids.split(','))
            images.insert(id, id == "1:5" ? QJsonValue(QJsonValue::Null) : QJsonValue(server.url("/render/" + id).toString()));
        return TestHttpReply::json(200, QJsonObject{{"images", images}});
    });
    server.setHandler("GET", "/render/1:1", [](const TestHttpRequest &) { return TestHttpReply::text(200, "png"); });
    for (int i = 2; i <= 12; ++i)
        server.setReply("GET", "/render/1:" + QByteArray::number(i), TestHttpReply::text(200, "png"));
    // The thumbnail of frame 2 has expired: a fresh render for it alone, then a second download.
    server.setReply("GET", "/expired", TestHttpReply::text(403, ""));

    FixedToken tokens;
    Labels progress;
    // The map holds addresses already known from thumbnails. Frame 1's still works and frame 2's
    // answers 403, so the two take different ways through the export.
    const QList<FigmaImportedPage> pages = awaitTask(exportFigmaPages(
        figmaExportBatches(chosen), 12, "K", {{"1:1", server.url("/render/1:1").toString()}, {"1:2", server.url("/expired").toString()}},
        &tokens, &progress, &pauses));

    ASSERT_EQ(pages.size(), 11); // frame 5 had no render
    EXPECT_EQ(pages[0].name, "Frame 1");
    EXPECT_EQ(pages[0].structureSummary, "Frame: Frame 1 (100x50)");
    EXPECT_EQ(pages[2].structureSummary, "Frame: Frame 3"); // missing from the nodes reply
    // Frame 3 kept its place although its structure was missing, so index 3 is still frame 4.
    EXPECT_EQ(pages[3].name, "Frame 4");
    // Three labels for each batch, with the second batch starting after the first has been
    // downloaded. The fresh render for frame 2 adds no label.
    EXPECT_EQ(progress.labels, (QStringList{
        QString::fromUtf8("Reading page structure (1–10 of 12)…"), QString::fromUtf8("Exporting page previews (1–10 of 12)…"),
        QString::fromUtf8("Downloading page previews (1–10 of 12)…"), QString::fromUtf8("Reading page structure (11–12 of 12)…"),
        QString::fromUtf8("Exporting page previews (11–12 of 12)…"), QString::fromUtf8("Downloading page previews (11–12 of 12)…")}));
    QStringList imageQueries;
    for (const TestHttpRequest &request : server.requests())
        if (request.path == "/v1/images/K")
            imageQueries << QUrl::fromPercentEncoding(request.query).section('&', 0, 0);
    // Frames 1 and 2 are missing from the first request because their addresses were known. Frame
    // 2 is asked for alone once its download has failed, still before the second batch.
    EXPECT_EQ(imageQueries, (QStringList{"ids=1:3,1:4,1:5,1:6,1:7,1:8,1:9,1:10", "ids=1:2", "ids=1:11,1:12"}));
    // Addresses rendered during the export are also cached, under file key, frame id and scale.
    EXPECT_TRUE(FigmaImageURLCache::cachedFigmaImageURL("K", "1:12", 1, QDateTime::currentDateTimeUtc()).has_value());
    // The pictures stay on disk for the caller, each in a folder of its own, so the folders are
    // removed here.
    for (const FigmaImportedPage &page : pages)
        QDir(QFileInfo(page.fileURL.toLocalFile()).absolutePath()).removeRecursively();

    // Nothing rendered at all.
    server.setReply("GET", "/v1/images/K", TestHttpReply::json(200, QJsonObject{{"images", QJsonObject{}}}));
    // Addresses cached by the first export could otherwise stand in for the render that must now
    // be missing.
    Settings::remove(FigmaImageURLCache::settingsKey);
    try {
        awaitTask(exportFigmaPages(figmaExportBatches(chosen.mid(0, 1)), 1, "K", {}, &tokens, &progress, &pauses));
        // Reached only if the export returned normally.
        ADD_FAILURE() << "exported";
    } catch (...) {
        // Describes whatever was thrown by the sentence a person would read, so the check does not
        // depend on the exception's type.
        EXPECT_EQ(describeError(std::current_exception()),
                  "Couldn't export images from Figma: None of the selected pages could be exported.");
    }
}

// Figma's API and its picture server standing in as servers whose answer
// never ends, announces far too much or trickles in one-byte chunks: each
// request ends with a sentence naming who sent it, having held about its
// bound (a frame's picture tens of MB at most, a file's structure 64 MB).
TEST_F(FigmaClientTest, RepliesWithoutEndStopAtTheirBound)
{
    using Reply = HostilePeer::Reply;
    for (const Reply reply : {Reply::endless, Reply::announced, Reply::tinyChunks}) {
        SCOPED_TRACE(HostilePeer::name(reply));
        HostilePeer peer(reply);
        ASSERT_TRUE(peer.isListening());
        // The peer is new in each round and has its own address, so the client is pointed at it
        // again.
        Settings::setValue("TamvelFigmaAPIURL", peer.url("/v1").toString());
        const struct
        {
            const char *name;
            std::function<void()> call;
            QString sentence;
            // Twice the reply's bound, in KiB: for the file structure 2 * 64 * 1024, which is 128
            // MB. The 1 MB bound is small enough to be covered by the general allowance, hence 0.
            long heldKiB;
        } calls[] = {
            {"the file", [&] { awaitTask(fetchFigmaFile("KEY", "figma-token", 2, &pauses)); },
             "Figma sent a reply larger than Tamvel reads (64 MB), so it stopped.", 2 * 64 * 1024},
            {"picture addresses", [&] { awaitTask(fetchFigmaImageURLs("KEY", {"1:1"}, "figma-token", 1, false, &pauses)); },
             "Figma sent a reply larger than Tamvel reads (1 MB), so it stopped.", 0},
            {"a picture", [&] { awaitTask(downloadFigmaFrameImage(peer.url("/render/1.png"), "Home")); },
             "Couldn't export images from Figma: Figma's picture server sent a reply larger than Tamvel reads (48 MB), so "
             "it stopped.",
             2 * 48 * 1024},
        };
        for (const auto &c : calls) {
            SCOPED_TRACE(c.name);
            // One-byte chunks come one to a signal: tens of MB of them take minutes.
            if (reply == Reply::tinyChunks && c.heldKiB > 0)
                continue;
            QString said;
            // The call runs inside the measurement, and its error text is carried out through the
            // captured string.
            const long grown = PeakMemory::growthKiB([&] { said = apiError(c.call).description(); });
            EXPECT_EQ(said, c.sentence);
            // Growing a buffer to its bound may take room twice over; the rest is small.
            EXPECT_LT(grown, c.heldKiB + 24 * 1024) << "peak resident memory grew by " << grown << " KiB";
        }
    }
}
