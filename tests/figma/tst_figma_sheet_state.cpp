// The Figma import sheet's state through its stages against a local server
// speaking Figma's REST API, with the token set in the real keyring.
#include "platform/KeyringAccounts.h"
#include "figma/FigmaFrameListModel.h"
#include "figma/FigmaImportSheetState.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "support/TestHttpServer.h"
#include "support/TestClock.h"
#include "support/LastResort.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Stage = FigmaImportSheetState::Stage;

// Gives FigmaAuthSession a product session that has its token at once, so these tests need no
// product login.
class SignedIn final : public ProductSession
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return QStringLiteral("product"); }
};

// Makes a file with one page, Home, holding the given number of frames with ids from "1:1" on, so
// frame "1:n" is row n - 1 in the sheet. The loose text at the end must not be counted as a page,
// which makes fileReply(0) a file with content but nothing to import.
QJsonObject fileReply(int frames, const QString &name = "Site")
{
    QJsonArray nodes;
    for (int i = 1; i <= frames; ++i)
        nodes.append(QJsonObject{{"id", QString("1:%1").arg(i)}, {"name", QString("Page %1").arg(i)}, {"type", "FRAME"}});
    nodes.append(QJsonObject{{"id", "9:9"}, {"name", "Loose text"}, {"type", "TEXT"}});
    return {{"name", name},
            {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"},
                                     {"children", QJsonArray{QJsonObject{{"id", "0:1"}, {"name", "Home"}, {"children", nodes}}}}}}};
}

// Each test gets its own server, while the settings and the keyring are shared with the tests
// before it. SetUp therefore clears what an earlier test may have stored, and TearDown takes the
// token out again. The image handler answers for any ids it is asked for; a test steers it through
// rateLimitOnRequest and reads imageRequests.
class FigmaSheetStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sends the API calls to the local server. The base ends in "/v1/", which is why the
        // handlers are registered under that path.
        Settings::setValue("TamvelFigmaAPIURL", server.url("/v1/").toString());
        Settings::remove(FigmaRecentFiles::settingsKey);
        // The private keyring may still be starting when the test does.
        ASSERT_TRUE(QTest::qWaitFor([] { return saveKeychainSecret(QStringLiteral("ready"), QStringLiteral("figma-test-probe")); }, kLastResortWaitMs));
        Settings::remove(FigmaImageURLCache::settingsKey);
        // Has to follow the keyring probe above: connectFigma ignores the result of its save, so a
        // keyring that is not ready would leave the test unconnected without a word.
        connectFigma();
        server.setHandler("GET", "/v1/images/KEY", [this](const TestHttpRequest &request) {
            // Counted before the rate limit is checked, so refused requests are included in the
            // number.
            ++imageRequests;
            if (imageRequests == rateLimitOnRequest)
                return TestHttpReply::text(429, "");
            QJsonObject images;
            // Decoding first brings back the colons and commas between the ids. The part before
            // the first "&" is then "ids=1:1,1:2", and mid(4) drops "ids=". This relies on ids
            // being the first parameter.
            const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
            for (const QString &id : ids.split(','))
                images.insert(id, server.url("/render/" + id).toString());
            return TestHttpReply::json(200, QJsonObject{{"images", images}});
        });
    }
    void TearDown() override { deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens); }
    // Stores a token that expires a day from now, so it stays valid throughout a test. A test that
    // disconnects has to call this again before it can load another file.
    void connectFigma()
    {
        saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "refresh", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                           KeyringAccounts::figmaOAuthTokens);
    }
    // Runs the event loop until neither a file load nor a thumbnail task is under way, and returns
    // false on a timeout. It does not wait for an export: Stage::exporting already counts as
    // settled.
    bool settle(FigmaImportSheetState &sheet)
    {
        return QTest::qWaitFor([&] { return sheet.stage() != Stage::loadingFile && !sheet.isThumbnailTaskRunning(); }, kLastResortWaitMs);
    }
    // A view that shows every page wants every thumbnail.
    bool wantAll(FigmaImportSheetState &sheet)
    {
        QStringList ids;
        for (const FigmaFrameOption &frame : sheet.frameOptions())
            ids << frame.id;
        sheet.wantThumbnails(ids);
        return settle(sheet);
    }

    TestHttpServer server;
    InstantPauses pauses;
    SignedIn product;
    // Keeps a reference to product, so product must be declared before it and is destroyed after
    // it.
    FigmaAuthSession auth{product};
    // Image requests received so far; a test may set it back to 0 to count a later phase alone.
    int imageRequests = 0;
    // The number of the image request that gets a 429. Counting starts at 1, so -1 matches none.
    int rateLimitOnRequest = -1;
};

} // namespace

TEST_F(FigmaSheetStateTest, OpensAFileByLinkAndPicksPages)
{
    // Thirty pages are more than the 12 selected at the start and the 20 that can be selected, yet
    // fit into one thumbnail request of 50.
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, fileReply(30)));
    FigmaImportSheetState sheet(auth, pauses);
    // With a token in the keyring the sheet skips Stage::connect and starts at the link entry.
    EXPECT_EQ(sheet.stage(), Stage::enterURL);
    EXPECT_TRUE(sheet.isFigmaConnected());

    sheet.setFileURLText("   \n");
    EXPECT_FALSE(sheet.canLoadFile());
    sheet.setFileURLText("https://www.figma.com/board/KEY/x");
    // A link without a usable key is turned down at once, without a wait: the message is set and
    // the stage stays the same.
    sheet.loadFileFromLink();
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("That doesn't look like a valid Figma file link."));
    EXPECT_EQ(sheet.stage(), Stage::enterURL);

    sheet.setFileURLText("https://www.figma.com/design/KEY/Site?node-id=0");
    sheet.loadFileFromLink();
    // The call returns while the load is still waiting for its reply, so the loading stage can be
    // checked before the event loop runs. Starting the load has also cleared the message from the
    // bad link.
    EXPECT_EQ(sheet.stage(), Stage::loadingFile);
    EXPECT_FALSE(sheet.canCancel());
    EXPECT_FALSE(sheet.errorMessage());
    ASSERT_TRUE(settle(sheet));
    EXPECT_EQ(sheet.stage(), Stage::pickingFrames);
    EXPECT_EQ(sheet.frameOptions().size(), 30);
    EXPECT_EQ(sheet.selectedFrameIDs().size(), 12);
    EXPECT_EQ(sheet.importButtonTitle(), "Import 12 Pages");
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer figma-token");
    // Two levels below the document are its pages and their top-level nodes, just what the choice
    // of frames needs, without the contents of each frame.
    EXPECT_EQ(server.requests().first().query, "depth=2");
    EXPECT_EQ(imageRequests, 0) << "thumbnails are asked for the pages a view shows";
    // 30 thumbnails: one request, all addresses cached.
    ASSERT_TRUE(wantAll(sheet));
    EXPECT_EQ(imageRequests, 1);
    EXPECT_EQ(sheet.frameThumbnails().size(), 30);
    EXPECT_TRUE(FigmaImageURLCache::cachedFigmaImageURL("KEY", "1:30", 1, QDateTime::currentDateTimeUtc()));
    ASSERT_EQ(sheet.recentFiles().size(), 1);
    EXPECT_EQ(sheet.recentFiles().first().name, "Site");

    // Pages 13 to 30 start out unselected. The first eight toggles raise the selection from 12 to
    // 20; the other ten find it full and change nothing.
    for (int i = 13; i <= 30; ++i)
        sheet.toggleFrame(QString("1:%1").arg(i));
    EXPECT_EQ(sheet.selectedFrameIDs().size(), 20);
    // Clears all but "1:3". The selection is asked again for each frame, because toggling an
    // unselected one would add it.
    for (const FigmaFrameOption &frame : sheet.frameOptions())
        if (frame.id != "1:3" && sheet.selectedFrameIDs().contains(frame.id))
            sheet.toggleFrame(frame.id);
    EXPECT_EQ(sheet.importButtonTitle(), "Import 1 Page");
    sheet.toggleFrame("1:3");
    EXPECT_EQ(sheet.importButtonTitle(), "Select at least one page");
}

TEST_F(FigmaSheetStateTest, ThumbnailsStopAtTheRateLimitAndComeFromTheCacheNextTime)
{
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, fileReply(120)));
    // The 120 pages would need requests of 50, 50 and 20. The second is refused, so the first 50
    // thumbnails are all that arrive.
    rateLimitOnRequest = 2;
    {
        // The block ends this sheet's life before the next one is made, so whatever the second
        // sheet knows must come from the settings.
        FigmaImportSheetState sheet(auth, pauses);
        sheet.setFileURLText("https://www.figma.com/file/KEY");
        sheet.loadFileFromLink();
        ASSERT_TRUE(settle(sheet));
        ASSERT_TRUE(wantAll(sheet));
        EXPECT_EQ(imageRequests, 2); // no third request after the 429
        EXPECT_EQ(sheet.frameThumbnails().size(), 50);
        // The 50 pages of the refused request and the 20 that were not asked for any more both
        // count as failed.
        EXPECT_EQ(sheet.frameThumbnailsFailed().size(), 70);
        EXPECT_EQ(pauses.count, 1);
        // Missing thumbnails do not hinder the choice of pages, so they raise no message for the
        // sheet.
        EXPECT_FALSE(sheet.errorMessage());
    }
    rateLimitOnRequest = -1;
    imageRequests = 0;
    FigmaImportSheetState again(auth, pauses);
    // Opens the file from the recent list that the first sheet wrote, without a link being
    // entered.
    again.loadRecentFile(again.recentFiles().first());
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again.frameThumbnails().size(), 50) << "the cached addresses come at once";
    ASSERT_TRUE(wantAll(again));
    EXPECT_EQ(imageRequests, 2); // 70 left: 50 and 20
    EXPECT_EQ(again.frameThumbnails().size(), 120);
    EXPECT_TRUE(again.frameThumbnailsFailed().isEmpty());
}

TEST_F(FigmaSheetStateTest, LoadFailuresReturnToTheLinkEntry)
{
    // One sheet goes through all the cases, so each load also shows that the failure before it
    // left the sheet usable.
    FigmaImportSheetState sheet(auth, pauses);
    // A file without frames fails although its reply is a 200 and decodes. In the last case the
    // Retry-After of 120 seconds is shown to the user as about 2 minutes.
    const struct
    {
        TestHttpReply reply;
        QString message;
    } cases[] = {
        {TestHttpReply::json(200, fileReply(0)), "Tamvel couldn't find any top-level frames in that file."},
        {TestHttpReply::text(404, ""), FigmaAPIError::fileNotAccessible().description()},
        {[] { TestHttpReply r = TestHttpReply::text(429, ""); r.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "120")); return r; }(),
         "Figma asked Tamvel to slow down. Figma says you can try again in about 2 minutes."},
    };
    for (const auto &c : cases) {
        server.setReply("GET", "/v1/files/KEY", c.reply);
        sheet.setFileURLText("https://www.figma.com/file/KEY");
        sheet.loadFileFromLink();
        ASSERT_TRUE(settle(sheet));
        EXPECT_EQ(sheet.stage(), Stage::enterURL);
        EXPECT_EQ(sheet.errorMessage(), c.message);
        // The link stays in the field, so the user can try again without pasting it anew.
        EXPECT_EQ(sheet.fileURLText(), "https://www.figma.com/file/KEY");
    }
    // A file enters the recent list on a successful load; the one without frames does not qualify
    // either.
    EXPECT_TRUE(sheet.recentFiles().isEmpty());
}

TEST_F(FigmaSheetStateTest, DisconnectDropsALoadInFlightAndAGoneSheetIsNotTouched)
{
    TestHttpReply slow = TestHttpReply::json(200, fileReply(3));
    // Holds the reply back long enough for the sheet to be disconnected, or deleted, while its
    // load is waiting.
    slow.headDelayMs = 200;
    server.setReply("GET", "/v1/files/KEY", slow);
    FigmaImportSheetState sheet(auth, pauses);
    sheet.setFileURLText("https://www.figma.com/file/KEY");
    sheet.loadFileFromLink();
    sheet.disconnect();
    EXPECT_EQ(sheet.stage(), Stage::connect);
    EXPECT_FALSE(sheet.isFigmaConnected());
    // The request did go out, so an answer is on its way to a sheet that no longer wants it. The
    // 400 ms that follow are twice the reply's delay, time enough for it to arrive and do harm if
    // it were not dropped.
    ASSERT_TRUE(server.waitForRequests(1));
    QTest::qWait(400);
    EXPECT_EQ(sheet.stage(), Stage::connect);
    EXPECT_TRUE(sheet.frameOptions().isEmpty());
    EXPECT_EQ(sheet.fileURLText(), "https://www.figma.com/file/KEY");

    // A sheet dropped while its load runs: the load's ending finds nothing to write to.
    connectFigma();
    // Made with new so that the test can end the sheet's life in the middle of the load.
    auto *gone = new FigmaImportSheetState(auth, pauses);
    gone->setFileURLText("https://www.figma.com/file/KEY");
    gone->loadFileFromLink();
    delete gone;
    // Two, because the server still counts the request from the disconnected load.
    ASSERT_TRUE(server.waitForRequests(2));
    QTest::qWait(400);
    // Covers both loads: neither the dropped one nor the one whose sheet is gone was recorded as a
    // recent file.
    EXPECT_TRUE(FigmaRecentFiles::loadRecentFigmaFiles().isEmpty());
}

TEST_F(FigmaSheetStateTest, ImportExportsTheSelectionInFileOrder)
{
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, fileReply(3)));
    // The structure reply names no nodes at all. The import must go on regardless and fall back to
    // a summary made of the page's name, "Frame: Page 3".
    server.setHandler("GET", "/v1/files/KEY/nodes", [](const TestHttpRequest &) {
        return TestHttpReply::json(200, QJsonObject{{"nodes", QJsonObject{}}});
    });
    for (const char *id : {"1:1", "1:2", "1:3"})
        server.setReply("GET", QByteArray("/render/") + id, TestHttpReply::text(200, "png", "image/png"));
    FigmaImportSheetState sheet(auth, pauses);
    // Empty until the signal comes, which tells an import that has not ended from one that
    // delivered no pages.
    std::optional<QList<FigmaImportedPage>> imported;
    QObject::connect(&sheet, &FigmaImportSheetState::pagesImported, [&](const QList<FigmaImportedPage> &pages) { imported = pages; });
    sheet.setFileURLText("https://www.figma.com/file/KEY");
    sheet.loadFileFromLink();
    ASSERT_TRUE(settle(sheet));
    // Three pages are fewer than the 12 selected at the start, so all are selected and this toggle
    // takes Page 2 out, leaving a gap in the order.
    sheet.toggleFrame("1:2");
    sheet.importSelectedPages();
    EXPECT_EQ(sheet.stage(), Stage::exporting);
    EXPECT_EQ(sheet.exportProgressLabel(), QString::fromUtf8("Reading page structure…"));
    // Waits for the signal itself, since settle() would return at once during an export.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.has_value(); }, kLastResortWaitMs));
    const QList<FigmaImportedPage> pages = *imported;
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].name, "Page 1");
    EXPECT_EQ(pages[1].name, "Page 3");
    EXPECT_EQ(pages[1].structureSummary, "Frame: Page 3");
    // The label of the last step stays after the import. Both pages fit into one batch, hence 1–2
    // of 2.
    EXPECT_EQ(sheet.exportProgressLabel(), QString::fromUtf8("Downloading page previews (1–2 of 2)…"));
    // Every page had its thumbnail: no render request during the export.
    EXPECT_EQ(imageRequests, 1);
}

// A file of ten thousand pages: addresses are asked only for the pages a
// view wants, 50 to a request and one request at a time; pages wanted while
// one runs replace the rest of the earlier wish, and after a rate limit no
// more are asked for.
TEST_F(FigmaSheetStateTest, ThumbnailsAreAskedOnlyForThePagesInView)
{
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, fileReply(10000)));
    QStringList asked;
    int inFlight = 0;
    int mostInFlight = 0;
    // Takes the place of the fixture's handler for this path, so it has to count and apply the
    // rate limit itself. It also notes the ids of each request in order.
    server.setHandler("GET", "/v1/images/KEY", [&](const TestHttpRequest &request) {
        ++imageRequests;
        // inFlight rises when a request arrives and falls when its reply is released; the highest
        // value seen shows whether two requests ever overlapped.
        mostInFlight = std::max(mostInFlight, ++inFlight);
        const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
        asked << ids;
        QJsonObject images;
        for (const QString &id : ids.split(','))
            images.insert(id, server.url("/render/" + id).toString());
        TestHttpReply reply = imageRequests == rateLimitOnRequest ? TestHttpReply::text(429, "")
                                                                   : TestHttpReply::json(200, QJsonObject{{"images", images}});
        // The comma expression lowers the count and then yields true, so the reply is released as
        // soon as the condition is asked.
        reply.sendWhen = [&inFlight] { return --inFlight, true; };
        return reply;
    });
    FigmaImportSheetState sheet(auth, pauses);
    QSignalSpy thumbnails(&sheet, &FigmaImportSheetState::thumbnailsChanged);
    sheet.setFileURLText("https://www.figma.com/file/KEY");
    sheet.loadFileFromLink();
    ASSERT_TRUE(settle(sheet));
    ASSERT_EQ(sheet.frameOptions().size(), 10000);
    // The page count is written with the locale's grouping, so the expected text is built the same
    // way and does not depend on the machine's locale.
    EXPECT_EQ(sheet.selectionCountText(), QStringLiteral("12 selected of %1 pages").arg(QLocale().toString(10000)));
    EXPECT_EQ(imageRequests, 0);

    const auto ids = [](int from, int to) {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QString("1:%1").arg(i);
        return list;
    };
    sheet.wantThumbnails(ids(1, 16));
    // Scrolled on before the first answer: those pages come next, not the rest of the first wish.
    sheet.wantThumbnails(ids(5001, 5120));
    ASSERT_TRUE(settle(sheet));
    // The first wish was already under way as one request of 16. The 120 pages of the second
    // follow in requests of 50, 50 and 20.
    EXPECT_EQ(asked, (QStringList{ids(1, 16).join(','), ids(5001, 5050).join(','), ids(5051, 5100).join(','),
                                  ids(5101, 5120).join(',')}));
    EXPECT_EQ(mostInFlight, 1);
    EXPECT_EQ(sheet.frameThumbnails().size(), 16 + 120);
    qsizetype told = 0;
    // Adds up the ids over all signals. A sum of 136 with 136 thumbnails present leaves no room
    // for a page being told twice.
    for (const QList<QVariant> &signal : thumbnails)
        told += signal.at(0).toStringList().size();
    EXPECT_EQ(told, 16 + 120) << "each page is told once, and no other";

    // Pages already known are not asked for again; a rate limit ends the asking.
    rateLimitOnRequest = imageRequests + 1;
    // Of these 100 pages, 5101 to 5120 are known already. The next request therefore asks for 5121
    // to 5170 and is refused, and 5171 to 5200 are not asked for.
    sheet.wantThumbnails(ids(5101, 5200));
    ASSERT_TRUE(settle(sheet));
    EXPECT_EQ(asked.last(), ids(5121, 5170).join(','));
    // After the rate limit all pages without a thumbnail count as failed, even those no view has
    // wanted: 10000 - 136 = 9864.
    EXPECT_EQ(sheet.frameThumbnailsFailed().size(), 10000 - 136);
    const int before = imageRequests;
    // The limit holds for later wishes on this sheet too, so this one sends nothing.
    sheet.wantThumbnails(ids(9000, 9010));
    ASSERT_TRUE(settle(sheet));
    EXPECT_EQ(imageRequests, before);
}

// The pages as a list model, under Qt's model checker: a load inserts the
// file's rows, a toggle or an arriving thumbnail changes its own row alone,
// and a Disconnect removes them.
TEST_F(FigmaSheetStateTest, ThePageListModelChangesOnlyTheRowsThatChange)
{
    server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, fileReply(120)));
    FigmaImportSheetState sheet(auth, pauses);
    // Created before the load, together with the spies, so that the insertion of the rows is seen.
    // The tester checks the model's signals and indexes all along and aborts the test on a breach.
    FigmaFrameListModel model(sheet);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    sheet.setFileURLText("https://www.figma.com/file/KEY");
    sheet.loadFileFromLink();
    ASSERT_TRUE(settle(sheet));
    ASSERT_EQ(model.rowCount(), 120);
    // All 120 rows arrive in a single insertion, not one by one.
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.index(4).data().toString(), "Page 5");
    EXPECT_EQ(model.index(4).data(FigmaFrameListModel::PageNameRole).toString(), "Home");
    // Row 4 is among the 12 pages selected at the start. Its thumbnail is empty on the next line
    // because no view has asked for it yet.
    EXPECT_TRUE(model.index(4).data(FigmaFrameListModel::SelectedRole).toBool());
    EXPECT_TRUE(model.index(4).data(FigmaFrameListModel::ThumbnailRole).toString().isEmpty());

    sheet.toggleFrame("1:30");
    // The spy has not been cleared since the load, so a count of 1 also shows that loading sent no
    // dataChanged.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 29);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 29);
    EXPECT_TRUE(model.index(29).data(FigmaFrameListModel::SelectedRole).toBool());

    // Drops the toggle's notice, so that what follows counts the thumbnails alone.
    changed.clear();
    sheet.wantThumbnails({"1:3", "1:4", "1:5", "1:90"});
    ASSERT_TRUE(settle(sheet));
    // Rows 3 to 5 in one notice, row 90 in another.
    ASSERT_EQ(changed.size(), 2);
    // Ids start at 1 and rows at 0: "1:3" to "1:5" are rows 2 to 4, and "1:90" is row 89.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 4);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 89);
    EXPECT_EQ(model.index(89).data(FigmaFrameListModel::ThumbnailRole).toString(), server.url("/render/1:90").toString());

    // The rows are gone when the call returns; no event loop has to run in between.
    sheet.disconnect();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(reset.isEmpty()) << "rows go as rows, never as a reset";
}
