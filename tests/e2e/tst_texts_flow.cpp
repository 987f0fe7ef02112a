// Texts a person reads, whole and true: the preview says it is paused only
// while edits wait to show, not after a plain Ctrl+S; in a narrow chat the
// reply's header shows every line it wraps into, and the list of the files
// a reply changed stands one file a line, each path whole.
#include "AppDriver.h"

#include "app/ui/TamvelResizeHandle.h"
#include "chat/ui/MarkdownParagraph.h"
#include "chat/ui/MarkdownText.h"

using namespace e2e;

namespace {

class Texts : public AppFixture
{
protected:
    // Whether the preview said it was paused at any moment of the next milliseconds.
    bool pausedWithin(int milliseconds)
    {
        bool paused = false;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            paused = paused || preview()->controller().isWaitingForStableCode();
            QTest::qWait(10);
        }
        return paused;
    }
};

} // namespace

TEST_F(Texts, ThePreviewIsPausedOnlyWhileEditsWait)
{
    writeProjectBytes(QStringLiteral("index.html"), "<!doctype html><html><body><h1>Harbor Bakery</h1></body></html>");
    writeProjectBytes(QStringLiteral("css/site.css"), "h1 { color: #5a4632; }");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Harbor Bakery")));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<!doctype html><html><body><h1>Harbor Bakery</h1></body></html>")));
    ASSERT_TRUE(waitFor([&] { return !preview()->controller().isWaitingForStableCode(); }));

    // Nothing typed: Ctrl+S changes nothing the preview shows.
    click(editor()->webView()->focusProxy());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_FALSE(pausedWithin(1500)) << "paused after a Ctrl+S with nothing typed";

    // Typed, then shown, then saved: the save brings no new pause.
    QTest::keyClick(editor()->webView()->focusProxy(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor()->webView()->focusProxy(), QStringLiteral("<p>Open daily</p>"));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Open daily")));
    ASSERT_TRUE(waitFor([&] { return !preview()->controller().isWaitingForStableCode(); }));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("Open daily")); }));
    EXPECT_FALSE(pausedWithin(1500)) << "paused after saving what the preview already showed";

    // Typed and saved at once: saved, the preview shows it and says no pause.
    // (That it shows it at once, not after the pause, the scheduler's own test shows.)
    QTest::keyClicks(editor()->webView()->focusProxy(), QStringLiteral("<p>Rye on Fridays</p>"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("Rye on Fridays")); }));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Rye on Fridays")));
    EXPECT_TRUE(waitFor([&] { return !preview()->controller().isWaitingForStableCode(); }));
}

TEST_F(Texts, ANarrowChatShowsTheReplysHeaderAndFilesWhole)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<!doctype html><html><body><h1>Harbor Bakery</h1></body></html>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Harbor Bakery")));
    chooseModel(kModel);
    lastReply = QStringLiteral("```file:js/banner.mjs\nexport const banner = 'Fresh bread daily';\n```\n");
    ASSERT_NO_FATAL_FAILURE(sendPrompt(QStringLiteral("A banner module for the front page, please")));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("js/banner.mjs"))); }))
        << chatTexts().join(u" | ").toStdString();

    // The chat pane dragged as narrow as it goes.
    TamvelResizeHandle *handle = nullptr;
    for (TamvelResizeHandle *candidate : screen()->findChildren<TamvelResizeHandle *>())
        if (candidate->isVisible() && candidate->mapTo(window(), QPoint()).x() > window()->width() / 2)
            handle = candidate;
    ASSERT_TRUE(handle);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(handle, start + QPoint(step * 150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(600, 0));
    QTest::qWait(300);

    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 2 && chatPanel()->bubbles().last()->isVisible(); }));
    const QPointer<ChatBubble> answer = chatPanel()->bubbles().last();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Every label of the bubble is as tall as its lines, the header's too.
    for (QLabel *label : answer->findChildren<QLabel *>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "cut at top and bottom";
    }
    // The files stand one a line, each path on a line of its own.
    auto *text = answer->findChild<MarkdownText *>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QStringLiteral("Updated:\n• js/banner.mjs"))) << text->text().toStdString();
    const QList<MarkdownParagraph *> paragraphs = text->findChildren<MarkdownParagraph *>();
    const auto path = std::find_if(paragraphs.cbegin(), paragraphs.cend(),
                                   [](MarkdownParagraph *p) { return p->text() == u"js/banner.mjs"; });
    ASSERT_NE(path, paragraphs.cend()) << "the file is not an item of its own";
    EXPECT_EQ((*path)->heightForWidth((*path)->width()), (*path)->heightForWidth(10000)) << "the path broke across lines";
    screenshots(QStringLiteral("texts-narrow-reply"));
}
