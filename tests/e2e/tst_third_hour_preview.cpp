// A user's third hour with the preview and the chat beside it: opening a site
// shows no "paused" banner; a reply that names a tag is shown whole; what was
// picked in one site (Inspect's element, the Properties panel's) is gone when
// another site is opened; Clean Up keeps a stylesheet's blank custom property.
#include "PropertiesFlowSupport.h"

#include "chat/ui/MarkdownParagraph.h"
#include "chat/ui/MarkdownText.h"

#include <QLabel>
#include <QTextDocument>

using namespace e2e;

namespace {

const QString kTeamPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Studio</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
    "<p>Made by <span class=\"text-primary\">Taylor</span> and friends.</p>\n</body>\n</html>\n");
// Popular frameworks leave custom properties blank on purpose: "--x: ;" is set, "--x:;" may not be.
const QString kFrameworkStyles = QStringLiteral(".btn{--bs-btn-font-family: ;--bs-btn-padding-x:.75rem;font-family:var(--bs-btn-font-family)}\n");
const QString kFloristPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Florist</title>\n</head>\n"
    "<body>\n<h1>Tulips in season</h1>\n<p class=\"lead\">Bunches from the market.</p>\n</body>\n</html>\n");
const QString kTagReply = QStringLiteral("Your page has a second <body>, which means the browser merges both into one.");

class ThirdHourPreview : public PropertiesFixture
{
protected:
    void writeFile(const QString &folder, const QString &name, const QString &text)
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    void openOtherProject(const QString &folder)
    {
        chooseFolderWhenAsked(folder);
        activate(window());
        clickTreeRow(workspace().projectFiles().value(0).path);
        pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
        ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(folder); }));
        ASSERT_TRUE(waitFor([&] { return !workspace().projectFiles().isEmpty(); }));
    }

    // What the reply's bubble shows, as a person reads it.
    static QString shownText(const ChatBubble *bubble)
    {
        QStringList shown;
        for (const MarkdownParagraph *paragraph : bubble->findChild<MarkdownText *>()->findChildren<MarkdownParagraph *>())
            shown << paragraph->text();
        return shown.join(u'\n');
    }

    QStringList chatRequestsSince(qsizetype first) const
    {
        QStringList bodies;
        const QList<TestHttpRequest> all = ollama.requests();
        for (qsizetype i = first; i < all.size(); ++i)
            if (all[i].path == "/api/chat")
                bodies << QString::fromUtf8(all[i].body);
        return bodies;
    }

    QTemporaryDir florist;
};

} // namespace

TEST_F(ThirdHourPreview, PickedElementsStayWithTheirSite)
{
    window()->resize(1280, 800);
    ASSERT_NO_FATAL_FAILURE(writeFile(project.path(), QStringLiteral("index.html"), kTeamPage));
    ASSERT_NO_FATAL_FAILURE(writeFile(project.path(), QStringLiteral("styles.css"), kFrameworkStyles));
    ASSERT_NO_FATAL_FAILURE(writeFile(florist.path(), QStringLiteral("index.html"), kFloristPage));

    // Opening a site with no edits: the preview never says it is waiting for edits.
    bool pausedBannerShown = false;
    QObject::connect(&preview()->controller(), &LivePreviewController::stateChanged, window(), [&] {
        pausedBannerShown = pausedBannerShown || preview()->controller().isWaitingForStableCode();
    });
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));
    ASSERT_TRUE(waitFor([&] { return editor()->coordinator()->isReady(); }));
    EXPECT_FALSE(pausedBannerShown) << "\"Preview paused while edits are still being applied\" showed on opening";

    // A reply that names a tag is shown whole, as the chat stores it.
    chooseModel(kModel);
    replies << kTagReply;
    sendPrompt(QStringLiteral("why does my page look odd?"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 2; }));
    EXPECT_EQ(chatPanel()->bubbles().last()->message().text, kTagReply);
    EXPECT_EQ(shownText(chatPanel()->bubbles().last()), kTagReply);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kTeamPage);

    // Inspect "Taylor", then open the florist's site.
    ASSERT_TRUE(switchInspectOn());
    clickInPage(QStringLiteral(".text-primary"));
    ASSERT_TRUE(waitFor([&] { return screen()->activeInspection() != nullptr; })) << "the click selected nothing";
    screenshots(QStringLiteral("third-hour-inspected"));

    ASSERT_NO_FATAL_FAILURE(openOtherProject(florist.path()));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Tulips in season")));
    EXPECT_FALSE(screen()->isInspecting()) << "Inspect still shows as on";
    EXPECT_FALSE(screen()->activeInspection());
    EXPECT_FALSE(screen()->recentInspection());
    EXPECT_FALSE(inToolWorld(QStringLiteral("!!window.__tamvelInspectEnabled")).toBool());
    const qsizetype before = ollama.requests().size();
    replies << QStringLiteral("Noted.");
    sendPrompt(QStringLiteral("the tulips still look odd"));
    ASSERT_TRUE(waitForReplyToEnd());
    const QStringList sent = chatRequestsSince(before);
    ASSERT_FALSE(sent.isEmpty());
    for (const QString &body : sent) {
        EXPECT_FALSE(body.contains(QStringLiteral("Selected element"))) << body.left(400).toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("Taylor"))) << "the other site's element reached the model";
    }

    // The Properties panel on the florist's lead, then the first site again.
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible() && screen()->properties().selection(); }));
    ASSERT_NO_FATAL_FAILURE(openOtherProject(project.path()));
    ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));
    EXPECT_FALSE(screen()->properties().isEnabled());
    EXPECT_FALSE(screen()->properties().selection());
    EXPECT_TRUE(waitFor([&] { return !panel() || !panel()->isVisible(); })) << "the panel stayed open on the old element";
    EXPECT_EQ(QFile(QDir(florist.path()).filePath(QStringLiteral("index.html"))).size(), kFloristPage.toUtf8().size());
    screenshots(QStringLiteral("third-hour-reopened"));

    // Clean Up of the stylesheet keeps the blank custom property as written.
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("styles.css")).isEmpty(); }));
    clickTreeRow(QStringLiteral("styles.css"));
    ASSERT_TRUE(waitForEditorPageText(kFrameworkStyles));
    QAbstractButton *cleanup = visibleButton(screen()->toolbar(), QStringLiteral("Cleanup"));
    ASSERT_TRUE(cleanup);
    ASSERT_TRUE(waitFor([&] { return cleanup->isEnabled(); }));
    click(cleanup);
    const QString cleaned = QStringLiteral(".btn {\n  --bs-btn-font-family: ;\n  --bs-btn-padding-x:.75rem;\n"
                                           "  font-family:var(--bs-btn-font-family);\n}\n");
    EXPECT_TRUE(waitForEditorPageText(cleaned)) << editorPageText().toStdString();
}
