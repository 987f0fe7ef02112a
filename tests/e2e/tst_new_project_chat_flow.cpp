// A chat stays with its project whichever way the window leaves it: from a
// project with a chat, New Project, a prompt and "Create New Project
// Folder…" take the window to a new folder; after quitting, the first
// project opens with its chat.
#include "AppDriver.h"

#include "app/ui/ProjectSheets.h"
#include "chat/ui/ProjectFolderPromptSheet.h"

#include <QDirIterator>

using namespace e2e;

namespace {

// A chat file of the project's holds the text.
bool chatOnDiskHolds(const QString &root, const QString &text)
{
    QDirIterator files(root + QStringLiteral("/.tamvel/chats"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

class NewProjectChat : public AppFixture
{
protected:
    QStringList chatTexts() const
    {
        QStringList texts;
        for (const TarnChatMessage &message : chatPanel()->controller().chatMessages())
            texts << message.text;
        return texts;
    }

    // Ctrl+Q; a question about unsaved work is answered without saving.
    void quit()
    {
        answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Close Without Saving"));
        QTimer::singleShot(0, window(), [this] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)); });
        EXPECT_EQ(QApplication::exec(), 0);
    }

    void startAgain()
    {
        app.reset();
        app = std::make_unique<TamvelApp>(&clock, &disk);
        app->start();
        ASSERT_TRUE(window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), kLastResortWaitMs));
        activate(window());
    }
};

} // namespace

TEST_F(NewProjectChat, NewProjectThenANewFolderFromThePromptKeepsTheFirstProjectsChat)
{
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Northwind</h1>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    replies << QStringLiteral("Renamed it.\n```file:index.html\n<h1>Northwind Bakery</h1>\n```\n");
    const QString asked = QStringLiteral("Call the bakery Northwind Bakery");
    sendPrompt(asked);
    ASSERT_TRUE(waitForReplyToEnd());
    const QString reply = QStringLiteral("Renamed it.");
    ASSERT_TRUE(waitFor([&] { return chatTexts().size() == 2; }));

    // New Project by its keys, the welcome card's New Project, a prompt, and a new folder for it.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(waitFor([&] { return welcome() && visibleButton(welcome(), QStringLiteral("newProjectButton")); }));
    click(visibleButton(welcome(), QStringLiteral("newProjectButton")));
    ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    QTemporaryDir elsewhere;
    const QString second = QDir(elsewhere.path()).filePath(QStringLiteral("Harbour"));
    answerWhenShown<ProjectFolderPromptSheet>(QStringLiteral("Create New Project Folder…"));
    chooseFolderWhenAsked(second);
    replies << QStringLiteral("Made it.\n```file:index.html\n<h1>Harbour</h1>\n```\n");
    click(chatPanel()->promptField());
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("A page for the harbour cafe"));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(second); }))
        << workspace().projectRootPath().toStdString();
    // Saved with its project as the window left it, not only by the quit.
    EXPECT_TRUE(waitFor([&] { return chatOnDiskHolds(project.path(), asked); }));
    // The prompt waited for the folder, and goes now.
    if (!chatPanel()->controller().isSending()) {
        click(chatPanel()->promptField());
        QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    }
    ASSERT_TRUE(waitFor([&] { return chatTexts().size() == 2; })) << chatTexts().join(u'|').toStdString();
    ASSERT_TRUE(waitForReplyToEnd());
    const std::optional<ChatSaveError> problem = chatPanel()->controller().sessions()->historySaveProblem();
    EXPECT_FALSE(problem) << problem->message.toStdString();

    quit();
    ASSERT_NO_FATAL_FAILURE(startAgain());
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return chatTexts().size() == 2; })) << chatTexts().join(u'|').toStdString();
    EXPECT_EQ(chatTexts().first(), asked);
    EXPECT_TRUE(chatTexts().last().startsWith(reply)) << chatTexts().last().toStdString();
}
