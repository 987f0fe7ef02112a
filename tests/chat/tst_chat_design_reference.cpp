/*
 * Checks how a web page, a set of Figma pages or a PDF becomes a reference for the chat. The
 * capture tests call PageScreenshotCapture directly, with a local server as the web. The fixture
 * tests follow a reference into the controller's pending attachments and prompt text, and a PDF
 * into the images made for the model. Captures answer through a callback or signal, so the tests
 * spin the event loop until it arrives.
 */
#include "ChatPanelFixture.h"

#include "chat/ui/DesignReferenceSheet.h"
#include "chat/ui/PageScreenshotCapture.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>

namespace {

// The outer optional is empty when no answer came within the 60 seconds of the wait; the inner one
// is empty when the capture answered that it has no file. Tests check the outer one first to tell
// the two apart.
std::optional<std::optional<QUrl>> captureAndWait(const QString &text, int deadlineMs = PageScreenshotCapture::overallDeadlineMs)
{
    std::optional<std::optional<QUrl>> result;
    PageScreenshotCapture::startURLCapture(text, [&](std::optional<QUrl> file) { result = file; }, deadlineMs);
    ChatPanelFixture::spinUntil([&] { return result.has_value(); }, 60000);
    return result;
}

// With no margin and one solid background, the colour reaches the corner where the capture test
// samples it.
TestHttpReply page()
{
    return TestHttpReply::text(200, "<!DOCTYPE html><html><body style=\"margin:0;background:rgb(200,30,40)\">"
                                    "<h1 style=\"color:white\">Bakery</h1></body></html>",
                               "text/html");
}

} // namespace

TEST(PageScreenshotCapture, AddressesThatCanBeCaptured)
{
    // Surrounding whitespace is dropped, and an address without a scheme gets https.
    EXPECT_EQ(PageScreenshotCapture::captureURL(QStringLiteral("  example.com/menu \n")),
              std::optional(QUrl(QStringLiteral("https://example.com/menu"))));
    // A scheme in capitals still counts as one, so nothing is put in front of it.
    EXPECT_EQ(PageScreenshotCapture::captureURL(QStringLiteral("HTTP://Example.com")),
              std::optional(QUrl(QStringLiteral("HTTP://Example.com"))));
    EXPECT_FALSE(PageScreenshotCapture::captureURL(QStringLiteral("http://")));
    EXPECT_FALSE(PageScreenshotCapture::captureURL(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(PageScreenshotCapture::captureURL(QStringLiteral(" \n")));

    // An address that can't be captured is answered inside the call itself, so no event loop is
    // spun here.
    bool called = false;
    PageScreenshotCapture::startURLCapture(QStringLiteral("https://"), [&](std::optional<QUrl> file) {
        called = true;
        EXPECT_FALSE(file);
    });
    EXPECT_TRUE(called); // at once, before returning
}

TEST(PageScreenshotCapture, CapturesALocalPageAndGivesUpOnOneThatNeverLoads)
{
    TestHttpServer server;
    server.setReply("GET", "/", page());
    server.setReply("GET", "/stalled", TestHttpReply::stalled());

    const auto captured = captureAndWait(server.url().toString());
    ASSERT_TRUE(captured.has_value());
    ASSERT_TRUE(captured->has_value());
    const QString path = (*captured)->toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("tamvel-dovovi-zevovido-")));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Compared in device-independent pixels: at a ratio of 2, an image of 2880 by 2048 would pass
    // as well.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(1440, 1024));
    // Five pixels in from the bottom right corner, away from the heading, so only the page's
    // background can give this colour.
    EXPECT_EQ(QColor(image.pixel(image.width() - 5, image.height() - 5)), QColor(200, 30, 40));
    QFile::remove(path);

    // The short deadline keeps the test quick. A set outer value with an empty inner one shows
    // that the capture gave up by itself and the wait didn't simply run out.
    const auto stalled = captureAndWait(server.url(QStringLiteral("/stalled")).toString(), 1500);
    ASSERT_TRUE(stalled.has_value());
    EXPECT_FALSE(stalled->has_value());
}

class DesignReferenceTest : public ChatPanelFixture
{
};

TEST_F(DesignReferenceTest, SheetCapturesAPageIntoThePendingReference)
{
    TestHttpServer server;
    server.setReply("GET", "/", page());
    controller->setPromptText(QStringLiteral("A bakery site"));
    DesignReferenceSheet sheet(nullptr);
    // The same connection carries the captured file from the sheet to the controller; without it
    // the capture would end with nothing attached.
    QObject::connect(&sheet, &DesignReferenceSheet::referenceImported, controller.get(),
                     &ChatPanelController::attachDovoviZevovidoReference);
    sheet.show();
    EXPECT_FALSE(sheet.captureButton()->isEnabled());
    QTest::keyClicks(sheet.urlField(), server.url().toString());
    QTest::mouseClick(sheet.captureButton(), Qt::LeftButton);
    // The click only starts the capture, so the sheet is still busy when it returns.
    EXPECT_TRUE(sheet.isCapturing());
    ASSERT_TRUE(spinUntil([&] { return !sheet.isCapturing(); }));

    // An import only prepares the message: it adds the attachment and puts the instruction after
    // the text already typed, but sends nothing.
    EXPECT_FALSE(controller->isSending());
    ASSERT_EQ(controller->pendingAttachments().size(), 1);
    EXPECT_EQ(controller->pendingAttachments()[0].intent, AttachmentIntent::chatOnly);
    EXPECT_EQ(controller->promptText(),
              QStringLiteral("A bakery site\n\n") + ChatPanelController::designReferenceInstruction() + QStringLiteral("\n\n"));
    EXPECT_TRUE(ChatPanelController::designReferenceInstruction().startsWith(QStringLiteral("Use Dovovi Zevovido: study")));
    // The attachment points at the captured file on disk, so it is removed only after the last
    // check.
    QFile::remove(controller->pendingAttachments()[0].sourceURL.toLocalFile());

    // A page that cannot be reached leaves the sheet open with its message.
    DesignReferenceSheet failing(nullptr);
    // This sheet must not import anything, so the signal itself fails the test.
    QObject::connect(&failing, &DesignReferenceSheet::referenceImported, [](const QUrl &) { FAIL(); });
    failing.show();
    // An address with no host is refused during the click, which is why the message can be read
    // without spinning.
    QTest::keyClicks(failing.urlField(), QStringLiteral("http://"));
    QTest::mouseClick(failing.captureButton(), Qt::LeftButton);
    EXPECT_EQ(failing.captureError(), QStringLiteral("Tamvel couldn't load that page. Check the URL and try again."));
}

TEST_F(DesignReferenceTest, FigmaPagesAndPdfReferences)
{
    // The test creates neither picture and still expects both to be attached. The page names go
    // into the instruction in the order given, and the notes follow under each name.
    controller->attachFigmaPages({{QStringLiteral("Home"), QUrl::fromLocalFile(QStringLiteral("/tmp/home.png")), QStringLiteral("Hero, two columns")},
                                  {QStringLiteral("About"), QUrl::fromLocalFile(QStringLiteral("/tmp/about.png")), QStringLiteral("Team grid")}});
    EXPECT_EQ(controller->pendingAttachments().size(), 2);
    const QString prompt = controller->promptText();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Use Dovovi Zevovido from this Figma file: build a multi-page website with one page "
                                                 "for each attached reference (Home, About), following")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("across pages.\n\nPage \"Home\":\nHero, two columns\n\nPage \"About\":\nTeam grid\n\n\n")));

    // A PDF reference reaches the model as images of its first five pages.
    QTemporaryDir folder;
    const QString pdf = QDir(folder.path()).filePath(QStringLiteral("draft.pdf"));
    {
        // The inner block ends the painter first and then the writer, so the PDF is complete
        // before it is read below.
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        QPainter painter(&writer);
        // Seven pages are two more than the limit, so a context of five images shows the cut. The
        // writer starts on its first page, hence newPage only from the second on.
        for (int i = 0; i < 7; ++i) {
            if (i > 0)
                writer.newPage();
            painter.fillRect(QRect(20, 20, 200, 100), QColor(20 * i, 100, 200));
        }
    }
    const QList<ChatAttachment> attachments = ChatAttachmentFiles::makeChatAttachments(
        {{QUuid::createUuid(), QUrl::fromLocalFile(pdf), AttachmentIntent::chatOnly}});
    const AttachmentContext context = ChatAttachmentFiles::buildAttachmentContext(attachments);
    EXPECT_TRUE(context.promptAddendum.endsWith(QStringLiteral("- draft.pdf (PDF, 5 pages included below as images)")));
    ASSERT_EQ(context.images.size(), 5);
    EXPECT_EQ(context.images[0].mimeType, QStringLiteral("image/jpeg"));
}
