// From the chat's design-reference sheet: open a Figma file by its link, pick
// two pages and import them; both go with the next request, which a design
// reference sends to the product's own service (signed in on loopback).
#include "AppDriver.h"

#include "../account/AccountServiceFake.h"
#include "../account/ProductBackend.h"
#include "platform/KeyringAccounts.h"
#include "support/AwaitTask.h"

#include "account/TamvelAccountStore.h"
#include "account/AccountServiceClient.h"
#include "platform/WebAuthSession.h"

#include "chat/ui/DesignReferenceSheet.h"
#include "figma/FigmaOAuth.h"
#include "figma/FigmaFrameListModel.h"
#include "figma/ui/FigmaImportSheet.h"
#include "figma/ui/FigmaThumbnailPictures.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QListView>
#include <QLocale>
#include <QScrollBar>

using namespace e2e;

namespace {

// The page has a complete skeleton, so the folder that openProjectSignedIn opens already holds a
// home page.
const QString kHome = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>Studio</title>\n</head>\n<body>\n<h1>Studio</h1>\n</body>\n</html>\n");

// Draws one plain 64 by 40 picture and encodes it as PNG in memory: the QBuffer writes straight
// into bytes, so no file is needed. The fill matters because a new QImage starts with undefined
// pixels.
QByteArray png()
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one frame node as Figma's API describes it. The box is the same for each frame, 1440 by
// 900, and the first test looks for that size in the request as "Frame: Hero (1440x900)".
QJsonObject frame(const QString &id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"type", "FRAME"},
            {"absoluteBoundingBox", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1440}, {"height", 900}}}};
}

class FigmaFlow : public AppFixture
{
protected:
    void SetUp() override
    {
        // The address and the stored token are in place before AppFixture::SetUp runs at the end,
        // so the window starts as one already connected. The token runs out a day from now, so it
        // is still valid during the flow.
        Settings::setValue(QStringLiteral("TamvelFigmaAPIURL"), figma.url(QStringLiteral("/v1/")).toString());
        // Connected to Figma in an earlier session.
        saveKeychainSecret(QString::fromUtf8(OAuthTokenSet{QStringLiteral("figma-token"), QStringLiteral("refresh"),
                                                           QDateTime::currentDateTimeUtc().addDays(1), std::nullopt}.toJson()),
                           KeyringAccounts::figmaOAuthTokens);
        // The tree is document, then the canvas 0:1, then the frames 1:1 and 1:2. Those two frames
        // are what the import sheet counts as pages, and their ids tie this answer to the image
        // and node answers below.
        figma.setReply("GET", "/v1/files/SITEKEY", TestHttpReply::json(200, QJsonObject{
            {"name", "Studio site"},
            {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"}, {"children", QJsonArray{QJsonObject{
                {"id", "0:1"}, {"name", "Pages"}, {"children", QJsonArray{frame("1:1", "Hero"), frame("1:2", "Pricing")}}}}}}}}));
        // Pictures take two requests: this one maps each frame id to an address on the same
        // server, and /r/1 and /r/2 then give the PNG bytes.
        figma.setHandler("GET", "/v1/images/SITEKEY", [this](const TestHttpRequest &) {
            return TestHttpReply::json(200, QJsonObject{{"images", QJsonObject{{"1:1", figma.url("/r/1").toString()},
                                                                               {"1:2", figma.url("/r/2").toString()}}}});
        });
        // Built with the same frame() calls as the file's tree, so names and sizes agree between
        // the two answers.
        figma.setReply("GET", "/v1/files/SITEKEY/nodes", TestHttpReply::json(200, QJsonObject{{"nodes", QJsonObject{
            {"1:1", QJsonObject{{"document", frame("1:1", "Hero")}}}, {"1:2", QJsonObject{{"document", frame("1:2", "Pricing")}}}}}}));
        figma.setReply("GET", "/r/1", TestHttpReply::text(200, png(), "image/png"));
        figma.setReply("GET", "/r/2", TestHttpReply::text(200, png(), "image/png"));
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        // Keychain entries and settings live outside the fixture object, so they are removed by
        // hand or the next test would start with them.
        deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
        Settings::remove(QStringLiteral("TamvelFigmaAPIURL"));
    }

    void openProjectSignedIn()
    {
        {
            // The inner block closes the file, and so flushes it, before the folder is opened and
            // read.
            QFile home(projectPath(QStringLiteral("index.html")));
            ASSERT_TRUE(home.open(QIODevice::WriteOnly));
            home.write(kHome.toUtf8());
        }
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());

        // A design reference is built by the product's own service: the person is signed in.
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, account.server.url().toString());
        // The sign-in is started but not awaited yet, because it needs a callback that only this
        // test can deliver. First the fake must have recorded the opened page, then the callback
        // for that page is handed over, and only then can awaiting the task end.
        auto signingIn = services().accountClient.signInWithBrowser();
        ASSERT_TRUE(waitFor([&] { return !account.openedPages.isEmpty(); }));
        ASSERT_TRUE(WebAuthSession::deliverCallback(account.callbackForLastPage()));
        awaitTask(std::move(signingIn));
        awaitTask(services().account.refreshTamvelAccount());
        ASSERT_TRUE(services().account.account());
    }

    // The composer's "+" button; the menu it opens has its design-reference entry clicked once shown.
    QAbstractButton *plusPickingDesignReference()
    {
        // Returns null when no visible button matches, with a failed expectation, so callers still
        // check the result. It also arms the answer to the menu, so call it anew before each click
        // that opens one.
        QAbstractButton *plus = nullptr;
        for (QAbstractButton *button : chatPanel()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->toolTip().startsWith(u"Attach or Add Files"))
                plus = button;
        EXPECT_TRUE(plus);
        // The menu and the sheets each run their own loop: their answers are set up first.
        whenShown(
            [] {
                // Gives null until a visible menu holding this entry appears, so some other menu
                // is not taken for it.
                return static_cast<QWidget *>(visibleTopLevel<QMenu>([](QMenu *menu) {
                    for (QAction *action : menu->actions())
                        if (action->text().startsWith(u"Dovovi Zevovido"))
                            return true;
                    return false;
                }));
            },
            [](QWidget *widget) {
                auto *menu = static_cast<QMenu *>(widget);
                for (QAction *action : menu->actions())
                    if (action->text().startsWith(u"Dovovi Zevovido"))
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            });
        return plus;
    }

    // The design reference's Figma panel, its link typed in (not loaded yet).
    FigmaImportSheet *figmaPanelWithLink(DesignReferenceSheet *sheet, const QString &link)
    {
        // Returns null if the panel does not show in time, and callers must check that. The wait's
        // condition assigns figmaSheet on each try, so after success it points to the panel that
        // was seen visible.
        click(sheet->figmaButton());
        FigmaImportSheet *figmaSheet = nullptr;
        if (!waitFor([&] { return (figmaSheet = sheet->findChild<FigmaImportSheet *>()) && figmaSheet->isVisible(); }))
            return nullptr;
        // The click comes first to give the field the keyboard, as a person would before typing.
        click(figmaSheet->linkField());
        QTest::keyClicks(figmaSheet->linkField(), link);
        return figmaSheet;
    }

    QList<QWidget *> shownChips()
    {
        // Chips are found by object name, and hidden ones are left out, so the count is what a
        // person sees.
        QList<QWidget *> chips;
        for (QWidget *chip : chatPanel()->attachmentChips()->findChildren<QWidget *>(QStringLiteral("chip")))
            if (chip->isVisible())
                chips << chip;
        return chips;
    }

    // As members, both servers exist before SetUp runs, which is why their addresses can go into
    // the settings and replies there.
    TestHttpServer figma;
    AccountServiceFake account;
};

} // namespace

TEST_F(FigmaFlow, TwoPagesFromAFigmaLinkGoWithTheNextRequest)
{
    ASSERT_NO_FATAL_FAILURE(openProjectSignedIn());
    // Stays empty until the product's service gets a chat request; the test later waits on that to
    // know the prompt was sent.
    QByteArray requestBody;
    account.server.setHandler("POST", "/api/chat", [&](const TestHttpRequest &request) {
        requestBody = request.body;
        return ProductBackend::streamedReply(QStringLiteral("I matched both pages.\n"));
    });

    QAbstractButton *plus = plusPickingDesignReference();
    ASSERT_TRUE(plus);
    // A failed ASSERT inside the callback leaves only the callback. The flag then stays false, and
    // the wait after the click fails the test itself.
    bool imported = false;
    whenShown([] { return visibleTopLevel<DesignReferenceSheet>(); }, [&](QWidget *widget) {
        auto *sheet = static_cast<DesignReferenceSheet *>(widget);
        ASSERT_TRUE(sheet->figmaButton());
        // SITEKEY is the part of the link that picks the file, matching the replies from SetUp. A
        // link writes node 0:1 as 0-1, here the canvas that holds both frames.
        FigmaImportSheet *figmaSheet = figmaPanelWithLink(sheet, QStringLiteral("https://www.figma.com/design/SITEKEY/Studio-site?node-id=0-1"));
        ASSERT_TRUE(figmaSheet);
        click(figmaSheet->loadButton());
        ASSERT_TRUE(waitFor([&] { return figmaSheet->frameList()->model()->rowCount() == 2; }));
        // Nothing was ticked by the test: both pages are selected as soon as the file has loaded.
        EXPECT_EQ(figmaSheet->importButton()->text(), u"Import 2 Pages");
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        // The extra wait and the picture happen only when the variable names a folder, so ordinary
        // runs don't pay for them.
        if (!folder.isEmpty()) {
            QTest::qWait(300);
            QDir().mkpath(folder);
            sheet->grab().save(QDir(folder).filePath(QStringLiteral("e2e-figma-pick.png")));
        }
        click(figmaSheet->importButton());
        imported = true;
    });
    click(plus);
    ASSERT_TRUE(waitFor([&] { return imported && !visibleTopLevel<DesignReferenceSheet>(); }));

    // Two references wait in the composer, then go with the request.
    QWidget *strip = chatPanel()->attachmentChips();
    const QList<QWidget *> chips = shownChips();
    ASSERT_EQ(chips.size(), 2);
    // A long page name is cut short: the first chip, its remove button included, is in view.
    const QRect first(chips.first()->mapTo(strip, QPoint()), chips.first()->size());
    // The chip's corner was mapped to the strip's coordinates, since its own geometry is relative
    // to its direct parent. The whole rectangle must fit, so a cut right edge fails.
    EXPECT_TRUE(strip->rect().contains(first)) << first.right() << " > " << strip->width();
    EXPECT_TRUE(chips.first()->toolTip().startsWith(u"tamvel-figma-Hero")) << chips.first()->toolTip().toStdString();
    screenshots(QStringLiteral("figma-references"));
    PromptField *field = chatPanel()->promptField();
    click(field);
    // Moves to the end of whatever the field already holds, so the typed sentence is added after
    // it.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("Start with the home page."));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !requestBody.isEmpty(); }));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_TRUE(requestBody.contains("Hero")) << requestBody.left(2000).toStdString();
    EXPECT_TRUE(requestBody.contains("Pricing"));
    EXPECT_TRUE(requestBody.contains("Frame: Hero (1440x900)"));
    EXPECT_TRUE(requestBody.contains("Start with the home page."));
    const QJsonArray images = QJsonDocument::fromJson(requestBody).object().value(u"images").toArray();
    EXPECT_EQ(images.size(), 2) << "both pages' pictures go with the request";
    EXPECT_EQ(chatRequests, 0) << "nothing went to the local model";
}

TEST_F(FigmaFlow, EscapeOrTheWindowsCloseButtonLeavesWithNothingAttached)
{
    ASSERT_NO_FATAL_FAILURE(openProjectSignedIn());

    // Tells a sheet that was closed from one that never opened; without it the wait below would
    // pass before any sheet was shown.
    bool escaped = false;
    QAbstractButton *plus = plusPickingDesignReference();
    ASSERT_TRUE(plus);
    whenShown([] { return visibleTopLevel<DesignReferenceSheet>(); }, [&](QWidget *sheet) {
        QTest::keyClick(sheet, Qt::Key_Escape);
        escaped = true;
    });
    click(plus);
    ASSERT_TRUE(waitFor([&] { return escaped && !visibleTopLevel<DesignReferenceSheet>(); }));

    // Closed by the window's own close button while a file is loading.
    bool closed = false;
    TestHttpReply slowFile = TestHttpReply::json(200, QJsonObject{{"name", "Studio site"}, {"document", QJsonObject{}}});
    // The answer is held back 400 ms so that the close lands while the load is still running. The
    // 800 ms wait at the end is twice that, so the late answer falls within the test.
    slowFile.headDelayMs = 400;
    figma.setReply("GET", "/v1/files/SITEKEY", slowFile);
    plus = plusPickingDesignReference();
    ASSERT_TRUE(plus);
    whenShown([] { return visibleTopLevel<DesignReferenceSheet>(); }, [&](QWidget *widget) {
        auto *sheet = static_cast<DesignReferenceSheet *>(widget);
        FigmaImportSheet *figmaSheet = figmaPanelWithLink(sheet, QStringLiteral("https://www.figma.com/design/SITEKEY/Studio-site"));
        ASSERT_TRUE(figmaSheet);
        click(figmaSheet->loadButton());
        // Closes the native window rather than the widget, the way the window's own close button
        // does.
        sheet->windowHandle()->close();
        closed = true;
    });
    click(plus);
    ASSERT_TRUE(waitFor([&] { return closed && !visibleTopLevel<DesignReferenceSheet>(); }));
    QTest::qWait(800); // the load's answer arrives after the sheet is gone
    EXPECT_TRUE(shownChips().isEmpty());
    EXPECT_TRUE(window()->isVisible());
}

// A Figma file of ten thousand pages from the composer's design reference:
// the file opens, the page list scrolls from top to bottom and thumbnails
// arrive with the pages a list's rows, not a widget each (which kept the
// window from answering); the header says how many pages the file holds.
TEST_F(FigmaFlow, TenThousandPagesKeepTheWindowAnswering)
{
    constexpr int pages = 10000;
    QJsonArray nodes;
    for (int i = 1; i <= pages; ++i)
        nodes.append(frame(QStringLiteral("1:%1").arg(i), QStringLiteral("Screen %1").arg(i)));
    figma.setReply("GET", "/v1/files/BIGKEY", TestHttpReply::json(200, QJsonObject{
        {"name", "App"}, {"document", QJsonObject{{"id", "0:0"}, {"name", "Doc"}, {"children", QJsonArray{QJsonObject{
            {"id", "0:1"}, {"name", "Screens"}, {"children", nodes}}}}}}}));
    figma.setHandler("GET", "/v1/images/BIGKEY", [this](const TestHttpRequest &request) {
        // Answers for just the ids asked for. A query such as ids=1%3A1,1%3A2&format=png is
        // decoded, cut at the first &, loses the four characters of "ids=", and is split into 1:1
        // and 1:2. This needs ids to be the first parameter. Each id gets the same picture.
        QJsonObject images;
        for (const QString &id : QUrl::fromPercentEncoding(request.query).section('&', 0, 0).mid(4).split(u','))
            images.insert(id, figma.url(QStringLiteral("/r/1")).toString());
        return TestHttpReply::json(200, QJsonObject{{"images", images}});
    });
    ASSERT_NO_FATAL_FAILURE(openProjectSignedIn());

    // Minus one means the callback has not got this far; zero is a valid result, so the wait after
    // the click checks for zero or more.
    qsizetype addedWidgets = -1;
    QString counted;
    QAbstractButton *plus = plusPickingDesignReference();
    ASSERT_TRUE(plus);
    whenShown([] { return visibleTopLevel<DesignReferenceSheet>(); }, [&](QWidget *widget) {
        auto *sheet = static_cast<DesignReferenceSheet *>(widget);
        FigmaImportSheet *figmaSheet = figmaPanelWithLink(sheet, QStringLiteral("https://www.figma.com/design/BIGKEY/App"));
        ASSERT_TRUE(figmaSheet);
        // Counted after the panel is open and before the load, so the difference is only what
        // loading and scrolling add.
        const qsizetype widgetsBefore = QApplication::allWidgets().size();
        click(figmaSheet->loadButton());
        QListView *list = figmaSheet->frameList();
        ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->model()->rowCount() == pages; }));
        // Down the whole list, as a person drags its scroll bar to the bottom.
        QScrollBar *bar = list->verticalScrollBar();
        for (int step = 1; step <= 100; ++step) {
            // The maximum is read again at each step, in case the list's range changes while it
            // scrolls; step 50 is halfway and step 100 the very bottom. The short wait lets the
            // window handle its events between steps.
            bar->setValue(bar->maximum() * step / 100);
            QTest::qWait(10);
        }
        // The last tiles in view get their pictures.
        const QModelIndex last = list->model()->index(pages - 1, 0);
        // The role's value is the key under which the picture is stored, so this waits for the
        // last row's own thumbnail.
        ASSERT_TRUE(waitFor([&] { return figmaSheet->framePictures().picture(last.data(FigmaFrameListModel::ThumbnailRole).toString()).has_value(); }));
        addedWidgets = QApplication::allWidgets().size() - widgetsBefore;
        counted = figmaSheet->state().selectionCountText();
        // Two levels to leave: Cancel for the Figma panel, then Escape for the design-reference
        // sheet, which the wait after the click needs gone.
        click(figmaSheet->cancelButton());
        QTest::keyClick(sheet, Qt::Key_Escape);
    });
    click(plus);
    ASSERT_TRUE(waitFor([&] { return addedWidgets >= 0 && !visibleTopLevel<DesignReferenceSheet>(); }));
    EXPECT_LT(addedWidgets, 100) << "the pages are a list's rows, not a widget each";
    // The test selects nothing, so the 12 are chosen by the sheet itself, where the two-page file
    // had both selected. The total is written in the locale's form, such as 10,000.
    EXPECT_EQ(counted, QStringLiteral("12 selected of %1 pages").arg(QLocale().toString(pages)));
    EXPECT_TRUE(shownChips().isEmpty());
}
