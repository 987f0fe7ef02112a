// The Figma import sheet on screen (offscreen) through its stages, clicked
// like a person would, against a local server speaking Figma's REST API.
#include "platform/KeyringAccounts.h"
#include "figma/FigmaFrameListModel.h"
#include "figma/ui/FigmaImportSheet.h"
#include "figma/ui/FigmaThumbnailPictures.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"
#include "platform/ui/Theme.h"
#include "support/DesktopStandIn.h"
#include "support/Screenshots.h"
#include "support/TestHttpServer.h"
#include "support/TestClock.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Stage = FigmaImportSheetState::Stage;

// A product session whose token is ready at once, so the Figma sign-in under test is not held up
// by the product account.
class SignedIn final : public ProductSession
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return QStringLiteral("product"); }
};

// The sheet as the dark appearance shows it, when pictures are asked for.
void saveDarkScreenshot(QWidget *widget, const QString &name)
{
    // In an ordinary run this returns before touching the widget. Checks that come after a call
    // must therefore hold in both the usual and the dark appearance.
    if (qEnvironmentVariableIsEmpty("TAMVEL_SCREENSHOT_DIR"))
        return;
    Theme::applyDarkAppearance(widget);
    saveScreenshot(widget, name);
}

// Encodes a plain 200 by 120 picture in memory, so the server can hand out real PNG bytes without
// a file on disk.
QByteArray png(QColor color)
{
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A click on a page's tile, scrolled into view first as a person would.
void clickPage(FigmaImportSheet &sheet, int row)
{
    QListView *list = sheet.frameList();
    const QModelIndex index = list->model()->index(row, 0);
    // This has to come before visualRect is read: the rectangle is in viewport coordinates, and
    // for a row out of view its centre would lie outside the viewport, where the click hits no
    // tile.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Each test gets a fresh server with one file of 23 pages, and a keyring without Figma tokens. A
// test that needs a connected sheet saves its own token set before it builds the sheet.
class FigmaSheetViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setValue("TamvelFigmaAPIURL", server.url("/v1/").toString());
        // Recent files and image addresses are kept in Settings, outside the fixture. Entries left
        // by another test would upset the tile count and could stand in for requests that a test
        // means to provoke.
        Settings::remove(FigmaRecentFiles::settingsKey);
        Settings::remove(FigmaImageURLCache::settingsKey);
        // The private keyring may still be starting when the test does.
        ASSERT_TRUE(QTest::qWaitFor([] { return saveKeychainSecret(QStringLiteral("ready"), QStringLiteral("figma-test-probe")); }, kLastResortWaitMs));
        // Starts each test signed out, even when an earlier run stopped before its TearDown.
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
        QJsonArray nodes;
        // Page n has the id 1:n and sits in row n - 1. Twenty-three pages are three more than can
        // be selected, so the limit can be reached by clicking.
        for (int i = 1; i <= 23; ++i)
            nodes.append(QJsonObject{{"id", QString("1:%1").arg(i)}, {"name", i == 2 ? "A very long page name that does not fit on one line" : QString("Page %1").arg(i)},
                                     {"type", "FRAME"}});
        server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, QJsonObject{
            {"name", "Marketing site"},
            {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"},
                                     {"children", QJsonArray{QJsonObject{{"id", "0:1"}, {"name", "Home"}, {"children", nodes}}}}}}}));
        // The answer is built for each request, because its keys must be the ids that were asked
        // for.
        server.setHandler("GET", "/v1/images/KEY", [this](const TestHttpRequest &request) {
            QJsonObject images;
            // This relies on the ids being the first parameter: the text up to the first & is
            // taken and the four characters of "ids=" are dropped, so "ids=1:1,1:2&format=png"
            // leaves "1:1,1:2".
            const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
            // Page 1:4 gets a null address, which makes it the one page that can be picked but has
            // no picture to import.
            for (const QString &id : ids.split(','))
                images.insert(id, id == "1:4" ? QJsonValue(QJsonValue::Null) : QJsonValue(server.url("/render/" + id).toString()));
            return TestHttpReply::json(200, QJsonObject{{"images", images}});
        });
        const QList<QColor> colours{QColor(90, 120, 220), QColor(220, 140, 90), QColor(120, 190, 130)};
        // The paths match the addresses given out by the images handler, and i % 3 keeps the index
        // within the three colours.
        for (int i = 1; i <= 23; ++i)
            server.setReply("GET", "/render/1:" + QByteArray::number(i), TestHttpReply::text(200, png(colours.at(i % 3)), "image/png"));
        TestHttpReply slowNodes = TestHttpReply::json(200, QJsonObject{{"nodes", QJsonObject{}}});
        // The answer is held back for 300 ms, so a step that asks for it lasts long enough to be
        // seen.
        slowNodes.headDelayMs = 300;
        server.setReply("GET", "/v1/files/KEY/nodes", slowNodes);
    }
    void TearDown() override
    {
        // The keyring outlives the fixture, so a token set left here would make the next sheet
        // open as connected.
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
    }

    TestHttpServer server;
    InstantPauses pauses;
    SignedIn product;
    // Built from product, so it has to be declared after it. Members are destroyed in reverse
    // order, which also lets the session go before the product it was given.
    FigmaAuthSession auth{product};
};

} // namespace

TEST_F(FigmaSheetViewTest, SignedOutSheetSignsInAtOnceAndOffersTryAgain)
{
    // A client ID has to be set: with the placeholder ID the sign-in ends as not configured and no
    // page is opened.
    Settings::setValue("TamvelFigmaOAuthClientID", "ClientId22CharactersAB");
    Settings::setValue("TamvelFigmaAuthorizeURL", server.url("/oauth").toString());
    // Put in place before the sheet is shown, because showing it is what starts the sign-in. No
    // button is clicked in this test.
    DesktopStandIn desktop;
    FigmaImportSheet sheet(auth, pauses);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.isEmpty(); }, kLastResortWaitMs));
    EXPECT_TRUE(sheet.state().isConnecting());
    EXPECT_FALSE(sheet.tryAgainButton()->isVisible());
    EXPECT_FALSE(sheet.disconnectButton()->isVisible());
    saveDarkScreenshot(&sheet, "figma-connect-waiting");

    // The cancel goes to the running web session and not through the sheet, which may hear of it
    // only on a later turn of the event loop. That is why the state is waited for before the texts
    // are checked.
    WebAuthSession::cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.state().isConnecting(); }, kLastResortWaitMs));
    EXPECT_EQ(sheet.errorText(), "Sign-in was cancelled.");
    EXPECT_TRUE(sheet.tryAgainButton()->isVisible());
    saveDarkScreenshot(&sheet, "figma-connect-cancelled");
}

TEST_F(FigmaSheetViewTest, PasteALinkPickPagesAndImport)
{
    // Saved before the sheet exists, so that it opens at the link stage. With a day left the token
    // is far from its refresh, which comes a minute before expiry, so no refresh gets in between.
    saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "r", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                       KeyringAccounts::figmaOAuthTokens);
    FigmaRecentFiles::recordRecentFigmaFile("OLD", "Brand guide", std::nullopt, QDateTime::currentDateTimeUtc());
    std::optional<QList<FigmaImportedPage>> imported;
    bool cancelled = false;
    FigmaImportSheet sheet(auth, pauses);
    QObject::connect(&sheet, &FigmaImportSheet::pagesImported, [&](const QList<FigmaImportedPage> &pages) { imported = pages; });
    QObject::connect(&sheet, &FigmaImportSheet::cancelled, [&] { cancelled = true; });
    sheet.show();
    // There is no wait here: with a stored token set the sheet must be at the link stage as soon
    // as it is shown.
    ASSERT_EQ(sheet.state().stage(), Stage::enterURL);
    EXPECT_FALSE(sheet.loadButton()->isEnabled());
    EXPECT_EQ(sheet.recentTiles().size(), 1);
    EXPECT_TRUE(sheet.disconnectButton()->isVisible());

    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/board/nothing");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    // Read straight after the click, so the link must be refused from its text alone, without an
    // answer from the server.
    EXPECT_EQ(sheet.errorText(), "That doesn't look like a valid Figma file link.");
    saveDarkScreenshot(&sheet, "figma-enter-link-error");

    // Typed keys are added to what the field holds, so the refused link has to go first.
    sheet.linkField()->clear();
    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/design/KEY/Marketing-site");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    // The loading stage must begin with the click itself, before any answer is waited for, and
    // Cancel is disabled while it lasts.
    EXPECT_EQ(sheet.state().stage(), Stage::loadingFile);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    saveDarkScreenshot(&sheet, "figma-loading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().stage() == Stage::pickingFrames; }, kLastResortWaitMs));
    // Pages can be picked while thumbnails are still being fetched, so the end of that task needs
    // a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.state().isThumbnailTaskRunning(); }, kLastResortWaitMs));
    ASSERT_EQ(sheet.frameList()->model()->rowCount(), 23);
    EXPECT_EQ(sheet.importButton()->text(), "Import 12 Pages");
    // Rows 0 to 11 are selected from the start. Clicks on rows 12 to 19 raise the count from 12 to
    // 20, and those on rows 20 to 22 are ignored.
    for (int i = 12; i < 23; ++i)
        clickPage(sheet, i);
    EXPECT_EQ(sheet.importButton()->text(), "Import 20 Pages");
    for (int i = 20; i < 23; ++i) // past twenty nothing more is taken
        clickPage(sheet, i);
    // With twenty selected, row 22 is refused. Dropping row 0 leaves 19, so row 22 now fits and
    // makes 20 again; row 21 and then row 0 are refused. Rows 1 to 19 and row 22 remain.
    clickPage(sheet, 22);
    clickPage(sheet, 0);
    clickPage(sheet, 22);
    clickPage(sheet, 21);
    clickPage(sheet, 0);
    EXPECT_EQ(sheet.state().selectedFrameIDs().size(), 20);
    QTest::qWait(200); // the thumbnails themselves arrive
    saveDarkScreenshot(&sheet, "figma-picking-pages");

    QTest::mouseClick(sheet.importButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.state().stage(), Stage::exporting);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    // The label names the pages in hand, so waiting for the first ten catches the export while it
    // is still running. The text goes through fromUtf8 because of its en dash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().exportProgressLabel().contains(QString::fromUtf8("1–10 of 20")); }, kLastResortWaitMs));
    saveDarkScreenshot(&sheet, "figma-importing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.has_value(); }, kLastResortWaitMs));
    // The twenty selected rows include row 3, which is page 1:4 with the null address. That page
    // is left out and the other nineteen are still delivered; one missing render does not fail the
    // import.
    EXPECT_EQ(imported->size(), 19); // page 4 has no render
    // The signal hands over files on disk, and as their receiver the test has to remove them.
    for (const FigmaImportedPage &page : *imported)
        QFile::remove(page.fileURL.toLocalFile());
    EXPECT_FALSE(cancelled);
}

TEST_F(FigmaSheetViewTest, RateLimitedThumbnailsShowTheNotice)
{
    saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "r", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                       KeyringAccounts::figmaOAuthTokens);
    // Takes the place of the fixture's images handler, so each request for thumbnail addresses is
    // turned away with status 429.
    server.setReply("GET", "/v1/images/KEY", TestHttpReply::text(429, ""));
    bool cancelled = false;
    FigmaImportSheet sheet(auth, pauses);
    QObject::connect(&sheet, &FigmaImportSheet::cancelled, [&] { cancelled = true; });
    sheet.show();
    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/file/KEY");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    // All 23 pages must end up marked as failed, yet the error text stays empty: missing
    // thumbnails do not count as an error of the sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().frameThumbnailsFailed().size() == 23; }, kLastResortWaitMs));
    EXPECT_TRUE(sheet.errorText().isEmpty());
    saveDarkScreenshot(&sheet, "figma-thumbnails-rate-limited");
    QTest::mouseClick(sheet.disconnectButton(), Qt::LeftButton);
    // After a disconnect the sheet waits with Try Again on show and does not start a sign-in by
    // itself, unlike a sheet that is opened signed out.
    EXPECT_EQ(sheet.state().stage(), Stage::connect);
    EXPECT_TRUE(sheet.tryAgainButton()->isVisible());
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(cancelled);
}

// A file of ten thousand pages: its pages are a list's rows, not a widget
// each, while the file opens, the list scrolls and thumbnails arrive, one of
// them a picture 20,000 pixels a side; only the tiles in view and near it
// are asked for, a few pictures at a time, and the header says how many
// pages the file has.
TEST_F(FigmaSheetViewTest, TenThousandPagesStayResponsive)
{
    saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "r", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                       KeyringAccounts::figmaOAuthTokens);
    constexpr int pages = 10000;
    QJsonArray nodes;
    for (int i = 1; i <= pages; ++i)
        nodes.append(QJsonObject{{"id", QString("1:%1").arg(i)}, {"name", QString("Screen %1").arg(i)}, {"type", "FRAME"}});
    server.setReply("GET", "/v1/files/BIG", TestHttpReply::json(200, QJsonObject{
        {"name", "App"},
        {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"},
                                 {"children", QJsonArray{QJsonObject{{"id", "0:1"}, {"name", "Screens"}, {"children", nodes}}}}}}}));
    // The handlers below hold this list and the picture counters by reference, so they must not be
    // run after this test body has ended.
    QList<int> addressBatches;
    server.setHandler("GET", "/v1/images/BIG", [&](const TestHttpRequest &request) {
        QJsonObject images;
        const QStringList ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4).split(',');
        addressBatches << int(ids.size());
        // All pictures share one path and differ only in the query, so a single handler can count
        // them and choose the reply by page.
        for (const QString &id : ids)
            images.insert(id, server.url("/picture").toString() + "?id=" + id);
        return TestHttpReply::json(200, QJsonObject{{"images", images}});
    });
    // The first pages' pictures are 20,000 pixels a side, small as files: a
    // photograph's kind, and a drawing's (a picture server may send either).
    QImage huge(20000, 20000, QImage::Format_Grayscale8);
    huge.fill(120);
    QByteArray hugeJpeg;
    {
        QBuffer buffer(&hugeJpeg);
        buffer.open(QIODevice::WriteOnly);
        huge.save(&buffer, "JPEG", 50);
    }
    // At one byte a pixel the raw image takes 400 million bytes. Only its JPEG is needed from here
    // on, so the memory is given back before the sheet is measured.
    huge = QImage();
    // Barely more than a hundred characters of text that would come to 20,000 by 20,000 pixels if
    // drawn at its stated size.
    const QByteArray hugeSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'>"
                               "<rect width='20000' height='20000' fill='#3366cc'/></svg>";
    const QByteArray small = png(QColor(90, 120, 220));
    int picturesAsked = 0;
    int picturesAtOnce = 0;
    int mostAtOnce = 0;
    server.setHandler("GET", "/picture", [&](const TestHttpRequest &request) {
        ++picturesAsked;
        // Counts this request as open and keeps the highest count so far. If three requests
        // overlap, the maximum stays 3 after the open count has dropped back to 0.
        mostAtOnce = std::max(mostAtOnce, ++picturesAtOnce);
        TestHttpReply reply = request.query == "id=1:1"   ? TestHttpReply::text(200, hugeJpeg, "image/jpeg")
                              : request.query == "id=1:2" ? TestHttpReply::text(200, hugeSvg, "image/svg+xml")
                                                          : TestHttpReply::text(200, small, "image/png");
        reply.headDelayMs = 30; // long enough for the next ones to be asked for meanwhile
        // Used as a hook for the moment of sending: the comma expression lowers the open count and
        // then yields true, so nothing is held back further. The count is right only if this runs
        // once for each reply.
        reply.sendWhen = [&picturesAtOnce] { return --picturesAtOnce, true; };
        return reply;
    });

    FigmaImportSheet sheet(auth, pauses);
    sheet.show();
    // Which tiles are asked for depends on what is in view, so the window must be really on show
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, kLastResortWaitMs));
    // Taken with the sheet on show but no file open, so the later difference is what opening and
    // scrolling the file added.
    const qsizetype widgetsBefore = sheet.findChildren<QWidget *>().size();
    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/design/BIG/App");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().stage() == Stage::pickingFrames; }, kLastResortWaitMs));
    QListView *list = sheet.frameList();
    ASSERT_EQ(list->model()->rowCount(), pages);
    const auto shownThumbnails = [&] {
        // Every tile in view has its picture, or has given up on it.
        const QRect view = list->viewport()->rect();
        const QModelIndex first = list->indexAt(view.topLeft() + QPoint(5, 5));
        QModelIndex last = list->indexAt(view.bottomRight() - QPoint(5, 5));
        // The bottom right corner is empty when the last line of tiles is not full. With three
        // columns, for instance, 10,000 pages leave one tile in the last line, and the bottom left
        // corner still finds it.
        if (!last.isValid())
            last = list->indexAt(view.bottomLeft() + QPoint(5, -5));
        // No tile at the corners means the list is not laid out yet, so the wait goes on.
        if (!first.isValid() || !last.isValid())
            return false;
        for (int row = first.row(); row <= last.row(); ++row) {
            const QString address = list->model()->index(row, 0).data(FigmaFrameListModel::ThumbnailRole).toString();
            // An empty address means that the images request has not been answered for this row. A
            // failed picture counts as settled, or the wait could never end on one.
            if (address.isEmpty() || (!sheet.framePictures().picture(address) && !sheet.framePictures().hasFailed(address)))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(shownThumbnails, kLastResortWaitMs));
    // The wait above also accepts failed pictures, so the two large ones are looked up again to
    // prove that they were really decoded.
    for (const int row : {0, 1}) {
        const QString address = list->model()->index(row, 0).data(FigmaFrameListModel::ThumbnailRole).toString();
        EXPECT_TRUE(sheet.framePictures().picture(address)) << "the large picture " << row + 1 << " is shown";
    }
    saveDarkScreenshot(&sheet, "figma-ten-thousand-pages");
    // Into the middle and to the end, as a person drags the scroll bar.
    for (const int to : {list->verticalScrollBar()->maximum() / 2, list->verticalScrollBar()->maximum()}) {
        list->verticalScrollBar()->setValue(to);
        // The wait at each stop matters: without it the list would move on before the tiles there
        // had asked for their pictures.
        ASSERT_TRUE(QTest::qWaitFor(shownThumbnails, kLastResortWaitMs));
    }
    const qsizetype lastRow = pages - 1;
    EXPECT_FALSE(list->model()->index(int(lastRow), 0).data(FigmaFrameListModel::ThumbnailRole).toString().isEmpty());
    // The last page is clicked only now, after the scrolling, and becomes the thirteenth selected
    // beside the twelve chosen at the start.
    clickPage(sheet, int(lastRow));
    EXPECT_TRUE(list->model()->index(int(lastRow), 0).data(FigmaFrameListModel::SelectedRole).toBool());

    // The ten thousand pages added no widget of their own (a widget a tile
    // kept the window's thread busy for a minute).
    EXPECT_LT(sheet.findChildren<QWidget *>().size(), widgetsBefore + 100);
    // Three places in the list: a few requests of addresses each, and only
    // the pictures in view, a few at a time.
    EXPECT_LE(addressBatches.size(), 12);
    // The constant view keeps the loop from detaching, and so copying, the shared Qt list.
    for (const int batch : std::as_const(addressBatches))
        EXPECT_LE(batch, FigmaImportSheetState::thumbnailsPerRequest);
    // That is 24 pictures at most for a file of 10,000 pages.
    EXPECT_LE(picturesAsked, 3 * 8);
    EXPECT_LE(mostAtOnce, FigmaThumbnailPictures::fetchesAtOnce);
    // The twelve pages selected from the start and the last one make 13. The total is written by
    // the default locale, so its digit grouping follows the machine the test runs on.
    EXPECT_EQ(sheet.state().selectionCountText(), QStringLiteral("13 selected of %1 pages").arg(QLocale().toString(pages)));
}
