// A site written as modules, through the real window: its page's module
// imports its neighbour and fetches the menu, in the preview as over http,
// and the file the page can't load is named over the preview. A local
// model's edit of a file that already holds a code fence and placeholder
// words is written; a reply that adds a placeholder, or a module cut short,
// is refused.
#include "AppDriver.h"

using namespace e2e;

namespace {

const QByteArray kPage = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Hazel's Bakery</title>\n"
                         "</head>\n<body>\n<h1 id=\"greeting\">Loading…</h1>\n<ul id=\"menu\"></ul>\n<p id=\"specials\"></p>\n"
                         "<script type=\"module\" src=\"js/app.js\"></script>\n</body>\n</html>\n";

const QByteArray kApp = R"(import { greet } from './util.js';

document.getElementById('greeting').textContent = greet('Hazel');
const menu = await (await fetch('data/menu.json')).json();
for (const item of menu.items) {
  const row = document.createElement('li');
  row.textContent = item;
  document.getElementById('menu').append(row);
}
const specials = await fetch('data/specials.json').then((r) => r.json(), () => null);
document.getElementById('specials').textContent = specials ? specials.today : 'No specials today';
)";

// A doc comment with an example in a fence, and words a placeholder uses.
const QString kUtil = QStringLiteral(R"(/**
 * The greeting on the front page.
 * ```js
 * greet('Hazel'); // "Hello, Hazel"
 * ```
 * The name remains unchanged: no trimming, no capitals.
 */
export const greet = (name) => `Hello, ${name}`;
)");

// A reply that edits the greeting's line.
QString editOfGreeting(const QString &word, const QString &replacement)
{
    return QStringLiteral("Here is the greeting.\n```edit:js/util.js\n<<<<<<< FIND\nexport const greet = (name) => `")
        + word + QStringLiteral(", ${name}`;\n=======\n") + replacement + QStringLiteral("\n>>>>>>> REPLACE\n```\n");
}

class ModuleSite : public AppFixture
{
protected:
    // What the page shows, read from the page itself.
    bool waitForPageText(const QString &selector, const QString &text)
    {
        const QString script = QStringLiteral("[...document.querySelectorAll('%1')].map(e => e.textContent).join()").arg(selector);
        return waitFor([&] { return evaluate(preview()->webView().page(), script).toString() == text; });
    }
};

} // namespace

TEST_F(ModuleSite, RunsInThePreviewAndTheGuardJudgesWhatTheModelAdded)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), kPage);
    writeProjectBytes(QStringLiteral("js/app.js"), kApp);
    writeProjectBytes(QStringLiteral("js/util.js"), kUtil.toUtf8());
    writeProjectBytes(QStringLiteral("data/menu.json"), R"({"items": ["Sourdough", "Croissant"]})");
    // Every sentence the preview's banner shows, however briefly.
    QStringList notices;
    QObject noticeWatch; // goes before the list it fills
    QObject::connect(&preview()->controller(), &LivePreviewController::stateChanged, &noticeWatch, [&] {
        const QString text = preview()->controller().warningText();
        if (!text.isEmpty() && !notices.contains(text))
            notices << text;
    });
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);

    // The module ran: its import wrote the greeting, its fetch the menu.
    EXPECT_TRUE(waitForPageText(QStringLiteral("#greeting"), QStringLiteral("Hello, Hazel")));
    EXPECT_TRUE(waitForPageText(QStringLiteral("#menu li"), QStringLiteral("Sourdough,Croissant")));
    EXPECT_TRUE(waitForPageText(QStringLiteral("#specials"), QStringLiteral("No specials today")));
    // The file it couldn't load is named over the preview, not only in a console.
    const QString notice = QStringLiteral("The preview couldn't load data/specials.json: there is no such file in the project.");
    EXPECT_TRUE(waitFor([&] { return notices.contains(notice); })) << notices.join(u'\n').toStdString();
    screenshots(QStringLiteral("module-site-notice"));

    // An edit of a file whose own text holds a fence and placeholder words.
    replies.enqueue(editOfGreeting(QStringLiteral("Hello"), QStringLiteral("export const greet = (name) => `Welcome, ${name}`;")));
    sendPrompt(QStringLiteral("A warmer greeting for the front page, please"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(fileOnDisk(QStringLiteral("js/util.js")), QString(kUtil).replace(QStringLiteral("Hello, $"), QStringLiteral("Welcome, $")))
        << chatTexts().join(u'\n').toStdString();
    EXPECT_TRUE(waitForPageText(QStringLiteral("#greeting"), QStringLiteral("Welcome, Hazel")));

    // A reply that adds a placeholder of its own is refused, every time it comes.
    const QString written = fileOnDisk(QStringLiteral("js/util.js"));
    const int before = chatRequests;
    replies.enqueue(editOfGreeting(QStringLiteral("Welcome"), QStringLiteral("// rest of the file\nexport const greet = (name) => name;")));
    sendPrompt(QStringLiteral("A shorter greeting, please"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_GT(chatRequests, before);
    EXPECT_EQ(fileOnDisk(QStringLiteral("js/util.js")), written);
    EXPECT_TRUE(chatTexts().last().contains(
        QStringLiteral("js/util.js came back with a placeholder (\"rest of the file\u2026\") instead of the file's real, full contents")))
        << chatTexts().last().toStdString();

    // A module cut short never reaches the folder.
    replies.enqueue(QStringLiteral("Here are the prices.\n```file:js/prices.mjs\nexport function price(name) {\n"
                                   "  const table = { Sourdough: 4, Croissant: 2 };\n  return table[name];\n```\n"));
    sendPrompt(QStringLiteral("A prices module for the menu, please"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("js/prices.mjs"))));
    EXPECT_TRUE(chatTexts().last().contains(QStringLiteral("js/prices.mjs came back with invalid JavaScript (")))
        << chatTexts().last().toStdString();
}
