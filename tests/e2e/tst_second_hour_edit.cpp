// A user's second hour, the Edit menu: on the focused field it edits the
// field, elsewhere it steps the project's change sets.
#include "SecondHourFixture.h"

#include "app/AppCommands.h"
#include "chat/ui/PromptField.h"
#include "app/ui/BottomToolbar.h"
#include "platform/ui/WindowRegistry.h"

#include <QMenuBar>
#include <QScreen>
#include <QToolButton>

using namespace e2e;

TEST_F(SecondHour, EditMenuActsOnTheFocusedFieldAndOnChangeSets)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    replies << QStringLiteral("A page.\n```file:index.html\n<h1>Hello</h1>\n```\n");
    sendPrompt(QStringLiteral("a page please"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Hello</h1>"));

    // Edit ▸ Undo with the composer's field focused undoes its typing only.
    QAction *undo = editItem(QStringLiteral("Undo"));
    ASSERT_TRUE(undo);
    auto *field = chatPanel()->findChild<PromptField *>();
    ASSERT_TRUE(field);
    click(field);
    QTest::keyClicks(field, QStringLiteral("draft"));
    undo->trigger();
    EXPECT_TRUE(waitFor([&] { return field->toPlainText().isEmpty(); })) << field->toPlainText().toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Hello</h1>"));

    // With the tree focused the same item steps the reply's change set back.
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    undo->trigger();
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) != QStringLiteral("<h1>Hello</h1>"); }));
    editItem(QStringLiteral("Redo"))->trigger();
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Hello</h1>"); }));
}
