// The Figma import sheet on screen (offscreen) through its stages, clicked
// like a person would, against a local server speaking Figma's REST API.
#include "platform/KeyringAccounts.h"
#include "figma/ui/FigmaImportSheet.h"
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
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Stage = FigmaImportSheetState::Stage;

class SignedIn final : public ProductSession
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return QStringLiteral("product"); }
};

// The sheet as the dark appearance shows it, when pictures are asked for.
void saveDarkScreenshot(QWidget *widget, const QString &name)
{
    if (qEnvironmentVariableIsEmpty("TAMVEL_SCREENSHOT_DIR"))
        return;
    Theme::applyDarkAppearance(widget);
    saveScreenshot(widget, name);
}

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

class FigmaSheetViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setValue("TamvelFigmaAPIURL", server.url("/v1/").toString());
        Settings::remove(FigmaRecentFiles::settingsKey);
        Settings::remove(FigmaImageURLCache::settingsKey);
        // The private keyring may still be starting when the test does.
        ASSERT_TRUE(QTest::qWaitFor([] { return saveKeychainSecret(QStringLiteral("ready"), QStringLiteral("figma-test-probe")); }, 15000));
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
        QJsonArray nodes;
        for (int i = 1; i <= 23; ++i)
            nodes.append(QJsonObject{{"id", QString("1:%1").arg(i)}, {"name", i == 2 ? "A very long page name that does not fit on one line" : QString("Page %1").arg(i)},
                                     {"type", "FRAME"}});
        server.setReply("GET", "/v1/files/KEY", TestHttpReply::json(200, QJsonObject{
            {"name", "Marketing site"},
            {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"},
                                     {"children", QJsonArray{QJsonObject{{"id", "0:1"}, {"name", "Home"}, {"children", nodes}}}}}}}));
        server.setHandler("GET", "/v1/images/KEY", [this](const TestHttpRequest &request) {
            QJsonObject images;
            const QString ids = QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4);
            for (const QString &id : ids.split(','))
                images.insert(id, id == "1:4" ? QJsonValue(QJsonValue::Null) : QJsonValue(server.url("/render/" + id).toString()));
            return TestHttpReply::json(200, QJsonObject{{"images", images}});
        });
        const QList<QColor> colours{QColor(90, 120, 220), QColor(220, 140, 90), QColor(120, 190, 130)};
        for (int i = 1; i <= 23; ++i)
            server.setReply("GET", "/render/1:" + QByteArray::number(i), TestHttpReply::text(200, png(colours.at(i % 3)), "image/png"));
        TestHttpReply slowNodes = TestHttpReply::json(200, QJsonObject{{"nodes", QJsonObject{}}});
        slowNodes.headDelayMs = 300;
        server.setReply("GET", "/v1/files/KEY/nodes", slowNodes);
    }
    void TearDown() override
    {
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
    }

    TestHttpServer server;
    InstantPauses pauses;
    SignedIn product;
    FigmaAuthSession auth{product};
};

} // namespace

TEST_F(FigmaSheetViewTest, SignedOutSheetSignsInAtOnceAndOffersTryAgain)
{
    Settings::setValue("TamvelFigmaOAuthClientID", "ClientId22CharactersAB");
    Settings::setValue("TamvelFigmaAuthorizeURL", server.url("/oauth").toString());
    DesktopStandIn desktop;
    FigmaImportSheet sheet(auth, pauses);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.isEmpty(); }));
    EXPECT_TRUE(sheet.state().isConnecting());
    EXPECT_FALSE(sheet.tryAgainButton()->isVisible());
    EXPECT_FALSE(sheet.disconnectButton()->isVisible());
    saveDarkScreenshot(&sheet, "figma-connect-waiting");

    WebAuthSession::cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.state().isConnecting(); }));
    EXPECT_EQ(sheet.errorText(), "Sign-in was cancelled.");
    EXPECT_TRUE(sheet.tryAgainButton()->isVisible());
    saveDarkScreenshot(&sheet, "figma-connect-cancelled");
}

TEST_F(FigmaSheetViewTest, PasteALinkPickPagesAndImport)
{
    saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "r", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                       KeyringAccounts::figmaOAuthTokens);
    FigmaRecentFiles::recordRecentFigmaFile("OLD", "Brand guide", std::nullopt);
    std::optional<QList<FigmaImportedPage>> imported;
    bool cancelled = false;
    FigmaImportSheet sheet(auth, pauses);
    QObject::connect(&sheet, &FigmaImportSheet::pagesImported, [&](const QList<FigmaImportedPage> &pages) { imported = pages; });
    QObject::connect(&sheet, &FigmaImportSheet::cancelled, [&] { cancelled = true; });
    sheet.show();
    ASSERT_EQ(sheet.state().stage(), Stage::enterURL);
    EXPECT_FALSE(sheet.loadButton()->isEnabled());
    EXPECT_EQ(sheet.recentTiles().size(), 1);
    EXPECT_TRUE(sheet.disconnectButton()->isVisible());

    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/board/nothing");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.errorText(), "That doesn't look like a valid Figma file link.");
    saveDarkScreenshot(&sheet, "figma-enter-link-error");

    sheet.linkField()->clear();
    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/design/KEY/Marketing-site");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.state().stage(), Stage::loadingFile);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    saveDarkScreenshot(&sheet, "figma-loading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().stage() == Stage::pickingFrames; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.state().isThumbnailTaskRunning(); }));
    ASSERT_EQ(sheet.pageTiles().size(), 23);
    EXPECT_EQ(sheet.importButton()->text(), "Import 12 Pages");
    for (int i = 12; i < 23; ++i)
        QTest::mouseClick(sheet.pageTiles().at(i), Qt::LeftButton);
    EXPECT_EQ(sheet.importButton()->text(), "Import 20 Pages");
    for (int i = 20; i < 23; ++i) // past twenty nothing more is taken
        QTest::mouseClick(sheet.pageTiles().at(i), Qt::LeftButton);
    QTest::mouseClick(sheet.pageTiles().at(22), Qt::LeftButton);
    QTest::mouseClick(sheet.pageTiles().at(0), Qt::LeftButton);
    QTest::mouseClick(sheet.pageTiles().at(22), Qt::LeftButton);
    QTest::mouseClick(sheet.pageTiles().at(21), Qt::LeftButton);
    QTest::mouseClick(sheet.pageTiles().at(0), Qt::LeftButton);
    EXPECT_EQ(sheet.state().selectedFrameIDs().size(), 20);
    QTest::qWait(200); // the thumbnails themselves arrive
    saveDarkScreenshot(&sheet, "figma-picking-pages");

    QTest::mouseClick(sheet.importButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.state().stage(), Stage::exporting);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().exportProgressLabel().contains(QString::fromUtf8("1–10 of 20")); }));
    saveDarkScreenshot(&sheet, "figma-importing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.has_value(); }, 15000));
    EXPECT_EQ(imported->size(), 19); // page 4 has no render
    for (const FigmaImportedPage &page : *imported)
        QFile::remove(page.fileURL.toLocalFile());
    EXPECT_FALSE(cancelled);
}

TEST_F(FigmaSheetViewTest, RateLimitedThumbnailsShowTheNotice)
{
    saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{"figma-token", "r", QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                       KeyringAccounts::figmaOAuthTokens);
    server.setReply("GET", "/v1/images/KEY", TestHttpReply::text(429, ""));
    bool cancelled = false;
    FigmaImportSheet sheet(auth, pauses);
    QObject::connect(&sheet, &FigmaImportSheet::cancelled, [&] { cancelled = true; });
    sheet.show();
    QTest::keyClicks(sheet.linkField(), "https://www.figma.com/file/KEY");
    QTest::mouseClick(sheet.loadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().frameThumbnailsFailed().size() == 23; }));
    EXPECT_TRUE(sheet.errorText().isEmpty());
    saveDarkScreenshot(&sheet, "figma-thumbnails-rate-limited");
    QTest::mouseClick(sheet.disconnectButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.state().stage(), Stage::connect);
    EXPECT_TRUE(sheet.tryAgainButton()->isVisible());
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(cancelled);
}
