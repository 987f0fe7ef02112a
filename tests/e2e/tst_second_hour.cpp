// A user's second hour: Ctrl+O straight from the welcome card, a second
// project beside the first, the toolbar before any project is open.
// No conversation may cross from one project into another.
#include "SecondHourFixture.h"

#include "app/AppCommands.h"
#include "app/ui/BottomToolbar.h"
#include "platform/ui/WindowRegistry.h"

#include <QMenuBar>
#include <QScreen>
#include <QToolButton>

using namespace e2e;

TEST_F(SecondHour, ProjectsKeepTheirOwnChatsAndTheWelcomeCardFollows)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    ASSERT_TRUE(welcome());

    // No project yet: the toolbar's Models button still opens Model Management.
    QToolButton *models = nullptr;
    for (QToolButton *button : screen()->toolbar()->findChildren<QToolButton *>())
        if (button->accessibleName() == u"Models" && button->isVisible())
            models = button;
    ASSERT_TRUE(models);
    EXPECT_TRUE(models->isEnabled());
    click(models);
    ASSERT_TRUE(waitFor([] { return WindowRegistry::shared().openWindow(WindowIds::modelManagement) != nullptr; }))
        << "the Models button did nothing";
    QWidget *management = WindowRegistry::shared().openWindow(WindowIds::modelManagement);
    EXPECT_EQ(management->size(), QSize(720, 580).boundedTo(management->screen()->availableGeometry().size()));
    management->close();
    activate(window());

    // Ctrl+O over the welcome card: the card goes once the folder is chosen.
    QFile bakeryPage(QDir(project.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(bakeryPage.open(QIODevice::WriteOnly));
    bakeryPage.write("<h1>Bakery</h1>");
    bakeryPage.close();
    chooseFolderWhenAsked(project.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(project.path()); }));
    EXPECT_TRUE(waitFor([&] { return !welcome(); })) << "the welcome card stayed in front";
    chooseModel(kModel);
    replies << QStringLiteral("Noted for the bakery.");
    sendPrompt(QStringLiteral("bakery question"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(bubbleTexts(), (QStringList{u"bakery question"_qs, u"Noted for the bakery."_qs}));

    // Another project: its own (empty) chat, and the model never sees the bakery's.
    QTemporaryDir florist;
    QFile page(QDir(florist.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>Florist</h1>");
    page.close();
    chooseFolderWhenAsked(florist.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(florist.path()); }));
    EXPECT_TRUE(waitFor([&] { return bubbleTexts().isEmpty(); })) << bubbleTexts().join(u" | ").toStdString();
    replies << QStringLiteral("Noted for the florist.");
    sendPrompt(QStringLiteral("florist question"));
    ASSERT_TRUE(waitForReplyToEnd());
    const QString sent = QString::fromUtf8(ollama.lastRequest().body);
    EXPECT_TRUE(sent.contains(QStringLiteral("florist question")));
    EXPECT_FALSE(sent.contains(QStringLiteral("bakery question"))) << "the bakery's chat reached the model";
    EXPECT_FALSE(QDir(florist.path() + QStringLiteral("/.tamvel/chats")).isEmpty());

    // Back in the bakery: its chat again.
    chooseFolderWhenAsked(project.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(waitFor([&] { return bubbleTexts() == QStringList{u"bakery question"_qs, u"Noted for the bakery."_qs}; }))
        << bubbleTexts().join(u" | ").toStdString();
    ASSERT_TRUE(waitFor([&] { return !workspace().projectFiles().isEmpty(); }));

    // New Project shows the card again, listing both folders without a restart.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(waitFor([&] { return welcome() != nullptr; }));
    QStringList recent;
    for (const RecentProject &entry : welcome()->recentProjects())
        recent << QDir::cleanPath(entry.path);
    EXPECT_EQ(recent, (QStringList{QDir::cleanPath(project.path()), QDir::cleanPath(florist.path())}));
    screenshots(QStringLiteral("second-hour-welcome"));
}
