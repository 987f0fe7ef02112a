// Inspect's picks over a real project: found or not, followed as the page's
// text changes, let go when they can't be told.
#include "app/InspectionPicks.h"
#include "workspace/OpenProjectFixture.h"

#include <gtest/gtest.h>

namespace {

ReportedElement heading(const QString &text)
{
    ReportedElement selection;
    selection.tag = QStringLiteral("h1");
    selection.className = QStringLiteral("title");
    selection.text = text;
    return selection;
}

class InspectionPicksTest : public OpenProjectTest
{
protected:
    InspectionPicks picks{workspace};
};

} // namespace

TEST_F(InspectionPicksTest, PicksAreFoundFollowedAndLetGo)
{
    writeBytes(root, QStringLiteral("index.html"), "<h1 class=\"title\">Hello</h1><h1 class=\"title\">Other</h1>");
    open(root);
    const QUuid page = workspace.projectFiles().front().id;

    const std::optional<PickedElement> found = picks.pick(heading(QStringLiteral("Hello")), page);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileID, page);
    ASSERT_TRUE(picks.active());
    EXPECT_EQ(picks.active(), picks.recent());
    EXPECT_FALSE(picks.isActiveUnfound());

    // Text typed before the element: it is followed, not lost.
    type(QStringLiteral("index.html"), QStringLiteral("<p>New</p><h1 class=\"title\">Hello</h1><h1 class=\"title\">Other</h1>"));
    ASSERT_TRUE(picks.followedActive());
    EXPECT_EQ(picks.followedActive()->fileID, page);
    EXPECT_TRUE(picks.followedRecent());

    // An element the source doesn't hold is no pick; the last one found stays.
    EXPECT_FALSE(picks.pick(heading(QStringLiteral("Nowhere")), page));
    EXPECT_FALSE(picks.active());
    EXPECT_TRUE(picks.isActiveUnfound());
    EXPECT_TRUE(picks.recent());

    picks.clearActive();
    EXPECT_FALSE(picks.isActiveUnfound());
    ASSERT_TRUE(picks.pick(heading(QStringLiteral("Hello")), page));

    // The element edited away: both picks of it go, and it counts as unfound.
    type(QStringLiteral("index.html"), QStringLiteral("<p>Gone</p>"));
    EXPECT_TRUE(picks.isActiveUnfound());
    EXPECT_FALSE(picks.active());
    EXPECT_FALSE(picks.followedRecent());
    EXPECT_FALSE(picks.recent());

    ASSERT_TRUE(workspace.projectFiles().size() == 1);
    type(QStringLiteral("index.html"), QStringLiteral("<h1 class=\"title\">Hello</h1>"));
    ASSERT_TRUE(picks.pick(heading(QStringLiteral("Hello")), std::nullopt));
    picks.clear();
    EXPECT_FALSE(picks.active());
    EXPECT_FALSE(picks.recent());
}
